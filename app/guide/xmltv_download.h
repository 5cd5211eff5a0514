#pragma once

#include "guide/epg_parse_result.h"
#include "guide/xmltv_reader.h"
#include "platform/net/http_client.h"

#include <QMutex>
#include <QPointer>
#include <QUrl>
#include <atomic>
#include <memory>
#include <qcoro/qcorotask.h>

class CancelToken;

// Downloads one XMLTV guide and reads it as it arrives: a plain GET through an HTTP client
// of its own on a thread of its own, each piece of the body handed to the reader as it comes,
// so a large guide costs the time to read it rather than the time to fetch it and then read
// it, and the UI thread never sees a byte. Only a 200 answer is read. The bytes are never
// written to disk or held whole.
namespace XmltvDownload {

// The caller's hold on a running download, shared with its thread: how many bytes came so
// far (for a watchdog of the caller's own clock) and a way to stop it from any thread.
class Control {
public:
    // Stops the download where it stands, also while it waits for bytes that never come; the
    // result is then incomplete. Any thread; later calls do nothing.
    void cancel();
    bool isCancelled() const { return m_cancelled.load(); }
    qint64 bytesReceived() const { return m_bytes.load(); }

private:
    friend class Thread;
    void attach(CancelToken *token);
    void detach();
    void addBytes(qint64 bytes) { m_bytes.fetch_add(bytes); }

    std::atomic<bool> m_cancelled = false;
    std::atomic<qint64> m_bytes = 0;
    QMutex m_mutex;
    QPointer<CancelToken> m_token; // lives on the download's thread while it runs
};

struct Request {
    QUrl url;
    qint64 nowMs = 0; // fixes the window of programmes kept (the injected clock's time)
    XmltvLimits limits{};
    qint64 inactivityTimeoutMs = 30'000; // the longest wait for the answer or its next bytes
    // A guide may be large and its server slow, so no deadline fits the whole transfer; a
    // body slower than this ends it instead.
    HttpMinRate minRate{};
    std::shared_ptr<Control> control{};  // optional
};

// Completes on the calling thread. The result is complete only when the answer was a 200,
// its body arrived whole (as long as it said) and the guide was read to its end; failures
// are logged as "EPG Fetch Error (<url>): …" with the URL's secrets masked.
QCoro::Task<EpgParseResult> fetch(Request request);

} // namespace XmltvDownload
