#pragma once

#include "guide/epg_parse_result.h"
#include "guide/xmltv_reader.h"

#include <QUrl>
#include <qcoro/qcorotask.h>

// Downloads one XMLTV guide and reads it as it arrives: a plain GET through an HTTP client
// of its own on a thread of its own, each piece of the body handed to the reader as it comes,
// so a large guide costs the time to read it rather than the time to fetch it and then read
// it, and the UI thread never sees a byte. Only a 200 answer is read. The bytes are never
// written to disk or held whole.
namespace XmltvDownload {

struct Request {
    QUrl url;
    qint64 nowMs = 0; // fixes the window of programmes kept (the injected clock's time)
    XmltvLimits limits{};
    qint64 inactivityTimeoutMs = 30'000; // the longest wait for the answer or its next bytes
};

// Completes on the calling thread. The result is complete only when the answer was a 200,
// its body arrived whole (as long as it said) and the guide was read to its end; failures
// are logged as "EPG Fetch Error (<url>): …" with the URL's secrets masked.
QCoro::Task<EpgParseResult> fetch(Request request);

} // namespace XmltvDownload
