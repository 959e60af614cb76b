// The device secret in the user's keyring (the Secret Service, through libsecret), or,
// where no Secret Service answers, in a file only the user can read under
// $XDG_CONFIG_HOME/veldrin/ (never inside the data folder). Keyring calls may wait for
// an unlock prompt, so every call runs on a worker thread of the store's own and its
// answer is queued back to the thread that asked.
#pragma once

#include <QtCore/qobject.h>
#include <QtCore/qthreadpool.h>

#include <memory>

#include "client_foundation/security/device_secret_store.h"

namespace client {

class SecureDeviceSecretStore : public QObject, public DeviceSecretStore {
  Q_OBJECT

 public:
  // The profile only names the item; the fallback file goes in `fallbackFolder`
  // (by default defaultFallbackFolder()).
  explicit SecureDeviceSecretStore(const QString& profile, QObject* parent = nullptr);
  SecureDeviceSecretStore(const QString& profile, const QString& fallbackFolder, QObject* parent = nullptr);
  // Cancels a keyring call under way and waits for the worker.
  ~SecureDeviceSecretStore() override;

  // Read: the keyring, then the file. Write: the keyring when it takes the secret (any
  // file copy is then removed), else the file. Remove: both.
  void read(ReadDone done) override;
  void write(api::SecretBytes secret, Done done) override;
  void remove(Done done) override;

  // The last answer came from, or went to, the file: whoever holds the user's files
  // holds the device secret too.
  bool usesFileFallback() const { return usesFileFallback_; }
  QString itemName() const { return item_; }
  // The fallback file: the item name's UTF-8 bytes in hexadecimal, so that no profile
  // can name a path outside the folder.
  QString fallbackFile() const;

  // $XDG_CONFIG_HOME/veldrin, or ~/.config/veldrin when that is unset or not absolute.
  static QString defaultFallbackFolder();

 Q_SIGNALS:
  void usesFileFallbackChanged(bool usesFile);

 private:
  struct Worker;
  template <class T, class Job, class Answer>
  void run(Job job, Answer answer);
  void setUsesFileFallback(bool usesFile);

  QString item_;
  QString folder_;
  bool usesFileFallback_ = false;
  std::shared_ptr<Worker> worker_;
  QThreadPool pool_;
};

}  // namespace client
