#pragma once

#include <QStringView>
#include <QtGlobal>

// The program's stable 30-bit hash of a text: the same number in every run and on every
// device, so it can name files (the guide's disk cache), number scheduled notifications that
// outlive the process, and mark placeholder records. Never 0 and never negative.
namespace StringHash {
// One-at-a-time over the UTF-16 code units, all arithmetic on unsigned 32 bits, kept to the
// low 30 bits; 0 becomes 1. "abc" gives 0x2d131f5b.
quint32 hash30(QStringView text);
} // namespace StringHash
