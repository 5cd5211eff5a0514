#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <optional>
#include <utility>

class EpgGuideStore;

// A channel name taken apart for matching: lower-case ASCII letter-and-digit tokens, and the
// country a leading or trailing country token named.
struct ParsedName {
    QStringList tokens;
    std::optional<QString> country;

    bool isEmpty() const { return tokens.isEmpty(); }
    const QString &full() const { return m_full; } // all tokens joined
    // Without quality tokens (and a number before "fps"); all tokens when that leaves none.
    const QString &base() const { return m_base; }
    // The base without "tv"; empty when that is the base or nothing.
    const QString &loose() const { return m_loose; }
    // The base without a last "1" ("TRT 1" → "trt"); empty otherwise.
    const QString &withoutTrailingOne() const { return m_withoutTrailingOne; }

    // Works out the keys from the tokens; parse() does it, so they are made once per name.
    void deriveKeys();

    bool operator==(const ParsedName &) const = default;

private:
    QString m_full;
    QString m_base;
    QString m_loose;
    QString m_withoutTrailingOne;
};

// How playlist channel names and guide names are brought to a common form. Every name of a
// guide and every channel resolved passes through here, so the patterns are hand-written
// scanners rather than regular expressions.
namespace EpgChannelMatcher {
// "İ", "I" and "ı" become "i", then lower case, then Turkish and Western accents are folded
// ("ş" → "s", "ß" → "ss"); other letters stay.
QString fold(const QString &text);
ParsedName parse(const QString &text);
// The two or three letters after the last "." of a guide id ("BBCOne.uk" → "uk"), lower case.
std::optional<QString> idCountry(const QString &id);
QString stripIdSuffix(const QString &id);
bool isNumeric(const QString &text); // one or more ASCII digits and nothing else
} // namespace EpgChannelMatcher

// Guide channel ids by the keys of their ids and display names, and the resolution of a
// playlist channel against them. Built once per installed guide; then only read.
class EpgChannelIndex {
public:
    using Exists = std::function<bool(const QString &id)>;

    // A new index from the ids of a guide's programmes (in their order) and its display
    // names. The ids come first, so a key lists the ids named by their own id before those
    // that reached it through a display name.
    static EpgChannelIndex build(const QStringList &ids, const QList<std::pair<QString, QStringList>> &names);
    static EpgChannelIndex build(const EpgGuideStore &guide);

    void addId(const QString &id);
    void addName(const QString &id, const QString &name);
    void addAll(const QList<std::pair<QString, QStringList>> &names);

    bool isEmpty() const { return m_full.isEmpty() && m_base.isEmpty(); }

    // The guide channel of a playlist channel: its tvg-id when the guide has that id, else
    // the tvg-id read as a name, else the name itself, else its parsed keys. `exists` tells
    // whether an id has programmes; the id returned is always the last one it said yes to, so
    // a caller may keep what it found out about that id while answering. Resolving makes no
    // list or key strings of its own: a playlist of thousands of channels is resolved at once.
    std::optional<QString> resolve(const Exists &exists, const QString &name, const std::optional<QString> &tvgId) const;

private:
    struct Keys;
    void recordCountry(const QString &id);
    void index(const QString &id, const ParsedName &parsed);
    std::optional<QString> lookup(const Exists &exists, const Keys &keys, std::optional<QStringView> country) const;
    std::optional<QString> pick(const Exists &exists, const QHash<QString, QStringList> &map, QStringView key,
                                std::optional<QStringView> country) const;

    QHash<QString, QStringList> m_full;
    QHash<QString, QStringList> m_base;
    QHash<QString, QStringList> m_loose;
    QHash<QString, std::optional<QString>> m_country;
};
