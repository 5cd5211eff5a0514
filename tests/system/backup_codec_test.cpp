/*
 * Pins down what BackupCodec accepts, which message each refusal carries, and that sealing and
 * opening give back the same document. Rule checks run through formatMessage(), which turns an
 * exception into text, so one comparison covers both the kind of error and its wording. Documents
 * are written as JSON text and pass through parseMap() or opened(). The asynchronous encrypt() and
 * decode() are run with syncWait(), while seal() and open() are called directly. Size checks use
 * the codec's own constants, so they follow a change of the limits.
 */
#include "system/backup_codec.h"

#include "platform/errors.h"
#include "platform/format_error.h"
#include "platform/json.h"
#include "support/sync_wait.h"

#include <QCborArray>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// Its 21 characters clear the 12-character minimum that seal() enforces.
const QString kPassword = u"correct horse battery"_s;

// Text that parses to something other than an object comes out as an empty map.
QCborMap parseMap(const char *json) { return Json::parse(QByteArrayView(json)).toMap(); }

// A plain document as the codec holds it, read from its JSON text.
BackupDocument opened(const QCborMap &tree) { return BackupCodec::open(Json::write(tree), std::nullopt); }

// The message of the FormatError that `action` raises, or a marker when it raises none.
template <typename Action>
QString formatMessage(Action action)
{
    try {
        action();
    } catch (const FormatError &e) {
        // Only this branch returns a bare message, so an expected text also proves that the error
        // was a FormatError.
        return e.message();
    } catch (const std::exception &e) {
        // Another standard exception becomes a marker that equals no rule's message, so the
        // comparison fails and shows what was raised.
        return u"<other error: "_s + QString::fromUtf8(e.what()) + u'>';
    }
    return u"<no error>"_s;
}

// A full document with every member, in the exported order.
QCborMap fullDocument()
{
    // Keys are deliberately out of alphabetical order (`zeta` before `alpha`, `k2` before `k1`),
    // so a codec that sorted them would fail the order checks. Nulls and a zero position are
    // included because they must survive as values and not be dropped.
    return parseMap(R"({"version":2,"exported_at":"2026-12-14T10:00:00.000",
        "playlists":{"p1":{"id":"p1","name":"Ev","type":"m3u","m3u_url":"/home/u/list.m3u"}},
        "settings":{"m3u_url":"/home/u/list.m3u","profiles":[{"id":"1","name":"Ada","pin":null,"type":"kid"},{"id":"2","name":"Ece"}],"zeta":1,"alpha":[1,2]},
        "history":{"k2":120,"k1":0},"history_meta":{"k2":{"title":"Film"}},"history_ts":{"k2":1700000000000},
        "favorites":{"f":{"name":"Kanal"}},"durations":{"k2":5400000},"sort_orders":{"live":"az","x":null},
        "custom_names":{"c":"Yeni ad"},"custom_groups":{"g":{"items":["a","b"]}},
        "local_files":[{"path":"/home/u/list.m3u","data":"I0VYVE0zVQo="}]})");
}
} // namespace

