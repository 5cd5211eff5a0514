// Long Xtream Codes lists are walked in windows cut at "},{". On arbitrary bytes, walked as
// each of the three lists in windows as small as they come (a cut at every "},{", and one
// every few bytes), they read exactly what one walk of the whole list reads: the same
// items, counts and error.
#include "catalogue/xtream/xtream_catalog.h"
#include "platform/format_error.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "xtream_windows_fuzz: %s\n", what);
        std::abort();
    }
}

struct Outcome {
    XtreamParseOutput out;
    QString error;
};

Outcome parse(XtreamParseInput input, qsizetype windowBytes)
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    XtreamCategoryMap categories;
    categories.insert(u"1"_s, u"Haber"_s);
    categories.insert(u"2"_s, u" Spor "_s);
    for (int kind = 0; kind < 3; ++kind) {
        XtreamParseInput input;
        input.liveBytes = kind == 0 ? bytes : QByteArray("[]");
        input.vodBytes = kind == 1 ? bytes : QByteArray("[]");
        input.seriesBytes = kind == 2 ? bytes : QByteArray("[]");
        input.liveCategories = categories;
        input.vodCategories = categories;
        input.seriesCategories = categories;
        input.baseUrl = u"http://panel.example:8080"_s;
        input.username = u"u"_s;
        input.password = u"p"_s;
        const Outcome whole = parse(input, qsizetype(1) << 30);
        for (const qsizetype windowBytes : {1, 7}) {
            const Outcome windows = parse(input, windowBytes);
            check(windows.error == whole.error, "another error in windows");
            check(windows.out.channels == whole.out.channels, "other channels in windows");
            check(windows.out.series == whole.out.series, "other series in windows");
            check(windows.out.archive == whole.out.archive, "other catch-up entries in windows");
            check(windows.out.skippedElements == whole.out.skippedElements, "another count of skipped elements");
            check(windows.out.mistypedValues == whole.out.mistypedValues, "another count of mistyped values");
        }
    }
    return 0;
}
