/*
 * Scans a text code point by code point and drops the wanted spacing to zero at the first
 * character of a joining script.
 */
#include "l10n/letter_spacing.h"

#include <QtCore/QChar>

namespace {

bool joins(QChar::Script script)
{
    switch (script) {
    case QChar::Script_Arabic:
    case QChar::Script_Syriac:
    case QChar::Script_Nko:
    case QChar::Script_Mongolian:
    case QChar::Script_Mandaic:
    case QChar::Script_Adlam:
    case QChar::Script_HanifiRohingya:
        return true;
    default:
        return false;
    }
}

} // namespace

qreal letterSpacingFor(QStringView text, qreal wanted)
{
    if (wanted == 0)
        return 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        // Below U+0600 lies no joining letter: the common case costs one comparison a letter.
        if (c < 0x0600)
            continue;
        // Adlam and Hanifi Rohingya lie above U+FFFF, so a surrogate pair must become one code
        // point before its script is looked up. The extra increment skips the low half.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
            ++i;
        }
        if (joins(QChar::script(c)))
            return 0;
    }
    return wanted;
}