TEST(BackupCodec, ValidationNamesTheFirstBrokenRule)
{
    // One document and the message it must give, checked through both validate() and open().
    struct Case {
        const char *name;
        const char *document;
        QString message; // empty: valid
    };
    // Where a document breaks two rules, the expected message shows which is checked first. In
    // "boxes checked in order" the bad history stands first in the text, yet the playlists message
    // is expected; in "xtream keys in order" the password is reported before `m3u_url`. A null
    // passes for `profiles` and `local_files`, but not for a box such as `history`.
    const Case cases[] = {
        {"only the header", R"({"version":2,"exported_at":"x"})", u"Empty backup"_s},
        {"version 3", R"({"version":3,"history":{}})", u"Unsupported backup version"_s},
        {"version as text", R"({"version":"2","history":{}})", u"Unsupported backup version"_s},
        {"version 1 accepted", R"({"version":1,"history":{}})", {}},
        {"box as list", R"({"version":2,"favorites":[]})", u"Invalid favorites"_s},
        {"box as null", R"({"version":2,"history":null})", u"Invalid history"_s},
        {"negative position", R"({"version":2,"history":{"a":-1}})", u"Invalid history position"_s},
        {"fractional duration", R"({"version":2,"durations":{"a":1.5}})", u"Invalid durations position"_s},
        {"text timestamp", R"({"version":2,"history_ts":{"a":"1"}})", u"Invalid history_ts position"_s},
        {"favourite as text", R"({"version":2,"favorites":{"a":"x"}})", u"Invalid favorites record"_s},
        {"playlist as number", R"({"version":2,"playlists":{"a":1}})", u"Invalid playlists record"_s},
        {"custom name number", R"({"version":2,"custom_names":{"a":5}})", u"Invalid custom name"_s},
        {"sort orders any value", R"({"version":2,"sort_orders":{"a":[1,{"b":null}]}})", {}},
        {"boxes checked in order", R"({"version":2,"history":{"a":-1},"playlists":{"a":1}})", u"Invalid playlists record"_s},
        {"profiles not a list", R"({"version":2,"settings":{"profiles":{}}})", u"Invalid profiles"_s},
        {"profiles null", R"({"version":2,"settings":{"profiles":null}})", {}},
        {"profile other type", R"({"version":2,"settings":{"profiles":[{"id":"1","name":"A","type":"teen"}]}})", u"Invalid profile"_s},
        {"profile without type", R"({"version":2,"settings":{"profiles":[{"id":"1","name":"A"}]}})", {}},
        {"profile numeric id", R"({"version":2,"settings":{"profiles":[{"id":1,"name":"A"}]}})", u"Invalid profile"_s},
        {"profile pin number", R"({"version":2,"settings":{"profiles":[{"id":"1","name":"A","pin":1234}]}})", u"Invalid profile"_s},
        {"m3u url number", R"({"version":2,"settings":{"m3u_url":5}})", u"Invalid m3u_url"_s},
        {"xtream keys in order", R"({"version":2,"settings":{"m3u_url":5,"xtream_password":true}})", u"Invalid xtream_password"_s},
        {"local files not a list", R"({"version":2,"history":{},"local_files":{}})", u"Invalid local files"_s},
        {"local file without data", R"({"version":2,"history":{},"local_files":[{"path":"a"}]})", u"Invalid local file"_s},
        {"repeated local path", R"({"version":2,"history":{},"local_files":[{"path":"a","data":""},{"path":"a","data":""}]})", u"Invalid local file"_s},
        {"local files null", R"({"version":2,"history":{},"local_files":null})", {}},
        // The files are read as they come in the text, yet the rules keep their order.
        {"files before a broken box", R"({"version":2,"local_files":[{"path":"a"}],"history":{"a":-1}})",
         u"Invalid history position"_s},
        {"files before a missing version", R"({"local_files":{},"history":{}})", u"Unsupported backup version"_s},
        {"file not an object", R"({"version":2,"history":{},"local_files":["a"]})", u"Invalid local file"_s},
        {"repeated member: the last counts", R"({"version":2,"history":{},"local_files":{},"local_files":[]})", {}},
        {"path repeated inside an entry", R"({"version":2,"history":{},"local_files":[{"path":1,"data":"","path":"a"}]})", {}},
    };
    for (const Case &c : cases) {
        const QCborMap document = parseMap(c.document);
        // An empty map here means the table's own text is not a usable object, so the test stops
        // instead of comparing a misleading message.
        ASSERT_FALSE(document.isEmpty()) << c.name;
        // A valid case leaves its message empty, which stands for the marker formatMessage()
        // returns when nothing is raised.
        const QString expected = c.message.isEmpty() ? u"<no error>"_s : c.message;
        EXPECT_EQ(formatMessage([&] { BackupCodec::validate(document); }), expected) << c.name;
        // Opening the text reads the files apart from the tree, with the same outcome.
        EXPECT_EQ(formatMessage([&] { BackupCodec::open(QByteArray(c.document), std::nullopt); }), expected) << c.name;
    }
}

