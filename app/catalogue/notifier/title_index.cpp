/*
 * Turns the titles of a catalogue into folded lookup keys packed in one UTF-8 block, and keeps
 * that index in step with the catalogue. Channels take the first slots and series the ones after
 * them; a slot has its key offsets, a year and a flag for a shared genre key. Lookups search slot
 * lists sorted by cheap key. TitleIndexKeeper follows the notifier, builds each index in a worker,
 * discards results that a newer catalogue has overtaken, and lets callers wait for the current
 * one.
 */
#include "catalogue/notifier/title_index.h"

#include "catalogue/notifier/channel_provider.h"
#include "metadata/genre_resolver.h"
#include "metadata/smart_name_matcher.h"
#include "metadata/tmdb_text.h"
#include "platform/async/async.h"
#include "platform/async/one_shot.h"
#include "platform/async/worker.h"

#include <QPointer>

#include <algorithm>

using namespace Qt::StringLiterals;

QString TitleIndex::cleanedKeyOf(const QString &name)
{
    return SmartNameMatcher::foldedTitle(name);
}

QString TitleIndex::cheapKeyOf(const QString &name)
{
    return TmdbText::cheapKey(name);
}

QString TitleIndex::genreKeyOf(const QString &name)
{
    return GenreResolver::keyOf(name);
}

// Returns 0 for "no year". "2019-05-01" gives 2019, while a field such as "abcd" gives 0 without
// the name being tried; only a field shorter than four characters falls back to the name.
int TitleIndex::yearOf(const std::optional<QString> &yearField, const QString &name)
{
    // The year field's first four characters when it has as many, else a year in the name.
    QStringView text;
    // Declared out here because `text` may view into it until the conversion below is done.
    std::optional<QString> found;
    if (yearField && yearField->size() >= 4) {
        text = QStringView(*yearField).left(4);
    } else {
        found = SmartNameMatcher::extractYear(name);
        if (!found)
            return 0;
        text = *found;
    }
    bool ok = false;
    const int year = text.toInt(&ok);
    // The upper bound keeps the year within the `qint16` that `append` stores.
    return ok && year > 0 && year < 32768 ? year : 0;
}

// The index holds its keys as UTF-8, so keys converted this way compare with its views byte for
// byte.
QSet<QByteArray> TitleIndex::utf8Keys(const QSet<QString> &keys)
{
    QSet<QByteArray> out;
    out.reserve(keys.size());
    for (const QString &key : keys)
        out.insert(key.toUtf8());
    return out;
}

