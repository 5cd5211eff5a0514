// The test suite's fake backend (support/fake_backend.h) as a process of its own, for the road
// walks that drive the real program against it: one account, walk@example.com with the
// password "walk-password", holding the heavy account of the cloud sync figures (history,
// favourites, settings, playlists) and two profiles. `register_device` registers any signed-in
// device; the TV pairing procedures keep the codes a TV registers, and the phone claims a code
// when the TV asks about it (the answer to that poll is still "not claimed"): at the first
// poll, or with --claim-file at the first poll once that file exists (the walk has seen the
// code on the screen). The account has a second device, a phone, that `revoke_device` signs
// out; feedback rows go into an insert-only `feedback` table. Each such write is told on
// stderr, for the walk to check.
//
//   fake_backend_host [--playlist URL] [--xtream URL] [--claim-file PATH] [--send-file PATH]
//                     [--release-file PATH]
//
// With --playlist the first profile plays the first playlist, whose address is URL (the walk's
// loopback catalogue). With --xtream the second playlist is an Xtream Codes account ("Walk
// Panel", user "road", password "walk") of the panel at URL, which no profile plays: the
// settings show its provider account. With --send-file, once that file exists, the web site sends the device
// code shown the same catalogue as a playlist of its own ("Sent from the web"), once.
// With --release-file, once that file exists, the `app_updates` table lists a newer release
// (version 99.0.0, not forced), for the settings' update check; before it the table is empty,
// so the check the dashboard makes by itself finds nothing to offer.
// Prints the backend's address, then serves until killed. The anonymous key is
// FakeBackend::kAnonKey.
#include "account/tv_pairing_service.h"
#include "heavy_account.h"
#include "storage/storage_schema.h"
#include "support/fake_backend.h"

#include <QCborArray>
#include <QCborMap>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QTimer>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {
const QString kWalkEmail = u"walk@example.com"_s;
const QString kWalkUser = u"7a1e0c44-0000-4000-8000-00000000a1c0"_s;

void storeAccount(FakeBackend &backend, const QString &playlistUrl, const QString &xtreamUrl)
{
    HeavyAccount account = HeavyAccount::make(/*logos=*/false);
    QCborArray profiles;
    for (int i = 0; i < 2; ++i) {
        QCborMap p;
        p.insert(u"id"_s, QString::number(1'700'000'000'000 + i));
        p.insert(u"name"_s, i == 0 ? u"Deniz"_s : u"Mira"_s);
        p.insert(u"iconAsset"_s, i == 0 ? u"man_0"_s : u"woman_0"_s);
        p.insert(u"type"_s, u"adult"_s);
        if (i == 0 && !playlistUrl.isEmpty())
            p.insert(u"playlistId"_s, account.playlists.first().first);
        profiles.append(p);
    }
    account.settings.append({u"profiles"_s, profiles});
    if (!playlistUrl.isEmpty()) {
        QCborMap first = account.playlists.first().second.toMap();
        first.insert(u"name"_s, u"Walk"_s);
        first.insert(u"m3u_url"_s, playlistUrl);
        account.playlists.first().second = first;
    }
    if (!xtreamUrl.isEmpty()) {
        auto &[id, value] = account.playlists[1];
        value = QCborMap{{u"id"_s, id},
                         {u"name"_s, u"Walk Panel"_s},
                         {u"type"_s, u"xtream"_s},
                         {QString(Storage::PlaylistEntry::xtreamServer), xtreamUrl},
                         {QString(Storage::PlaylistEntry::xtreamUsername), u"road"_s},
                         {QString(Storage::PlaylistEntry::xtreamPassword), u"walk"_s}};
    }
    const std::pair<QLatin1StringView, const BoxEntries *> boxes[] = {
        {Storage::Boxes::history.name, &account.history},       {Storage::Boxes::historyMeta.name, &account.meta},
        {Storage::Boxes::historyTs.name, &account.ts},          {Storage::Boxes::durations.name, &account.durations},
        {Storage::Boxes::favorites.name, &account.favourites},  {Storage::Boxes::settings.name, &account.settings},
        {Storage::Boxes::playlists.name, &account.playlists},
    };
    for (const auto &[box, entries] : boxes) {
        for (const auto &[key, value] : *entries) {
            QCborMap row;
            row.insert(u"user_id"_s, kWalkUser);
            row.insert(u"box"_s, QString(box));
            row.insert(u"key"_s, key);
            row.insert(u"value"_s, value);
            backend.upsertRow(u"sync_data"_s, row, {u"user_id"_s, u"box"_s, u"key"_s});
        }
    }
}

