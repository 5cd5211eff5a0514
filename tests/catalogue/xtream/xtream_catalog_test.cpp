// The catalogue worker's reading of a panel's stream lists: many batches in list order on
// several threads, and the escapes simdjson refuses.
#include "catalogue/xtream/xtream_catalog.h"
#include "platform/format_error.h"
#include "support/fake_xtream_server.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <cerrno>
#include <cstddef>
#include <iterator>
#include <optional>
#include <system_error>
#include <thread>
#if defined(__linux__) && defined(__x86_64__)
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
// Set only where the headers above exist and the system call numbers are those of x86-64.
// Elsewhere the helper is left out and the test that needs it skips itself.
#define TIVALO_CAN_FORBID_THREADS 1
#endif

using namespace Qt::StringLiterals;

namespace {

// The stream lists go in as raw bytes, because reading them is what the tests exercise, while the
// category lists are decoded to maps beforehand. The user name "u" and password "p" come back in
// the expected addresses, as in /live/u/p/.
XtreamParseInput inputOf(const XtreamPanelData &panel)
{
    XtreamParseInput input;
    input.liveBytes = panel.liveStreams;
    input.vodBytes = panel.vodStreams;
    input.seriesBytes = panel.series;
    input.liveCategories = XtreamCatalog::categoryMap(XtreamCatalog::decodeList(panel.liveCategories));
    input.vodCategories = XtreamCatalog::categoryMap(XtreamCatalog::decodeList(panel.vodCategories));
    input.seriesCategories = XtreamCatalog::categoryMap(XtreamCatalog::decodeList(panel.seriesCategories));
    input.baseUrl = u"http://panel.example"_s;
    input.username = u"u"_s;
    input.password = u"p"_s;
    return input;
}

#ifdef TIVALO_CAN_FORBID_THREADS
// Forbids the calling thread, and nothing else in the process, to start threads or
// processes from now on: clone fails with EAGAIN (clone3 with ENOSYS, so the C library
// falls back to clone), as when a process has run out of them.
bool forbidNewThreads()
{
    // The two jump numbers count instructions to skip when the comparison holds and when it
    // doesn't. On x86-64 the first jump skips the early allow; another architecture numbers its
    // calls differently and is let through. For clone3 the next comparison skips 0 and returns
    // ENOSYS. For clone it skips 1, the following one matches, and EAGAIN is returned. Any other
    // call skips both and reaches the last allow. Adding or removing an instruction means
    // recounting these jumps.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAGAIN),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    // The order of the two calls below matters: an unprivileged thread may install a filter only
    // once it has given up gaining privileges. If the first call fails, the second isn't made and
    // the result is false.
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    // Without the thread synchronisation flag the filter binds this thread alone.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
        && ::syscall(__NR_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
}
#endif

} // namespace

// A short answer (a fuzzer's input, a small panel) is read on the calling thread: on a
// thread that cannot start others, the lists still come back, and a long one, which is
// worth threads, fails to start them.
TEST(XtreamCatalog, ShortListsAreReadOnTheCallingThread)
{
#ifndef TIVALO_CAN_FORBID_THREADS
    GTEST_SKIP() << "needs seccomp on x86-64 Linux";
#else
    XtreamParseInput small = inputOf(XtreamPanelData::generated(40, 20, 10));
    // Put right after the opening bracket, the bare number 7 is an element that is no object. It
    // must be counted as skipped and leave the 40 + 20 channels as they are.
    small.liveBytes.insert(1, "7,");
    const XtreamParseInput tiny = [] {
        XtreamParseInput input;
        input.liveBytes = R"([{"stream_id":1,"name":"a"}])";
        input.vodBytes = "[]";
        input.seriesBytes = "[]";
        input.baseUrl = u"http://panel.example"_s;
        return input;
    }();
    // All inputs are prepared before the probe starts, so that only the parsing itself runs under
    // the filter.
    const XtreamParseInput large = inputOf(XtreamPanelData::generated(9000, 5000, 4500));
    bool forbidden = false;
    std::optional<XtreamParseOutput> smallOut;
    std::optional<XtreamParseOutput> tinyOut;
    QString smallError;
    bool largeStartedThreads = false;
    // A seccomp filter can't be taken off a thread again, so it goes on a thread of its own and
    // ends with it. The lambda writes to the test's locals by reference, which is sound because
    // they are read only after the join.
    std::thread probe([&] {
        forbidden = forbidNewThreads();
        if (!forbidden)
            return;
        // An exception leaving a thread's function would end the whole process, so its message is
        // kept for the assertions instead. If the tiny list throws, the small one isn't tried and
        // both results stay empty.
        try {
            tinyOut = XtreamCatalog::parse(tiny);
            smallOut = XtreamCatalog::parse(small);
        } catch (const std::exception &e) {
            smallError = QString::fromUtf8(e.what());
        }
        // A std::thread that can't be started throws std::system_error, so catching one shows that
        // the long lists asked for a thread. The result of the parse doesn't matter here.
        try {
            XtreamCatalog::parse(large);
        } catch (const std::system_error &) {
            largeStartedThreads = true;
        }
    });
    probe.join();
    // The skip is decided here and not in the probe, because GTEST_SKIP returns from the function
    // it stands in, and the thread must be joined before the test returns.
    if (!forbidden) {
        GTEST_SKIP() << "seccomp filters are not available here";
    }
    ASSERT_TRUE(tinyOut.has_value()) << smallError.toStdString();
    EXPECT_EQ(tinyOut->channels.size(), 1u);
    ASSERT_TRUE(smallOut.has_value()) << smallError.toStdString();
    EXPECT_EQ(smallOut->channels.size(), 60u);
    EXPECT_EQ(smallOut->series.size(), 10u);
    EXPECT_EQ(smallOut->skippedElements, 1);
    // With a single core the reader has no reason to start threads, so the counter-check needs at
    // least two. The affinity mask is asked as well, because the process may be confined to fewer
    // cores than the machine has.
    if (std::thread::hardware_concurrency() > 1) {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 1) {
            EXPECT_TRUE(largeStartedThreads) << "the probe sees thread starts";
        }
    }
#endif
}

