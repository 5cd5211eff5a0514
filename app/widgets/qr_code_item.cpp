/*
 * Encodes a string into a stored grid of modules when the text changes, so that a repaint only
 * reads the grid. setText fills m_width and m_modules together and then asks for a repaint; paint
 * goes through isDark for each module. A width of 0 means there is no code.
 */
#include "widgets/qr_code_item.h"

#include <QPainter>
#include <qrencode.h>

QrCodeItem::QrCodeItem(QQuickItem *parent) : QQuickPaintedItem(parent) { setAntialiasing(false); }

void QrCodeItem::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    // Cleared before encoding, so a text that is empty or fails to encode does not keep the
    // previous code.
    m_width = 0;
    m_modules.clear();
    const QByteArray utf8 = text.toUtf8();
    if (!utf8.isEmpty()) {
        if (QRcode *code = QRcode_encodeString8bit(utf8.constData(), 0, QR_ECLEVEL_M)) {
            m_width = code->width;
            m_modules.resize(qsizetype(code->width) * code->width);
            // Only the lowest bit of a libqrencode byte tells dark from light; the higher bits
            // describe the module's role.
            for (int i = 0; i < m_modules.size(); ++i)
                m_modules[i] = char(code->data[i] & 1);
            QRcode_free(code);
        }
    }
    emit textChanged();
    update();
}

bool QrCodeItem::isDark(int x, int y) const
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_width)
        return false;
    return m_modules.at(qsizetype(y) * m_width + x) != 0;
}

void QrCodeItem::paint(QPainter *painter)
{
    const QRectF area = boundingRect();
    painter->fillRect(area, Qt::white);
    if (m_width == 0)
        return;
    constexpr int kQuietZone = 2;
    // A 21-module code in a 250 by 250 item gets cells of 250 / (21 + 4) = 10 and starts at 20.
    const qreal cell = std::min(area.width(), area.height()) / (m_width + 2 * kQuietZone);
    const qreal origin = kQuietZone * cell;
    for (int y = 0; y < m_width; ++y) {
        for (int x = 0; x < m_width; ++x) {
            if (isDark(x, y))
                painter->fillRect(QRectF(origin + x * cell, origin + y * cell, cell, cell), Qt::black);
        }
    }
}
