#pragma once

#include <QByteArrayView>

// Whether a downloaded body arrived to its end, judged by its own syntax. Qt may report a
// chunked body cut off by a clean close as complete, so a loader that replaces a good cache
// with what it downloaded checks the body too and treats an incomplete one as a failed
// download. Each check is one pass over the bytes, without parsing the content.
namespace BodyChecks {

// An M3U playlist whose last entry has its URL line: a body cut after an "#EXTINF" line,
// inside it, or inside the option lines that follow it is not complete. Empty is not.
bool m3uComplete(QByteArrayView body);

// One JSON value that closes: every string, object and array is closed (each bracket by its
// own kind) and only blanks follow. Empty is not.
bool jsonComplete(QByteArrayView body);

// An XMLTV guide that ends with its closing "</tv>" (blanks after it allowed).
bool xmltvComplete(QByteArrayView body);

// An HTML page (a login or error page, a provider's portal) where another format was
// asked for: after a byte-order mark and blanks the body opens with "<", and its first
// kilobyte holds "<html" or "<!doctype html", in any case.
bool isWebPage(QByteArrayView body);

} // namespace BodyChecks
