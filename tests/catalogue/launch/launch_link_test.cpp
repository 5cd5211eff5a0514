/*
 * Checks the application's tivalo links in two stages. Text is first parsed into a link or
 * refused, and produced links must read back unchanged. A parsed link is then resolved against one
 * profile's catalogue, with the history supplied through a callback. A play link needs both a
 * history entry under the profile's key and a title still visible in the catalogue. A detail or
 * search link that leads nowhere gets a kind of its own, distinct from that of a refused play
 * link.
 */
#include "catalogue/launch/launch_link.h"
#include "catalogue/launch/launch_target.h"

#include "catalogue/history_key.h"
#include "catalogue/search/series_name_index.h"

#include <QCborMap>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace launch_link_test {

M3UChannel item(const QString &name, StreamType type, const QString &url, const QString &group = u"G"_s)
{
    M3UChannel::Fields f;
    f.name = name;
    f.url = url;
    f.group = group;
    f.type = type;
    return M3UChannel(f);
}

TVSeries series(const QString &name, std::optional<QString> id, QList<M3UChannel> episodes = {},
                const QString &group = u"S"_s)
{
    TVSeries::Fields f;
    f.name = name;
    f.seriesId = std::move(id);
    f.group = group;
    TVSeries one(f);
    // A series without episodes gets no season 1 at all, instead of an empty one.
    if (!episodes.isEmpty())
        one.seasons[1] = std::move(episodes);
    return one;
}

TEST(LaunchLink, ReadsOnlyTheApplicationsOwnLinks)
{
    struct Case {
        QString text;
        bool read;
    };
    // Besides a foreign scheme or host, the cases refuse user info, a port, a path beyond a lone
    // slash and a fragment. `tivalo:play` has no `//` and therefore no host. The last text exceeds
    // kMaxLength by the 18 characters in front of its key.
    const Case cases[] = {
        {u"tivalo://play?key=p1_xt%7Ch%7Cmovie%7C1"_s, true},
        {u"TIVALO://PLAY?key=a"_s, true}, // scheme and host compare without case
        {u"tivalo://detail?stype=movie&url=x"_s, true},
        {u"tivalo://search?q=abc"_s, true},
        {u"tivalo://search/?q=abc"_s, true},
        {u"other://play?key=p1_x"_s, false},
        {u"https://play?key=p1_x"_s, false},
        {u"tivalo://open?key=p1_x"_s, false}, // another host is no play link
        {u"tivalo://user:pw@play?key=p1_x"_s, false},
        {u"tivalo://play:80?key=p1_x"_s, false},
        {u"tivalo://play/more?key=p1_x"_s, false},
        {u"tivalo://play?key=p1_x#frag"_s, false},
        {u"tivalo:play?key=p1_x"_s, false},
        {u""_s, false},
        {u"tivalo://play?key="_s + QString(LaunchLink::kMaxLength, u'a'), false},
    };
    // The failure message shows only the first 80 characters, since one of the texts is longer
    // than kMaxLength.
    for (const Case &c : cases)
        EXPECT_EQ(LaunchLink::parse(c.text).has_value(), c.read) << c.text.left(80).toStdString();
}

TEST(LaunchLink, ProducedLinksReadBack)
{
    const QString key = u"1700_xt|host.example|series|77"_s;
    const auto play = LaunchLink::parse(LaunchLink::playLink(key));
    ASSERT_TRUE(play);
    EXPECT_EQ(play->kind, LaunchLink::Kind::play);
    EXPECT_EQ(play->key, key);

    // A bare & would start a new parameter and cut the name short, so it reads back whole only if
    // the producer percent-encodes it.
    const QString name = u"Şahmaran & Co = 1/2 ?"_s;
    const QString link = LaunchLink::seriesDetailLink({}, name);
    EXPECT_TRUE(link.startsWith(u"tivalo://detail?stype=series&sid=&name="_s)) << link.toStdString();
    const auto detail = LaunchLink::parse(link);
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->sid, u""_s);
    EXPECT_EQ(detail->name, name);

    // Written by hand, so decoding is tested apart from the producers: %C3%A7 is the UTF-8 form of
    // ç, and %20 is a space.
    const auto search = LaunchLink::parse(u"tivalo://search?q=%C3%A7ay%20evi"_s);
    ASSERT_TRUE(search);
    EXPECT_EQ(search->q, u"çay evi"_s);
}

