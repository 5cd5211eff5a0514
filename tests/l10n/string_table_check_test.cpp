/*
 * Runs the build's table check against the string table as it stands and against copies with one
 * fault planted in the German file. Each run copies the table to a temporary directory, passes
 * de.tsv through an edit function and starts the Python script on the copy, so the source tree
 * stays unchanged. The exit code and error output come back in a CheckResult, which the tests
 * compare with what they expect.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// TIVALO_SOURCE_DIR must be a string literal defined by the build, since QStringLiteral works only
// on literals.
const QString kSourceDir = QStringLiteral(TIVALO_SOURCE_DIR);

struct CheckResult {
    int exitCode = -1;
    QString error;
};

// Runs the build's table check on a copy of the string table whose German file is changed.
CheckResult checkWithGermanEdit(const std::function<QString(QString)> &edit)
{
    QTemporaryDir dir;
    const QDir strings(kSourceDir + u"/app/l10n/strings"_s);
    for (const QString &name : strings.entryList({u"*.tsv"_s}, QDir::Files)) {
        QFile::copy(strings.filePath(name), dir.filePath(name));
        // QFile::copy carries the source's permissions over, so a read-only source file would
        // otherwise make the copy of de.tsv impossible to open for writing.
        QFile::setPermissions(dir.filePath(name), QFile::ReadOwner | QFile::WriteOwner);
    }
    QFile german(dir.filePath(u"de.tsv"_s));
    EXPECT_TRUE(german.open(QIODevice::ReadOnly));
    const QString edited = edit(QString::fromUtf8(german.readAll()));
    german.close();
    EXPECT_TRUE(german.open(QIODevice::WriteOnly | QIODevice::Truncate));
    german.write(edited.toUtf8());
    // Closing flushes the buffered text to disk, which has to happen before the script reads the
    // file.
    german.close();

    QProcess python;
    python.start(u"python3"_s, {kSourceDir + u"/tools/l10n_gen.py"_s, u"check"_s, dir.path()});
    // Waits at most 60 seconds. EXPECT is used because the ASSERT macros return without a value
    // and so do not compile in a function that returns a result.
    EXPECT_TRUE(python.waitForFinished(60000));
    return {python.exitCode(), QString::fromUtf8(python.readAllStandardError())};
}

// Swaps the whole line of a key for another row. The tab is part of the match, so a key that
// merely begins with the same letters is left alone. An empty row leaves a blank line in place,
// which is how the "missing key" case removes maybeLater. If the key is not found, the text comes
// back unchanged.
QString replaceRow(const QString &file, const QString &key, const QString &row)
{
    QStringList lines = file.split(u'\n');
    for (QString &line : lines) {
        if (line.startsWith(key + u'\t'))
            line = row;
    }
    return lines.join(u'\n');
}

} // namespace

TEST(StringTableCheck, AcceptsTheCommittedTable)
{
    const CheckResult result = checkWithGermanEdit([](QString file) { return file; });
    EXPECT_EQ(result.exitCode, 0) << result.error.toStdString();
}

TEST(StringTableCheck, StopsOnEachFaultNamingFileAndKey)
{
    struct Case {
        const char *what;
        std::function<QString(QString)> edit;
        QString message;
    };
    const Case cases[] = {
        {"missing key", [](QString f) { return replaceRow(f, u"maybeLater"_s, QString()); },
         u"de.tsv:0: 1 key(s) missing: maybeLater"_s},
        {"unknown key", [](QString f) -> QString { return f + u"maybeLatr\tSpäter\n"_s; }, u"unknown key 'maybeLatr'"_s},
        {"key twice", [](QString f) -> QString { return f + u"epg\tEPG\n"_s; }, u"key 'epg' appears twice"_s},
        {"placeholder the message lacks",
         [](QString f) { return replaceRow(f, u"episodesCount"_s, u"episodesCount\t{1} Folgen, {2}"_s); },
         u"message 'episodesCount' takes 1 argument(s) but uses {2}"_s},
        {"count message with one form", [](QString f) { return replaceRow(f, u"seasons"_s, u"seasons\t{1} Staffeln"_s); },
         u"count message 'seasons' needs 2 forms separated by '|' (one, other), found 1"_s},
        {"count message with an empty form",
         [](QString f) { return replaceRow(f, u"seasons"_s, u"seasons\t{1} Staffel| "_s); },
         u"count message 'seasons' has an empty form"_s},
        {"placeholder in a plain key",
         [](QString f) { return replaceRow(f, u"settings"_s, u"settings\tEinstellungen {1}"_s); },
         u"plain key 'settings' uses the placeholder {1}"_s},
        {"empty text", [](QString f) { return replaceRow(f, u"settings"_s, u"settings\t "_s); },
         u"key 'settings' has an empty text"_s},
        {"Turkish-only row translated",
         [](QString f) { return replaceRow(f, u"diagnoseLimit"_s, u"diagnoseLimit\tVerbindungslimit erreicht."_s); },
         u"key 'diagnoseLimit' keeps the English text"_s},
        {"text shared by all changed", [](QString f) { return replaceRow(f, u"hdrFormat"_s, u"hdrFormat\tHDR10"_s); },
         u"key 'hdrFormat' has one text in every language"_s},
        {"unknown escape", [](QString f) { return replaceRow(f, u"settings"_s, u"settings\tEin\\xstellungen"_s); },
         u"unknown escape '\\x'"_s},
    };
    for (const Case &c : cases) {
        const CheckResult result = checkWithGermanEdit(c.edit);
        // Python also exits with 1 on an uncaught exception, so the message checks below are what
        // tell a reported fault from a crash.
        EXPECT_EQ(result.exitCode, 1) << c.what;
        EXPECT_TRUE(result.error.contains(u"de.tsv:"_s)) << c.what << ": " << result.error.toStdString();
        EXPECT_TRUE(result.error.contains(c.message)) << c.what << ": " << result.error.toStdString();
    }
}
