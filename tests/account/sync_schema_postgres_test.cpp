// The account service's schema on a real PostgreSQL: a private cluster in a temporary
// folder (socket only), the schema loaded as the operator, and every request run the way the
// hosted gateway runs it: as the role `authenticated` with the caller's claims.
#include "account/cloud_sync_service.h"
#include "platform/clock.h"
#include "platform/json.h"
#include "platform/net/backend_client.h"
#include "platform/net/http_client.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"
#include "support/fake_backend.h"
#include "support/fake_realtime_server.h"
#include "platform/net/realtime_client.h"
#include "support/sync_device.h"
#include "support/sync_wait.h"

#include <QCborArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <unistd.h>
#ifdef TIVALO_HAS_LIBPQ
#include <libpq-fe.h>
#endif

using namespace Qt::StringLiterals;

namespace {

const QString kUserA = u"aaaaaaaa-0000-4000-8000-00000000000a"_s;
const QString kUserB = u"bbbbbbbb-0000-4000-8000-00000000000b"_s;
const QString kDeviceA = u"11111111-1111-4111-8111-111111111111"_s;

QString postgresBin()
{
    for (const char *version : {"17", "16", "15"}) {
        const QString dir = u"/usr/lib/postgresql/"_s + QString::fromLatin1(version) + u"/bin"_s;
        if (QFile::exists(dir + u"/initdb"_s))
            return dir;
    }
    return {};
}

struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

class PostgresCluster {
public:
    PostgresCluster()
    {
        m_bin = postgresBin();
        if (m_bin.isEmpty() || !m_dir.isValid())
            return;
        // initdb refuses root: then the cluster belongs to the `postgres` account.
        m_asPostgres = geteuid() == 0;
        if (m_asPostgres && QStandardPaths::findExecutable(u"runuser"_s).isEmpty())
            return;
        QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                                QFileDevice::ReadOther | QFileDevice::WriteOther |
                                                QFileDevice::ExeOther);
        if (m_asPostgres)
            run(u"chown"_s, {u"postgres"_s, m_dir.path()}, false);
        const QString data = m_dir.path() + u"/data"_s;
        if (run(m_bin + u"/initdb"_s, {u"-D"_s, data, u"-A"_s, u"trust"_s, u"-U"_s, u"postgres"_s, u"-E"_s, u"UTF8"_s})
                .exitCode != 0)
            return;
        const QString options = u"-c listen_addresses='' -c unix_socket_directories='"_s + m_dir.path() + u"'"_s;
        m_started = run(m_bin + u"/pg_ctl"_s,
                        {u"-D"_s, data, u"-w"_s, u"-l"_s, m_dir.path() + u"/log"_s, u"-o"_s, options, u"start"_s})
                        .exitCode == 0;
    }
    ~PostgresCluster()
    {
        if (m_started)
            run(m_bin + u"/pg_ctl"_s, {u"-D"_s, m_dir.path() + u"/data"_s, u"-m"_s, u"immediate"_s, u"stop"_s});
    }
    bool isUp() const { return m_started; }
    QString socketFolder() const { return m_dir.path(); }

    // Runs SQL as the operator.
    Outcome admin(const QString &sql) { return psql(sql); }
    // Runs SQL without a sign-in, as the gateway does for the public key.
    Outcome asAnon(const QString &sql) { return psql(u"begin;\nset local role anon;\n"_s + sql + u"\ncommit;"_s); }
    // Runs SQL as a signed-in user, as the gateway does for each request. `values` are bound
    // to psql variables, which the SQL names as :'name' (quoted as literals by psql).
    Outcome as(const QString &user, const QString &sql, const QList<std::pair<QString, QString>> &values = {})
    {
        return signedIn(u"{\"sub\":\""_s + user + u"\",\"role\":\"authenticated\"}"_s, sql, values);
    }
    // The same in one sign-in session of the user, named in the claims as the hosted
    // service's tokens name it.
    Outcome inSession(const QString &user, const QString &session, const QString &sql)
    {
        return signedIn(
            u"{\"sub\":\""_s + user + u"\",\"role\":\"authenticated\",\"session_id\":\""_s + session + u"\"}"_s, sql);
    }
    Outcome loadFile(const QString &path) { return psql({}, path); }

private:
    Outcome signedIn(const QString &claims, const QString &sql, const QList<std::pair<QString, QString>> &values = {})
    {
        return psql(u"begin;\nset local role authenticated;\nset local request.jwt.claims to '"_s + claims + u"';\n"_s +
                        sql + u"\ncommit;"_s,
                    {}, values);
    }

    Outcome psql(const QString &sql, const QString &file = {}, const QList<std::pair<QString, QString>> &values = {})
    {
        QStringList args{u"-X"_s, u"-q"_s, u"-A"_s, u"-t"_s, u"-v"_s, u"ON_ERROR_STOP=1"_s, u"-h"_s, m_dir.path(),
                         u"-U"_s, u"postgres"_s, u"-d"_s, u"postgres"_s};
        for (const auto &[name, value] : values)
            args << u"-v"_s << name + u"="_s + value;
        if (!file.isEmpty())
            args << u"-f"_s << file;
        return run(m_bin + u"/psql"_s, args, true, sql);
    }

