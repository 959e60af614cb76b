// The French texts of the client as written in its sources: the texts whose spaces the
// screens' descriptions give exactly are there with those spaces, and no other text puts
// a plain space before ":", "?", "!" or ";" or inside « » (a line could break there, and
// French wants a narrow no-break space, or a no-break one inside guillemets).
#include <gtest/gtest.h>

#include <QtCore/qdiriterator.h>
#include <QtCore/qfile.h>
#include <QtCore/qregularexpression.h>
#include <QtCore/qstring.h>

#include <vector>

namespace client {
namespace {

using namespace Qt::StringLiterals;

struct Literal {
  QString file;
  int line = 0;
  QString text;  // adjacent literals joined, escapes decoded
};

// The string literals of one C++ source, adjacent ones joined as the compiler does.
std::vector<Literal> literalsOf(const QString& file, const QString& source) {
  std::vector<Literal> found;
  int line = 1;
  bool joining = false;  // only blanks since the last literal closed
  for (qsizetype i = 0; i < source.size(); ++i) {
    const QChar c = source[i];
    if (c == u'\n') ++line;
    if (c == u'/' && i + 1 < source.size() && source[i + 1] == u'/') {
      while (i < source.size() && source[i] != u'\n') ++i;
      --i;
      continue;
    }
    if (c == u'\'') {  // a character literal, possibly '"'
      i += source[i + 1] == u'\\' ? 3 : 2;
      joining = false;
      continue;
    }
    if (c != u'"') {
      if (!c.isSpace() && !(c.isLetterOrNumber() && i + 1 < source.size() && source[i + 1] == u'"')) joining = false;
      continue;
    }
    QString text;
    const int start = line;
    for (++i; i < source.size() && source[i] != u'"'; ++i) {
      if (source[i] != u'\\') {
        text += source[i];
        continue;
      }
      const QChar e = source[++i];
      if (e == u'u' || e == u'U') {
        const int digits = e == u'u' ? 4 : 8;
        text += QChar(static_cast<char16_t>(source.mid(i + 1, digits).toUInt(nullptr, 16)));
        i += digits;
      } else if (e == u'n') {
        text += u'\n';
      } else {
        text += e;
      }
    }
    if (joining && !found.empty()) {
      found.back().text += text;
    } else {
      found.push_back({file, start, text});
    }
    joining = true;
  }
  return found;
}

std::vector<Literal> clientLiterals() {
  std::vector<Literal> all;
  QDirIterator it(QStringLiteral(VELDRIN_CLIENT_SOURCES), {QStringLiteral("*.cc"), QStringLiteral("*.h")}, QDir::Files,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    if (path.contains(QStringLiteral("/tests/"))) continue;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) continue;
    const auto literals = literalsOf(path, QString::fromUtf8(file.readAll()));
    all.insert(all.end(), literals.begin(), literals.end());
  }
  return all;
}

bool holds(const std::vector<Literal>& literals, const QString& text) {
  for (const Literal& l : literals)
    if (l.text.contains(text)) return true;
  return false;
}

TEST(FrenchTypography, TheTextsKeepTheirSpaces) {
  const std::vector<Literal> literals = clientLiterals();
  ASSERT_GT(literals.size(), 1000u) << "the sources were read from " VELDRIN_CLIENT_SOURCES;

  // As the screens' descriptions give them: U+202F before ":" and "?", U+00A0 inside « »,
  // and the few texts they give with a plain space.
  const QString exact[] = {
      u"Créer une sauvegarde non chiffrée\u202F?"_s,
      u"Ce fichier n’est pas chiffré\u202F: toute personne qui y accède peut lire les données de vos patients."_s,
      u"Rien à effacer\u202F: les valeurs choisies sont encore utilisées par des interventions ou des modèles conservés."_s,
      u"Effacer ces données\u202F?"_s,
      u"Les données suivantes seront effacées de cet appareil et de vos appareils synchronisés\u202F:"_s,
      u"Taux actuel\u202F: "_s,
      u"Aucun modèle. Ouvrez une intervention, puis choisissez «\u00A0Enregistrer comme modèle\u00A0»."_s,
      u"Sur l’ordinateur, choisissez «\u00A0J’ai déjà une clé de récupération\u00A0», puis scannez le QR code ou saisissez la clé."_s,
      u"Le détail contient les noms des patients. Le fichier n’est pas chiffré\u202F: conservez-le en lieu sûr."_s,
      u"Ajouter «\u00A0"_s,
      u"Automatique\u202F: code "_s,
      u"Automatique : "_s,
      u"Dont tarif CCAM : "_s,
      u"Redimensionner · Double-clic : largeur automatique"_s,
      u"Rechercher un acte par code ou libellé…"_s,
      u"Appliqué à toutes les interventions tant qu’aucun changement ne le remplace."_s,
  };
  for (const QString& text : exact) EXPECT_TRUE(holds(literals, text)) << text.toStdString();

  // Every other text: no plain space before the high punctuation, none inside « ».
  const QString plainByDesign[] = {
      u"Automatique : "_s,
      u"Dont tarif CCAM : "_s,
      u"Redimensionner · Double-clic : largeur automatique"_s,
      u"Tarif CCAM inconnu pour 1 intervention : "_s,
      u" interventions : acte absent de la nomenclature"_s,
  };
  static const QRegularExpression wrong(QStringLiteral(R"((?<=[\w»)…%}]) [:?!;](?=\s|$)|« | »)"));
  for (const Literal& l : literals) {
    QString text = l.text;
    for (const QString& allowed : plainByDesign) text.remove(allowed);
    if (!text.contains(QRegularExpression(QStringLiteral("[A-Za-zÀ-ÿ]{3}")))) continue;
    EXPECT_FALSE(wrong.match(text).hasMatch()) << l.file.toStdString() << ":" << l.line << ": " << l.text.toStdString();
  }
}

}  // namespace
}  // namespace client
