#pragma once

#include "guide/epg_parse_result.h"

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>
#include <memory>

// The bounds on what one guide source may make the reader hold or do.
struct XmltvLimits {
    qint64 maxDownloadBytes = qint64(2) << 30; // bytes as they come over the wire
    qint64 maxDocumentBytes = qint64(4) << 30; // bytes of the document once inflated
    int maxChannels = 5000;                    // channel ids with programmes
    int maxTitleBytes = 1024;
    int maxDescriptionBytes = 16 * 1024;
    int maxDisplayNameChars = 256;
    int maxNamesPerChannel = 32;
    int maxNamedChannels = 20000; // channel ids whose display names are kept
    int maxIdBytes = 256;         // a longer channel id is not an id: its entries are dropped
    // The longest unfinished piece of markup (a tag with its attributes, a comment...) the
    // reader waits for; a longer one ends the reading. The XML reader scans such a piece again
    // with each new piece of input, so its cost grows with the square of its length; real
    // guides' longest are a few kilobytes. (Text between tags is read as it comes.)
    qint64 maxTokenBytes = 1024 * 1024;
};

// Reads one XMLTV document handed over in pieces of any size, as they come off the wire,
// into a guide store. Nothing of the document is held beyond the piece being read and the
// programmes kept.
//
// The bytes may be gzip (found by its first two bytes, whatever the address or the content
// type said; several members in a row are one document) or plain. The document's encoding
// comes from its byte order mark or XML declaration: UTF-8 by default, UTF-16, ISO-8859-1,
// Windows-1252. Malformed UTF-8 becomes U+FFFD. Guides written by hand or by HTML tools carry
// undeclared HTML entities ("&nbsp;") and bare "&"; those are mended before the XML reader
// sees them, so one such character does not end the guide. Any other XML error ends the
// reading with what was read so far.
//
// No external entity or DTD is ever loaded. Only programmes within the window (26 hours
// before `nowMs` to 72 hours after it, both ends included) are kept. A programme without a
// stop ends where the next programme of its channel in the document starts; the last of its
// channel, or one whose next starts no later than it, is dropped.
class XmltvReader {
public:
    static constexpr qint64 kWindowBeforeMs = 26LL * 3600 * 1000;
    static constexpr qint64 kWindowAfterMs = 72LL * 3600 * 1000;

    explicit XmltvReader(qint64 nowMs, XmltvLimits limits = {});
    ~XmltvReader();
    XmltvReader(const XmltvReader &) = delete;
    XmltvReader &operator=(const XmltvReader &) = delete;

    // Reads the next piece. False once the reader has stopped (an error or a limit): further
    // pieces are not read.
    bool feed(QByteArrayView bytes);
    bool stopped() const;
    // Stops reading for a reason of the caller's (the download broke off), which the caller
    // logs; the result keeps what was read and is incomplete.
    void abort(const QString &reason);
    // Ends the document and hands over what was read. Call once.
    EpgParseResult finish();

    // A whole file, read in pieces.
    static EpgParseResult readFile(const QString &path, qint64 nowMs, XmltvLimits limits = {});
    static EpgParseResult readBytes(QByteArrayView bytes, qint64 nowMs, XmltvLimits limits = {});

    struct Private;

private:
    std::unique_ptr<Private> d;
};