TEST(BackupCodec, OpeningReadsFilesStraightIntoTheirContent)
{
    // An escaped slash is still base64's "/"; files come back as their plain bytes, in order.
    const BackupDocument document = BackupCodec::open(
        R"({"version":2,"history":{"k":1},"local_files":[{"path":"/a.m3u","data":"I0VYVE0zVQo="},{"path":"/b","data":"\/w=="}]})",
        std::nullopt);
    // ASSERT and not EXPECT, since the next line dereferences the optional.
    ASSERT_TRUE(document.localFiles);
    // In the second file `\/w==` unescapes to `/w==`, whose first eight bits are all ones: the
    // single byte 0xff, which also shows that content need not be text.
    EXPECT_EQ(*document.localFiles, (QList<BackupLocalFile>{{u"/a.m3u"_s, "#EXTM3U\n"}, {u"/b"_s, QByteArray(1, char(0xff))}}));
    // The files are held apart, so `local_files` must no longer be among the members.
    EXPECT_EQ(Json::write(document.members), R"({"version":2,"history":{"k":1}})");
    // A document without `local_files` leaves the optional empty.
    EXPECT_FALSE(BackupCodec::open(R"({"version":2,"history":{}})", std::nullopt).localFiles);

    // Data that is not base64 fails once the rules have passed, and only then.
    EXPECT_EQ(formatMessage([] {
                  BackupCodec::open(R"({"version":2,"history":{},"local_files":[{"path":"/x","data":"@@"}]})", std::nullopt);
              }),
              u"Invalid base64 data"_s);
    // The same bad base64, now with a negative position after it in the text: the broken rule is
    // reported, not the data.
    EXPECT_EQ(formatMessage([] {
                  BackupCodec::open(R"({"version":2,"local_files":[{"path":"/x","data":"@@"}],"history":{"a":-1}})",
                                    std::nullopt);
              }),
              u"Invalid history position"_s);

    // Values the reader does not keep are still checked as JSON.
    EXPECT_THROW(BackupCodec::open(R"({"version":2,"history":{},"local_files":[{"path":"/x","data":"","n":[1,,2]}]})",
                                   std::nullopt),
                 FormatError);
    // The broken literal sits in a member that has no bearing on the answer, yet the text is
    // refused and not just called unencrypted.
    EXPECT_THROW(BackupCodec::isEncrypted(R"({"format":"x","other":[tru]})"), FormatError);
}

// Both limits are tested at their last accepted value and one step beyond it.
TEST(BackupCodec, LocalFileLimitsCountEntriesAndDecodedBytes)
{
    QCborMap document = parseMap(R"({"version":2,"history":{}})");
    QCborArray files;
    // Each path is different, because a repeated one would be refused with another message before
    // the count could be tested. Empty data keeps the byte limit out of play.
    for (int i = 0; i < BackupCodec::kMaxLocalFiles; ++i)
        files.append(QCborMap{{u"path"_s, QString(u"/p/"_s + QString::number(i))}, {u"data"_s, u""_s}});
    document.insert(u"local_files"_s, files);
    EXPECT_EQ(formatMessage([&] { BackupCodec::validate(document); }), u"<no error>"_s);
    files.append(QCborMap{{u"path"_s, u"/p/extra"_s}, {u"data"_s, u""_s}});
    // The map holds its own copy of the array, so the grown one has to be inserted again.
    document.insert(u"local_files"_s, files);
    EXPECT_EQ(formatMessage([&] { BackupCodec::validate(document); }), u"Invalid local files"_s);

    // Two files that decode to exactly the limit pass; one byte more does not.
    const qint64 half = BackupCodec::kMaxPayloadBytes / 2;
    const QString exactHalf = QString::fromLatin1(QByteArray(half, 'a').toBase64());
    // Together with `exactHalf` this decodes to half + half + 1 bytes, one above the limit.
    const QString overHalf = QString::fromLatin1(QByteArray(half + 1, 'a').toBase64());
    QCborMap big = parseMap(R"({"version":2,"history":{}})");
    big.insert(u"local_files"_s, QCborArray{QCborMap{{u"path"_s, u"a"_s}, {u"data"_s, exactHalf}},
                                            QCborMap{{u"path"_s, u"b"_s}, {u"data"_s, exactHalf}}});
    EXPECT_EQ(formatMessage([&] { BackupCodec::validate(big); }), u"<no error>"_s);
    big.insert(u"local_files"_s, QCborArray{QCborMap{{u"path"_s, u"a"_s}, {u"data"_s, exactHalf}},
                                            QCborMap{{u"path"_s, u"b"_s}, {u"data"_s, overHalf}}});
    // The count is of decoded bytes; the base64 text is about a third longer and would already
    // have failed in the accepted case above.
    EXPECT_EQ(formatMessage([&] { BackupCodec::validate(big); }), u"Local files are too large"_s);
}