    Outcome run(const QString &program, QStringList args, bool asOwner = true, const QString &stdinText = {})
    {
        QProcess process;
        QString exe = program;
        if (m_asPostgres && asOwner) {
            args.prepend(program);
            args.prepend(u"--"_s);
            args.prepend(u"postgres"_s);
            args.prepend(u"-u"_s);
            exe = u"runuser"_s;
        }
        process.setWorkingDirectory(QDir::tempPath());
        process.start(exe, args);
        if (!stdinText.isEmpty())
            process.write(stdinText.toUtf8());
        process.closeWriteChannel();
        process.waitForFinished(120000);
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromUtf8(process.readAllStandardOutput()).trimmed(),
                QString::fromUtf8(process.readAllStandardError()).trimmed()};
    }

    QTemporaryDir m_dir;
    QString m_bin;
    bool m_asPostgres = false;
    bool m_started = false;
};

class SyncSchemaPostgres : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        cluster = new PostgresCluster;
        if (cluster->isUp()) {
            // As a hosted service sets up its database: the gateway's roles exist before the
            // schema, and every function created from then on is executable by both of them
            // unless the schema takes that back.
            cluster->admin(u"create role anon nologin; create role authenticated nologin; "
                           "alter default privileges grant execute on functions to anon, authenticated;"_s);
            const Outcome loaded = cluster->loadFile(QStringLiteral(TIVALO_SOURCE_DIR) + u"/backend/schema.sql"_s);
            schemaError = loaded.exitCode == 0 ? QString() : loaded.err + loaded.out;
        }
    }
    static void TearDownTestSuite()
    {
        delete cluster;
        cluster = nullptr;
    }
    void SetUp() override
    {
        if (!cluster->isUp())
            GTEST_SKIP() << "no PostgreSQL server binaries here (apt-get install postgresql)";
        ASSERT_TRUE(schemaError.isEmpty()) << schemaError.toStdString();
        cluster->admin(u"truncate sync_data, registered_devices"_s);
    }
    static inline PostgresCluster *cluster = nullptr;
    static inline QString schemaError;
};

} // namespace

TEST_F(SyncSchemaPostgres, StampsComeFromTheDatabaseClockAndPagesFollowTheKeyset)
{
    ASSERT_EQ(cluster->as(kUserA, u"insert into sync_data (box, key, value, updated_at) values "
                                  "('favorites', 'a', '{\"v\":1}', 1), ('favorites', 'b', '{\"v\":2}', 1), "
                                  "('history', 'c', '{\"v\":3}', 1);"_s)
                  .exitCode,
              0);
    const Outcome stamps = cluster->admin(u"select min(updated_at) > 1600000000000 from sync_data"_s);
    EXPECT_EQ(stamps.out, u"t"_s);
    // One statement: one stamp, so the keyset's box and key order the page.
    const Outcome first = cluster->as(kUserA, u"select box || '/' || key from sync_pull_page(0, null, null, null, 2);"_s);
    EXPECT_EQ(first.out, u"favorites/a\nfavorites/b"_s) << first.err.toStdString();
    const Outcome ts = cluster->admin(u"select updated_at from sync_data where key = 'b'"_s);
    const Outcome second = cluster->as(
        kUserA, u"select box || '/' || key from sync_pull_page(0, "_s + ts.out + u", 'favorites', 'b', 2);"_s);
    EXPECT_EQ(second.out, u"history/c"_s) << second.err.toStdString();
    // A page is never larger than 1,000 however much is asked.
    const Outcome capped = cluster->as(kUserA, u"select count(*) from sync_pull_page(0, null, null, null, 100000);"_s);
    EXPECT_EQ(capped.out, u"3"_s);
}

