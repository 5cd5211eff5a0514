// The provider account's rows: the status in any letter case, the expiry in every form
// providers send it, the trial flag, which account is asked, and a real answer.
#include "screens/tools/provider_account.h"

#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "storage/box_store.h"
#include "storage/settings_provider.h"
#include "storage/storage_schema.h"
#include "support/sync_wait.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// The tests call ProviderAccount's functions directly, without a model or a network. Tables of raw
// values check how status, expiry and trial flag become text, and a recorded answer shows how
// rows() puts them together into five rows in a fixed order. The last test checks choose(), which
// picks the account to ask from the settings or from the playlists box, and the memo key made from
// that choice.
TEST(ProviderAccount, FormatsStatusExpiryAndTrial)
{
    // Known words match in any letter case, and an unknown one is shown as it came. A default
    // QCborValue is undefined, which is not the same as null; both give the dash.
    const struct {
        QCborValue status;
        QString shown;
    } statuses[] = {
        {u"Active"_s, l10n().active()},     {u"ACTIVE"_s, l10n().active()},   {u"expired"_s, l10n().expired()},
        {u"Banned"_s, l10n().banned()},     {u"disabled"_s, l10n().disabled()}, {u"Suspended"_s, u"Suspended"_s},
        {QCborValue(), u"-"_s},             {QCborValue(QCborValue::Null), u"-"_s},
    };
    for (const auto &c : statuses)
        EXPECT_EQ(ProviderAccount::formatStatus(c.status), c.shown) << c.shown.toStdString();

    // The zone is passed in, so the expected texts hold on a machine in any time zone.
    const QTimeZone utc = QTimeZone::utc();
    // Whole number, text and floating point all give the same moment: 1893456000 s is the start of
    // 2030 in UTC. 1700000065 is 22:14:25 and shows as 22:14, so seconds are dropped. Zero,
    // negative, missing and non-numeric values, a written date among them, all read as unlimited.
    const struct {
        QCborValue expDate;
        QString shown;
    } expiries[] = {
        {1893456000, u"01.01.2030 00:00"_s},
        {u"1893456000"_s, u"01.01.2030 00:00"_s},
        {1893456000.0, u"01.01.2030 00:00"_s},
        {u"1700000065"_s, u"14.11.2023 22:14"_s},
        {0, l10n().unlimited()},
        {u"0"_s, l10n().unlimited()},
        {u""_s, l10n().unlimited()},
        {QCborValue(QCborValue::Null), l10n().unlimited()},
        {QCborValue(), l10n().unlimited()},
        {u"2030-01-01"_s, l10n().unlimited()},
        {u"-5"_s, l10n().unlimited()},
    };
    for (const auto &c : expiries)
        EXPECT_EQ(ProviderAccount::formatExpiry(c.expDate, utc), c.shown) << c.shown.toStdString();

    const struct {
        QCborValue trial;
        QString shown;
    } trials[] = {
        {1, l10n().yes()}, {u"1"_s, l10n().yes()}, {0, l10n().no()}, {u"0"_s, l10n().no()}, {QCborValue(), l10n().no()},
    };
    for (const auto &c : trials) {
        QCborMap info;
        // For the undefined case the key is left out altogether, which tests an answer without the
        // flag rather than one with an empty value.
        if (!c.trial.isUndefined())
            info.insert(u"is_trial"_s, c.trial);
        // The trial flag is the fifth row. The map holds nothing else, so rows() also has to cope
        // with all the other fields missing.
        EXPECT_EQ(ProviderAccount::rows(info, utc).at(4).value, c.shown);
    }
}

// A real provider answer: five rows, none of which carries the account's name.
TEST(ProviderAccount, ShowsARealAnswerWithoutTheCredentials)
{
    // The folder comes from a macro set at build time, and the literal is joined to it at run
    // time.
    QFile file(QStringLiteral(TIVALO_FIXTURES_DIR) + u"/xtream/account.json"_s);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Only the user_info part is used, turned from JSON into the CBOR map that rows() takes. If
    // that part were absent the map would be empty, and the status check below would fail.
    const QCborMap info =
        QCborMap::fromJsonObject(QJsonDocument::fromJson(file.readAll()).object().value(u"user_info"_s).toObject());
    const QList<ProviderAccount::Row> rows = ProviderAccount::rows(info, QTimeZone::utc());
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(rows[0].label, l10n().status());
    EXPECT_EQ(rows[0].value, l10n().active());
    EXPECT_EQ(rows[1].value, u"01.01.2030 00:00"_s);
    EXPECT_EQ(rows[2].value, u"1"_s);
    EXPECT_EQ(rows[3].value, u"-"_s);
    EXPECT_EQ(rows[4].value, l10n().no());
    for (const ProviderAccount::Row &row : rows)
        EXPECT_FALSE(row.value.contains(u"ada"_s));
}

TEST(ProviderAccount, ChoosesTheActiveAccountThenTheFirstXtreamEntry)
{
    QTemporaryDir home;
    BoxStore boxes;
    boxes.setHome(home.path());
    auto playlists = syncWait(boxes.openBox(Storage::Boxes::playlists.name));
    // The first two entries must be passed over: one is no Xtream playlist, the other has an empty
    // server. Entries 3 and 4 both qualify, and the earlier one wins.
    syncWait(playlists->put(u"1"_s, QCborMap{{u"type"_s, u"m3u"_s}, {u"m3u_url"_s, u"http://m.example/l.m3u"_s}}));
    syncWait(playlists->put(u"2"_s, QCborMap{{u"type"_s, u"xtream"_s}, {u"xtream_server"_s, u""_s}}));
    syncWait(playlists->put(u"3"_s, QCborMap{{u"type"_s, u"xtream"_s},
                                             {u"xtream_server"_s, u"http://first.example"_s},
                                             {u"xtream_username"_s, u"u1"_s}}));
    syncWait(playlists->put(u"4"_s, QCborMap{{u"type"_s, u"xtream"_s}, {u"xtream_server"_s, u"http://second.example"_s}}));

    // With an m3u login the settings hold no Xtream account, so the choice falls to the box.
    SettingsState m3u;
    m3u.loginType = u"m3u"_s;
    const ProviderAccount::Credentials fromEntry = ProviderAccount::choose(m3u, playlists);
    EXPECT_EQ(fromEntry.server, u"http://first.example"_s);
    EXPECT_EQ(fromEntry.username, u"u1"_s);
    EXPECT_EQ(fromEntry.password, QString()); // absent reads as empty

    // An Xtream login in the settings comes before the box, although the box still holds usable
    // entries.
    SettingsState xtream;
    xtream.loginType = u"xtream"_s;
    xtream.xtreamServer = u"http://active.example"_s;
    xtream.xtreamUsername = u"me"_s;
    xtream.xtreamPassword = u"pw"_s;
    const ProviderAccount::Credentials active = ProviderAccount::choose(xtream, playlists);
    EXPECT_EQ(active.server, u"http://active.example"_s);
    // The key joins server and user name with a bar and leaves the password out.
    EXPECT_EQ(active.memoKey(), u"http://active.example|me"_s);

    xtream.xtreamPassword = u"other"_s; // the kept request stays
    EXPECT_EQ(ProviderAccount::choose(xtream, playlists).memoKey(), active.memoKey());
    // Without a box and without an Xtream login there is nothing to choose from, and the result is
    // empty credentials.
    EXPECT_TRUE(ProviderAccount::choose(m3u, nullptr).isEmpty());
}
