/*
 * Checks the storage schema's tables against its lookup functions and box sets, then scans the
 * application's sources for quoted copies of its names. The scan depends on literalsOf, a small
 * hand-written scanner that returns each string literal with the line it starts on. The last test
 * feeds that scanner a fixed snippet, since the source scan is only as good as the scanner.
 */
#include "storage/storage_schema.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// A literal's text with its escapes reduced, and the 1-based line of its opening quote.
struct Literal {
    int line;
    QString text;
};

// The string literals of one C++ or QML source, comments left out.
QList<Literal> literalsOf(const QString &source, bool singleQuotedStrings)
{
    QList<Literal> literals;
    int line = 1;
    const qsizetype n = source.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = source[i];
        if (c == u'\n') {
            ++line;
        } else if (c == u'/' && i + 1 < n && source[i + 1] == u'/') {
            // Stops at the newline and steps back one, so the loop's own increment lands on that
            // newline and it is still counted.
            while (i < n && source[i] != u'\n')
                ++i;
            --i;
        } else if (c == u'/' && i + 1 < n && source[i + 1] == u'*') {
            // Newlines inside a block comment are counted here because the main loop does not see
            // them. The last step leaves i on the closing slash.
            i += 2;
            while (i + 1 < n && !(source[i] == u'*' && source[i + 1] == u'/')) {
                if (source[i] == u'\n')
                    ++line;
                ++i;
            }
            ++i;
        } else if (c == u'"' || c == u'\'') {
            // A quote after a digit is a digit separator (1'000), not a literal.
            if (c == u'\'' && i > 0 && source[i - 1].isLetterOrNumber() && !singleQuotedStrings)
                continue;
            const int startLine = line;
            QString text;
            qsizetype j = i + 1;
            // A backslash is dropped and the character after it kept, so an escaped quote does not
            // end the literal. Line breaks inside the text still advance the count, which is why
            // startLine is saved first.
            for (; j < n && source[j] != c; ++j) {
                if (source[j] == u'\\' && j + 1 < n)
                    text += source[++j];
                else
                    text += source[j];
                if (source[j] == u'\n')
                    ++line;
            }
            // A C++ character literal is consumed but not recorded. Skipping it whole keeps a
            // quoted double quote from opening a false string.
            if (c == u'"' || singleQuotedStrings)
                literals.append({startLine, text});
            i = j;
        }
    }
    return literals;
}
} // namespace

TEST(StorageSchema, NamesAreUniqueAndSnakeCase)
{
    // Single underscores separate the parts, and one may end the name, as in a prefix: sort_orders
    // and sort_ pass, sort__orders and Sort do not.
    const QRegularExpression snake(u"^[a-z][a-z0-9]*(_[a-z0-9]+)*_?$"_s);
    QSet<QString> boxes;
    for (const Storage::BoxSpec *box : Storage::allBoxes()) {
        EXPECT_TRUE(snake.match(box->name).hasMatch()) << QString(box->name).toStdString();
        EXPECT_FALSE(boxes.contains(box->name)) << QString(box->name).toStdString();
        boxes.insert(box->name);
        // Compares pointers, so the lookup has to return the very descriptor that is listed, not
        // an equal copy.
        EXPECT_EQ(Storage::findBox(QString(box->name)), box);
    }
    // Boxes and settings are checked in separate sets, so a setting may share its name with a box.
    QSet<QString> keys;
    for (const Storage::SettingKey *key : Storage::allSettings()) {
        EXPECT_TRUE(snake.match(key->name).hasMatch()) << QString(key->name).toStdString();
        EXPECT_FALSE(keys.contains(key->name)) << QString(key->name).toStdString();
        keys.insert(key->name);
        EXPECT_EQ(Storage::findSetting(QString(key->name)), key);
    }
    for (const Storage::SettingFamily *family : Storage::allSettingFamilies())
        EXPECT_TRUE(snake.match(family->prefix).hasMatch()) << QString(family->prefix).toStdString();
}

