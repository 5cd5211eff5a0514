// What an Xtream Codes panel sends, on arbitrary bytes: the three stream lists through the
// catalogue worker's reader, the category and list decoders, the answer-map decoder and the
// catch-up reading of each element. Properties: a list that reads gives one item per object
// at most, every stream address starts with the panel address and the encoded account, and
// no input brings a decoder down other than with FormatError.
#include "platform/format_error.h"
#include "services/xtream_catalog.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "xtream_lists_fuzz: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    QCborArray list;
    try {
        list = XtreamCatalog::decodeList(bytes);
    } catch (const FormatError &) {
    }
    const XtreamCategoryMap categories = XtreamCatalog::categoryMap(list);
    for (const QCborValue &element : list) {
        if (element.isMap()) {
            if (const auto entry = XtreamCatalog::archiveEntryOf(element.toMap()))
                check(!entry->streamId.isEmpty() && entry->days >= 0, "an archive entry without an id");
        }
    }
    try {
        XtreamCatalog::decodeMap(bytes);
    } catch (const FormatError &) {
    }

    // The same body as each of the three lists, with an account that needs encoding.
    const QString base = u"http://panel.example:8080"_s;
    for (int kind = 0; kind < 3; ++kind) {
        XtreamParseInput input;
        (kind == 0 ? input.liveBytes : kind == 1 ? input.vodBytes : input.seriesBytes) = bytes;
        // The other two lists are empty arrays.
        if (kind != 0)
            input.liveBytes = "[]";
        if (kind != 1)
            input.vodBytes = "[]";
        if (kind != 2)
            input.seriesBytes = "[]";
        input.liveCategories = categories;
        input.vodCategories = categories;
        input.seriesCategories = categories;
        input.baseUrl = base;
        input.username = u"a b"_s;
        input.password = u"p/#"_s;
        try {
            const XtreamParseOutput out = XtreamCatalog::parse(input);
            for (const M3UChannel &channel : out.channels)
                check(channel.url().startsWith(base + (kind == 0 ? u"/live/a%20b/p%2F%23/"_s : u"/movie/a%20b/p%2F%23/"_s)),
                      "a stream address outside the panel's account");
            check(out.archive.size() <= out.channels.size(), "more archive entries than channels");
            check(qsizetype(out.channels.size() + out.series.size()) <= qsizetype(size / 2) + 1, "more items than objects");
        } catch (const FormatError &) {
        }
    }
    return 0;
}
