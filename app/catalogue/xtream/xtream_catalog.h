#pragma once

#include "catalogue/channel.h"
#include "platform/format_error.h"

#include <QByteArray>
#include <QCborArray>
#include <QCborMap>
#include <QHash>
#include <QString>
#include <optional>
#include <vector>

// Catch-up days of one live stream as its list states them; 0: no catch-up.
struct XtreamArchiveEntry {
    QString streamId;
    int days = 0;
    bool operator==(const XtreamArchiveEntry &) const = default;
};

// Which of a panel's three stream lists.
enum class XtreamList { live, movies, series };

// A stream list the panel sent that is no readable list: the reader's message, which list,
// and for a list whose syntax breaks the byte of the body, as the panel sent it, where
// reading stopped.
class XtreamListError : public FormatError {
public:
    XtreamListError(XtreamList list, const FormatError &cause);
    XtreamList list() const { return m_list; }
    QString action() const; // the player API action that answers the list

private:
    XtreamList m_list;
};

// Category id (as text) to its trimmed name.
using XtreamCategoryMap = QHash<QString, QString>;

// What the catalogue worker gets: the three stream list bodies as the panel sent them, the
// category maps and the account for the stream addresses.
struct XtreamParseInput {
    QByteArray liveBytes;
    QByteArray vodBytes;
    QByteArray seriesBytes;
    XtreamCategoryMap liveCategories;
    XtreamCategoryMap vodCategories;
    XtreamCategoryMap seriesCategories;
    QString baseUrl; // the server address without one trailing "/"
    QString username;
    QString password;
    // The size of the pieces a long list is walked in (0: the reader's own). Tests set small
    // ones to cut lists between every element.
    qsizetype windowBytes = 0;
    // Lists shorter than this together are read on the calling thread, longer ones on as
    // many threads as there are cores (-1: the reader's own size). Benchmarks set 0 to
    // weigh threads against the calling thread at every size.
    qsizetype threadsFromBytes = -1;
};

struct XtreamParseOutput {
    std::vector<M3UChannel> channels; // live channels in list order, then movies in list order
    std::vector<TVSeries> series;
    std::vector<XtreamArchiveEntry> archive; // one per live stream with an id, in list order
    qsizetype skippedElements = 0;           // list elements that were no objects or had no stream id
    qsizetype mistypedValues = 0;            // values of a kind their field cannot hold (taken as missing)
};

// Turning an Xtream Codes panel's answers into catalogue items. Pure functions on plain
// data, run in background workers. Panels write numbers as text and text as numbers, send
// "null" as text, leave keys out, repeat category ids and start bodies with a BOM: all read
// leniently. A list that is not a JSON array of objects fails.
namespace XtreamCatalog {

// The three stream lists as items. Raises XtreamListError for the first list, in list
// order, whose body is not a JSON array (an error object, a cut-off or invalid text);
// elements that are not objects are skipped and counted.
XtreamParseOutput parse(XtreamParseInput input);

// A category list's id to trimmed name ("Bilinmeyen" when the name is missing); a later
// element with the same id wins.
XtreamCategoryMap categoryMap(const QCborArray &list);

// The body as valid UTF-8 without a leading BOM: malformed sequences become U+FFFD. Valid
// bodies come back as they are, without a copy.
QByteArray cleanUtf8(QByteArray bytes);

// A list body decoded: a JSON array as it is, any other JSON value an empty list. Raises
// FormatError for text that is not JSON.
QCborArray decodeList(QByteArray bytes);
// An answer decoded as a map: a JSON object as it is, any other JSON value an empty map.
// Raises FormatError for text that is not JSON.
QCborMap decodeMap(QByteArray bytes);

// The catch-up entry of one live list element; none when it has no stream id.
std::optional<XtreamArchiveEntry> archiveEntryOf(const QCborMap &element);

} // namespace XtreamCatalog
