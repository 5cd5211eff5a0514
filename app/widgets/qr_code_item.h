#pragma once

#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// Draws `text` as a QR code: dark modules on a white tile with a quiet zone, scaled to
// the item. Nothing is drawn for an empty text or one too long to encode.
class QrCodeItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(int modules READ modules NOTIFY textChanged)

public:
    explicit QrCodeItem(QQuickItem *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    // The code's width in modules; 0 when there is none.
    int modules() const { return m_width; }
    bool isDark(int x, int y) const;

    void paint(QPainter *painter) override;

signals:
    void textChanged();

private:
    QString m_text;
    int m_width = 0;
    QByteArray m_modules; // row-major, 1 = dark
};
