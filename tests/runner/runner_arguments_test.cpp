/*
 * Checks plain functions with tables of cases: the conversion of argv into the application's
 * argument list, the decision to start as a TV, and the Windows rules for scaling, title bar and
 * command line. The functions take their input as parameters and return values, so the Windows
 * rules can run here without Windows. Both text conversions keep one rule: invalid text becomes an
 * empty string in its place, so the arguments behind it keep their positions.
 */
#include "arguments.h"
#include "win32/host_rules.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Qt::StringLiterals;

// The program's arguments as the application receives them, in order, without the program.
TEST(RunnerArguments, ReachTheApplicationAsUtf8InTheirPlaces)
{
    struct Case {
        const char *name;
        std::vector<const char *> argv; // after the program
        QStringList expected;
    };
    // The invalid strings are of different kinds: bytes that never occur in UTF-8, a sequence cut
    // short, an encoded surrogate and an overlong form.
    const std::vector<Case> cases = {
        {"none", {}, {}},
        {"non-ASCII", {"Çağrı ünlü", "日本語", "😀"}, {u"Çağrı ünlü"_s, u"日本語"_s, u"😀"_s}},
        {"an empty quoted argument keeps its place", {"a", "", "b"}, {u"a"_s, QString(), u"b"_s}},
        {"invalid UTF-8 arrives empty in its place",
         {"vor", "\xff\xfe", "ok", "caf\xc3", "\xed\xa0\x80", "\xc0\xaf", "nach"},
         {u"vor"_s, QString(), u"ok"_s, QString(), QString(), QString(), u"nach"_s}},
        {"a leading U+FEFF is kept", {"\xef\xbb\xbfx"}, {u"\uFEFFx"_s}},
        {"a link", {"tivalo://login-callback?code=1"}, {u"tivalo://login-callback?code=1"_s}},
    };
    for (const Case &c : cases) {
        // The program's path goes first, as in a real argv. The expected lists lack it, so the
        // conversion must skip index 0.
        std::vector<const char *> argv{"/opt/tivalo/tivalo"};
        argv.insert(argv.end(), c.argv.begin(), c.argv.end());
        EXPECT_EQ(argumentsFromUtf8(int(argv.size()), argv.data()), c.expected) << c.name;
    }
}

// Started as a TV: by the option --tv, exactly, or by TIVALO_TV_MODE=1, exactly.
TEST(RunnerArguments, AskForTvModeByTheOptionOrTheVariable)
{
    struct Case {
        const char *name;
        QStringList arguments;
        QByteArray variable; // TIVALO_TV_MODE's value, empty when unset
        bool expected;
    };
    // Unset and set but empty must give the same answer, and only the exact text 1 counts.
    const std::vector<Case> cases = {
        {"nothing", {}, {}, false},
        {"the option", {u"--tv"_s}, {}, true},
        {"the option after a link", {u"tivalo://login-callback"_s, u"--tv"_s}, {}, true},
        {"the variable", {}, "1", true},
        {"both", {u"--tv"_s}, "1", true},
        {"the variable off", {}, "0", false},
        {"the variable set but empty", {}, "", false},
        {"the variable as a word", {}, "true", false},
        {"another option", {u"--tv=1"_s, u"-tv"_s, u"--TV"_s, u"tv"_s}, {}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tvModeRequested(c.arguments, c.variable), c.expected) << c.name;
}

// The Windows program's rules, plain functions tested here as well.
TEST(Win32HostRules, ScalesTheLogicalWindowByTheMonitorsDpi)
{
    struct Case {
        unsigned dpi;
        win32::PixelRect expected;
    };
    // Each value is multiplied by the DPI and divided by 96: at 144 DPI, 1280 becomes 1920; at 120
    // DPI, 10 becomes 12.5 and is cut to 12.
    const Case cases[] = {
        {96, {10, 10, 1280, 720}},
        {120, {12, 12, 1600, 900}},
        {144, {15, 15, 1920, 1080}},
        {168, {17, 17, 2240, 1260}},
        {192, {20, 20, 2560, 1440}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(win32::scaleToDpi(10, 10, 1280, 720, c.dpi), c.expected) << c.dpi << " DPI";
    // Each product is cut towards zero, also for a place left of the main monitor.
    EXPECT_EQ(win32::scaleToDpi(-7, 3, 333, 1, 120), (win32::PixelRect{-8, 3, 416, 1}));
}

// A missing value yields no answer instead of a default, and 2 counts like 1.
TEST(Win32HostRules, OnlyAThirtyTwoBitZeroAsksForTheDarkTitleBar)
{
    EXPECT_EQ(win32::darkTitleBarFor(std::nullopt), std::nullopt); // missing, or not a DWORD
    EXPECT_EQ(win32::darkTitleBarFor(0u), std::optional<bool>(true));
    EXPECT_EQ(win32::darkTitleBarFor(1u), std::optional<bool>(false));
    EXPECT_EQ(win32::darkTitleBarFor(2u), std::optional<bool>(false));
}

TEST(Win32HostRules, ArgumentsFromTheSplitCommandLine)
{
    struct Case {
        const char *name;
        std::u16string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"ASCII", u"--tv", "--tv"},
        {"Turkish", u"Çağrı İzmir", "\xc3\x87" "a\xc4\x9f" "r\xc4\xb1 \xc4\xb0zmir"},
        {"a surrogate pair", u"\U0001F600", "\xf0\x9f\x98\x80"},
        {"empty", u"", ""},
        {"a lone high surrogate", std::u16string{u'a', char16_t(0xD83D)}, ""},
        {"a lone low surrogate", std::u16string{char16_t(0xDE00), u'b'}, ""},
        {"a high surrogate before a letter", std::u16string{char16_t(0xD83D), u'x'}, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(win32::utf8FromUtf16(c.text), c.expected) << c.name;

    auto convert = [](const char16_t *text) { return win32::utf8FromUtf16(text); };
    const std::u16string invalid{char16_t(0xDC00)};
    const char16_t *split[] = {u"C:\\Tivalo\\tivalo.exe", u"Ünlü", u"", invalid.c_str(), u"son"};
    // The count of 5 includes the program, so four results remain. The empty argument and the lone
    // surrogate both arrive as empty strings in their places.
    EXPECT_EQ(win32::argumentsAfterProgram(5, split, convert), (std::vector<std::string>{"\xc3\x9cnl\xc3\xbc", "", "", "son"}));
    EXPECT_TRUE(win32::argumentsAfterProgram(1, split, convert).empty());
    // With a count of 0 the null array must not be read. The character type is spelled out because
    // it cannot be deduced from nullptr.
    EXPECT_TRUE(win32::argumentsAfterProgram<char16_t>(0, nullptr, convert).empty());
}
