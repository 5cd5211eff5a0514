// The guide store gives back every text as it was added, whatever order the channels'
// programmes came in and however large a channel grows.
#include "guide/epg_guide_store.h"

#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

struct Added {
    std::string channel;
    qint64 startMs;
    std::string title;
    std::string description;
};

// Programmes of three channels in the order `pattern` names them ('a', 'b', 'c'); the
// descriptions are `descriptionBytes` long, so a long pattern passes the store's first blocks.
// Unless `inOrder`, every fourth programme starts before the one before it.
std::vector<Added> programmesOf(const std::string &pattern, size_t descriptionBytes, bool inOrder = false)
{
    std::vector<Added> added;
    std::map<char, int> seen;
    for (char c : pattern) {
        const int n = seen[c]++;
        Added a;
        a.channel = std::string("ch.") + c;
        // Starts run backwards in every fourth programme, so the store has to sort.
        a.startMs = (n % 4 == 3 && !inOrder ? n - 2 : n) * 3'600'000LL + n;
        // Letters of one, two and three bytes, and "İ", which lower-cases to two letters.
        static const char *const kLetters[] = {"Ş", "İ", "Ω", "Я", "É", "ẞ", "Ǆ", "a"};
        a.title = kLetters[n % 8] + std::string(1, char('A' + n % 26)) + " Title " + std::to_string(n) + " " + c;
        if (descriptionBytes > 0)
            a.description = std::string(descriptionBytes, char('a' + n % 26)) + std::to_string(n);
        added.push_back(a);
    }
    return added;
}

