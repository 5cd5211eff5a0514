// Values other devices sync into the organisation boxes and TMDB records as stored: one CBOR
// value. A map goes through CustomGroup::fromMap and TmdbContent::fromJson; a readable TMDB
// record is then matched, as one trending page, against a few local titles, and read back
// through the TMDB cache parser. Properties: a group read back from its own map is the same
// group; a match never takes more local items than the page has titles.
#include "catalogue/categories/custom_group.h"
#include "catalogue/home/trend_matcher.h"
#include "metadata/tmdb_cache_maintenance.h"
#include "storage/box_record.h"

#include <QByteArray>
#include <cstdint>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {
ChannelList localMovies()
{
    std::vector<M3UChannel> items;
    for (const QString &name : {u"[TR] Dune 2021"_s, u"The Batman"_s, u"Avatar The Way"_s, u"Şahsiyet"_s, u""_s}) {
        M3UChannel::Fields fields;
        fields.name = name;
        fields.url = u"http://h/movie/u/p/"_s + QString::number(items.size() + 1) + u".mkv"_s;
        fields.type = StreamType::movie;
        items.push_back(M3UChannel(fields));
    }
    return std::make_shared<const std::vector<M3UChannel>>(std::move(items));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::optional<QCborValue> decoded =
        BoxRecord::decodeValue(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!decoded || !decoded->isMap())
        return 0;
    const QCborValue &value = *decoded;
    const QCborMap map = value.toMap();
    if (const std::optional<CustomGroup> group = CustomGroup::fromMap(u"cg_1"_s, map)) {
        const std::optional<CustomGroup> again = CustomGroup::fromMap(group->id, group->toMap());
        if (!again || *again != *group)
            std::abort();
    }
    const std::optional<TmdbContent> content = TmdbContent::fromJson(map);
    if (!content)
        return 0;
    for (bool isMovie : {true, false}) {
        TrendMatcher::Payload payload;
        payload.page = {*content, *content};
        payload.isMovie = isMovie;
        payload.movies = localMovies();
        payload.series = std::make_shared<const std::vector<TVSeries>>(
            std::vector<TVSeries>{TVSeries(TVSeries::Fields{u"Dark"_s, {}, u"Anime"_s, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}})});
        const TrendMatcher::Result result = TrendMatcher::match(std::move(payload));
        if (result.matchedItems.size() > 2)
            std::abort();
    }
    (void)TmdbCacheMaintenance::parse({{u"http://h/movie/u/p/1.mkv"_s, value}, {u"s"_s, value}});
    return 0;
}
