/*
 * Checks the two steps that turn a failed storage start into something the user can act on.
 * classify() takes the data folder and the exception and yields a StorageFailure; storageDetails()
 * turns such a kind into two lines of text in the language of a locale. The first test works on
 * real folders and files, since their state counts beside the exception, while the second needs
 * only strings.
 */
#include "startup_failure.h"

#include "platform/errors.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

TEST(StartupFailure, ClassifiesWhatTheUserCanCheck)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(u"data"_s);
    // The folder for protected data exists but stays empty while the table runs; "gone" is not
    // created at all.
    ASSERT_TRUE(QDir().mkpath(folder + u"/encrypted_v1"_s));

    struct Case {
        const char *what;
        QString folder;
        // Throwing from a function lets classify() receive a caught exception, as a caller would.
        std::function<void()> raise;
        StorageFailure expected;
    };
    // The last four cases share one existing folder, so only the exception can tell missing from
    // damaged there.
    const Case cases[] = {
        {"no data folder at all", dir.filePath(u"gone"_s), [] { throw FileError(u"cannot create"_s); },
         StorageFailure::missing},
        {"the device key is gone while protected data exists", folder,
         [] { throw StateError(u"Protected data exists but its device key is unavailable"_s); }, StorageFailure::missing},
        {"a protected box file is gone", folder, [] { throw StateError(u"Protected data is missing: settings"_s); },
         StorageFailure::missing},
        {"a record does not decrypt", folder, [] { throw CryptoError(u"authentication failed"_s); },
         StorageFailure::damaged},
        {"a box file is not a database", folder, [] { throw BoxError(u"file is not a database"_s); },
         StorageFailure::damaged},
    };
    for (const Case &c : cases) {
        try {
            c.raise();
        } catch (const std::exception &e) {
            EXPECT_EQ(StartupFailure::classify(c.folder, e), c.expected) << c.what;
        }
    }

    // A file of ours that may not be written; root writes anything, so only others see it.
    if (geteuid() != 0) {
        const QString box = folder + u"/encrypted_v1/settings.box"_s;
        QFile file(box);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        ASSERT_TRUE(QFile::setPermissions(box, QFileDevice::ReadOwner));
        // The table expects damaged for a BoxError in this same folder; here the message and the
        // file's permissions differ, and the answer must be readOnly.
        EXPECT_EQ(StartupFailure::classify(folder, BoxError(u"attempt to write a readonly database"_s)),
                  StorageFailure::readOnly);
    }
}

TEST(StartupFailure, DetailsNameTheFolderAndTheKindInThePlatformLanguage)
{
    struct Case {
        QString locale;
        StorageFailure kind;
        QString expected;
    };
    // The path stays as given while the label and the problem are translated. A regional locale
    // gets its language's text, as fr_CA gets French, and "C" gets English.
    const Case cases[] = {
        {u"tr_TR"_s, StorageFailure::readOnly, u"Veri klasörü: /home/ada/.local/share/tivalo\nSorun: veri klasörü salt okunur."_s},
        {u"fr_CA"_s, StorageFailure::damaged,
         u"Dossier des données : /home/ada/.local/share/tivalo\nProblème : un fichier de données est endommagé ou ne peut pas être déchiffré."_s},
        {u"C"_s, StorageFailure::missing,
         u"Data folder: /home/ada/.local/share/tivalo\nProblem: the data folder, a data file or the device key is missing."_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(StartupFailure::storageDetails(c.locale, u"/home/ada/.local/share/tivalo"_s, c.kind), c.expected)
            << c.locale.toStdString();
}