TEST(BackupCodec, DecodedSizeMatchesBase64Decoding)
{
    // Sizes 0 to 9 pass through each padding form several times: one byte is "eA==", four
    // characters less two of padding, giving 1, while three bytes fill four characters with no
    // padding.
    for (int n = 0; n < 10; ++n) {
        const QByteArray bytes(n, 'x');
        EXPECT_EQ(BackupCodec::decodedSize(QString::fromLatin1(bytes.toBase64())), n);
    }
}

TEST(BackupCodec, SealedRoundTripKeepsEveryMemberInOrder)
{
    const QCborMap document = fullDocument();
    const QByteArray sealed = syncWait(BackupCodec::encrypt(opened(document), kPassword));

    // The envelope's members in their fixed order, nothing of the plain text visible.
    const QCborMap envelope = Json::parse(sealed).toMap();
    // QCborMap keeps its entries in insertion order, so walking it gives the order of the members
    // in the text.
    QStringList members;
    for (auto it = envelope.cbegin(); it != envelope.cend(); ++it)
        members.append(it.key().toString());
    EXPECT_EQ(members, (QStringList{u"format"_s, u"version"_s, u"iterations"_s, u"salt"_s, u"nonce"_s, u"mac"_s, u"data"_s}));
    EXPECT_EQ(Json::write(envelope), sealed); // written as the JSON writer spells it
    // A fixed value of the format: open() refuses an envelope that states another count, as the
    // envelope test below shows.
    EXPECT_EQ(envelope.value(u"iterations"_s).toInteger(), 210000);
    // The document names this file in several places, so finding it would mean that plain text had
    // leaked into the envelope.
    EXPECT_FALSE(sealed.contains("list.m3u"));
    EXPECT_TRUE(BackupCodec::isEncrypted(sealed));
    EXPECT_FALSE(BackupCodec::isEncrypted(Json::write(document)));

    const BackupDocument decoded = syncWait(BackupCodec::decode(sealed, kPassword));
    // Same members, same order, same values.
    EXPECT_EQ(Json::write(BackupCodec::toMap(decoded)), Json::write(document));
    // write() has to give the same text as going through toMap().
    EXPECT_EQ(BackupCodec::write(decoded), Json::write(document));

    // Two seals of one document share neither salt nor nonce.
    const QCborMap again = Json::parse(syncWait(BackupCodec::encrypt(opened(document), kPassword))).toMap();
    // Same document and same password, so the differences can come only from values drawn afresh
    // for each seal.
    EXPECT_NE(again.value(u"salt"_s), envelope.value(u"salt"_s));
    EXPECT_NE(again.value(u"nonce"_s), envelope.value(u"nonce"_s));

    // A wrong password, or one changed byte, fails authentication.
    EXPECT_THROW(BackupCodec::open(sealed, u"another password!"_s), CryptoError);
    QCborMap tampered = envelope;
    QByteArray data = QByteArray::fromBase64(tampered.value(u"data"_s).toString().toLatin1());
    // Flips one bit of the decoded ciphertext and encodes it again. Changing the base64 text
    // itself could make it undecodable, and the error would then come from the format check and
    // not from authentication.
    data[5] = char(data[5] ^ 1);
    tampered.insert(u"data"_s, QString::fromLatin1(data.toBase64()));
    EXPECT_THROW(BackupCodec::open(Json::write(tampered), kPassword), CryptoError);
}

TEST(BackupCodec, PlainTextNeedsNoPassword)
{
    const QCborMap document = fullDocument();
    // opened() passes no password, so a plain document comes through reading and writing
    // unchanged.
    EXPECT_EQ(Json::write(BackupCodec::toMap(opened(document))), Json::write(document));
    // Valid JSON that is not an object gets the codec's own message; text that is not JSON, or is
    // cut off, also ends in a FormatError.
    EXPECT_EQ(formatMessage([] { BackupCodec::open("[1,2]", std::nullopt); }), u"Invalid backup"_s);
    EXPECT_THROW(BackupCodec::isEncrypted("not json"), FormatError);
    EXPECT_THROW(BackupCodec::open("{\"version\":", std::nullopt), FormatError);
}