TEST(LaunchLink, ProducedLinksReadBackForAnyText)
{
    // Texts of every plane, noncharacters and a lone replacement character included: the
    // link holds their UTF-8 bytes, and reading it gives the text again.
    const QString texts[] = {
        u"p1_http://h/a b?x=1&y=%41+z#f"_s,
        QString::fromUcs4(U"p1_\U000FFFFF\uFDD0\uFFFE\U0010FFFF"),
        u"p1_\uFFFD\u00E7\U0001F600"_s,
    };
    // The first text carries link syntax of its own: %41 must come back as those three characters
    // and not as A, + must not turn into a space, and # must not start a fragment. Decoding twice
    // would show up here.
    for (const QString &text : texts) {
        SCOPED_TRACE(text.toStdString());
        const auto play = LaunchLink::parse(LaunchLink::playLink(text));
        ASSERT_TRUE(play);
        EXPECT_EQ(play->key, text);
        const auto movie = LaunchLink::parse(LaunchLink::movieDetailLink(text));
        ASSERT_TRUE(movie);
        EXPECT_EQ(movie->url, text);
        const auto series = LaunchLink::parse(LaunchLink::seriesDetailLink(text, text));
        ASSERT_TRUE(series);
        EXPECT_EQ(series->sid, text);
        EXPECT_EQ(series->name, text);
    }
}

// One profile's catalogue as the resolver sees it. The input gets raw pointers to `state` and
// `index`, and a resolved target can point at items inside `state`, so this object must outlive
// its targets.
struct Catalogue {
    ChannelState state;
    std::shared_ptr<const SeriesNameIndex> index;
    QHash<QString, QCborValue> history;

    Catalogue(std::vector<M3UChannel> channels, std::vector<TVSeries> allSeries, QSet<QString> hiddenGroups = {})
    {
        ChannelState::Changes changes;
        changes.allChannels = std::make_shared<const std::vector<M3UChannel>>(std::move(channels));
        changes.allSeries = std::make_shared<const std::vector<TVSeries>>(std::move(allSeries));
        changes.hiddenGroups = std::make_shared<const QSet<QString>>(std::move(hiddenGroups));
        changes.isLoading = false;
        state = state.copyWith(changes);
        index = SeriesNameIndex::build(state.allSeries);
    }

    LaunchTarget::Target open(const QString &text, const QString &profile = u"kid"_s)
    {
        const std::optional<LaunchLink::Link> link = LaunchLink::parse(text);
        // Text that does not parse gives a default Target, which the case with the other scheme
        // expects to be of kind `none`.
        if (!link)
            return {};
        LaunchTarget::Input input;
        input.state = &state;
        input.seriesIndex = index.get();
        input.profileId = profile;
        // For a key without an entry QHash::value() returns a default-constructed QCborValue,
        // which is undefined. The "no entry" case relies on this.
        input.historyEntry = [this](const QString &key) { return history.value(key); };
        return LaunchTarget::resolve(*link, input);
    }
};

TEST(LaunchTarget, PlayLinksStayInsideTheProfile)
{
    const M3UChannel cartoon = item(u"Cartoon"_s, StreamType::movie, u"http://127.0.0.1/movie/1.mp4"_s);
    const M3UChannel adult = item(u"Adult"_s, StreamType::movie, u"http://127.0.0.1/movie/2.mp4"_s);
    const M3UChannel hiddenFilm = item(u"Hidden"_s, StreamType::movie, u"http://127.0.0.1/movie/3.mp4"_s, u"Gizli"_s);
    Catalogue kid({cartoon, hiddenFilm}, {}, {u"Gizli"_s});
    // Stores the item under the given profile's key and returns that key. All entries land in one
    // hash, so the link to the other profile's film is refused although its entry is there.
    const auto remember = [&](const QString &profile, const M3UChannel &watched) {
        const QString key = HistoryKey::of(profile, watched.url());
        kid.history.insert(key, HistoryKey::storedItem(watched));
        return key;
    };
    const QString own = remember(u"kid"_s, cartoon);
    const QString others = remember(u"adult"_s, adult);
    const QString outside = remember(u"kid"_s, adult); // history of a title the profile no longer sees
    const QString inHidden = remember(u"kid"_s, hiddenFilm);

    struct Case {
        const char *what;
        QString link;
        LaunchTarget::Kind kind;
    };
    const Case cases[] = {
        {"own entry in the catalogue", LaunchLink::playLink(own), LaunchTarget::Kind::play},
        {"another profile's key", LaunchLink::playLink(others), LaunchTarget::Kind::none},
        {"title outside the profile's catalogue", LaunchLink::playLink(outside), LaunchTarget::Kind::none},
        {"title in a hidden group", LaunchLink::playLink(inHidden), LaunchTarget::Kind::none},
        {"no entry", LaunchLink::playLink(u"kid_http://127.0.0.1/movie/9.mp4"_s), LaunchTarget::Kind::none},
        {"no key", u"tivalo://play"_s, LaunchTarget::Kind::none},
        {"other scheme", u"evil://play?key="_s + own, LaunchTarget::Kind::none},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kid.open(c.link).kind, c.kind) << c.what;

    const LaunchTarget::Target played = kid.open(LaunchLink::playLink(own));
    ASSERT_EQ(played.channels.size(), 1);
    EXPECT_EQ(played.channels[0].url(), cartoon.url());
}

