// Title information answers of a panel, read as movie and series answers (the detail pages
// and the continue-watching row share the episode reader): the reader never throws, every
// episode address it builds is the panel's base, the encoded account segments and
// "<id>.<extension>" made of ASCII digits and 1 to 8 [A-Za-z0-9] alone, and the answer's
// season order names each season once. The same bytes, cut in two, are also tried as an
// episode id and extension directly.
#include "catalogue/xtream/xtream_title_info.h"
#include "platform/format_error.h"
#include "platform/json.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "xtream_title_info_fuzz: %s\n", what);
        std::abort();
    }
}

bool plainChar(QChar c, bool id)
{
    const char16_t u = c.unicode();
    const bool digit = u >= u'0' && u <= u'9';
    return digit || (!id && ((u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z')));
}

const QString kBase = u"http://panel.example:8080/series/ada%20lovelace/p%2Fw%3F/"_s;

void checkUrl(const QString &url)
{
    check(url.startsWith(kBase), "an episode address leaves the account's path");
    const QString tail = url.mid(kBase.size());
    const qsizetype dot = tail.lastIndexOf(u'.');
    check(dot > 0, "an episode address without id or extension");
    check(tail.indexOf(u'/') < 0, "an episode address with more path after the account");
    const QString id = tail.left(dot);
    const QString extension = tail.mid(dot + 1);
    check(std::all_of(id.begin(), id.end(), [](QChar c) { return plainChar(c, true); }), "an id character not allowed");
    check(!extension.isEmpty() && extension.size() <= 8, "an extension of the wrong length");
    check(std::all_of(extension.begin(), extension.end(), [](QChar c) { return plainChar(c, false); }),
          "an extension character not allowed");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const XtreamTitleInfo::EpisodeContext context{u"http://panel.example:8080/"_s, u"ada lovelace"_s, u"p/w?"_s,
                                                  u"Series"_s, u"logo"_s,
                                                  [](const QString &number) -> QString { return u"Episode "_s + number; }};

    QCborValue value;
    try {
        value = Json::parse(QByteArrayView(bytes), Json::Limits{1 << 20, 64});
    } catch (const FormatError &) {
        value = QCborValue();
    }
    const QCborMap answer = value.isMap() ? value.toMap() : QCborMap();
    const XtreamTitleInfo::Details movie = XtreamTitleInfo::readMovieInfo(answer);
    const XtreamTitleInfo::Details series = XtreamTitleInfo::readSeriesInfo(answer);
    check(!movie.tmdbId || *movie.tmdbId > 0, "a TMDB id of 0 or below");
    check(!series.tmdbId || *series.tmdbId > 0, "a TMDB id of 0 or below");
    for (const XtreamTitleInfo::Details *d : {&movie, &series}) {
        for (const std::optional<QString> *text : {&d->plot, &d->cast, &d->director, &d->rating, &d->releaseDate})
            check(!*text || !(*text)->isEmpty(), "an empty text kept");
    }

    // The answer itself, its "episodes" and the whole value as an episodes value.
    for (const QCborValue &episodes : {answer.value(u"episodes"_s), value}) {
        const XtreamTitleInfo::Episodes read = XtreamTitleInfo::readEpisodes(episodes, context);
        for (const QList<M3UChannel> &season : read.seasons) {
            for (const M3UChannel &episode : season)
                checkUrl(episode.url());
        }
        QList<int> order = read.seasonOrder;
        std::sort(order.begin(), order.end());
        check(order == read.seasons.keys(), "the answer's season order differs from the seasons read");
    }

    // The bytes as an id and an extension.
    const QString text = QString::fromUtf8(bytes);
    const qsizetype cut = text.indexOf(u'\n');
    const QString id = cut < 0 ? text : text.left(cut);
    const std::optional<QString> extension = cut < 0 ? std::nullopt : std::optional<QString>(text.mid(cut + 1));
    if (const std::optional<QString> url = XtreamTitleInfo::episodeUrl(context.server, context.username,
                                                                        context.password, id, extension))
        checkUrl(*url);
    return 0;
}