TEST(EpgGuideStore, GivesBackEveryTextInStartOrderWhateverTheOrderChannelsCameIn)
{
    struct Case {
        const char *name;
        std::string pattern;
        size_t descriptionBytes;
        bool inOrder = false;
        qsizetype reserved = 0; // room made for programmes before they come
    };
    const Case cases[] = {
        {"one channel after the other", std::string(40, 'a') + std::string(40, 'b') + std::string(40, 'c'), 100},
        {"interleaved", [] {
             std::string s;
             for (int i = 0; i < 40; ++i)
                 s += "abc";
             return s;
         }(), 100},
        {"a channel coming back after others", std::string(20, 'a') + std::string(20, 'b') + std::string(20, 'a') + "c", 100},
        // About 3 MB for one channel: its texts pass several blocks and move with the run.
        {"a channel larger than the blocks", std::string(300, 'a') + std::string(5, 'b') + std::string(300, 'c'), 10'000},
        {"empty texts among others", "abcabc", 0},
        // More programmes than the table's first blocks hold: it grows several times, kept as
        // read or put together from a channel's two runs.
        {"a table larger than its first blocks", std::string(120'000, 'a') + "bc", 0},
        {"a large channel coming back", std::string(60'000, 'a') + std::string(10, 'b') + std::string(60'000, 'a'), 0},
        // In start order, as guides list them: the lower-case titles are written as they come.
        {"in order, one channel after the other", std::string(40, 'a') + std::string(40, 'b') + "c", 100, true},
        {"in order, interleaved", "abcabcabcabcab", 10, true},
        {"in order, a channel coming back", std::string(20, 'a') + std::string(20, 'b') + std::string(20, 'a'), 10, true},
        // Lower-case titles of about 2.5 MB for one channel pass several blocks of their own.
        {"in order, lower-case titles larger than their blocks", std::string(120'000, 'a') + "bc", 0, true},
        // Room made beforehand, for fewer programmes than come (the table grows past it) or for
        // more (the room left over is never used).
        {"room made for fewer than come", std::string(90'000, 'a') + "bc", 0, false, 50'000},
        {"room made for fewer, a channel coming back", std::string(3'000, 'a') + "b" + std::string(3'000, 'a'), 0, false, 2'000},
        {"room made for more than come", "abcabc", 10, true, 200'000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Added> added = programmesOf(c.pattern, c.descriptionBytes, c.inOrder);
        EpgGuideStoreBuilder builder;
        builder.reserveProgrammes(c.reserved);
        for (const Added &a : added) {
            ASSERT_EQ(builder.addProgramme(a.channel, a.startMs, a.startMs + 60'000, a.title, a.description),
                      EpgGuideStoreBuilder::Added::Yes);
        }
        const std::shared_ptr<const EpgGuideStore> store = builder.build();

        std::map<std::string, std::vector<Added>> expected;
        for (const Added &a : added)
            expected[a.channel].push_back(a);
        ASSERT_EQ(store->channelCount(), int(expected.size()));
        for (auto &[channel, list] : expected) {
            std::stable_sort(list.begin(), list.end(), [](const Added &x, const Added &y) { return x.startMs < y.startMs; });
            const int index = store->indexOf(QString::fromStdString(channel));
            ASSERT_GE(index, 0);
            ASSERT_EQ(store->programmeCount(index), qsizetype(list.size()));
            QByteArray lowerRun;
            for (qsizetype i = 0; i < qsizetype(list.size()); ++i) {
                const Added &a = list[size_t(i)];
                EXPECT_EQ(store->programmeAt(index, i).startMs, a.startMs);
                EXPECT_EQ(store->title(index, i).toByteArray().toStdString(), a.title);
                EXPECT_EQ(store->description(index, i).toByteArray().toStdString(), a.description);
                const QString lower = QString::fromStdString(a.title).toLower();
                EXPECT_EQ(QString::fromUtf8(store->titleLower(index, i)), lower);
                const EpgProgram programme = store->programme(index, i);
                EXPECT_EQ(programme.title, QString::fromStdString(a.title));
                EXPECT_EQ(programme.titleLower, lower);
                EXPECT_EQ(programme.channelId, QString::fromStdString(channel));
                lowerRun += lower.toUtf8() + '\n';
            }
            lowerRun.chop(1); // the run ends with the last title
            EXPECT_EQ(store->titleLowerRun(index).toByteArray(), lowerRun);
        }
    }
}

} // namespace

namespace {

TEST(EpgGuideStore, TakesTextsWhereTheyLieInAKeptBufferAndCopiesTheRest)
{
    // Programmes whose texts lie in a buffer the store keeps, as the disk reader adds them,
    // with texts that must be copied ('c') before, between and after them.
    struct Case {
        const char *name;
        const char *kinds; // per programme: 'k' kept, 'c' copied
    };
    const Case cases[] = {
        {"all kept", "kkkk"},
        {"a copied text after kept ones", "kkckk"},
        {"copied first", "ckkk"},
        {"two channels' kept texts one after the other", "kk|kk"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray buffer;
        struct Expected {
            std::string channel, title, description;
            qint64 startMs;
        };
        std::vector<Expected> expected;
        std::vector<std::pair<qsizetype, qsizetype>> where; // title and description offsets in the buffer
        std::string channel = "one";
        int n = 0;
        for (const char *k = c.kinds; *k; ++k) {
            if (*k == '|') {
                channel = "two";
                continue;
            }
            Expected e{channel, "Başlık " + std::to_string(n), n % 2 ? "" : "Açıklama " + std::to_string(n), n * 60'000LL};
            buffer += "[\"";
            const qsizetype title = buffer.size();
            buffer += e.title;
            buffer += "\",\"";
            const qsizetype description = buffer.size();
            buffer += e.description;
            buffer += "\"]";
            where.emplace_back(title, description);
            expected.push_back(e);
            ++n;
        }
        EpgGuideStoreBuilder builder;
        builder.keepBuffer(buffer);
        n = 0;
        for (const char *k = c.kinds; *k; ++k) {
            if (*k == '|')
                continue;
            const Expected &e = expected[size_t(n)];
            if (*k == 'k') {
                const std::string_view title(buffer.constData() + where[size_t(n)].first, e.title.size());
                const std::string_view description(buffer.constData() + where[size_t(n)].second, e.description.size());
                builder.addKeptProgramme(e.channel, e.startMs, e.startMs + 60'000, title, description);
            } else {
                builder.addProgramme(e.channel, e.startMs, e.startMs + 60'000, e.title, e.description);
            }
            ++n;
        }
        const std::shared_ptr<const EpgGuideStore> store = builder.build();
        buffer = QByteArray(); // the store's own reference keeps the texts
        std::map<std::string, qsizetype> next;
        for (const Expected &e : expected) {
            const int index = store->indexOf(QString::fromStdString(e.channel));
            ASSERT_GE(index, 0);
            const qsizetype i = next[e.channel]++;
            EXPECT_EQ(store->title(index, i).toByteArray().toStdString(), e.title);
            EXPECT_EQ(store->description(index, i).toByteArray().toStdString(), e.description);
            EXPECT_EQ(store->programme(index, i).titleLower, QString::fromStdString(e.title).toLower());
        }
    }
}

} // namespace

namespace {

// The disk reader gives each programme its channel's id where it lies in the kept file, or, for
// an id it had to unescape, from a buffer of its own that it reuses for the next such id: ids at
// one place in a kept buffer are one channel, ids at one place elsewhere are told by their text.
TEST(EpgGuideStore, TellsChannelsApartWhereverTheirIdsLie)
{
    const QByteArray kept = "ch.ach.bch.a";
    const std::string_view keptA(kept.constData(), 4);
    const std::string_view keptB(kept.constData() + 4, 4);
    const std::string_view keptAAgain(kept.constData() + 8, 4);
    std::string reused = "ch.a";
    const char *const reusedAt = reused.data();
    EpgGuideStoreBuilder builder;
    builder.keepBuffer(kept);
    qint64 start = 0;
    auto add = [&](std::string_view id) {
        builder.addProgramme(id, start, start + 60'000, "T", "");
        start += 60'000;
    };
    add(keptA);
    add(keptA);
    add(keptB);
    add(reused);
    reused = "ch.c";
    ASSERT_EQ(reused.data(), reusedAt); // the same place, another id
    add(reused);
    add(keptAAgain);
    add(keptB);
    const std::shared_ptr<const EpgGuideStore> store = builder.build();
    EXPECT_EQ(store->channelIds(), QStringList({u"ch.a"_s, u"ch.b"_s, u"ch.c"_s}));
    EXPECT_EQ(store->programmeCount(store->indexOf(u"ch.a"_s)), 4);
    EXPECT_EQ(store->programmeCount(store->indexOf(u"ch.b"_s)), 2);
    EXPECT_EQ(store->programmeCount(store->indexOf(u"ch.c"_s)), 1);
}

// The lower-case titles equal QString::toLower for every ASCII byte at every place in a run of
// eight (the letters' neighbours '@', '[', '`', '{' and the control bytes included), for runs
// broken by letters beyond ASCII, and for letters whose lower case has another length.
TEST(EpgGuideStore, LowerCasesTitlesAsQtDoes)
{
    std::string ascii;
    for (int c = 1; c < 0x80; ++c)
        ascii += char(c);
    std::vector<std::string> titles;
    for (size_t shift = 0; shift < 8; ++shift)
        titles.push_back(ascii.substr(shift) + ascii.substr(0, shift));
    titles.push_back("ABCDEFGHÇIJKLMNOPQRSŞTUVWXYZ@[`{ 0123456789 ÄÖÜ ÀÉ WORD");
    // Letters whose lower case is longer or shorter, of three bytes, four bytes and none.
    titles.push_back("İSTANBUL İİ ȺȾ ẞ Ω K Å Ⅻ Ꭰ Ａ ΣΑΣ ǅ ᾈ 日本 €");
    titles.push_back("İSTANBUL 𐐀 😀 Ⱥ");
    titles.push_back("ZZZZZZZZ");
    titles.push_back("@@@@@@@@[[[[[[[[");
    // Malformed bytes, each of which reads as U+FFFD: three bytes of lower case for one.
    titles.push_back(std::string("\xC3\xFF\x80\xE2\x82", 5) + "AB" + std::string(12, '\xFF'));
    // In start order and backwards (the store sorts them first).
    for (const bool backwards : {false, true}) {
        SCOPED_TRACE(backwards ? "backwards" : "in order");
        EpgGuideStoreBuilder builder;
        for (size_t i = 0; i < titles.size(); ++i) {
            const qint64 start = backwards ? -qint64(i) : qint64(i);
            ASSERT_EQ(builder.addProgramme("ch", start, start + 1, titles[i], {}), EpgGuideStoreBuilder::Added::Yes);
        }
        const std::shared_ptr<const EpgGuideStore> store = builder.build();
        for (size_t i = 0; i < titles.size(); ++i) {
            SCOPED_TRACE(i);
            const qsizetype at = backwards ? qsizetype(titles.size() - 1 - i) : qsizetype(i);
            EXPECT_EQ(QString::fromUtf8(store->titleLower(0, at)), QString::fromStdString(titles[i]).toLower());
        }
    }
}

// A store is shared between threads once read; its lower-case titles are made on first need.
// Two threads asking at once both get the whole, same runs (made once), and the search's
// offsets name the right programmes; a store read on one thread and searched on another
// gives what one thread alone gives.
TEST(EpgGuideStore, MakesTheLowerCaseTitlesOnceForEveryThreadThatAsks)
{
    const std::vector<Added> added = programmesOf(std::string(300, 'a') + std::string(200, 'b') + "abcabc", 40, true);
    EpgGuideStoreBuilder builder;
    for (const Added &a : added)
        ASSERT_EQ(builder.addProgramme(a.channel, a.startMs, a.startMs + 1, a.title, a.description),
                  EpgGuideStoreBuilder::Added::Yes);
    const std::shared_ptr<const EpgGuideStore> store = builder.build();
    std::map<std::string, QByteArray> expectedRuns;
    for (const Added &a : added)
        expectedRuns[a.channel] += QString::fromStdString(a.title).toLower().toUtf8() + '\n';
    for (auto &[channel, run] : expectedRuns)
        run.chop(1); // a run ends with its last title

    struct Seen {
        std::vector<QByteArrayView> runs;
        bool offsetsRight = true;
    };
    std::atomic<int> ready{0};
    auto read = [&](Seen &seen) {
        ++ready;
        while (ready.load() < 2) {
        }
        for (int c = 0; c < store->channelCount(); ++c) {
            const QByteArrayView run = store->titleLowerRun(c);
            seen.runs.push_back(run);
            for (qsizetype i = 0; i < store->programmeCount(c); ++i) {
                const QByteArrayView title = store->titleLower(c, i);
                const qsizetype offset = title.data() - run.data();
                seen.offsetsRight = seen.offsetsRight && store->programmeAtLowerOffset(c, offset) == i &&
                                    store->programmeAtLowerOffset(c, offset + title.size()) == i;
            }
        }
    };
    Seen first;
    Seen second;
    std::thread one(read, std::ref(first));
    std::thread two(read, std::ref(second));
    one.join();
    two.join();
    ASSERT_EQ(first.runs.size(), size_t(store->channelCount()));
    EXPECT_TRUE(first.offsetsRight);
    EXPECT_TRUE(second.offsetsRight);
    for (int c = 0; c < store->channelCount(); ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(first.runs[size_t(c)].data(), second.runs[size_t(c)].data());
        EXPECT_EQ(first.runs[size_t(c)].toByteArray(), expectedRuns[store->channelId(c).toStdString()]);
    }
}

// The programme running at an instant is the first in start order whose span holds it,
// whether the channel's ends run forward (searched by halves) or not (a long programme over
// shorter ones, an end before its start, programmes given out of order, equal starts).
TEST(EpgGuideStore, FindsTheFirstProgrammeRunningAtAnInstant)
{
    struct Case {
        const char *name;
        std::vector<std::pair<qint64, qint64>> spans; // start, end, in the order added
    };
    const Case cases[] = {
        {"back to back", {{0, 10}, {10, 20}, {20, 30}}},
        {"gaps", {{0, 10}, {15, 20}, {40, 50}}},
        {"overlapping, ends forward", {{0, 12}, {10, 25}, {20, 30}}},
        {"equal starts", {{0, 10}, {0, 20}, {10, 20}, {10, 30}}},
        {"empty spans", {{0, 0}, {0, 10}, {10, 10}, {10, 20}}},
        {"a long programme over shorter ones", {{0, 100}, {10, 20}, {20, 30}, {30, 40}}},
        {"an end before its start", {{0, 10}, {10, 5}, {20, 30}}},
        {"added out of order", {{20, 30}, {0, 10}, {10, 20}, {5, 40}}},
        {"one programme", {{10, 20}}},
        {"a long run back to back", [] {
             std::vector<std::pair<qint64, qint64>> spans;
             for (qint64 i = 0; i < 200; ++i)
                 spans.emplace_back(i * 10, i * 10 + 10 - (i % 3));
             return spans;
         }()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EpgGuideStoreBuilder builder;
        for (const auto &[start, end] : c.spans)
            ASSERT_EQ(builder.addProgramme("ch", start, end, "T", {}), EpgGuideStoreBuilder::Added::Yes);
        const std::shared_ptr<const EpgGuideStore> store = builder.build();
        for (qint64 at = -5; at <= 2010; ++at) {
            qsizetype expected = -1;
            for (qsizetype i = 0; i < store->programmeCount(0); ++i) {
                const EpgGuideStore::Programme &p = store->programmeAt(0, i);
                if (p.startMs <= at && at < p.endMs) {
                    expected = i;
                    break;
                }
            }
            ASSERT_EQ(store->firstRunningAt(0, at), expected) << "at " << at;
        }
    }
}

} // namespace
