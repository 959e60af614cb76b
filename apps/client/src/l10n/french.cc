#include "l10n/french.h"

#include "l10n/generated/app_localizations.h"

#include <QtCore/qcoreapplication.h>
#include <QtCore/qlibraryinfo.h>
#include <QtCore/qlocale.h>
#include <QtCore/qtranslator.h>

#include <cstring>
#include <memory>
#include <utility>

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

namespace {

// The few texts of Qt's file dialogs that Debian's qtbase_fr (6.4) lacks: the kinds of
// the files listed, under the name their context took in Qt 6. Anything else is left to
// the translators below it.
class MissingQtTexts : public QTranslator {
 public:
  using QTranslator::QTranslator;
  bool isEmpty() const override { return false; }
  QString translate(const char* context, const char* source, const char* /*disambiguation*/,
                    int /*n*/) const override {
    if (context == nullptr || source == nullptr || std::strcmp(context, "QAbstractFileIconProvider") != 0)
      return {};
    static const std::pair<const char*, const char*> kTexts[] = {
        {"Folder", "Dossier"}, {"Drive", "Lecteur"},      {"%1 File", "Fichier %1"}, {"File", "Fichier"},
        {"Alias", "Alias"},    {"Shortcut", "Raccourci"}, {"Unknown", "Inconnu"},
    };
    for (const auto& [english, french] : kTexts)
      if (std::strcmp(source, english) == 0) return QString::fromUtf8(french);
    return {};
  }
};

}  // namespace

bool installFrench(QCoreApplication& app) {
  const QLocale french(QLocale::French, QLocale::France);
  QLocale::setDefault(french);
  // Parented to the application so that it lives as long as the widgets it translates.
  auto translator = std::make_unique<QTranslator>(&app);
  if (!translator->load(french, QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    return false;
  }
  if (!QCoreApplication::installTranslator(translator.release())) return false;
  // Installed last, so asked first.
  return QCoreApplication::installTranslator(new MissingQtTexts(&app));
}

}  // namespace client
