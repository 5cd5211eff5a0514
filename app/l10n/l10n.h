#pragma once

class AppLocalizations;

// The strings of the effective language (AppLocale::effective). Usable anywhere on the UI
// event loop. A repeated call in the same language costs one comparison and no allocation;
// the returned reference stays valid for the life of the process.
const AppLocalizations &l10n();
