/*
 * Finds the computer's name and serves it over a method channel. computerName reads the start of
 * the machine-info file, prettyHostnameOf picks the assignment out line by line, and valueOf
 * undoes its quoting. Nothing is cached: the registered handler looks the name up again on each
 * "name" request.
 */
#include "device_channel.h"

#include <QtCore/qfile.h>

#include <unistd.h>

#include <climits>

#include "biometric_key/biometric_key_plugin.h"

namespace launcher {

namespace {

constexpr qint64 kMachineInfoLimit = 64 * 1024;

// The carriage return counts as a blank so that a CRLF line end does not become part of a bare
// value.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// One shell-style value: double quotes with backslash escapes, single quotes taken as
// they are, or a bare word whose backslashes escape the next character; what follows a
// closing quote continues the value, as in the shell.
QByteArray valueOf(QByteArrayView text) {
  QByteArray out;
  qsizetype i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        // Before other characters the backslash itself is kept: "a\"b\c" in double quotes gives
        // a"b\c.
        if (text[i] == '\\' && i + 1 < text.size() &&
            (text[i + 1] == '"' || text[i + 1] == '\\' || text[i + 1] == '$' || text[i + 1] == '`'))
          ++i;
        out.append(text[i]);
      }
      // Without a closing quote this moves i one past the end, which the outer loop's test
      // tolerates.
      ++i;  // the closing quote, when there is one
    } else if (c == '\'') {
      for (++i; i < text.size() && text[i] != '\''; ++i) out.append(text[i]);
      ++i;
    } else if (c == '\\' && i + 1 < text.size()) {
      out.append(text[i + 1]);
      i += 2;
    } else if (isBlank(c) || c == '#') {
      break;  // a bare word ends at a blank; the rest is a comment or noise
    } else {
      out.append(c);
      ++i;
    }
  }
  return out;
}

}  // namespace

std::optional<QString> prettyHostnameOf(QByteArrayView machineInfo) {
  std::optional<QByteArray> found;
  qsizetype start = 0;
  // The bound is inclusive because start equals the size after a final newline or for empty input;
  // that pass sees an empty line, and start then passes the size and ends the loop.
  while (start <= machineInfo.size()) {
    qsizetype end = machineInfo.indexOf('\n', start);
    if (end < 0) end = machineInfo.size();
    QByteArrayView line = machineInfo.sliced(start, end - start);
    start = end + 1;
    while (!line.isEmpty() && isBlank(line.front())) line = line.sliced(1);
    if (line.isEmpty() || line.front() == '#' || line.front() == ';') continue;
    const qsizetype eq = line.indexOf('=');
    if (eq < 0) continue;
    QByteArrayView key = line.first(eq);
    while (!key.isEmpty() && isBlank(key.back())) key.chop(1);
    if (key != "PRETTY_HOSTNAME") continue;
    QByteArrayView rest = line.sliced(eq + 1);
    while (!rest.isEmpty() && isBlank(rest.front())) rest = rest.sliced(1);
    // Overwrites any earlier value, so a last assignment that is empty gives no name even after a
    // filled one.
    found = valueOf(rest);
  }
  if (!found || found->isEmpty()) return std::nullopt;
  return QString::fromUtf8(*found);
}

std::optional<QString> computerName(const QString& machineInfoPath) {
  QFile file(machineInfoPath);
  if (file.open(QIODevice::ReadOnly)) {
    if (auto pretty = prettyHostnameOf(file.read(kMachineInfoLimit))) return pretty;
  }
  // One byte more than gethostname is told about stays zero, so the text is terminated even if the
  // name was cut.
  char host[HOST_NAME_MAX + 1] = {};
  if (::gethostname(host, sizeof host - 1) == 0 && host[0] != '\0') return QString::fromUtf8(host);
  return std::nullopt;
}

client::MethodHandler deviceChannel(std::function<std::optional<QString>()> name) {
  return [name = std::move(name)](const QString& method, const QVariantMap&) {
    if (method != QStringLiteral("name")) return client::MethodReply::notImplemented();
    const std::optional<QString> text = name();
    return text ? client::MethodReply::of(*text) : client::MethodReply::nothing();
  };
}

void registerLauncherChannels(client::MethodChannels& channels) {
  biometric_key::BiometricKeyPlugin::registerWith(channels);
  channels.setHandler(QStringLiteral("tallis/device"), deviceChannel([] { return computerName(); }));
}

}  // namespace launcher