TEST_F(SyncSchemaPostgres, AnotherUserCannotReadWriteUpsertDeleteOrRevoke)
{
    ASSERT_EQ(cluster->as(kUserA, u"insert into sync_data (box, key, value) values ('favorites', 'mine', '{\"v\":1}');"_s)
                  .exitCode,
              0);
    ASSERT_EQ(cluster->as(kUserA, u"select register_device('"_s + kDeviceA + u"', 'host', 'linux', null);"_s).out,
              u"{\"ok\": true}"_s);

    struct Case {
        const char *name;
        QString sql;
        bool refused; // the statement fails (else: it runs and must change nothing)
    };
    const Case cases[] = {
        {"read", u"select count(*) from sync_data where user_id = '"_s + kUserA + u"';"_s, false},
        {"read through the page", u"select count(*) from sync_pull_page(0, null, null, null, 1000);"_s, false},
        {"write a row of A", u"insert into sync_data (user_id, box, key, value) values ('"_s + kUserA +
                                 u"', 'favorites', 'x', '{\"v\":9}');"_s,
         true},
        {"upsert over A's row", u"insert into sync_data (user_id, box, key, value) values ('"_s + kUserA +
                                    u"', 'favorites', 'mine', '{\"v\":9}') on conflict (user_id, box, key) do update "
                                    "set value = excluded.value;"_s,
         true},
        {"update A's row", u"update sync_data set value = '{\"v\":9}' where user_id = '"_s + kUserA + u"';"_s, false},
        {"delete A's row", u"delete from sync_data where user_id = '"_s + kUserA + u"';"_s, true},
        {"revoke A's device", u"select revoke_device('"_s + kDeviceA + u"');"_s, false},
        {"delete A's device", u"delete from registered_devices where user_id = '"_s + kUserA + u"';"_s, false},
        {"read A's devices", u"select count(*) from registered_devices;"_s, false},
    };
    for (const Case &c : cases) {
        const Outcome o = cluster->as(kUserB, c.sql);
        EXPECT_EQ(o.exitCode != 0, c.refused) << c.name << ": " << o.err.toStdString();
        if (o.exitCode == 0 && !o.out.isEmpty() && !o.out.startsWith(u"{")) {
            EXPECT_TRUE(o.out == u"0"_s || o.out.isEmpty()) << c.name << " saw " << o.out.toStdString();
        }
    }
    EXPECT_EQ(cluster->admin(u"select value::text from sync_data where key = 'mine'"_s).out, u"{\"v\": 1}"_s);
    EXPECT_EQ(cluster->admin(u"select count(*) from sync_data"_s).out, u"1"_s);
    EXPECT_EQ(cluster->admin(u"select revoked from registered_devices"_s).out, u"f"_s);
    // Rows are deleted with the account only, not by their owner either.
    EXPECT_NE(cluster->as(kUserA, u"delete from sync_data;"_s).exitCode, 0);
    // The owner revokes its own device; a revoked device cannot register itself back.
    EXPECT_EQ(cluster->as(kUserA, u"select revoke_device('"_s + kDeviceA + u"');"_s).exitCode, 0);
    EXPECT_EQ(cluster->admin(u"select revoked from registered_devices"_s).out, u"t"_s);
    EXPECT_EQ(cluster->as(kUserA, u"select register_device('"_s + kDeviceA + u"', 'host', 'linux', null)->>'ok';"_s).out,
              u"false"_s);
}

