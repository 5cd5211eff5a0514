#pragma once

#include <QString>
#include <exception>
#include <memory>

class AppLocalizations;

// Why the stores could not be opened, as the storage error page names it.
enum class StorageFailure { readOnly, missing, damaged };

// The texts of the bare pages shown when start-up cannot go on. They are chosen before any
// box is open, so the app's own language setting is out of reach: they follow the
// platform's locale, English for a language outside the ten.
namespace StartupFailure {

// The catalogue of the error pages for a platform locale name ("de_DE", "pt_BR", "C").
std::unique_ptr<AppLocalizations> pageLanguage(const QString &localeName);

// What went wrong with the data folder: not writable (the folder or a file in it), gone
// (the folder, a protected box, the device key), or anything else, which means a file that
// does not open or decrypt.
StorageFailure classify(const QString &dataFolder, const std::exception &error);

// The lines under the storage page's fixed text: the data folder's path and the kind of
// failure, in the page's language.
QString storageDetails(const QString &localeName, const QString &dataFolder, StorageFailure kind);

// The text of the page shown when an earlier step (window, data folder, account service)
// fails.
QString generalMessage(const QString &localeName);

} // namespace StartupFailure