TEST(StorageSchema, BoxSetsFollowTheirFlags)
{
    const auto names = [](std::span<const Storage::BoxSpec *const> boxes) {
        QStringList list;
        for (const Storage::BoxSpec *box : boxes)
            list.append(box->name);
        return list;
    };
    // List equality covers order too, so moving a box within syncedBoxes fails here just as adding
    // one does.
    EXPECT_EQ(names(Storage::syncedBoxes()),
              (QStringList{u"playlists"_s, u"settings"_s, u"history"_s, u"history_meta"_s, u"history_ts"_s,
                           u"favorites"_s, u"durations"_s, u"sort_orders"_s, u"custom_names"_s, u"custom_groups"_s}));
    // Each comparison works both ways: a flagged box missing from its set fails, and so does a
    // listed box without the flag. A box that is both encrypted and lazy must stay out of
    // protectedBoxes.
    for (const Storage::BoxSpec *box : Storage::allBoxes()) {
        const bool synced = names(Storage::syncedBoxes()).contains(box->name);
        EXPECT_EQ(box->reach == Storage::Reach::synced, synced) << QString(box->name).toStdString();
        const bool sealedByName = names(Storage::protectedBoxes()).contains(box->name);
        EXPECT_EQ(box->encrypted && !box->lazy, sealedByName) << QString(box->name).toStdString();
    }
    EXPECT_EQ(Storage::protectedBoxes().size(), 14u);
    EXPECT_EQ(Storage::startUpBoxes().size(), 17u);
}

// Every box name and settings key is named through the schema: a quoted copy anywhere else
// in the application's sources fails here with its file and line.
TEST(StorageSchema, NoRawNamesOutsideTheSchema)
{
    // Literals are compared whole against this set, so a family prefix is found only when it is
    // quoted by itself, not as the start of a longer string.
    QSet<QString> names;
    for (const Storage::BoxSpec *box : Storage::allBoxes())
        names.insert(box->name);
    for (const Storage::SettingKey *key : Storage::allSettings())
        names.insert(key->name);
    for (const Storage::SettingFamily *family : Storage::allSettingFamilies())
        names.insert(family->prefix);

    const QString appDir = QStringLiteral(TIVALO_SOURCE_DIR "/app");
    QStringList found;
    int scanned = 0;
    QDirIterator files(appDir, {u"*.cpp"_s, u"*.h"_s, u"*.qml"_s}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        // The extra 1 drops the slash after the directory, leaving paths such as
        // storage/storage_schema.h.
        const QString relative = path.mid(appDir.size() + 1);
        if (relative == u"storage/storage_schema.h" || relative == u"storage/storage_schema.cpp")
            continue;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        ++scanned;
        const QString source = QString::fromUtf8(file.readAll());
        for (const Literal &literal : literalsOf(source, path.endsWith(u".qml"))) {
            if (names.contains(literal.text))
                found.append(u"app/"_s + relative + u':' + QString::number(literal.line) + u": \""_s + literal.text
                             + u'"');
        }
    }
    // Without a lower bound, a wrong directory would yield no files and the test would pass having
    // checked nothing.
    EXPECT_GT(scanned, 100);
    EXPECT_TRUE(found.isEmpty()) << "raw storage names (use the descriptors of storage/storage_schema.h):\n"
                                 << found.join(u'\n').toStdString();
}

TEST(StorageSchema, LiteralScannerSkipsCommentsAndCharacters)
{
    const QString source = uR"(// "settings" in a comment
/* "profiles"
   "history" */ int a = 1'000; char q = '"'; auto s = u"favorites"_s;
QString t = "esc\"aped";)"_s;
    const QList<Literal> literals = literalsOf(source, false);
    ASSERT_EQ(literals.size(), 2);
    EXPECT_EQ(literals[0].text, u"favorites");
    EXPECT_EQ(literals[0].line, 3);
    EXPECT_EQ(literals[1].text, u"esc\"aped");
}