// The phone's side of pairing: a code registered with its verifier's hash is claimed right
// after the TV's first poll about it.
struct WalkPhone {
    struct Pairing {
        QString verifierHash;
        bool claimed = false;
    };
    QHash<QString, Pairing> pairings;
    QString claimFile;

    WalkPhone(FakeBackend &backend, const QString &claimWhen) : claimFile(claimWhen)
    {
        backend.setRpc(u"create_pairing"_s, [this](const QCborMap &params, const QString &) {
            pairings.insert(params.value(u"p_code"_s).toString(), {params.value(u"p_verifier_hash"_s).toString()});
            std::fprintf(stderr, "fake backend: a TV registered a pairing code\n");
            return std::pair<int, QCborValue>(200, QCborValue());
        });
        backend.setRpc(u"pairing_status"_s, [this](const QCborMap &params, const QString &) {
            const auto it = pairings.find(params.value(u"p_code"_s).toString());
            if (it == pairings.end())
                return std::pair<int, QCborValue>(200, QCborValue(false));
            const bool answer = it->claimed
                                && TvPairingService::sha256Hex(params.value(u"p_verifier"_s).toString()) == it->verifierHash;
            if (!it->claimed && (claimFile.isEmpty() || QFileInfo::exists(claimFile))) {
                it->claimed = true;
                std::fprintf(stderr, "fake backend: the phone claimed the code\n");
            }
            return std::pair<int, QCborValue>(200, QCborValue(answer));
        });
        backend.setFunction(u"pair-redeem"_s, [this, &backend](const QCborMap &body, const QString &) {
            const auto it = pairings.constFind(body.value(u"code"_s).toString());
            if (it == pairings.cend() || !it->claimed
                || TvPairingService::sha256Hex(body.value(u"verifier"_s).toString()) != it->verifierHash)
                return std::pair<int, QCborValue>(403, QCborMap{{u"error"_s, u"bad verifier"_s}});
            pairings.remove(body.value(u"code"_s).toString());
            return std::pair<int, QCborValue>(200, QCborMap{{u"token_hash"_s, backend.issueTokenHash(kWalkEmail)}});
        });
    }
};
// The web site's side of the device code: the device registers its code, and the first
// check for playlists after `sendFile` exists gets one M3U list (an address of its own, so
// it is no copy of the account's).
struct WalkWebSite {
    QString sendFile;
    QString playlistUrl;
    bool sent = false;

