/*
 * Works out why the data folder could not be opened and words it for the start-up error pages.
 * classify() checks the folder on disk first and turns to the error only when the folder exists
 * and everything found in it is writable. storageDetails() then puts the kind into the language
 * pageLanguage() picks.
 */
#include "startup_failure.h"

#include "l10n/app_localizations.h"
#include "l10n/app_localizations_delegate.h"
#include "platform/errors.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QLocale>

using namespace Qt::StringLiterals;

namespace {
// A folder or file of ours that this user may not write.
bool anyReadOnly(const QString &folder)
{
    if (!QFileInfo(folder).isWritable())
        return true;
    // Hidden entries count, but symbolic links are left out, so a read-only target elsewhere does
    // not matter.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (!it.fileInfo().isWritable())
            return true;
    }
    return false;
}
} // namespace

namespace StartupFailure {

std::unique_ptr<AppLocalizations> pageLanguage(const QString &localeName)
{
    const QLocale locale(localeName);
    if (AppLocalizationsDelegate::isSupported(locale))
        return lookupAppLocalizations(locale);
    return lookupAppLocalizations(QLocale(QLocale::English));
}

StorageFailure classify(const QString &dataFolder, const std::exception &error)
{
    if (dataFolder.isEmpty() || !QFileInfo(dataFolder).isDir())
        return StorageFailure::missing;
    // Comes before the look at the error, so one read-only file decides the answer whatever was
    // thrown.
    if (anyReadOnly(dataFolder))
        return StorageFailure::readOnly;
    // The protected store's own words for data or a key that is not there.
    if (const auto *state = dynamic_cast<const StateError *>(&error)) {
        // This matches words in the message: rewording those errors would turn `missing` into
        // `damaged`.
        if (state->message().contains(u"unavailable"_s) || state->message().contains(u"missing"_s))
            return StorageFailure::missing;
    }
    return StorageFailure::damaged;
}

QString storageDetails(const QString &localeName, const QString &dataFolder, StorageFailure kind)
{
    const std::unique_ptr<AppLocalizations> texts = pageLanguage(localeName);
    QString problem;
    switch (kind) {
    case StorageFailure::readOnly: problem = texts->storageErrorReadOnly(); break;
    case StorageFailure::missing: problem = texts->storageErrorMissing(); break;
    case StorageFailure::damaged: problem = texts->storageErrorDamaged(); break;
    }
    // The path is empty when start-up failed before it knew the folder.
    const QString folder = dataFolder.isEmpty() ? u"?"_s : QDir::toNativeSeparators(dataFolder);
    return texts->storageErrorFolder(folder) + u'\n' + problem;
}

QString generalMessage(const QString &localeName) { return pageLanguage(localeName)->startupFailed(); }

} // namespace StartupFailure
