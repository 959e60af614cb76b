// A private session bus with gnome-keyring's Secret Service on it, for the tests of the
// device-secret store and the end-to-end scenarios: where the programs are missing or do
// not start, `start` says why and the caller skips or falls back.
#pragma once

#include <QtCore/qprocess.h>
#include <QtCore/qstring.h>
#include <QtCore/qtemporarydir.h>

#include <optional>

namespace client::testing {

// A private session bus with gnome-keyring's Secret Service on it, its login keyring
// created and unlocked with a password on standard input.
class PrivateKeyring {
 public:
  bool start(QString& why);

  const QString& address() const { return address_; }

  // What secret-tool finds under the item name, or nothing.
  std::optional<QString> lookup(const QString& item);

  // Stops the bus without ending this process, whose own connection to it (made by the
  // keyring's library) would otherwise end it.
  ~PrivateKeyring();

 private:
  QTemporaryDir home_;
  QProcess bus_;
  QProcess keyring_;
  QString address_;
  QString secretTool_;
  QProcessEnvironment env_;
};

}  // namespace client::testing
