// What an Xtream Codes panel sends, on arbitrary bytes: the three stream lists through the
// catalogue worker's reader, the category and list decoders, the answer-map decoder and the
// catch-up reading of each element. Properties: a list that reads gives one item per object
// at most, every stream address starts with the panel address and the encoded account, no
// input brings a decoder down other than with FormatError (a list that fails names itself),
// and where the JSON codec reads the same body, the reader's items hold the texts the codec
// gives for their elements (the reader decodes texts, escapes and all, on its own).
#include "catalogue/xtream/xtream_catalog.h"
#include "platform/format_error.h"
#include "platform/json.h"
#include "platform/net/url_encoding.h"
#include "platform/unicode_text.h"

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

// A member as the reader takes it: texts and numbers; null, booleans, lists and maps as missing.
std::optional<QString> memberText(const QCborMap &element, const QString &key)
{
    const QCborValue v = element.value(key);
    return v.isString() || v.isInteger() || v.isDouble() ? Json::textOf(v) : std::nullopt;
}

struct Expected {
    const XtreamCategoryMap &categories;
    QString fallbackGroup;
    QString fallbackName;

    QString group(const std::optional<QString> &categoryId) const
    {
        return categoryId && categories.contains(*categoryId) ? UnicodeText::trimmed(categories.value(*categoryId))
                                                              : fallbackGroup;
    }
};

// The reader's streams against the codec's elements: one item per map with a stream id that
// is not blank, in list order.
void compareStreams(const QCborArray &list, const XtreamParseOutput &out, bool live, const QString &urlBase,
                    const Expected &expected)
{
    size_t at = 0;
    qsizetype skipped = 0;
    for (const QCborValue &value : list) {
        const QCborMap element = value.toMap();
        const std::optional<QString> id = memberText(element, u"stream_id"_s);
        if (!value.isMap() || !id || (element.value(u"stream_id"_s).isString() && UnicodeText::trimmed(*id).isEmpty())) {
            ++skipped;
            continue;
        }
        check(at < out.channels.size(), "fewer items than the codec's elements");
        const M3UChannel &c = out.channels[at];
        check(c.name() == memberText(element, u"name"_s).value_or(expected.fallbackName), "a name unlike the codec's");
        check(c.logo() == memberText(element, u"stream_icon"_s).value_or(QString()),
              "an icon unlike the codec's");
        check(c.streamId() == id, "a stream id unlike the codec's");
        const std::optional<QString> categoryId = memberText(element, u"category_id"_s);
        check(c.categoryId() == categoryId, "a category id unlike the codec's");
        check(c.group() == expected.group(categoryId), "a group unlike the codec's");
        QString url = urlBase + urlEncode(*id, UrlEncoding::PathSegment) + u'.';
        if (live) {
            url += u"ts"_s;
            std::optional<QString> tvg = memberText(element, u"epg_channel_id"_s);
            if (tvg)
                tvg = UnicodeText::trimmed(*tvg);
            if (tvg && (tvg->isEmpty() || *tvg == u"null"_s))
                tvg.reset();
            check(c.tvgId() == tvg, "a guide id unlike the codec's");
            const std::optional<XtreamArchiveEntry> entry = XtreamCatalog::archiveEntryOf(element);
            check(entry && at < out.archive.size() && out.archive[at] == *entry, "catch-up days unlike the codec's");
        } else {
            const std::optional<QString> extension = memberText(element, u"container_extension"_s);
            url += extension && !extension->isEmpty() ? urlEncode(*extension, UrlEncoding::PathSegment) : u"mp4"_s;
            check(c.rating() == memberText(element, u"rating"_s), "a rating unlike the codec's");
        }
        check(c.url() == url, "an address unlike the codec's");
        ++at;
    }
    check(at == out.channels.size() && skipped == out.skippedElements, "more items than the codec's elements");
}

void compareSeries(const QCborArray &list, const XtreamParseOutput &out, const Expected &expected)
{
    size_t at = 0;
    for (const QCborValue &value : list) {
        if (!value.isMap())
            continue;
        const QCborMap element = value.toMap();
        check(at < out.series.size(), "fewer series than the codec's elements");
        const TVSeries &s = out.series[at++];
        check(s.name() == memberText(element, u"name"_s).value_or(expected.fallbackName), "a name unlike the codec's");
        check(s.logo() == memberText(element, u"cover"_s).value_or(QString()), "a cover unlike the codec's");
        check(s.seriesId() == memberText(element, u"series_id"_s), "a series id unlike the codec's");
        const std::optional<QString> categoryId = memberText(element, u"category_id"_s);
        check(s.categoryId() == categoryId && s.group() == expected.group(categoryId), "a category unlike the codec's");
        for (const auto &[text, key] : {std::pair{&s.plot(), u"plot"_s}, {&s.cast(), u"cast"_s},
                                        {&s.director(), u"director"_s}, {&s.rating(), u"rating"_s},
                                        {&s.genre(), u"genre"_s}, {&s.releaseDate(), u"releaseDate"_s}})
            check(*text == memberText(element, key), "a series text unlike the codec's");
    }
    check(at == out.series.size(), "more series than the codec's elements");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    QCborArray list;
    bool codecReads = false;
    try {
        list = XtreamCatalog::decodeList(bytes);
        codecReads = true;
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
            // Unread members are not checked by the reader: compare only where the codec reads.
            if (codecReads) {
                const QString urlBase = base + (kind == 0 ? u"/live/a%20b/p%2F%23/"_s : u"/movie/a%20b/p%2F%23/"_s);
                if (kind == 0)
                    compareStreams(list, out, true, urlBase, {categories, u"Canlı TV"_s, u"Bilinmeyen"_s});
                else if (kind == 1)
                    compareStreams(list, out, false, urlBase, {categories, u"Filmler"_s, u"Bilinmeyen Filmler"_s});
                else
                    compareSeries(list, out, {categories, u"Diziler"_s, u"Bilinmeyen Dizi"_s});
            }
        } catch (const XtreamListError &error) {
            // The user is told which list failed: never one of the two that read.
            check(int(error.list()) == kind, "a failure blamed on another list");
            check(!error.offset() || *error.offset() >= 0, "a failure at a place before the body");
        } catch (const FormatError &) {
            check(false, "a list's failure that names no list");
        }
    }
    return 0;
}
