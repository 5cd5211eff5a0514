#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <optional>

// Readers of the length headers a download trusts. Both come from servers we do not control,
// so anything but the plain form is refused rather than guessed at.
namespace HttpRanges {

// The body length of a single, plain "Content-Length": decimal digits only, at most 18 of
// them. None when the header is missing, repeated (also folded into one "a, b" value),
// signed, spaced inside or too large.
std::optional<qint64> contentLength(const QList<QPair<QByteArray, QByteArray>> &headers);

// "Content-Range: bytes <first>-<last>/<total or *>", or "bytes */<total>" for a range the
// server could not satisfy.
struct ContentRange {
    qint64 first = -1; // -1 for the unsatisfied form
    qint64 last = -1;
    std::optional<qint64> total; // none for "*"
    bool operator==(const ContentRange &) const = default;
};
std::optional<ContentRange> parseContentRange(QByteArrayView value);

} // namespace HttpRanges