TEST(LaunchTarget, PlayedEpisodeOpensInItsSeries)
{
    QList<M3UChannel> episodes;
    for (int e = 1; e <= 3; ++e)
        episodes.append(item(u"Dizi S01E0%1"_s.arg(e), StreamType::series, u"http://127.0.0.1/series/%1.mkv"_s.arg(e)));
    // The channel list is empty and the episodes exist only inside the series, so the played URL
    // has to be found through the seasons. The target then holds all three episodes and the place
    // of the played one, counted from 0: S01E02 is index 1.
    Catalogue catalogue({}, {series(u"Dizi"_s, u"7"_s, episodes)});
    const QString key = HistoryKey::of(u"kid"_s, episodes[1].url());
    catalogue.history.insert(key, HistoryKey::storedItem(episodes[1]));
    const LaunchTarget::Target target = catalogue.open(LaunchLink::playLink(key));
    ASSERT_EQ(target.kind, LaunchTarget::Kind::play);
    EXPECT_EQ(target.channels.size(), 3);
    EXPECT_EQ(target.index, 1);
}

TEST(LaunchTarget, DetailAndSearchLinks)
{
    const M3UChannel film = item(u"Film"_s, StreamType::movie, u"http://h.example/movie/u/p/5.mp4"_s);
    Catalogue catalogue({film}, {series(u"Alpha"_s, u"1"_s), series(u"Beta"_s, u"2"_s), series(u"Nameless"_s, {})});

    const auto movieByKey = catalogue.open(LaunchLink::movieDetailLink(film.key()));
    EXPECT_EQ(movieByKey.kind, LaunchTarget::Kind::movieDetail);
    // Comparing addresses pins that the target points at the catalogue's own element and not at a
    // copy.
    EXPECT_EQ(movieByKey.movie, &catalogue.state.allChannels->front());
    EXPECT_EQ(catalogue.open(LaunchLink::movieDetailLink(film.url())).kind, LaunchTarget::Kind::movieDetail);
    EXPECT_EQ(catalogue.open(LaunchLink::movieDetailLink(u"http://elsewhere/x.mp4"_s)).kind, LaunchTarget::Kind::ended);

    // The first series matching by id or by name: the name matches an earlier one here.
    const auto first = catalogue.open(LaunchLink::seriesDetailLink(u"2"_s, u"Alpha"_s));
    ASSERT_EQ(first.kind, LaunchTarget::Kind::seriesDetail);
    EXPECT_EQ(first.series->name(), u"Alpha"_s);
    // This series was built without an id, so an empty sid must not stop it from being found by
    // name.
    const auto byName = catalogue.open(LaunchLink::seriesDetailLink({}, u"Nameless"_s));
    ASSERT_EQ(byName.kind, LaunchTarget::Kind::seriesDetail);
    EXPECT_EQ(byName.series->name(), u"Nameless"_s);
    EXPECT_EQ(catalogue.open(u"tivalo://detail?stype=person&name=Alpha"_s).kind, LaunchTarget::Kind::ended);

    const auto search = catalogue.open(u"tivalo://search?q=Alp"_s);
    EXPECT_EQ(search.kind, LaunchTarget::Kind::search);
    EXPECT_EQ(search.query, u"Alp"_s);
    // An empty q and a missing one end alike, without opening a search.
    EXPECT_EQ(catalogue.open(u"tivalo://search?q="_s).kind, LaunchTarget::Kind::ended);
    EXPECT_EQ(catalogue.open(u"tivalo://search"_s).kind, LaunchTarget::Kind::ended);
}

} // namespace launch_link_test
