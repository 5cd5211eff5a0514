#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class PlayerSession;
class SettingsNotifier;

// The "Subtitle style" page of the player's options sheet: size, text and background
// colour, and height above the bottom edge. Size and colours are the device's settings
// (through the settings notifier when there is one, so the settings screens follow); the
// height is the player's own key. Every change is applied to the running video at once.
class SubtitleStyleModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the player page")
    Q_PROPERTY(int sizePercent READ sizePercent NOTIFY changed FINAL)
    Q_PROPERTY(bool canShrink READ canShrink NOTIFY changed FINAL)
    Q_PROPERTY(bool canGrow READ canGrow NOTIFY changed FINAL)
    Q_PROPERTY(int bottomPercent READ bottomPercent NOTIFY changed FINAL)
    Q_PROPERTY(bool canLower READ canLower NOTIFY changed FINAL)
    Q_PROPERTY(bool canRaise READ canRaise NOTIFY changed FINAL)
    // [{argb: number, colour: "#AARRGGBB", selected, transparent, darkCheck}]
    Q_PROPERTY(QVariantList textChips READ textChips NOTIFY changed FINAL)
    Q_PROPERTY(QVariantList backgroundChips READ backgroundChips NOTIFY changed FINAL)
    Q_PROPERTY(double previewFontPx READ previewFontPx NOTIFY changed FINAL)
    Q_PROPERTY(double previewBottomInset READ previewBottomInset NOTIFY changed FINAL)
    // The look of the running video's subtitles, for the video surface that draws them.
    Q_PROPERTY(QColor textColour READ textColour NOTIFY changed FINAL)
    Q_PROPERTY(QColor backgroundColour READ backgroundColour NOTIFY changed FINAL)
    Q_PROPERTY(double fontPx READ fontPx NOTIFY changed FINAL)
    Q_PROPERTY(double bottomInsetPercent READ bottomInsetPercent NOTIFY changed FINAL)

public:
    SubtitleStyleModel(PlayerSession &session, SettingsNotifier *settings, QObject *parent = nullptr);

    int sizePercent() const;
    bool canShrink() const;
    bool canGrow() const;
    int bottomPercent() const;
    bool canLower() const;
    bool canRaise() const;
    QVariantList textChips() const;
    QVariantList backgroundChips() const;
    double previewFontPx() const;
    double previewBottomInset() const;
    QColor textColour() const;
    QColor backgroundColour() const;
    double fontPx() const;
    double bottomInsetPercent() const;

    Q_INVOKABLE void shrink();
    Q_INVOKABLE void grow();
    Q_INVOKABLE void lower();
    Q_INVOKABLE void raise();
    Q_INVOKABLE void pickTextColour(double argb);
    Q_INVOKABLE void pickBackgroundColour(double argb);

signals:
    void changed();

private:
    void saveSize(int percent);
    void saveBottom(int percent);
    void apply();

    QPointer<PlayerSession> m_session;
    QPointer<SettingsNotifier> m_settings;
};
