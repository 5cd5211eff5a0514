#pragma once

#include <QColor>
#include <QObject>
#include <QPalette>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// The application's look in one place: the dark theme's colours, the brand colours, the
// typefaces bundled with the application and the text scale. QML reads it as the
// singleton `Theme`; C++ views read the same constants.
class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor page READ page CONSTANT)
    Q_PROPERTY(QColor redAccent READ redAccent CONSTANT)
    Q_PROPERTY(QColor accentFill READ accentFill CONSTANT)
    Q_PROPERTY(QColor greenAccent READ greenAccent CONSTANT)
    Q_PROPERTY(QColor blueAccent READ blueAccent CONSTANT)
    Q_PROPERTY(QColor introRed READ introRed CONSTANT)
    Q_PROPERTY(QColor toastCard READ toastCard CONSTANT)
    Q_PROPERTY(QColor progressTrack READ progressTrack CONSTANT)
    Q_PROPERTY(QColor scrim READ scrim CONSTANT)
    Q_PROPERTY(QVariantList brandGradient READ brandGradient CONSTANT)
    Q_PROPERTY(QColor brandRedLight READ brandRedLight CONSTANT)
    Q_PROPERTY(QColor brandRedDark READ brandRedDark CONSTANT)
    Q_PROPERTY(QString bodyFont READ bodyFont CONSTANT)
    Q_PROPERTY(QString titleFont READ titleFont CONSTANT)
    Q_PROPERTY(QString iconFont READ iconFont CONSTANT)
    Q_PROPERTY(QString avatarFont READ avatarFont CONSTANT)
    Q_PROPERTY(QVariantList easeOut READ easeOut CONSTANT)
    Q_PROPERTY(QVariantList easeInOut READ easeInOut CONSTANT)
    Q_PROPERTY(double textScale READ textScale WRITE setTextScale NOTIFY textScaleChanged)

public:
    Theme() = default;
    // The theme of the context attached to `engine`, else one of the engine's own.
    static Theme *create(QQmlEngine *, QJSEngine *);

    // Very dark red: the background of every page, gate and loading page.
    static QColor page() { return QColor::fromRgba(0xFF160000); }
    static QColor redAccent() { return QColor::fromRgba(0xFFFF5252); }
    // The fill of a primary button and of a selected row: white text on it reads at about
    // 7:1, where white on the light red accent would be barely 3:1.
    static QColor accentFill() { return QColor::fromRgba(0xFFB30F1E); }
    static QColor greenAccent() { return QColor::fromRgba(0xFF69F0AE); }
    static QColor blueAccent() { return QColor::fromRgba(0xFF448AFF); }
    // The launch intro's backdrop.
    static QColor introRed() { return QColor::fromRgba(0xFF6D0006); }
    static QColor toastCard() { return QColor::fromRgba(0xFF2A0C0A); }
    static QColor progressTrack() { return QColor::fromRgba(0xFF2A2A2A); }
    // What a modal popup lays over the page behind it: the page darkened. The style's own
    // dim for a dark theme is a pale veil, which washes the red pages out to pink.
    static QColor scrim() { return QColor::fromRgba(0x99000000); }
    // The brand gradient: stops 0.0, 0.35, 0.72, 1.0 from bright red to the page colour.
    static QVariantList brandGradient();
    // The two ends of the brand's red fill (selected pills, the profile disc).
    static QColor brandRedLight() { return QColor::fromRgba(0xFFE0141E); }
    static QColor brandRedDark() { return QColor::fromRgba(0xFF9E0009); }

    static QString bodyFont();
    static QString titleFont();
    static QString iconFont();
    // The avatar glyphs' face: drawn by code point (AvatarCatalog::glyphCodepoint).
    static QString avatarFont();

    // Cubic Bézier control points for QML's Easing.Bezier.
    // The palette of the controls that draw themselves (the file chooser, drop-down lists,
    // plain dialogs): dark like the pages, with the accent fill for what is selected, every
    // text at least 4.5:1 against what it is drawn on.
    static QPalette applicationPalette();

    static QVariantList easeOut();
    static QVariantList easeInOut();

    double textScale() const { return m_textScale; }
    // Takes the platform's text scale factor and applies it clamped to the range the
    // layouts are made for.
    void setTextScale(double platformFactor);

signals:
    void textScaleChanged();

private:
    double m_textScale = 1.0;
};
