/*
 * Checks the launcher's name lookup and its two method channels. The first test feeds machine-info
 * text straight to the parser, the second goes through real files in a temporary folder and falls
 * back to the host name, and the third sends calls through local registries and compares whole
 * replies. Registries are built inside the test, so the process-wide one is left untouched.
 */
#include <gtest/gtest.h>

#include <QtCore/qdir.h>
#include <QtCore/qfile.h>
#include <QtCore/qtemporarydir.h>

#include <unistd.h>

#include <climits>
#include <optional>

#include "biometric_key/biometric_key_plugin.h"
#include "launcher/device_channel.h"

namespace launcher {
namespace {

using client::MethodChannels;
using client::MethodReply;

// Each row is a complete file and the name it must give; nullopt stands for no usable assignment
// as well as for an empty value.
TEST(MachineInfo, PrettyHostnameAsTheShellWouldReadIt) {
  struct Case {
    const char* why;
    QByteArray file;
    std::optional<QString> name;
  };
  const Case cases[] = {
      {"double quotes", "PRETTY_HOSTNAME=\"Cabinet du Dr Martin\"\n", QStringLiteral("Cabinet du Dr Martin")},
      {"escapes inside double quotes", "PRETTY_HOSTNAME=\"Le \\\"Bloc\\\" \\\\ 2\"\n", QStringLiteral("Le \"Bloc\" \\ 2")},
      {"single quotes keep backslashes", "PRETTY_HOSTNAME='Bloc \\ 2'\n", QStringLiteral("Bloc \\ 2")},
      {"a bare word ends at a blank", "PRETTY_HOSTNAME=Poste\\ 3 # portable\n", QStringLiteral("Poste 3")},
      {"blanks around the sign, CRLF", "  PRETTY_HOSTNAME = \"Salle B\"\r\n", QStringLiteral("Salle B")},
      {"UTF-8", "PRETTY_HOSTNAME=\"Bloc opératoire\"", QStringLiteral("Bloc opératoire")},
      {"the last assignment wins", "PRETTY_HOSTNAME=A\nPRETTY_HOSTNAME=B\n", QStringLiteral("B")},
      {"comments are skipped", "#PRETTY_HOSTNAME=A\n;PRETTY_HOSTNAME=B\nCHASSIS=laptop\n", std::nullopt},
      {"another key only", "HOSTNAME=poste\nPRETTY_HOSTNAMES=x\n", std::nullopt},
      {"an empty value", "PRETTY_HOSTNAME=\"\"\n", std::nullopt},
      {"an unterminated quote takes the rest of the line", "PRETTY_HOSTNAME=\"Salle\nX=1", QStringLiteral("Salle")},
      {"an empty file", "", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(prettyHostnameOf(c.file), c.name) << c.why;
}

// Covers the three ways through computerName: a file with the key, no file at all, and a file that
// opens but lacks the key.
TEST(MachineInfo, ComputerNameFallsBackToTheHostName) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString path = folder.filePath(QStringLiteral("machine-info"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // The apostrophe sits inside double quotes, where it is an ordinary character and opens no
  // single-quoted part.
  file.write("PRETTY_HOSTNAME=\"Poste d'accueil\"\n");
  // Closing flushes the text to disk, since computerName opens the path with a QFile of its own.
  file.close();
  EXPECT_EQ(computerName(path), QStringLiteral("Poste d'accueil"));

  // The expected fallback comes from the same system call, so the test does not depend on one
  // machine's name.
  char host[HOST_NAME_MAX + 1] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  EXPECT_EQ(computerName(folder.filePath(QStringLiteral("missing"))), QString::fromUtf8(host));
  // Truncating removes the earlier PRETTY_HOSTNAME line; otherwise the old name could still be
  // found.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write("CHASSIS=desktop\n");
  file.close();
  EXPECT_EQ(computerName(path), QString::fromUtf8(host));
}

TEST(LauncherChannels, RepliesAsOneTable) {
  MethodChannels channels;
  // Before registration the channel itself is missing, which is a different reply from an open
  // channel that does not know the method.
  EXPECT_EQ(channels.invoke(QStringLiteral("tallis/device"), QStringLiteral("name")), MethodReply::missingPlugin());
  registerLauncherChannels(channels);
  // Takes the place of the device handler just registered, so the expected name is fixed instead
  // of being this machine's.
  channels.setHandler(QStringLiteral("tallis/device"), deviceChannel([] { return QStringLiteral("Poste 1"); }));
  MethodChannels nameless;
  nameless.setHandler(QStringLiteral("tallis/device"), deviceChannel([] { return std::optional<QString>(); }));

  const QVariantMap unsupported{{QStringLiteral("status"), QStringLiteral("unsupported")},
                                {QStringLiteral("kind"), QStringLiteral("generic")}};
  const QString bio = biometric_key::BiometricKeyPlugin::kChannel;
  const QString item = QStringLiteral("tallis.biometric_key.default");
  // Takes the map by value and adds the item name, so each row lists only what sets it apart.
  auto args = [&](QVariantMap more = {}) {
    more.insert(QStringLiteral("name"), item);
    return more;
  };
  struct Case {
    const char* why;
    // A reference, so the rows use the registries declared above, which outlive the table.
    const MethodChannels& on;
    QString channel, method;
    QVariantMap arguments;
    MethodReply reply;
  };
  // For "store" only the key's type decides: 32 typed bytes reach "unavailable", while a list, a
  // text or no key stops at "failed".
  const Case cases[] = {
      {"the device's name", channels, QStringLiteral("tallis/device"), QStringLiteral("name"), {}, MethodReply::of(QStringLiteral("Poste 1"))},
      {"no name known", nameless, QStringLiteral("tallis/device"), QStringLiteral("name"), {}, MethodReply::nothing()},
      {"letter case differs", channels, QStringLiteral("tallis/device"), QStringLiteral("Name"), {}, MethodReply::notImplemented()},
      {"a longer name", channels, QStringLiteral("tallis/device"), QStringLiteral("names"), {}, MethodReply::notImplemented()},
      {"no sensor", channels, bio, QStringLiteral("availability"), {}, MethodReply::of(unsupported)},
      {"store typed bytes", channels, bio, QStringLiteral("store"),
       args({{QStringLiteral("key"), QByteArray(32, '\x07')}, {QStringLiteral("reason"), QStringLiteral("r")}}),
       MethodReply::error(QStringLiteral("unavailable"))},
      {"a list as key", channels, bio, QStringLiteral("store"),
       args({{QStringLiteral("key"), QVariantList{1, 2, 3}}}), MethodReply::error(QStringLiteral("failed"))},
      {"a text as key", channels, bio, QStringLiteral("store"),
       args({{QStringLiteral("key"), QStringLiteral("secret")}}), MethodReply::error(QStringLiteral("failed"))},
      {"no key", channels, bio, QStringLiteral("store"), args(), MethodReply::error(QStringLiteral("failed"))},
      {"retrieve", channels, bio, QStringLiteral("retrieve"), args(), MethodReply::error(QStringLiteral("unavailable"))},
      {"retrieve without a name", channels, bio, QStringLiteral("retrieve"), {}, MethodReply::error(QStringLiteral("unavailable"))},
      {"delete, whatever is there", channels, bio, QStringLiteral("delete"), args(), MethodReply::nothing()},
      {"letter case differs", channels, bio, QStringLiteral("Delete"), args(), MethodReply::notImplemented()},
      {"a longer name", channels, bio, QStringLiteral("availabilityCheck"), {}, MethodReply::notImplemented()},
      {"a channel nobody opened", channels, QStringLiteral("tallis/other"), QStringLiteral("name"), {}, MethodReply::missingPlugin()},
  };
  for (const Case& c : cases) {
    const MethodReply reply = c.on.invoke(c.channel, c.method, c.arguments);
    // The method is printed too, because some labels occur twice: "letter case differs" names both
    // a "Name" row and a "Delete" row.
    EXPECT_EQ(reply, c.reply) << c.why << ": " << c.method.toStdString();
  }
}

}  // namespace
}  // namespace launcher
