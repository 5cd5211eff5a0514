/*
 * Checks which key identifies a movie or a series and whether an item is a favourite of the
 * current profile. A favourite is looked up under profile id, underscore and item key, with
 * "default" as the id while no profile is selected. Since the key of an Xtream movie leaves out
 * the credentials, a stored favourite must survive a new password.
 */
#include "catalogue/channel_action_helper.h"

#include "catalogue/channel.h"
#include "profiles/profile_provider.h"
#include "storage/box_store.h"
#include "storage/settings_provider.h"
#include "support/sync_wait.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// The name and type are fixed, so two movies made here differ by URL alone.
M3UChannel movie(const QString &url)
{
    M3UChannel::Fields fields;
    fields.name = u"Film"_s;
    fields.url = url;
    fields.type = StreamType::movie;
    return M3UChannel(fields);
}

TVSeries series(const QString &name, std::optional<QString> seriesId)
{
    TVSeries::Fields fields;
    fields.name = name;
    fields.seriesId = std::move(seriesId);
    return TVSeries(fields);
}
} // namespace

TEST(ChannelActionHelper, ItemKeys)
{
    // The host is put in lower case, and the port, user name, password and extension fall away,
    // leaving panel.tv, movie and 77. A URL without the Xtream shape is its own key, and a series
    // uses its id or, lacking one, its name.
    EXPECT_EQ(ChannelActionHelper::getItemKey(movie(u"http://Panel.tv:8080/movie/u/p/77.mkv"_s)),
              u"xt|panel.tv|movie|77"_s);
    EXPECT_EQ(ChannelActionHelper::getItemKey(movie(u"http://cdn.example/film.mp4"_s)), u"http://cdn.example/film.mp4"_s);
    EXPECT_EQ(ChannelActionHelper::getItemKey(series(u"Dizi"_s, u"412"_s)), u"412"_s);
    EXPECT_EQ(ChannelActionHelper::getItemKey(series(u"Dizi"_s, std::nullopt)), u"Dizi"_s);
}

TEST(ChannelActionHelper, FavouritesOfTheCurrentProfile)
{
    QTemporaryDir dir;
    BoxStore store;
    store.setHome(dir.path());
    auto settingsBox = syncWait(store.openBox(u"settings"_s));
    auto playlists = syncWait(store.openBox(u"playlists"_s));
    auto favorites = syncWait(store.openBox(u"favorites"_s));
    SettingsNotifier settings(settingsBox);
    // Takes the same settings box as the notifier above, which it also refers to, so the settings
    // must be built first.
    ProfileNotifier profile(settingsBox, playlists, settings);

    // Without a profile the "default" scope applies.
    favorites->put(u"default_xt|panel.tv|movie|77"_s, movie(u"http://panel.tv/movie/u/p/77.mkv"_s).toJson());
    EXPECT_TRUE(ChannelActionHelper::isItemFavorite(profile.state(), *favorites, movie(u"http://panel.tv/movie/new/pw/77.mp4"_s)));

    UserProfile viewer;
    viewer.id = u"1700000000000"_s;
    viewer.name = u"Ada"_s;
    viewer.iconAsset = u"woman_0"_s;
    // Waited for, because the checks that follow read the profile from the state.
    syncWait(profile.selectProfile(viewer));
    const M3UChannel film = movie(u"http://panel.tv/movie/u/p/77.mkv"_s);
    // The movie was stored under "default", so the newly selected profile must not see it as its
    // own.
    EXPECT_FALSE(ChannelActionHelper::isItemFavorite(profile.state(), *favorites, film));

    // A favourite made before the account's password changed is still one.
    favorites->put(u"1700000000000_xt|panel.tv|movie|77"_s, film.toJson());
    // Port, user name, password and extension all differ from the stored movie; host, kind and the
    // id 77 agree, and that decides.
    EXPECT_TRUE(ChannelActionHelper::isItemFavorite(profile.state(), *favorites, movie(u"http://panel.tv:81/movie/new/pw/77.ts"_s)));

    favorites->put(u"1700000000000_Dizi"_s, series(u"Dizi"_s, std::nullopt).toJson());
    EXPECT_TRUE(ChannelActionHelper::isItemFavorite(profile.state(), *favorites, series(u"Dizi"_s, std::nullopt)));
    // Names are compared whole, so a year added to the title makes another series. With an id of
    // 412 the key is the id, and the favourite stored by name no longer matches.
    EXPECT_FALSE(ChannelActionHelper::isItemFavorite(profile.state(), *favorites, series(u"Dizi (2024)"_s, std::nullopt)));
    EXPECT_FALSE(ChannelActionHelper::isItemFavorite(profile.state(), *favorites, series(u"Dizi"_s, u"412"_s)));
}