TEST_F(SyncSchemaPostgres, ValuesUpToTheLimitAreWrittenUpdatedAndReadWhole)
{
    // A value of incompressible text (hex digests) with this many characters, made from a salt.
    const QString valueOf = u"(select jsonb_build_object('v', left(string_agg(md5(g::text || :'salt'), '' order by g), "
                            ":'chars'::integer)) from generate_series(1, :'chars'::integer / 32 + 1) g)"_s;
    // From 4,500 characters on, the old and the new value of an update together are larger
    // than a notification may be; 900,000 is near the limit of a value.
    for (const int chars : {4'500, 9'000, 900'000}) {
        SCOPED_TRACE(chars);
        const QString key = u"big-"_s + QString::number(chars);
        for (const QString &salt : {u"first"_s, u"second"_s}) {
            const Outcome written =
                cluster->as(kUserA,
                            u"insert into sync_data (box, key, value) values ('playlists', :'key', "_s + valueOf +
                                u") on conflict (user_id, box, key) do update set value = excluded.value;"_s,
                            {{u"key"_s, key}, {u"salt"_s, salt}, {u"chars"_s, QString::number(chars)}});
            ASSERT_EQ(written.exitCode, 0) << salt.toStdString() << ": " << written.err.toStdString();
        }
        const Outcome read = cluster->as(
            kUserA,
            u"select p.value = "_s + valueOf +
                u", length(p.value->>'v') from sync_pull_page(0, null, null, null, 1000) p where p.key = :'key';"_s,
            {{u"key"_s, key}, {u"salt"_s, u"second"_s}, {u"chars"_s, QString::number(chars)}});
        EXPECT_EQ(read.out, u"t|"_s + QString::number(chars)) << read.err.toStdString();
    }
}

TEST_F(SyncSchemaPostgres, ARevokedDeviceStaysRevokedUntilTheUserSignsInOnItAgain)
{
    // The laptop and the phone each run their own sign-in session of user A.
    const QString laptop = kDeviceA;
    const QString phone = u"22222222-2222-4222-8222-222222222222"_s;
    const QString laptopSession = u"5e550000-0000-4000-8000-000000000001"_s;
    const QString phoneSession = u"5e550000-0000-4000-8000-000000000002"_s;
    const auto registerIn = [](const QString &session, const QString &device) {
        return cluster->inSession(kUserA, session,
                                  u"select register_device('"_s + device + u"', 'host', 'linux', null)->>'ok';"_s);
    };
    const auto laptopRow = [&] {
        return cluster->admin(u"select revoked from registered_devices where device_id = '"_s + laptop + u"'"_s).out;
    };
    ASSERT_EQ(registerIn(laptopSession, laptop).out, u"true"_s);
    ASSERT_EQ(registerIn(phoneSession, phone).out, u"true"_s);
    ASSERT_EQ(cluster->inSession(kUserA, phoneSession, u"select revoke_device('"_s + laptop + u"');"_s).exitCode, 0);
    ASSERT_EQ(laptopRow(), u"t"_s);

    // Whatever the laptop's session does to come back, the laptop stays revoked.
    const auto inLaptopSession = [&](const QString &sql) { return cluster->inSession(kUserA, laptopSession, sql); };
    struct Case {
        const char *name;
        QString sql;
    };
    const Case cases[] = {
        {"delete its row", u"delete from registered_devices where device_id = '"_s + laptop + u"';"_s},
        {"register again", u"select register_device('"_s + laptop + u"', 'host', 'linux', null)->>'ok';"_s},
        {"register under another id",
         u"select register_device('33333333-3333-4333-8333-333333333333', 'host', 'linux', null)->>'ok';"_s},
        {"update its row", u"update registered_devices set revoked = false where device_id = '"_s + laptop + u"';"_s},
    };
    for (const Case &c : cases) {
        const Outcome o = inLaptopSession(c.sql);
        EXPECT_NE(o.out, u"true"_s) << c.name;
        EXPECT_EQ(laptopRow(), u"t"_s) << c.name;
        EXPECT_EQ(cluster->admin(u"select count(*) from registered_devices"_s).out, u"2"_s) << c.name;
    }
    // Its sign-out still learns of the revocation from its row, and its last push lands.
    EXPECT_EQ(inLaptopSession(u"select revoked from registered_devices where device_id = '"_s + laptop + u"';"_s).out,
              u"t"_s);
    EXPECT_EQ(inLaptopSession(u"insert into sync_data (box, key, value) values ('favorites', 'last', '{\"v\":1}');"_s)
                  .exitCode,
              0);

    // Signing in on the laptop again is a new session, which registers it again.
    EXPECT_EQ(registerIn(u"5e550000-0000-4000-8000-000000000003"_s, laptop).out, u"true"_s);
    EXPECT_EQ(laptopRow(), u"f"_s);
    // A device that is not revoked removes its own row when it signs out.
    const QString phoneSignOut = u"delete from registered_devices where device_id = '"_s + phone + u"';"_s;
    EXPECT_EQ(cluster->inSession(kUserA, phoneSession, phoneSignOut).exitCode, 0);
    EXPECT_EQ(cluster->admin(u"select count(*) from registered_devices"_s).out, u"1"_s);
}

TEST_F(SyncSchemaPostgres, EachFunctionIsExecutableByTheRolesThatCallItOnly)
{
    // Every function of the schema, with whether `anon` and `authenticated` may run it, on a
    // database that grants both every new function unless told otherwise.
    struct Grant {
        const char *function;
        bool anon;
        bool authenticated;
    };
    const Grant grants[] = {
        {"auth.uid()", true, true},          // read by policies and column defaults, as the caller
        {"now_ms()", true, true},            // the column default and trigger of sync_data, as the caller
        {"sync_data_stamp()", false, false}, // triggers only
        {"notify_row_change()", false, false},
        {"sync_pull_page(bigint,bigint,text,text,integer)", false, true},
        {"register_device(text,text,text,text)", false, true},
        {"revoke_device(text)", false, true},
        {"tivalo_ping(text,text,text,boolean,text,text,text,text,text)", true, true},
        {"create_pairing(text,text)", true, true},
        {"claim_pairing(text)", false, true},
        {"pairing_status(text,text)", true, true},
        {"take_pairing(text,text)", false, false}, // the redeeming edge function runs it as the owner
        {"uzak_cihaz_kaydet(text,text,text)", true, true},
        {"uzak_bekleyen_listeleri_al(text,text)", true, true},
    };
    QStringList expected;
    for (const Grant &g : grants)
        expected << QString::fromLatin1(g.function) + (g.anon ? u"|t"_s : u"|f"_s) +
                        (g.authenticated ? u"|t"_s : u"|f"_s);
    const Outcome granted =
        cluster->admin(u"select p.oid::regprocedure, has_function_privilege('anon', p.oid, 'execute'), "
                       "has_function_privilege('authenticated', p.oid, 'execute') from pg_proc p "
                       "where p.pronamespace in ('public'::regnamespace, 'auth'::regnamespace)"_s);
    ASSERT_EQ(granted.exitCode, 0) << granted.err.toStdString();
    QStringList actual = granted.out.split(u'\n');
    actual.sort();
    expected.sort();
    EXPECT_EQ(actual.join(u'\n').toStdString(), expected.join(u'\n').toStdString());
}

TEST_F(SyncSchemaPostgres, ChangesAreAnnouncedWithTheirOwnerAndPublished)
{
    const Outcome o = cluster->as(kUserA, u"listen row_changes;\ninsert into sync_data (box, key, value) values "
                                          "('favorites', 'n', '{\"v\":1}');"_s);
    ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
    const Outcome published = cluster->admin(
        u"select string_agg(tablename, ',' order by tablename) from pg_publication_tables where pubname = 'supabase_realtime'"_s);
    EXPECT_EQ(published.out, u"registered_devices,sync_data"_s);
    const Outcome listened = cluster->admin(u"listen row_changes; select pg_notify('x', '');"_s);
    EXPECT_EQ(listened.exitCode, 0);
    // The notification names the owner, which is what a listener filters on.
    const Outcome payload = cluster->admin(
        u"select prosrc like '%user_id%' from pg_proc where proname = 'notify_row_change'"_s);
    EXPECT_EQ(payload.out, u"t"_s);
}

TEST_F(SyncSchemaPostgres, PairingAnswersTrueOnlyForTheRightVerifierAfterAClaim)
{
    cluster->admin(u"truncate tv_pairing_codes"_s);
    const QString code = u"AbCdEfGhIjKlMnOpQrStUvWxYz012345"_s;
    const QString verifier = u"VerifierOnlyTheTvKnows0123456789"_s;
    const Outcome hash = cluster->admin(u"select encode(sha256(convert_to('"_s + verifier + u"', 'UTF8')), 'hex')"_s);
    ASSERT_EQ(hash.out.size(), 64);
    // The TV registers anonymously, with the hash only.
    const Outcome created = cluster->asAnon(u"select create_pairing('"_s + code + u"', '"_s + hash.out + u"');"_s);
    ASSERT_EQ(created.exitCode, 0) << created.err.toStdString();
    // The TV polls without a sign-in.
    auto status = [&](const QString &withVerifier) {
        return cluster->asAnon(u"select pairing_status('"_s + code + u"', '"_s + withVerifier + u"');"_s).out;
    };
    EXPECT_EQ(status(verifier), u"f"_s); // not claimed yet

    // Only a signed-in user can claim, once.
    EXPECT_NE(cluster->asAnon(u"select claim_pairing('"_s + code + u"');"_s).out, u"t"_s);
    EXPECT_EQ(cluster->as(kUserA, u"select claim_pairing('"_s + code + u"');"_s).out, u"t"_s);
    EXPECT_EQ(cluster->as(kUserB, u"select claim_pairing('"_s + code + u"');"_s).out, u"f"_s);

    struct Case {
        const char *what;
        QString verifier;
        QString answer;
    };
    const Case cases[] = {
        {"the verifier", verifier, u"t"_s},
        {"the hash itself", hash.out, u"f"_s},
        {"another verifier", u"VerifierOnlyTheTvKnows012345678X"_s, u"f"_s},
        {"empty", QString(), u"f"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(status(c.verifier), c.answer) << c.what;

    // The redemption takes the claimer once; the code is gone afterwards.
    EXPECT_EQ(cluster->asAnon(u"select take_pairing('"_s + code + u"', '"_s + verifier + u"');"_s).exitCode == 0,
              false); // not for the app's roles
    EXPECT_EQ(cluster->admin(u"select take_pairing('"_s + code + u"', 'wrong');"_s).out, QString());
    EXPECT_EQ(cluster->admin(u"select take_pairing('"_s + code + u"', '"_s + verifier + u"');"_s).out, kUserA);
    EXPECT_EQ(cluster->admin(u"select take_pairing('"_s + code + u"', '"_s + verifier + u"');"_s).out, QString());
    EXPECT_EQ(status(verifier), u"f"_s);
}

TEST_F(SyncSchemaPostgres, FeedbackRowsGoInButCannotBeReadBack)
{
    cluster->admin(u"truncate feedback"_s);
    const QString columns = u"insert into feedback (device_id, platform, is_tv, app_version, build_number, os_version, "
                            "device_model, locale, user_id, user_email, kind, category, message, screen, extra) values "_s;
    const QString values = u"('"_s + kDeviceA + u"', 'linux', false, '1.6.0', 110, 'Debian GNU/Linux 12', 'X1', 'de', "_s;
    // Anonymously (no user) and as the signed-in user, with every field a report sets.
    const Outcome anon = cluster->asAnon(columns + values + u"null, null, 'auto_error', 'crash', 'boom', 'player', "
                                                            "'{\"stack\":\"a\"}');"_s);
    EXPECT_EQ(anon.exitCode, 0) << anon.err.toStdString();
    const Outcome signedIn = cluster->as(kUserA, columns + values + u"'"_s + kUserA +
                                                     u"', 'a@example.com', 'bug', 'other', 'hello', 'settings', null);"_s);
    EXPECT_EQ(signedIn.exitCode, 0) << signedIn.err.toStdString();
    EXPECT_EQ(cluster->admin(u"select count(*) from feedback"_s).out, u"2"_s);

    // Nobody reads reports back, not even their own sender; nor writes one in another's name.
    EXPECT_NE(cluster->as(kUserA, u"select count(*) from feedback;"_s).exitCode, 0);
    EXPECT_NE(cluster->asAnon(u"select count(*) from feedback;"_s).exitCode, 0);
    EXPECT_NE(cluster->as(kUserB, u"insert into feedback (user_id, kind, message) values ('"_s + kUserA +
                                      u"', 'bug', 'x') returning id;"_s)
                  .exitCode,
              0);
    EXPECT_NE(cluster->as(kUserA, u"insert into feedback (kind, message) values ('bug', 'x') returning message;"_s)
                  .exitCode,
              0);
    EXPECT_EQ(cluster->admin(u"select count(*) from feedback"_s).out, u"2"_s);
}

namespace {

// The fake backend's routes for the synchronised rows answered by the cluster, each request
// run as its caller under the policies: a page of `sync_pull_page`, and inserts and upserts
// of `sync_data` (only the known columns are read from the posted rows).
void answerSyncRowsFrom(FakeBackend &backend, PostgresCluster &cluster)
{
    const QCborMap refused{{u"message"_s, u"JWT required"_s}};
    backend.setRpc(u"sync_pull_page"_s, [&cluster, refused](const QCborMap &p, const QString &user) {
        if (user.isEmpty())
            return std::pair<int, QCborValue>{401, refused};
        const auto text = [&p](const char *name) {
            const QCborValue v = p.value(QString::fromLatin1(name));
            return v.isInteger() ? QString::number(v.toInteger()) : v.isString() ? v.toString() : QString();
        };
        const Outcome o = cluster.as(
            user,
            u"select coalesce(json_agg(p), '[]') from sync_pull_page(:'since'::bigint, nullif(:'after_ts', '')::bigint, "
            "nullif(:'after_box', ''), nullif(:'after_key', ''), :'limit'::integer) p;"_s,
            {{u"since"_s, text("p_since")},
             {u"after_ts"_s, text("p_after_updated_at")},
             {u"after_box"_s, text("p_after_box")},
             {u"after_key"_s, text("p_after_key")},
             {u"limit"_s, text("p_limit")}});
        if (o.exitCode != 0)
            return std::pair<int, QCborValue>{400, QCborMap{{u"message"_s, o.err}}};
        return std::pair<int, QCborValue>{200, Json::parse(o.out.toUtf8())};
    });
    backend.setTableWrite(u"sync_data"_s, [&cluster, refused](const QList<QCborMap> &rows, const QStringList &conflict,
                                                             const QString &user) {
        if (user.isEmpty())
            return std::pair<int, QCborValue>{401, refused};
        QString onConflict;
        if (conflict == QStringList{u"user_id"_s, u"box"_s, u"key"_s})
            onConflict = u" on conflict (user_id, box, key) do update set value = excluded.value"_s;
        else if (!conflict.isEmpty())
            return std::pair<int, QCborValue>{400, QCborMap{{u"message"_s, u"no such conflict target"_s}}};
        QCborArray posted;
        for (const QCborMap &row : rows)
            posted.append(row);
        const Outcome o = cluster.as(
            user,
            u"with w as (insert into sync_data (user_id, box, key, value) select r.user_id, r.box, r.key, r.value "
            "from jsonb_to_recordset(:'rows'::jsonb) as r(user_id text, box text, key text, value jsonb)"_s +
                onConflict + u" returning box, key, value, updated_at) select coalesce(json_agg(w), '[]') from w;"_s,
            {{u"rows"_s, QString::fromUtf8(Json::write(posted))}});
        if (o.exitCode != 0)
            return std::pair<int, QCborValue>{403, QCborMap{{u"message"_s, o.err}}};
        return std::pair<int, QCborValue>{201, Json::parse(o.out.toUtf8())};
    });
}

// These devices have no id, so their sign-in sync asks nothing of the device registry.
const SyncDevice::Options kWithoutDeviceId{.deviceId = {}};

} // namespace

TEST_F(SyncSchemaPostgres, TwoDevicesEditOfflineReconnectAndConverge)
{
    FakeBackend backend;
    backend.addUser(u"a@example.com"_s, u"pw"_s, kUserA);
    backend.addUser(u"b@example.com"_s, u"pw"_s, kUserB);
    answerSyncRowsFrom(backend, *cluster);
    ManualClock clock{1'700'000'000'000};
    ManualScheduler scheduler(clock);
    SyncDevice a(backend, clock, scheduler, u"a@example.com"_s, kWithoutDeviceId);
    SyncDevice b(backend, clock, scheduler, u"a@example.com"_s, kWithoutDeviceId);
    SyncDevice stranger(backend, clock, scheduler, u"b@example.com"_s, kWithoutDeviceId);

    a.put(Storage::Boxes::favorites.name, u"shared"_s, QCborValue(u"a"_s));
    syncWait(a.sync->syncOnLogin());
    syncWait(b.sync->syncOnLogin());
    ASSERT_EQ(b.box(Storage::Boxes::favorites.name)->get(u"shared"_s), QCborValue(u"a"_s));

    // Offline on both: different entries, the same entry (the later upload wins), and one
    // history entry each with its event time (the later watch wins wherever it was made).
    a.put(Storage::Boxes::customNames.name, u"from-a"_s, QCborValue(1));
    b.put(Storage::Boxes::customNames.name, u"from-b"_s, QCborValue(2));
    a.put(Storage::Boxes::historyTs.name, u"p_x"_s, QCborValue(500));
    a.put(Storage::Boxes::history.name, u"p_x"_s, QCborValue(u"a-pos"_s));
    b.put(Storage::Boxes::historyTs.name, u"p_x"_s, QCborValue(900));
    b.put(Storage::Boxes::history.name, u"p_x"_s, QCborValue(u"b-pos"_s));
    a.put(Storage::Boxes::favorites.name, u"shared"_s, QCborValue(u"a2"_s));
    b.put(Storage::Boxes::favorites.name, u"shared"_s, QCborValue(u"b2"_s));
    syncWait(a.sync->pushToCloud());
    syncWait(b.sync->pushToCloud());
    for (int round = 0; round < 2; ++round) {
        syncWait(a.sync->syncAutomatically());
        syncWait(b.sync->syncAutomatically());
    }
    for (SyncDevice *d : {&a, &b}) {
        EXPECT_EQ(d->box(Storage::Boxes::customNames.name)->get(u"from-a"_s), QCborValue(1));
        EXPECT_EQ(d->box(Storage::Boxes::customNames.name)->get(u"from-b"_s), QCborValue(2));
        EXPECT_EQ(d->box(Storage::Boxes::favorites.name)->get(u"shared"_s), QCborValue(u"b2"_s));
        EXPECT_EQ(d->box(Storage::Boxes::history.name)->get(u"p_x"_s), QCborValue(u"b-pos"_s));
        EXPECT_EQ(d->box(Storage::Boxes::historyTs.name)->get(u"p_x"_s), QCborValue(900));
    }
    EXPECT_EQ(cluster->admin(u"select value->>'v' from sync_data where key = 'shared'"_s).out, u"b2"_s);

    // The other account's device sees none of it, and its rows stay its own.
    stranger.put(Storage::Boxes::favorites.name, u"theirs"_s, QCborValue(3));
    syncWait(stranger.sync->syncOnLogin());
    EXPECT_FALSE(stranger.box(Storage::Boxes::favorites.name)->contains(u"shared"_s));
    syncWait(a.sync->pullFromCloud(true));
    EXPECT_FALSE(a.box(Storage::Boxes::favorites.name)->contains(u"theirs"_s));
    EXPECT_EQ(cluster->admin(u"select user_id from sync_data where key = 'theirs'"_s).out, kUserB);
}

#ifdef TIVALO_HAS_LIBPQ
namespace {

// Listens to the cluster's `row_changes` notifications (the schema's trigger sends one per
// changed row, after its commit, naming the row and its owner) and hands each change to the
// realtime server with the row read as its owner, under the policies, as the hosted realtime
// service reads the database's changes and lets only those allowed to read a row see it.
class ChangeFeed {
public:
    ChangeFeed(PostgresCluster &cluster, FakeRealtimeServer &server) : m_cluster(cluster), m_server(server)
    {
        const QByteArray info = "host=" + cluster.socketFolder().toUtf8() + " user=postgres dbname=postgres";
        m_conn = PQconnectdb(info.constData());
        if (PQstatus(m_conn) != CONNECTION_OK)
            return;
        PQclear(PQexec(m_conn, "listen row_changes"));
        m_notifier = std::make_unique<QSocketNotifier>(PQsocket(m_conn), QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { read(); });
    }
    ~ChangeFeed() { PQfinish(m_conn); }
    bool isListening() const { return m_notifier != nullptr; }

private:
    void read()
    {
        PQconsumeInput(m_conn);
        while (PGnotify *note = PQnotifies(m_conn)) {
            const QByteArray payload(note->extra);
            PQfreemem(note);
            deliver(Json::parse(payload).toMap());
        }
    }

    void deliver(const QCborMap &change)
    {
        const QString table = change.value(u"table"_s).toString();
        const QString type = change.value(u"type"_s).toString();
        const QString owner = change.value(u"user_id"_s).toString();
        QStringList columns;
        if (table == u"sync_data")
            columns = {u"box"_s, u"key"_s};
        else if (table == u"registered_devices")
            columns = {u"device_id"_s};
        else
            return;
        QCborMap identity{{u"user_id"_s, owner}};
        QStringList match;
        QList<std::pair<QString, QString>> values;
        for (const QString &column : columns) {
            identity.insert(column, change.value(column));
            match << column + u" = :'"_s + column + u"'"_s;
            values.append({column, change.value(column).toString()});
        }
        if (type == u"DELETE") {
            m_server.deliver(table, type, {}, identity);
            return;
        }
        const Outcome row = m_cluster.as(
            owner, u"select row_to_json(r) from "_s + table + u" r where "_s + match.join(u" and "_s) + u";"_s, values);
        if (row.exitCode == 0 && !row.out.isEmpty())
            m_server.deliver(table, type, Json::parse(row.out.toUtf8()).toMap(), {});
    }

    PostgresCluster &m_cluster;
    FakeRealtimeServer &m_server;
    PGconn *m_conn = nullptr;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

// A database session of its own, signed in as `user` the way the gateway signs requests in,
// that listens for `row_changes`, as any session connected to the database may.
class Listener {
public:
    Listener(PostgresCluster &cluster, const QString &user)
    {
        const QByteArray info = "host=" + cluster.socketFolder().toUtf8() + " user=postgres dbname=postgres";
        m_conn = PQconnectdb(info.constData());
        const QByteArray setup = "set role authenticated; set request.jwt.claims to '{\"sub\":\"" + user.toUtf8() +
                                 "\",\"role\":\"authenticated\"}'; listen row_changes";
        PGresult *result = PQexec(m_conn, setup.constData());
        m_ok = PQresultStatus(result) == PGRES_COMMAND_OK;
        PQclear(result);
    }
    ~Listener() { PQfinish(m_conn); }
    bool isListening() const { return m_ok; }

    // The payloads heard until one equal to `last` (which the test sends itself, after the
    // changes it waits for: notifications arrive in the order of their commits).
    QStringList heardUntil(const QString &last)
    {
        QStringList heard;
        (void)QTest::qWaitFor(
            [&] {
                PQconsumeInput(m_conn);
                while (PGnotify *note = PQnotifies(m_conn)) {
                    heard << QString::fromUtf8(note->extra);
                    PQfreemem(note);
                }
                return heard.contains(last);
            },
            10000);
        return heard;
    }

private:
    PGconn *m_conn = nullptr;
    bool m_ok = false;
};

} // namespace

TEST_F(SyncSchemaPostgres, AnotherDevicesChangeArrivesOverRealtimeFromTheDatabaseAndOnlyToItsAccount)
{
    FakeBackend backend;
    backend.addUser(u"a@example.com"_s, u"pw"_s, kUserA);
    backend.addUser(u"b@example.com"_s, u"pw"_s, kUserB);
    answerSyncRowsFrom(backend, *cluster);
    FakeRealtimeServer server(backend);
    ChangeFeed feed(*cluster, server);
    ASSERT_TRUE(feed.isListening());
    ManualClock clock{1'700'000'000'000};
    ManualScheduler scheduler(clock);
    SyncDevice writer(backend, clock, scheduler, u"a@example.com"_s, kWithoutDeviceId);
    SyncDevice listener(backend, clock, scheduler, u"a@example.com"_s, kWithoutDeviceId);
    SyncDevice stranger(backend, clock, scheduler, u"b@example.com"_s, kWithoutDeviceId);
    RealtimeClient listenerChannel({server.url(), QString::fromLatin1(FakeBackend::kAnonKey)}, scheduler);
    RealtimeClient strangerChannel({server.url(), QString::fromLatin1(FakeBackend::kAnonKey)}, scheduler);
    const auto subscribe = [](RealtimeClient &channel, SyncDevice &d, const QString &user, QList<RealtimeChange> &seen) {
        channel.setAccessToken(d.client->currentSession()->accessToken);
        channel.subscribe(u"sync_data_"_s + user, u"sync_data"_s, u"user_id=eq."_s + user,
                          [&seen](const RealtimeChange &change) { seen.append(change); });
    };
    QList<RealtimeChange> heard, strangerHeard, eavesdropped;
    subscribe(listenerChannel, listener, kUserA, heard);
    subscribe(strangerChannel, stranger, kUserB, strangerHeard);
    ASSERT_TRUE(QTest::qWaitFor([&] { return listenerChannel.isJoined(u"sync_data_"_s + kUserA); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return strangerChannel.isJoined(u"sync_data_"_s + kUserB); }, 10000));
    // The stranger asking for the account's rows is refused its join.
    RealtimeClient eavesdropper({server.url(), QString::fromLatin1(FakeBackend::kAnonKey)}, scheduler);
    subscribe(eavesdropper, stranger, kUserA, eavesdropped);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.refusedJoinCount() == 1; }, 10000));

    writer.put(Storage::Boxes::favorites.name, u"live"_s, QCborValue(1));
    syncWait(writer.sync->pushToCloud());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !heard.isEmpty(); }, 10000));
    // The event carries the database's own row, stamp included, and applies on the device.
    const QCborMap row = heard.first().record;
    EXPECT_EQ(row.value(u"key"_s).toString(), u"live"_s);
    EXPECT_EQ(QString::number(row.value(u"updated_at"_s).toInteger()),
              cluster->admin(u"select updated_at from sync_data where key = 'live'"_s).out);
    syncWait(listener.sync->applyRealtimeChange(heard.first()));
    EXPECT_EQ(listener.box(Storage::Boxes::favorites.name)->get(u"live"_s), QCborValue(1));

    // A value of 900,000 characters arrives the same way, read whole from the table.
    const Outcome large = cluster->as(
        kUserA, u"insert into sync_data (box, key, value) select 'favorites', 'large', "
                "jsonb_build_object('v', string_agg(md5(g::text), '' order by g)) from generate_series(1, 28125) g;"_s);
    ASSERT_EQ(large.exitCode, 0) << large.err.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return heard.size() == 2; }, 10000));
    EXPECT_EQ(heard.last().record.value(u"key"_s).toString(), u"large"_s);
    syncWait(listener.sync->applyRealtimeChange(heard.last()));
    EXPECT_EQ(listener.box(Storage::Boxes::favorites.name)->get(u"large"_s).toString().size(), 900'000);
    QTest::qWait(50);
    EXPECT_TRUE(strangerHeard.isEmpty());
    EXPECT_TRUE(eavesdropped.isEmpty());
}