TEST(XtreamCatalog, ListsOfManyBatchesKeepTheirOrder)
{
    // Several thousand elements a list: built in batches, on several threads where there are cores.
    const XtreamParseOutput out = XtreamCatalog::parse(inputOf(XtreamPanelData::generated(9000, 5000, 4500)));
    ASSERT_EQ(out.channels.size(), 14000u);
    ASSERT_EQ(out.series.size(), 4500u);
    ASSERT_EQ(out.archive.size(), 9000u);
    EXPECT_EQ(out.skippedElements, 0);
    for (size_t i = 0; i < out.channels.size(); ++i) {
        // The channels hold the live list first and the movies after it. Index 0 has id 100000,
        // index 9000 has 500000 and index 13999 has 504999, so a batch put in the wrong place
        // shows at its first element.
        const bool live = i < 9000;
        const M3UChannel &c = out.channels[i];
        const QString id = QString::number(live ? 100000 + qsizetype(i) : 500000 + qsizetype(i) - 9000);
        ASSERT_EQ(c.streamId(), id) << i;
        ASSERT_EQ(c.type(), live ? StreamType::live : StreamType::movie) << i;
        // The live address is checked to its end, with .ts, but the movie's only up to the dot,
        // which leaves the container's extension open.
        ASSERT_TRUE(c.url().startsWith(live ? u"http://panel.example/live/u/p/"_s + id + u".ts"_s
                                            : u"http://panel.example/movie/u/p/"_s + id + u"."_s))
            << c.url().toStdString();
        ASSERT_EQ(c.key(), u"xt|panel.example|"_s + (live ? u"live|"_s : u"movie|"_s) + id);
    }
    for (size_t i = 0; i < out.series.size(); ++i)
        ASSERT_EQ(out.series[i].seriesId(), QString::number(700000 + qsizetype(i))) << i;
    EXPECT_EQ(out.channels[0].group(), u"Live 0"_s);
    EXPECT_EQ(out.channels[0].dateAdded(), 1600000000);
    // There is one archive entry for each of the 9000 live channels, including those whose second
    // value is 0.
    EXPECT_EQ(out.archive[0], (XtreamArchiveEntry{u"100000"_s, 3}));
    EXPECT_EQ(out.archive[1], (XtreamArchiveEntry{u"100001"_s, 0}));
}

