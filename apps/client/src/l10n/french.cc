#include "l10n/french.h"

#include "l10n/generated/app_localizations.h"

#include <QtCore/qcoreapplication.h>
#include <QtCore/qlibraryinfo.h>
#include <QtCore/qlocale.h>
#include <QtCore/qtranslator.h>

#include <memory>

namespace client {

std::string_view canonicalLanguage(std::string_view language) {
  if (language == "in") return "id";
  if (language == "iw") return "he";
  if (language == "mo") return "ro";
  if (language == "ji") return "yi";
  if (language == "jw") return "jv";
  return language;
}

bool isSupportedLanguage(std::string_view language) { return canonicalLanguage(language) == "fr"; }

result::Result<const AppLocalizations*, std::string> lookupAppLocalizations(std::string_view language) {
  if (isSupportedLanguage(language)) return &AppLocalizations::fr();
  return result::unexpected("no message table for the locale \"" + std::string(language) + "\"");
}

bool installFrench(QCoreApplication& app) {
  const QLocale french(QLocale::French, QLocale::France);
  QLocale::setDefault(french);
  // Parented to the application so that it lives as long as the widgets it translates.
  auto translator = std::make_unique<QTranslator>(&app);
  if (!translator->load(french, QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    return false;
  }
  return QCoreApplication::installTranslator(translator.release());
}

}  // namespace client