    WalkWebSite(FakeBackend &backend, const QString &sendWhen, const QString &url) : sendFile(sendWhen), playlistUrl(url)
    {
        backend.setRpc(u"uzak_cihaz_kaydet"_s, [](const QCborMap &, const QString &) {
            return std::pair<int, QCborValue>(200, QCborMap{{u"ok"_s, true}});
        });
        backend.setRpc(u"uzak_bekleyen_listeleri_al"_s, [this](const QCborMap &, const QString &) {
            QCborArray lists;
            if (!sent && !sendFile.isEmpty() && !playlistUrl.isEmpty() && QFileInfo::exists(sendFile)) {
                sent = true;
                lists.append(QCborMap{{u"tur"_s, u"m3u"_s},
                                      {u"ad"_s, u"Sent from the web"_s},
                                      {u"m3u_url"_s, QString(playlistUrl + u"?sent=web"_s)}});
                std::fprintf(stderr, "fake backend: the web site sent a playlist to the device code\n");
            }
            return std::pair<int, QCborValue>(200, QCborMap{{u"ok"_s, true}, {u"listeler"_s, lists}});
        });
    }
};
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString playlistUrl, xtreamUrl, claimFile, sendFile, releaseFile;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args.at(i) == u"--playlist" && i + 1 < args.size()) {
            playlistUrl = args.at(++i);
        } else if (args.at(i) == u"--xtream" && i + 1 < args.size()) {
            xtreamUrl = args.at(++i);
        } else if (args.at(i) == u"--claim-file" && i + 1 < args.size()) {
            claimFile = args.at(++i);
        } else if (args.at(i) == u"--send-file" && i + 1 < args.size()) {
            sendFile = args.at(++i);
        } else if (args.at(i) == u"--release-file" && i + 1 < args.size()) {
            releaseFile = args.at(++i);
        } else {
            std::fprintf(stderr, "usage: fake_backend_host [--playlist URL] [--xtream URL] [--claim-file PATH] "
                                 "[--send-file PATH] [--release-file PATH]\n");
            return 2;
        }
    }
    FakeBackend backend;
    backend.addUser(kWalkEmail, u"walk-password"_s, kWalkUser);
    backend.setUserMetadata(kWalkEmail, QCborMap{{u"full_name"_s, u"Walk Tester"_s}});
    backend.setOwnRowsOnly(u"sync_data"_s);
    backend.setOwnRowsOnly(u"registered_devices"_s);
    // As the schema's procedure: creates or refreshes the caller's row of this device (which
    // the program reads back to know it was not removed); a revoked device stays revoked.
    backend.setRpc(u"register_device"_s, [&backend](const QCborMap &params, const QString &user) {
        QCborMap answer;
        if (user.isEmpty()) {
            answer.insert(u"ok"_s, false);
            answer.insert(u"reason"_s, u"not_signed_in"_s);
            return std::pair<int, QCborValue>(200, answer);
        }
        const QString device = params.value(u"p_device_id"_s).toString();
        for (const QCborMap &row : backend.table(u"registered_devices"_s)) {
            if (row.value(u"user_id"_s).toString() == user && row.value(u"device_id"_s).toString() == device
                && row.value(u"revoked"_s).isTrue()) {
                answer.insert(u"ok"_s, false);
                answer.insert(u"reason"_s, u"revoked"_s);
                return std::pair<int, QCborValue>(200, answer);
            }
        }
        QCborMap row;
        row.insert(u"user_id"_s, user);
        row.insert(u"device_id"_s, device);
        row.insert(u"name"_s, params.value(u"p_name"_s).toString().left(200));
        row.insert(u"platform"_s, params.value(u"p_platform"_s).toString().left(40));
        row.insert(u"revoked"_s, false);
        backend.upsertRow(u"registered_devices"_s, row, {u"user_id"_s, u"device_id"_s});
        std::fprintf(stderr, "fake backend: register_device for the walk user\n");
        answer.insert(u"ok"_s, true);
        return std::pair<int, QCborValue>(200, answer);
    });
    // The account's phone, signed in a day before the walk, which the walk signs out.
    backend.upsertRow(u"registered_devices"_s,
                      QCborMap{{u"user_id"_s, kWalkUser},
                               {u"device_id"_s, u"walk-phone-0001"_s},
                               {u"name"_s, u"Walk Phone"_s},
                               {u"platform"_s, u"android"_s},
                               {u"last_login"_s, QDateTime::currentDateTimeUtc().addDays(-1).toString(Qt::ISODate)},
                               {u"revoked"_s, false}},
                      {u"user_id"_s, u"device_id"_s});
    // As the schema's procedure: the caller's device of that id is marked revoked.
    backend.setRpc(u"revoke_device"_s, [&backend](const QCborMap &params, const QString &user) {
        if (user.isEmpty())
            return std::pair<int, QCborValue>(401, QCborMap{{u"message"_s, u"not signed in"_s}});
        const QString device = params.value(u"p_device_id"_s).toString();
        backend.upsertRow(u"registered_devices"_s,
                          QCborMap{{u"user_id"_s, user}, {u"device_id"_s, device}, {u"revoked"_s, true}},
                          {u"user_id"_s, u"device_id"_s});
        std::fprintf(stderr, "fake backend: revoked device %s\n", qPrintable(device));
        return std::pair<int, QCborValue>(200, QCborValue());
    });
    backend.setInsertOnly(u"feedback"_s);
    backend.setChangeListener([](const QString &table, const QString &type, const QCborMap &record, const QCborMap &) {
        if (table == u"feedback" && type == u"INSERT")
            std::fprintf(stderr, "fake backend: a feedback row arrived: %s\n",
                         qPrintable(record.value(u"message"_s).toString().left(80)));
    });
    WalkPhone phone(backend, claimFile);
    WalkWebSite site(backend, sendFile, playlistUrl);
    storeAccount(backend, playlistUrl, xtreamUrl);
    QTimer releaseWatch;
    if (!releaseFile.isEmpty()) {
        releaseWatch.setInterval(100);
        QObject::connect(&releaseWatch, &QTimer::timeout, &releaseWatch, [&] {
            if (!QFileInfo::exists(releaseFile))
                return;
            releaseWatch.stop();
            backend.setTable(u"app_updates"_s, {QCborMap{{u"latest_build_number"_s, 9900},
                                                         {u"latest_version"_s, u"99.0.0"_s},
                                                         {u"title"_s, u"Tivalo 99.0.0"_s},
                                                         {u"release_notes"_s, u"A release of the walk's backend."_s}}});
            std::fprintf(stderr, "fake backend: a newer release is listed\n");
        });
        releaseWatch.start();
    }
    std::printf("%s\n", qPrintable(backend.url()));
    std::fflush(stdout);
    return app.exec();
}