TEST(XtreamCatalog, LoneSurrogateEscapesReadAsReplacementCharacters)
{
    // With `fails` set, only the exception is checked. With `names` empty, the number of channels
    // and the last name are checked instead of a list of 5001 names.
    struct Case {
        const char *what;
        QByteArray live;
        QStringList names;
        bool fails = false;
    };
    // The raw literals hand the escapes to the parser undecoded. In the second case the key with
    // the surrogate is a different key from "name", so "Y" is the name that counts. In the last
    // case it is the stray x after the list that makes it fail, not the surrogate.
    const Case cases[] = {
        {"in a name", R"([{"stream_id":1,"name":"A\ud800B"},{"stream_id":2,"name":"\udc00"}])", {u"A\uFFFDB"_s, u"\uFFFD"_s}, false},
        {"in a key", R"([{"stream_id":1,"name\ud800":"x","name":"Y"}])", {u"Y"_s}, false},
        {"a pair stays one character", R"([{"stream_id":1,"name":"\ud83d\ude00"}])", {u"\U0001F600"_s}, false},
        {"after many elements", QByteArray(R"([)") + QByteArray(R"({"stream_id":7,"name":"n"},)").repeated(5000)
                                    + R"({"stream_id":8,"name":"\ud800"}])",
         {}, false},
        {"in a text that is no JSON", R"([{"stream_id":1,"name":"\ud800"}] x)", {}, true},
    };
    for (const Case &c : cases) {
        XtreamParseInput input;
        input.liveBytes = c.live;
        input.vodBytes = "[]";
        input.seriesBytes = "[]";
        input.baseUrl = u"http://panel.example"_s;
        if (c.fails) {
            EXPECT_THROW(XtreamCatalog::parse(input), FormatError) << c.what;
            continue;
        }
        const XtreamParseOutput out = XtreamCatalog::parse(input);
        if (c.names.isEmpty()) {
            ASSERT_EQ(out.channels.size(), 5001u) << c.what; // no element of the first walk is left twice
            EXPECT_EQ(out.channels.back().name(), u"\uFFFD"_s) << c.what;
            continue;
        }
        QStringList names;
        for (const M3UChannel &channel : out.channels)
            names.append(channel.name());
        EXPECT_EQ(names, c.names) << c.what;
    }
}

TEST(XtreamCatalog, TextEscapesReadAsTheCodecReadsThem)
{
    // Texts are decoded from the body by the reader itself: escapes, UTF-8 and lone surrogates
    // as the JSON codec reads them; a malformed escape in a member the reader takes fails the
    // list with the codec's message.
    struct Case {
        const char *what;
        QByteArray element;
        std::optional<QString> name; // none: the list fails
        QString url = u"http://panel.example/live/u/p/1.ts"_s;
    };
    const Case cases[] = {
        {"short escapes", R"({"stream_id":1,"name":"A\/B \"q\" \\ \b\f\n\r\t"})", u"A/B \"q\" \\ \b\f\n\r\t"_s},
        {"escapes among UTF-8", R"({"stream_id":1,"name":"\u00c7ocuk é\u00E9 \u0131"})", u"Çocuk éé ı"_s},
        {"a pair", R"({"stream_id":1,"name":"\ud83d\ude00!"})", u"\U0001F600!"_s},
        {"a high surrogate before another escape", R"({"stream_id":1,"name":"\ud800\u0041"})", u"\uFFFDA"_s},
        {"a low surrogate alone", R"({"stream_id":1,"name":"x\udc00"})", u"x\uFFFD"_s},
        {"a pair split by text", R"({"stream_id":1,"name":"\ud800x\udc00"})", u"\uFFFDx\uFFFD"_s},
        {"a high surrogate before a pair", R"({"stream_id":1,"name":"\ud800\ud83d\ude00"})", u"\uFFFD\U0001F600"_s},
        {"a high surrogate before an escaped backslash", R"({"stream_id":1,"name":"\ud800\\udc00"})", u"\uFFFD\\udc00"_s},
        {"a leading U+FEFF stays", R"({"stream_id":1,"name":"\ufeffx"})", u"\uFEFFx"_s},
        {"an escaped NUL", R"({"stream_id":1,"name":"a\u0000b"})", QStringView(u"a\0b", 3).toString()},
        {"an escaped stream id", R"({"stream_id":"\u0031\/2","name":"n"})", u"n"_s,
         u"http://panel.example/live/u/p/1%2F2.ts"_s},
        {"an unread member is not checked", R"({"stream_id":1,"name":"n","other":"\x"})", u"n"_s},
        {"a bad escape", R"({"stream_id":1,"name":"\x"})", std::nullopt},
        {"a bad hex digit", R"({"stream_id":1,"name":"\u12G4"})", std::nullopt},
        {"a cut escape", R"({"stream_id":1,"name":"\u12"})", std::nullopt},
        {"a bad escape after a high surrogate", R"({"stream_id":1,"name":"\ud800\u12G4"})", std::nullopt},
        {"a bad escape in a repeated member", R"({"stream_id":1,"name":"\x","name":"ok"})", std::nullopt},
        {"a text followed by a colon", R"({"stream_id":1,"name":"n":"x"})", std::nullopt},
    };
    for (const Case &c : cases) {
        XtreamParseInput input;
        input.liveBytes = "[" + c.element + "]";
        input.vodBytes = "[]";
        input.seriesBytes = "[]";
        input.baseUrl = u"http://panel.example"_s;
        input.username = u"u"_s;
        input.password = u"p"_s;
        // The expected message isn't written out in the table: decodeList is run on the same bytes
        // and parse must fail with the same text. This holds the two readers together if the
        // codec's wording changes.
        if (!c.name) {
            QString codecMessage;
            try {
                XtreamCatalog::decodeList(input.liveBytes);
            } catch (const FormatError &e) {
                codecMessage = e.message();
            }
            try {
                XtreamCatalog::parse(input);
                // Reached only when parse returns normally, which is a failure for these cases.
                ADD_FAILURE() << c.what << ": read";
            } catch (const FormatError &e) {
                EXPECT_EQ(e.message(), codecMessage) << c.what;
            }
            continue;
        }
        const XtreamParseOutput out = XtreamCatalog::parse(input);
        ASSERT_EQ(out.channels.size(), 1u) << c.what;
        EXPECT_EQ(out.channels[0].name(), *c.name) << c.what;
        EXPECT_EQ(out.channels[0].url(), c.url) << c.what;
    }
}

