// Makes the whole interface French whatever the system language: the default
// locale of every widget and Qt's own translations of its built-in widgets
// (calendar, text-editing menus, standard buttons, file dialogs).
#pragma once

#include <string>
#include <string_view>

#include "result/result.h"

class QCoreApplication;

namespace client {

class AppLocalizations;

// The language code with the deprecated codes mapped to their current form
// ("in" → "id", "iw" → "he", "mo" → "ro", "ji" → "yi", "jw" → "jv").
std::string_view canonicalLanguage(std::string_view language);
// True for "fr" after that mapping: the only supported language.
bool isSupportedLanguage(std::string_view language);
// The message table of a language: the French table for "fr"; any other language is
// a programming error, answered with a text that names it.
[[nodiscard]] result::Result<const AppLocalizations*, std::string> lookupAppLocalizations(
    std::string_view language);

// Sets the default locale to French (France) and installs Qt's French translations.
// Answers false when the translations file cannot be loaded (the widgets of Qt then
// keep their English texts; ours are French in any case).
bool installFrench(QCoreApplication& app);

}  // namespace client
