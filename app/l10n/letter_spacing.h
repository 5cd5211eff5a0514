#pragma once

#include <QtCore/QStringView>

// The letter spacing a text may be drawn with. Spread letters suit a Latin or Cyrillic
// heading, but in a script whose letters join into words (Arabic and its kin) the added
// space cuts every join, so such a text keeps its letters together: 0 when the text holds a
// letter of a joining script, else `wanted`. Headings ask with their own text, so a
// channel's Arabic name under an English label is kept whole as well.
qreal letterSpacingFor(QStringView text, qreal wanted);