TEST(XtreamCatalog, EscapedTextsFindTheirCategoriesAndCatchUp)
{
    // Values compared as UTF-8 (category ids, the catch-up switch, numbers in texts) are
    // compared after their escapes are decoded.
    XtreamParseInput input;
    // Decoded, the first element has id 7, category 1é, tv_archive 1, a duration of " 5", num 12
    // and added -1. The duration's leading space must not keep it from being read as 5. The second
    // id is a space and a tab, so that element is skipped.
    input.liveBytes = R"([{"stream_id":"\u0037","category_id":"\u0031\u00e9","tv_archive":"\u0031","tv_archive_duration":"\u0020\u0035","num":"\u0031\u0032","added":"-\u0031"},)"
                      R"({"stream_id":"\u0020\t"}])";
    input.vodBytes = R"([{"stream_id":8,"container_extension":"m\u006bv","rating":"\u0037.50"}])";
    input.seriesBytes = "[]";
    // The key must equal the decoded category id, and the spaces around the name are expected to
    // be gone from the channel's group.
    input.liveCategories = {{u"1é"_s, u" News "_s}};
    input.baseUrl = u"http://panel.example"_s;
    input.username = u"u"_s;
    input.password = u"p"_s;
    const XtreamParseOutput out = XtreamCatalog::parse(input);
    ASSERT_EQ(out.channels.size(), 2u);
    EXPECT_EQ(out.skippedElements, 1); // the blank id
    const M3UChannel &live = out.channels[0];
    EXPECT_EQ(live.streamId(), u"7"_s);
    EXPECT_EQ(live.group(), u"News"_s);
    EXPECT_EQ(live.categoryId(), u"1é"_s);
    EXPECT_EQ(live.chno(), 12);
    EXPECT_EQ(live.dateAdded(), -1);
    ASSERT_EQ(out.archive.size(), 1u);
    EXPECT_EQ(out.archive[0], (XtreamArchiveEntry{u"7"_s, 5}));
    EXPECT_EQ(out.channels[1].url(), u"http://panel.example/movie/u/p/8.mkv"_s);
    // The rating stays text: 7.50 keeps its final zero.
    EXPECT_EQ(out.channels[1].rating(), u"7.50"_s);
}