namespace {

bool isAscii(QStringView text)
{
    for (QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

// The narrowing loses nothing only for ASCII input, which `append` checks before calling this.
char asciiLowerByte(char16_t c)
{
    return char(c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c);
}

} // namespace

// Adds one slot: the ends of the cleaned, cheap and genre keys, then the flag and the year.
// `text()` computes a field's place from its number, so the order of these pushes must match the
// Field values, and each path must push all of them.
void TitleIndex::append(const QString &name, const std::optional<QString> &year)
{
    // cleanIptvName once: the cleaned and the genre key both start from it.
    const QString cleaned = SmartNameMatcher::cleanIptvName(name);
    // Both texts are tested because the cheap key is made from the raw name and the other two from
    // the cleaned one.
    if (isAscii(name) && isAscii(cleaned)) {
        // Plain ASCII, most of a playlist: the Turkish lower case, the folding and the
        // Unicode lower case all come to ASCII lower case here ("I" becomes "ı" and is
        // folded back to "i"), so the keys are written straight into the block. The genre
        // key equals the cleaned key unless the cleaned text has blanks at its ends.
        const qsizetype begin = m_block.size();
        for (QChar c : cleaned)
            m_block.append(asciiLowerByte(c.unicode()));
        m_offsets.push_back(quint32(m_block.size()));
        // The cheap key keeps only letters and digits: "Spider-Man 2" becomes "spiderman2".
        for (QChar c : name) {
            const char16_t u = c.unicode();
            if ((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z'))
                m_block.append(asciiLowerByte(u));
        }
        m_offsets.push_back(quint32(m_block.size()));
        // The second-last offset is the end of the cleaned key, as the cheap key's end has been
        // pushed since. The view is taken only now because the appends above could have moved the
        // block.
        const QByteArrayView cleanedKey(m_block.constData() + begin, qsizetype(m_offsets[m_offsets.size() - 2]) - begin);
        const QByteArrayView genreKey = cleanedKey.trimmed();
        const bool same = genreKey.size() == cleanedKey.size();
        // The genre key is a view into the block itself, so it is copied first: appending may
        // reallocate the bytes being read.
        if (!same)
            m_block.append(QByteArray(genreKey.data(), genreKey.size()));
        // Pushed even when nothing was appended; the empty field keeps the offset count per slot
        // constant.
        m_offsets.push_back(quint32(m_block.size()));
        m_genreSame.push_back(same);
        m_years.push_back(qint16(yearOf(year, name)));
        return;
    }
    // The cleaned key is lower-cased by Turkish rules and then folded, the genre key folded first
    // and then lower-cased and trimmed, so the two can differ in more than outer blanks.
    const QByteArray cleanedKey = TmdbText::foldTr(TmdbText::trLower(cleaned)).toUtf8();
    const QByteArray genreKey = TmdbText::foldTr(cleaned).toLower().trimmed().toUtf8();
    m_block.append(cleanedKey);
    m_offsets.push_back(quint32(m_block.size()));
    m_block.append(TmdbText::cheapKey(name).toUtf8());
    m_offsets.push_back(quint32(m_block.size()));
    // Compares the bytes, not just the sizes as in the ASCII path, because here the keys were made
    // separately.
    const bool same = genreKey == cleanedKey;
    if (!same)
        m_block.append(genreKey);
    m_offsets.push_back(quint32(m_block.size()));
    m_genreSame.push_back(same);
    m_years.push_back(qint16(yearOf(year, name)));
}

// Holds the place of a channel that is not a movie, so that slot numbers stay equal to list
// positions. With the flag set, `genreText` reads the empty cleaned key.
void TitleIndex::appendEmpty()
{
    for (int i = 0; i < kFields; ++i)
        m_offsets.push_back(quint32(m_block.size()));
    m_genreSame.push_back(true);
    m_years.push_back(0);
}

TitleIndex TitleIndex::build(const ChannelList &channels, const SeriesList &series)
{
    TitleIndex index;
    index.m_channels = channels;
    index.m_series = series;
    index.m_channelCount = channels ? int(channels->size()) : 0;
    index.m_seriesCount = series ? int(series->size()) : 0;
    // With 3 channels and 2 series there are 5 slots, and the series occupy slots 3 and 4. A null
    // list adds none.
    const size_t count = size_t(index.m_channelCount) + size_t(index.m_seriesCount);
    index.m_offsets.reserve(count * kFields + 1);
    index.m_years.reserve(count);
    index.m_genreSame.reserve(count);
    // About 40 bytes of keys per title: one growth step at most for most catalogues.
    index.m_block.reserve(qsizetype(count) * 40);
    if (channels) {
        for (const M3UChannel &item : *channels) {
            if (item.type() == StreamType::movie)
                index.append(item.name(), item.year());
            else
                index.appendEmpty();
        }
    }
    if (series) {
        for (const TVSeries &item : *series)
            index.append(item.name(), item.year());
    }
    index.m_block.squeeze();
    // Reads the cheap keys through the offsets, so it must come after the last append.
    index.sortCheapKeys();
    index.m_search = SearchIndex::build(channels, series);
    return index;
}

void TitleIndex::sortCheapKeys()
{
    const auto sortedSlots = [this](int first, int count) {
        std::vector<quint32> ordered;
        ordered.reserve(size_t(count));
        for (int slot = first; slot < first + count; ++slot) {
            // Slots without a cheap key, such as those of non-movie channels, are left out and can
            // never become candidates.
            if (!text(slot, kCheap).isEmpty())
                ordered.push_back(quint32(slot));
        }
        // Byte order, with the slot number breaking ties. The binary searches in
        // `sourceCandidates` rely on this same comparison.
        std::sort(ordered.begin(), ordered.end(), [this](quint32 a, quint32 b) {
            const int order = text(int(a), kCheap).compare(text(int(b), kCheap));
            return order != 0 ? order < 0 : a < b;
        });
        return ordered;
    };
    m_moviesByCheap = sortedSlots(0, m_channelCount);
    m_seriesByCheap = sortedSlots(m_channelCount, m_seriesCount);
}

namespace {

// The bytes of the first `count` characters (code points) of UTF-8 text.
qsizetype utf8PrefixBytes(QByteArrayView text, int count)
{
    qsizetype at = 0;
    for (int seen = 0; at < text.size(); ++at) {
        // Bytes of the form 10xxxxxx continue a character and are not counted. For "ığdır" and a
        // count of 2 the loop stops at byte 4, since the first two letters take two bytes each; a
        // shorter text gives its full size.
        if ((uchar(text[at]) & 0xC0) != 0x80 && seen++ == count)
            break;
    }
    return at;
}

} // namespace

// Finds titles whose cheap key starts with the first six characters of the given one, or is itself
// a shorter beginning of it. "matrix1999" finds "matrix" and "matrixreloaded" by prefix, and a
// title keyed "mat" by its head. Returns positions in the source list, not slots.
std::vector<int> TitleIndex::sourceCandidates(const std::vector<quint32> &sorted, int slotBase,
                                              QByteArrayView cheapKey) const
{
    std::vector<int> out;
    // An empty prefix would match every title.
    if (cheapKey.isEmpty())
        return out;
    const auto keyOf = [this](quint32 slot) { return text(int(slot), kCheap); };
    const auto firstNotBefore = [&](QByteArrayView key) {
        return std::partition_point(sorted.begin(), sorted.end(),
                                    [&](quint32 slot) { return keyOf(slot).compare(key) < 0; });
    };
    // Keys that begin with the title's first six characters.
    const QByteArrayView prefix = cheapKey.first(utf8PrefixBytes(cheapKey, 6));
    // Keys with a common prefix lie next to each other in byte order, so the scan can stop at the
    // first one without it.
    for (auto it = firstNotBefore(prefix); it != sorted.end() && keyOf(*it).startsWith(prefix); ++it)
        out.push_back(int(*it) - slotBase);
    // Keys of one to five characters that begin the title's key (longer ones cut to six
    // characters begin it only when they begin with its prefix, found above).
    for (int chars = 1; chars <= 5; ++chars) {
        const QByteArrayView head = cheapKey.first(utf8PrefixBytes(cheapKey, chars));
        // For a key shorter than six characters the head grows into the prefix itself, whose
        // matches are already in: "up" tries "u" and stops at "up".
        if (head.size() == prefix.size())
            break;
        for (auto it = firstNotBefore(head); it != sorted.end() && keyOf(*it) == head; ++it)
            out.push_back(int(*it) - slotBase);
    }
    // The matches were gathered in key order; sorting the positions restores the order of the
    // list.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::vector<int> TitleIndex::movieSourceCandidates(QByteArrayView cheapKey) const
{
    return sourceCandidates(m_moviesByCheap, 0, cheapKey);
}

// Series slots start after the channels, so with 3 channels slot 4 is reported as series 1.
std::vector<int> TitleIndex::seriesSourceCandidates(QByteArrayView cheapKey) const
{
    return sourceCandidates(m_seriesByCheap, m_channelCount, cheapKey);
}

// Compares the list objects by address, so an equal copy of a list does not count as covered.
bool TitleIndex::covers(const ChannelList &channels, const SeriesList &series) const
{
    return m_channels.get() == static_cast<const void *>(channels.get())
           && m_series.get() == static_cast<const void *>(series.get());
}

// A field begins where the one before it ends, which may be the last field of the preceding slot.
// The view is valid only while the index lives.
QByteArrayView TitleIndex::text(int slot, Field field) const
{
    const size_t at = size_t(slot) * kFields + size_t(field);
    const quint32 begin = m_offsets[at];
    const quint32 end = m_offsets[at + 1];
    return QByteArrayView(m_block.constData() + begin, qsizetype(end - begin));
}

QByteArrayView TitleIndex::genreText(int slot) const
{
    return m_genreSame[size_t(slot)] ? text(slot, kCleaned) : text(slot, kGenre);
}

// Flags are counted as one bit each. The catalogue lists and the search index are not part of the
// sum.
qsizetype TitleIndex::memoryBytes() const
{
    return m_block.capacity() + qsizetype(m_offsets.capacity() * sizeof(quint32))
           + qsizetype(m_years.capacity() * sizeof(qint16)) + qsizetype(m_genreSame.capacity() / 8)
           + qsizetype((m_moviesByCheap.capacity() + m_seriesByCheap.capacity()) * sizeof(quint32));
}

TitleIndexKeeper::TitleIndexKeeper(ChannelNotifier &notifier, QObject *parent)
    : QObject(parent), m_notifier(notifier), m_built(std::make_shared<OneShot>())
{
    connect(&m_notifier, &ChannelNotifier::stateChanged, this, &TitleIndexKeeper::follow);
    // The notifier may already hold a catalogue, for which no signal would come.
    follow();
}

TitleIndexKeeper::~TitleIndexKeeper() = default;

std::shared_ptr<const TitleIndex> TitleIndexKeeper::current() const
{
    return m_index;
}

void TitleIndexKeeper::follow()
{
    const ChannelState &state = m_notifier.state();
    // Ignores state changes that leave both lists alone. Comparing pointers is enough: the keeper
    // holds the lists, so their addresses cannot be reused.
    if (state.allChannels == m_channels && state.allSeries == m_series)
        return;
    m_channels = state.allChannels;
    m_series = state.allSeries;
    // Until the new build is done `current()` returns null rather than an index of the previous
    // catalogue.
    m_index.reset();
    // An uncompleted one-shot is kept, so callers already waiting on it are released by the newer
    // build.
    if (m_built->isCompleted())
        m_built = std::make_shared<OneShot>();
    ++m_generation;
    ChannelList channels = m_channels;
    SeriesList series = m_series;
    startDetached(buildFor(std::move(channels), std::move(series), m_generation), u"[TitleIndex] "_s);
}

QCoro::Task<void> TitleIndexKeeper::buildFor(ChannelList channels, SeriesList series, quint64 generation)
{
    // The keeper can be destroyed while the worker runs, so no member may be touched after the
    // wait before `self` is checked.
    QPointer<TitleIndexKeeper> self(this);
    struct Lists {
        ChannelList channels;
        SeriesList series;
    };
    // Named before the co_await: GCC 12 destroys a temporary in a co_await operand twice,
    // which would release the catalogue's lists once too often.
    Lists lists{std::move(channels), std::move(series)};
    // Captures nothing: the worker uses only the lists handed to it, never the keeper.
    auto build = [](Lists data) {
        return std::make_shared<const TitleIndex>(TitleIndex::build(data.channels, data.series));
    };
    QCoro::Task<std::shared_ptr<const TitleIndex>> running = runInWorker(build, std::move(lists));
    std::shared_ptr<const TitleIndex> index = co_await std::move(running);
    // A newer catalogue was published meanwhile: its own build answers.
    if (!self || generation != m_generation)
        co_return;
    ++m_builds;
    // Must be set before `complete()`, because the waiters in `ready()` read it when they resume.
    m_index = std::move(index);
    m_built->complete();
    emit indexReady();
}

QCoro::Task<std::shared_ptr<const TitleIndex>> TitleIndexKeeper::ready()
{
    QPointer<TitleIndexKeeper> self(this);
    // A new catalogue can clear `m_index` between the completion and this coroutine resuming; the
    // loop then waits for the next build.
    while (true) {
        // The local copy keeps the awaited one-shot alive if `follow` replaces the member
        // meanwhile.
        const std::shared_ptr<OneShot> built = m_built;
        const bool done = co_await built->wait();
        // Callers get null when the keeper is gone or the wait reports failure, so they must check
        // the result.
        if (!self || !done)
            co_return std::shared_ptr<const TitleIndex>();
        // A copy: QCoro moves from what co_return names, even a member.
        if (m_index)
            co_return std::shared_ptr<const TitleIndex>(m_index);
    }
}