TEST_F(SyncSchemaPostgres, AListeningSessionLearnsNothingOfAnotherUsersRows)
{
    Listener listener(*cluster, kUserA);
    ASSERT_TRUE(listener.isListening());
    // B adds a playlist with its password and changes the password.
    for (const char *password : {"first-secret-of-b", "second-secret-of-b"}) {
        const Outcome written = cluster->as(
            kUserB,
            u"insert into sync_data (box, key, value) values ('playlists', 'pl-1', "
            "jsonb_build_object('v', jsonb_build_object('url', 'http://iptv.example/get.php', 'password', :'pw'))) "
            "on conflict (user_id, box, key) do update set value = excluded.value;"_s,
            {{u"pw"_s, QString::fromLatin1(password)}});
        ASSERT_EQ(written.exitCode, 0) << written.err.toStdString();
    }
    ASSERT_EQ(cluster->admin(u"notify row_changes, 'end';"_s).exitCode, 0);
    const QStringList heard = listener.heardUntil(u"end"_s);
    ASSERT_TRUE(heard.contains(u"end"_s));
    // At most which row changed: never what it holds.
    const QSet<QString> naming{u"table"_s, u"type"_s, u"user_id"_s, u"box"_s, u"key"_s, u"device_id"_s};
    for (const QString &payload : heard) {
        EXPECT_FALSE(payload.contains(u"secret-of-b"_s)) << payload.toStdString();
        if (payload == u"end")
            continue;
        const QCborMap fields = Json::parse(payload.toUtf8()).toMap();
        for (auto it = fields.begin(); it != fields.end(); ++it)
            EXPECT_TRUE(naming.contains(it.key().toString())) << payload.toStdString();
    }
}
#endif