namespace {

// A parse's items, or the message it failed with.
struct Outcome {
    // Stays default-constructed when the parse failed.
    XtreamParseOutput out;
    QString error;
};

// Takes the input by value, so that each run may move from its own copy while the caller reuses
// the original. An empty `error` means success, and only FormatError is turned into an outcome;
// any other exception reaches the test.
Outcome parseWithWindows(XtreamParseInput input, qsizetype windowBytes)
{
    input.windowBytes = windowBytes;
    Outcome outcome;
    try {
        outcome.out = XtreamCatalog::parse(std::move(input));
    } catch (const FormatError &error) {
        outcome.error = error.message();
    }
    return outcome;
}

} // namespace

// Long lists are walked in windows cut at "},{". Cut anywhere, including where those
// characters stand inside a text or a nested list, the windows read exactly what one walk of
// the whole list reads: the same items, counts and errors.
TEST(XtreamCatalog, WindowsReadWhatTheWholeWalkReads)
{
    const XtreamPanelData generated = XtreamPanelData::generated(300, 200, 100);
    const XtreamPanelData quirky = XtreamPanelData::quirky();
    // The lists put "},{" inside names and nested arrays, break it up with spaces or a line end,
    // and add stray commas, brackets and unclosed texts, where a cut could hide or invent an
    // error. In {"name":"a},{b"} the first such place lies within the name. The literal "\xC7"
    // "ay" is in two parts because a hex escape takes in all hex digits that follow it, and a is
    // one.
    const QByteArray lists[] = {
        generated.liveStreams,
        generated.vodStreams,
        generated.series,
        quirky.liveStreams,
        quirky.vodStreams,
        quirky.series,
        R"([{"stream_id":1,"name":"a},{b"},{"stream_id":2,"name":"x"}])",
        R"([{"stream_id":1,"name":"a},{"},{"stream_id":2,"name":"},{"}])",
        R"([{"stream_id":1,"x":[{"a":1},{"b":2}],"name":"n"},{"stream_id":2}])",
        R"([{"stream_id":1},[{"a":1},{"b":2}],{"stream_id":3},2,"s",null])",
        R"([{"stream_id":1}, {"stream_id":2},
{"stream_id":3}])",
        " \n[ {\"stream_id\":1},{\"stream_id\":2} ]\r\n ",
        R"([{"stream_id":1,"name\ud800":"k"},{"stream_id":2,"name":"\ud800"}])",
        R"([{"stream_id":1},{"stream_id":2,"name":"\x"}])",
        R"([{"stream_id":1},{"stream_id":2,"plot":"\x"}])",
        R"([{"stream_id":1},{"stream_id":2}] x)",
        R"([{"stream_id":1},{"stream_id":2}]])",
        R"([{"stream_id":1},{"stream_id":2})",
        R"([{"stream_id":1},,{"stream_id":2}])",
        R"([{"stream_id":1},{"stream_id":2},])",
        R"([,{"stream_id":1},{"stream_id":2}])",
        R"([{"stream_id":1}},{"stream_id":2}])",
        R"([{"stream_id":1,"x":[1},{"stream_id":2]}])",
        R"([{"stream_id":1,"x":{"y":2},{"stream_id":2}])",
        R"([{"stream_id":1,"name":"a},{"stream_id":2}])",
        // Bytes that are not UTF-8 (read as U+FFFD), where they are read and where not.
        "[{\"stream_id\":1,\"name\":\"\xC7" "ay\"},{\"stream_id\":2,\"x\":\"\xFF\"}]",
        "[{\"stream_id\":1,\"name\":\"\xE2\x82\"},{\"stream_id\":2,\"name\":\"\xC0\xAF\"}]",
        "\xEF\xBB\xBF[{\"stream_id\":1},{\"stream_id\":2,\"name\":\"\xED\xA0\x80\"}]",
        "[]",
        "[ ]",
        "{}",
        "null",
        "",
    };
    for (const QByteArray &list : lists) {
        for (int kind = 0; kind < 3; ++kind) {
            // The quirky panel serves here for its categories and address; its three lists are
            // replaced. Each list under test takes each place in turn, with "[]" in the other two,
            // so live, movie and series reading all meet it.
            XtreamParseInput input = inputOf(quirky);
            input.liveBytes = kind == 0 ? list : "[]";
            input.vodBytes = kind == 1 ? list : "[]";
            input.seriesBytes = kind == 2 ? list : "[]";
            // A window of 2^30 bytes is far longer than these lists, so this run is the uncut walk
            // that the others are measured against.
            const Outcome whole = parseWithWindows(input, qsizetype(1) << 30);
            for (const qsizetype windowBytes : {1, 2, 5, 40, 1000}) {
                SCOPED_TRACE(list.left(120).toStdString() + " as list " + std::to_string(kind) + ", windows of "
                             + std::to_string(windowBytes));
                const Outcome windows = parseWithWindows(input, windowBytes);
                // The errors are compared first. When both runs fail alike, both outputs are empty
                // and the remaining comparisons hold trivially.
                ASSERT_EQ(windows.error, whole.error);
                ASSERT_EQ(windows.out.channels, whole.out.channels);
                ASSERT_EQ(windows.out.series, whole.out.series);
                ASSERT_EQ(windows.out.archive, whole.out.archive);
                ASSERT_EQ(windows.out.skippedElements, whole.out.skippedElements);
                ASSERT_EQ(windows.out.mistypedValues, whole.out.mistypedValues);
            }
        }
    }
}

