#pragma once

#include <QCborMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class SettingsNotifier;

// One playlist source of box `playlists`, stored as a plain map under its id: an M3U link,
// an imported local file, or an Xtream Codes account. These helpers are the one place that
// builds, checks and activates such maps; the box itself stays a box of maps.
namespace PlaylistRecord {

inline constexpr auto kId = "id";
inline constexpr auto kName = "name";
inline constexpr auto kType = "type";
inline constexpr auto kTypeM3u = "m3u";
inline constexpr auto kTypeXtream = "xtream";
// The name a playlist received from the web site gets when it came without one.
inline constexpr auto kRemoteFallbackName = "IPTV";

enum class Kind { m3u, xtream };

// Who writes the entry: the values are cleaned differently.
enum class Writer {
    setup,  // the setup screen: every value trimmed
    remote, // a playlist sent from the web site: the password is kept exactly as received
};

// What a writer was given, before cleaning.
struct Input {
    QString id;
    QString name;
    Kind kind = Kind::m3u;
    QString m3uUrl{};
    QString xtreamServer{};
    QString xtreamUsername{};
    QString xtreamPassword{};
};

// The stored map: exactly `id`, `name`, `type` and the keys of its kind, in that order.
// The name is trimmed; an empty one becomes `unnamedName` from the setup screen and "IPTV"
// from the web site. Nothing when the id is empty or a value of the kind is empty after
// cleaning (an M3U entry needs its link, an Xtream entry all three account values).
std::optional<QCborMap> build(const Input &input, Writer writer, const QString &unnamedName = {});

// Whether a stored value is a map holding exactly the keys of its type, all text, with
// the values of its type not empty.
bool isValid(const QCborValue &value);

// Ids are decimal epoch milliseconds. A playlist received from the web site adds a number
// from 0 to 999 (`remoteSalt`), so several received in one millisecond differ.
QString newId(qint64 nowMs);
QString remoteId(qint64 nowMs, int remoteSalt);
// A number from 0 to 999 from the system's cryptographically secure source.
int secureRemoteSalt();

// The id a save uses: the edited id while `exists` says the box still holds it, else a new
// creation-time id.
QString idForSave(const std::optional<QString> &editedId, const std::function<bool(const QString &)> &exists,
                  qint64 nowMs);

// The entry's `name` when it is text, else `fallback`.
QString displayName(const QCborMap &entry, const QString &fallback);
// `base`, or when a name in `taken` already reads so (ignoring case and surrounding blanks),
// `base` with the first free number from 2: "My List 2", "My List 3".
QString uniqueName(const QString &base, const QStringList &taken);
// "xtream" entries are Xtream; every other (or no) type counts as M3U.
Kind kindOf(const QCborMap &entry);

// Where an M3U entry's playlist lives.
enum class Location {
    web,         // an http or https address
    localFile,   // a file inside this installation's playlists folder
    notOnDevice, // any other text: a path of another device, a link, a missing file
};
// A local path is accepted only when the file exists, is a regular file and no link, and
// its canonical path lies inside the canonical `playlistsFolder` (itself no link).
Location locate(const QString &m3uUrl, const QString &playlistsFolder);

// What keeps a built entry from being saved by a form.
enum class SourceProblem {
    none,
    malformedAddress, // not one http or https address with a host (an Xtream server may omit
                      // the scheme: http is meant), nor a path
    notOnDevice,      // a path, but no file inside the playlists folder (see `locate`)
};
SourceProblem checkSource(const QCborMap &entry, const QString &playlistsFolder);

// Makes the entry the active playlist through the settings: M3U writes the link, Xtream
// the three account values (and its derived M3U address). False, and nothing written, for
// an entry of another type or with a value of its type missing or empty, and for an M3U
// entry whose file is not on this device.
bool activate(SettingsNotifier &settings, const QCborMap &entry, const QString &playlistsFolder);

} // namespace PlaylistRecord