TEST(BackupCodec, ShortPasswordIsRefusedBeforeEncoding)
{
    // An invalid document with a short password: the password rule speaks first.
    const QCborMap invalid = parseMap(R"({"version":9})");
    // Eleven characters, one too few. The next check uses twelve, counting the space, and so gets
    // as far as the version rule: the minimum itself is accepted.
    EXPECT_EQ(formatMessage([&] { BackupCodec::seal({invalid, {}}, u"elevenchars"_s); }),
              u"Password must be at least 12 characters"_s);
    EXPECT_EQ(formatMessage([&] { BackupCodec::seal({invalid, {}}, u"twelve chars"_s); }), u"Unsupported backup version"_s);
    // The files' rules hold for a document as it is held too.
    const QCborMap valid = parseMap(R"({"version":2,"history":{}})");
    // The contents differ, so it is the repeated path alone that is refused.
    const QList<BackupLocalFile> twice{{u"/a"_s, "x"}, {u"/a"_s, "y"}};
    EXPECT_EQ(formatMessage([&] { BackupCodec::seal({valid, twice}, u"twelve chars"_s); }), u"Invalid local file"_s);
}

// Every changed envelope is opened with the right password, so a refusal comes from the field and
// not from the key. An authentication failure would be a CryptoError and show up as the "other
// error" marker.
TEST(BackupCodec, EnvelopeFieldsAreCheckedBeforeTheKeyIsDerived)
{
    const QByteArray sealed = BackupCodec::seal(opened(fullDocument()), kPassword);
    const QCborMap envelope = Json::parse(sealed).toMap();
    // Inserting under an existing key replaces its value, so each case differs from the good
    // envelope in one member.
    const auto with = [&](const QString &member, const QCborValue &value) {
        QCborMap changed = envelope;
        changed.insert(member, value);
        return Json::write(changed);
    };
    // Well-formed base64 of the wrong length for a salt.
    const QString b64_16 = QString::fromLatin1(QByteArray(16, 's').toBase64());
    struct Case {
        const char *name;
        QByteArray text;
        std::optional<QString> password;
        QString message;
    };
    // Two kinds of bad field are told apart: one that decodes to the wrong length, or is not text,
    // gives "Invalid encrypted backup", while one that does not decode gives "Invalid base64
    // data".
    const Case cases[] = {
        {"no password", sealed, std::nullopt, u"Unsupported encryption or missing password"_s},
        {"version 1", with(u"version"_s, 1), kPassword, u"Unsupported encryption or missing password"_s},
        {"other iterations", with(u"iterations"_s, 100000), kPassword, u"Unsupported encryption or missing password"_s},
        {"16-byte salt", with(u"salt"_s, b64_16), kPassword, u"Invalid encrypted backup"_s},
        {"11-byte nonce", with(u"nonce"_s, QString::fromLatin1(QByteArray(11, 'n').toBase64())), kPassword,
         u"Invalid encrypted backup"_s},
        {"short tag", with(u"mac"_s, QString::fromLatin1(QByteArray(15, 'm').toBase64())), kPassword,
         u"Invalid encrypted backup"_s},
        {"salt not base64", with(u"salt"_s, u"***"_s), kPassword, u"Invalid base64 data"_s},
        {"data not a text", with(u"data"_s, 12), kPassword, u"Invalid encrypted backup"_s},
        {"data not base64", with(u"data"_s, u"a*bc"_s), kPassword, u"Invalid base64 data"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(formatMessage([&] { BackupCodec::open(c.text, c.password); }), c.message) << c.name;
}

TEST(BackupCodec, LocalFilesUpToTheirLimitFitASealedBackup)
{
    // Files at the very limit travel as base64: the plain document must still be sealable,
    // and its envelope must still be a file the importer reads.
    BackupDocument document = opened(fullDocument());
    // Replaces the document's one small file with a single file of exactly the payload limit; the
    // other members stay, so their text counts towards the size too.
    document.localFiles = QList<BackupLocalFile>{{u"/home/u/big.m3u"_s, QByteArray(BackupCodec::kMaxPayloadBytes, '#')}};
    EXPECT_EQ(formatMessage([&] { BackupCodec::validate(document); }), u"<no error>"_s);
    const qint64 plain = BackupCodec::write(document).size();
    // Base64 makes the file about a third longer, so the limit for sealing has to lie well above
    // the one for file content.
    EXPECT_LE(plain, BackupCodec::kMaxSealedBytes);
    // Length of padded base64, rounded up to whole groups of three bytes: 10 bytes give 12 / 3 * 4
    // = 16 characters.
    const qint64 envelopeData = (plain + 2) / 3 * 4; // the ciphertext is as long as the plain text
    // The 1024 bytes allow for the envelope's other members, its names and its punctuation.
    EXPECT_LE(envelopeData + 1024, BackupCodec::kMaxTextBytes);
}