// The reader splits its work by the cores the process may use: one, two or more. Each split
// gives the same items in the same order, and reports the first list that fails.
TEST(XtreamCatalog, EveryCoreCountReadsTheSameItems)
{
    // Kept for restoring the thread's mask later and as the set that smaller masks are chosen
    // from, since the process may not be allowed on every core.
    cpu_set_t original;
    CPU_ZERO(&original);
    ASSERT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
    // The first `count` cores this thread may run on.
    const auto pinTo = [&original](int count) {
        // Takes the lowest allowed cores: with 2, 3 and 5 allowed, a count of 2 gives 2 and 3. Pid
        // 0 below means the calling thread, and threads it starts afterwards inherit its mask.
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int cpu = 0; cpu < CPU_SETSIZE && count > 0; ++cpu) {
            if (CPU_ISSET(cpu, &original)) {
                CPU_SET(cpu, &set);
                --count;
            }
        }
        return sched_setaffinity(0, sizeof set, &set) == 0;
    };
    XtreamParseInput good = inputOf(XtreamPanelData::generated(3000, 2000, 1000));
    // Adds one usable element, whose "added" is no number, and one that is no object, so that the
    // counts compared below have something to count. The channels become 3000 + 2000 + 1 = 5001.
    good.liveBytes.insert(1, R"({"stream_id":"x","name":"odd","added":"soon"},7,)");
    XtreamParseInput badMovies = good;
    // Without its closing bracket the movie list fails, while the live list before it stays good.
    badMovies.vodBytes.chop(1);
    XtreamParseInput badBoth = badMovies;
    badBoth.liveBytes = "[{]";

    // The reference runs use the thread's original mask, before any pinning.
    const Outcome wholeGood = parseWithWindows(good, 0);
    const Outcome wholeBadMovies = parseWithWindows(badMovies, 0);
    const Outcome wholeBadBoth = parseWithWindows(badBoth, 0);
    ASSERT_EQ(wholeGood.out.channels.size(), 5001u);
    ASSERT_FALSE(wholeBadMovies.error.isEmpty());
    // The two messages must differ, or the last comparison couldn't tell whether the live list's
    // error or the movie list's was reported.
    ASSERT_NE(wholeBadBoth.error, wholeBadMovies.error);
    for (const int cores : {1, 2, 3, 8}) {
        // A count above the allowed cores would pin to all of them and only repeat a smaller case.
        if (cores > CPU_COUNT(&original))
            continue;
        SCOPED_TRACE(cores);
        ASSERT_TRUE(pinTo(cores));
        // All three parses run while the thread is pinned. The mask is put back before any result
        // is compared, so the comparisons and the next round start from the original cores.
        const Outcome outcomes[] = {parseWithWindows(good, 0), parseWithWindows(badMovies, 0),
                                    parseWithWindows(badBoth, 0)};
        ASSERT_EQ(sched_setaffinity(0, sizeof original, &original), 0);
        EXPECT_EQ(outcomes[0].out.channels, wholeGood.out.channels);
        EXPECT_EQ(outcomes[0].out.series, wholeGood.out.series);
        EXPECT_EQ(outcomes[0].out.archive, wholeGood.out.archive);
        EXPECT_EQ(outcomes[0].out.skippedElements, wholeGood.out.skippedElements);
        EXPECT_EQ(outcomes[0].out.mistypedValues, wholeGood.out.mistypedValues);
        EXPECT_EQ(outcomes[1].error, wholeBadMovies.error);
        EXPECT_EQ(outcomes[2].error, wholeBadBoth.error);
    }
}
