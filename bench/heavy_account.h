#pragma once

#include "storage/box_store.h"
#include "storage/storage_schema.h"
#include "support/sync_wait.h"

#include <QCborArray>
#include <QCborMap>

// The heavy user's local data that the cloud sync and sign-in benches start from: 250 history
// entries with their three twins (position, title, time stamp, duration), 2,000 favourites,
// 150 settings and 10 playlists. Each bench adds what only it needs to the entries before they
// are written.
struct HeavyAccount {
    BoxEntries history, meta, ts, durations, favourites, settings, playlists;

    // `logos`: each history title also names a logo address.
    static HeavyAccount make(bool logos)
    {
        using namespace Qt::StringLiterals;
        HeavyAccount a;
        for (int i = 0; i < 250; ++i) {
            const QString key = u"1700000000000_"_s + QString::number(i);
            QCborMap pos;
            pos.insert(u"position"_s, i * 1000);
            pos.insert(u"duration"_s, 3'600'000);
            a.history.append({key, pos});
            QCborMap m;
            m.insert(u"name"_s, QString(u"Title "_s + QString::number(i)));
            if (logos)
                m.insert(u"logo"_s, QString(u"https://img.example/"_s + QString::number(i) + u".jpg"_s));
            a.meta.append({key, m});
            a.ts.append({key, qint64(1'700'000'000'000) + i});
            a.durations.append({key, 3'600'000});
        }
        for (int i = 0; i < 2000; ++i) {
            QCborMap f;
            f.insert(u"name"_s, QString(u"Channel "_s + QString::number(i)));
            f.insert(u"group"_s, u"News"_s);
            a.favourites.append({u"fav_"_s + QString::number(i), f});
        }
        for (int i = 0; i < 150; ++i)
            a.settings.append({u"bench_setting_"_s + QString::number(i), i});
        for (int i = 0; i < 10; ++i) {
            QCborMap p;
            p.insert(u"id"_s, QString::number(1'700'000'000'000 + i));
            p.insert(u"name"_s, QString(u"List "_s + QString::number(i)));
            p.insert(u"type"_s, u"m3u"_s);
            p.insert(u"m3u_url"_s, QString(u"https://example.com/"_s + QString::number(i) + u".m3u"_s));
            a.playlists.append({QString::number(1'700'000'000'000 + i), p});
        }
        return a;
    }

    void writeTo(BoxStore &boxes) const
    {
        syncWait(boxes.openedBox(Storage::Boxes::history.name)->putAll(history));
        syncWait(boxes.openedBox(Storage::Boxes::historyMeta.name)->putAll(meta));
        syncWait(boxes.openedBox(Storage::Boxes::historyTs.name)->putAll(ts));
        syncWait(boxes.openedBox(Storage::Boxes::durations.name)->putAll(durations));
        syncWait(boxes.openedBox(Storage::Boxes::favorites.name)->putAll(favourites));
        syncWait(boxes.openedBox(Storage::Boxes::settings.name)->putAll(settings));
        syncWait(boxes.openedBox(Storage::Boxes::playlists.name)->putAll(playlists));
    }
};
