/*
 * Stores the device secret in the user's keyring and falls back to a file when the keyring does
 * not hold or take it. read(), write() and remove() each queue a job on the store's one-thread
 * pool. The job calls the shared Worker, whose keyring methods answer with a Keyring value and
 * whose file methods answer with a KeyStoreResult, and it posts the outcome back to the store's
 * thread. There usesFileFallback_ is updated first and the caller's callback runs second, so a
 * callback already sees the new state. The Worker's strings are set by the constructor and not
 * changed afterwards, so both threads can read them without a lock.
 */
#include "client_foundation/security/secure_device_secret_store.h"

#include <fcntl.h>
#include <libsecret/secret.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtCore/qdir.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace client {
namespace {

// Longer than any stored text: a bigger file is damaged and is not read whole.
constexpr std::size_t kMaxStoredFile = 256;

// Built once, on first use, and shared by every lookup, store and clear. The zeroed rest of
// `attributes` matters: libsecret stops at the first entry without a name. The schema name is part
// of what is matched, so changing it would hide the items already stored.
const SecretSchema* deviceSecretSchema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "app.veldrin.Secret";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0].name = "item";
    s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    return s;
  }();
  return &schema;
}

// How the keyring answered: it did (with or without the item), it refused (the
// Secret Service spoke), or nothing spoke (no session bus, no service, cancelled).
enum class Keyring { answered, refused, unreachable };

// Takes over `error` and frees it, which is why the message is copied out first. A lookup or a
// clear that matches no item sets no error and so counts as answered. A cancelled call carries
// GIO's error domain, not SECRET_ERROR, and becomes unreachable.
Keyring classify(GError* error, QString& detail) {
  if (!error) return Keyring::answered;
  detail = QString::fromUtf8(error->message);
  const Keyring kind = error->domain == SECRET_ERROR ? Keyring::refused : Keyring::unreachable;
  g_error_free(error);
  return kind;
}

// The two-argument arg() fills both places in one pass, so a percent sign in the system's text is
// not taken for a place marker.
QString errnoText(const char* what, int error) {
  return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(error)));
}

// Owns one descriptor and closes it at the end of the scope; a negative one means that the open
// failed. It cannot be copied, since two owners would close the same number twice.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

// Goes on after a short write: of 44 bytes with 20 taken, the next round offers the remaining 24.
// When it returns false, errno is still that of the failed write, and writeFile() reports it.
bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// Runs on the store's worker thread only; holds nothing of the GUI side.
struct SecureDeviceSecretStore::Worker {
  std::string item;
  std::string folder;
  std::string fileName;
  // One for all keyring calls and never reset: once the destructor has cancelled it, jobs still
  // waiting in the pool fail their keyring call as well instead of waiting for a prompt.
  GCancellable* cancellable = g_cancellable_new();

  ~Worker() { g_object_unref(cancellable); }

  // `text` is set only when an item was found, so an empty `text` with `answered` means that the
  // keyring holds none.
  Keyring lookup(std::optional<api::SecretText>& text, QString& detail) const {
    GError* error = nullptr;
    gchar* found = secret_password_lookup_sync(deviceSecretSchema(), cancellable, &error, "item", item.c_str(),
                                               nullptr);
    if (found) {
      text = api::SecretText(found);
      secret_password_free(found);  // wipes it
    }
    return classify(error, detail);
  }

  // The item name is both the label and the attribute that lookup() and clear() search by. Storing
  // under the same attribute replaces the earlier item.
  Keyring store(const api::SecretText& text, QString& detail) const {
    GError* error = nullptr;
    secret_password_store_sync(deviceSecretSchema(), SECRET_COLLECTION_DEFAULT, item.c_str(), text.value().c_str(),
                               cancellable, &error, "item", item.c_str(), nullptr);
    return classify(error, detail);
  }

  Keyring clear(QString& detail) const {
    GError* error = nullptr;
    secret_password_clear_sync(deviceSecretSchema(), cancellable, &error, "item", item.c_str(), nullptr);
    return classify(error, detail);
  }

  // The folder, opened without following a link; created 0700 (and narrowed to 0700
  // when it exists wider) when `create`. Absent and not created: fd -1, `error` ENOENT.
  int openFolder(bool create, QString& detail, int& error) const {
    if (create) {
      std::error_code ignored;
      std::filesystem::create_directories(std::filesystem::path(folder).parent_path(), ignored);
      // Errors from making the parents are ignored because this call fails as well when they are
      // missing. EEXIST passes even if the name is a link or a plain file; the open below then
      // fails on either.
      if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = errno;
        detail = errnoText("cannot create the key folder", error);
        return -1;
      }
    }
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      error = errno;
      detail = errnoText("cannot open the key folder", error);
      return -1;
    }
    struct stat info {};
    // Works on the opened descriptor, not the path, so it is the opened folder that is changed. A
    // folder at 0755 has 055 left under the mask 077 and is narrowed if this user owns it; one at
    // 0700 is left alone.
    if (create && ::fstat(fd, &info) == 0 && (info.st_mode & 077) != 0 && info.st_uid == ::geteuid()) {
      ::fchmod(fd, 0700);
    }
    return fd;
  }

  // Nothing stored: a value without text. Damaged: a text that decodes to nothing.
  KeyStoreResult<std::optional<api::SecretText>> readFile() const {
    QString detail;
    int error = 0;
    const Fd dir(openFolder(false, detail, error));
    if (!dir.ok()) {
      // A missing folder means that nothing was ever stored, which is an answer and not a failure.
      // Any other error, such as a file in the folder's place, is reported.
      if (error == ENOENT) return std::optional<api::SecretText>();
      return result::unexpected(KeyStoreError{detail});
    }
    const Fd file(::openat(dir.get(), fileName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file.ok()) {
      if (errno == ENOENT) return std::optional<api::SecretText>();
      return result::unexpected(KeyStoreError{errnoText("cannot open the key file", errno)});
    }
    api::SecretText text;
    std::string& buffer = text.storage();
    // One byte more than the limit, so a file that is too big comes out as 257 characters and
    // fails to decode, instead of being cut to a length that looks whole. The buffer belongs to a
    // SecretText from the start, so no plain string holds the secret.
    buffer.resize(kMaxStoredFile + 1);
    std::size_t size = 0;
    while (size < buffer.size()) {
      const ssize_t n = ::read(file.get(), buffer.data() + size, buffer.size() - size);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return result::unexpected(KeyStoreError{errnoText("cannot read the key file", errno)});
      if (n == 0) break;
      size += static_cast<std::size_t>(n);
    }
    buffer.resize(size);
    return std::optional<api::SecretText>(std::move(text));
  }

  // Written beside its final name, synced, then renamed over it: never half a secret.
  KeyStoreResult<void> writeFile(const api::SecretText& text) const {
    QString detail;
    int error = 0;
    const Fd dir(openFolder(true, detail, error));
    if (!dir.ok()) return result::unexpected(KeyStoreError{detail});
    // The process id keeps two running clients from writing the same temporary file. One left
    // behind under the same id is removed first, because O_EXCL would otherwise fail on it.
    const std::string temporary = fileName + ".tmp" + std::to_string(::getpid());
    ::unlinkat(dir.get(), temporary.c_str(), 0);
    bool written = false;
    {
      const Fd file(::openat(dir.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
      if (!file.ok()) return result::unexpected(KeyStoreError{errnoText("cannot create the key file", errno)});
      // The sync must succeed before the rename, or a crash could leave the final name on a file
      // whose contents never reached the disk.
      written = writeAll(file.get(), text.value().data(), text.size()) && ::fsync(file.get()) == 0;
      // Read inside this block: closing the file at its end may overwrite errno.
      if (!written) detail = errnoText("cannot write the key file", errno);
    }
    if (written && ::renameat(dir.get(), temporary.c_str(), dir.get(), fileName.c_str()) != 0) {
      written = false;
      detail = errnoText("cannot replace the key file", errno);
    }
    if (!written) {
      ::unlinkat(dir.get(), temporary.c_str(), 0);
      return result::unexpected(KeyStoreError{detail});
    }
    ::fsync(dir.get());
    return {};
  }

  // Succeeds when the folder or the file is already gone, so write() and remove() can call it
  // without looking first.
  KeyStoreResult<void> removeFile() const {
    QString detail;
    int error = 0;
    const Fd dir(openFolder(false, detail, error));
    if (!dir.ok()) {
      if (error == ENOENT) return {};
      return result::unexpected(KeyStoreError{detail});
    }
    if (::unlinkat(dir.get(), fileName.c_str(), 0) != 0 && errno != ENOENT) {
      return result::unexpected(KeyStoreError{errnoText("cannot remove the key file", errno)});
    }
    ::fsync(dir.get());
    return {};
  }
};

namespace {

// What a worker call found, and whether the file stood in for the keyring.
struct ReadOutcome {
  // Starts as "nothing stored", a success. read() replaces it with a secret only while it has not
  // become an error.
  KeyStoreResult<std::optional<api::SecretBytes>> secret = std::optional<api::SecretBytes>();
  bool usesFile = false;
};
struct ChangeOutcome {
  KeyStoreResult<void> done;
  bool usesFile = false;
};

// Once per process, whichever store comes first; exchange() tells the first caller apart even if
// two threads arrive together.
void warnOnce(const QString& file) {
  static std::atomic<bool> warned{false};
  if (warned.exchange(true)) return;
  std::fprintf(stderr,
               "veldrin: no Secret Service answered; the device secret is kept in the file %s "
               "(readable by this user only) instead of a keyring\n",
               QDir::toNativeSeparators(file).toLocal8Bit().constData());
}

}  // namespace

SecureDeviceSecretStore::SecureDeviceSecretStore(const QString& profile, QObject* parent)
    : SecureDeviceSecretStore(profile, defaultFallbackFolder(), parent) {}

SecureDeviceSecretStore::SecureDeviceSecretStore(const QString& profile, const QString& fallbackFolder,
                                                 QObject* parent)
    : QObject(parent),
      item_(deviceSecretItemName(profile)),
      folder_(QDir::cleanPath(fallbackFolder)),
      worker_(std::make_shared<Worker>()) {
  worker_->item = item_.toStdString();
  worker_->folder = QFile::encodeName(folder_).toStdString();
  // Hexadecimal leaves no slash or dot in the name: a profile "../x" ends it in 2e2e2f78.
  worker_->fileName = item_.toUtf8().toHex().toStdString();
  // One call at a time, in the order asked: a read after a write sees the write.
  pool_.setMaxThreadCount(1);
}

// Cancelling first ends a wait for an unlock prompt, which would otherwise hold up waitForDone().
// The wait must come before the members and the QObject part go, because running jobs still use
// `this` to post their answers. Answers posted but not yet delivered are dropped with the object,
// so their callbacks do not run.
SecureDeviceSecretStore::~SecureDeviceSecretStore() {
  g_cancellable_cancel(worker_->cancellable);
  pool_.waitForDone();
}

QString SecureDeviceSecretStore::defaultFallbackFolder() {
  QString base = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
  if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + QStringLiteral("/.config");
  return base + QStringLiteral("/veldrin");
}

QString SecureDeviceSecretStore::fallbackFile() const {
  return folder_ + QLatin1Char('/') + QString::fromStdString(worker_->fileName);
}

// Called on the store's own thread, from the queued answers. The warning comes before the
// comparison, but warnOnce() limits itself; the signal is sent only on a real change.
void SecureDeviceSecretStore::setUsesFileFallback(bool usesFile) {
  if (usesFile) warnOnce(fallbackFile());
  if (usesFile == usesFileFallback_) return;
  usesFileFallback_ = usesFile;
  Q_EMIT usesFileFallbackChanged(usesFile);
}

void SecureDeviceSecretStore::read(ReadDone done) {
  pool_.start([this, worker = worker_, done = std::move(done)] {
    ReadOutcome outcome;
    std::optional<api::SecretText> text;
    QString detail;
    const Keyring keyring = worker->lookup(text, detail);
    // An item that does not decode counts as none, so a damaged keyring entry also leads to the
    // file.
    std::optional<api::SecretBytes> secret = text ? decodeStoredSecret(text->view()) : std::nullopt;
    if (!secret) {
      // Nothing usable in the keyring: the file may hold what was written while none ran.
      auto file = worker->readFile();
      if (!file) {
        outcome.secret = result::unexpected(std::move(file).error());
      } else if (*file) {
        secret = decodeStoredSecret((*file)->view());
        // Set even if the file's text turns out to be damaged.
        outcome.usesFile = true;
      } else {
        // Neither place has a secret. The flag then tells whether a keyring answered at all, and
        // so where a write would probably go.
        outcome.usesFile = keyring == Keyring::unreachable;
      }
    }
    // A failure to read the file stays as it is; otherwise the secret, or its absence, becomes the
    // answer.
    if (outcome.secret) outcome.secret = std::move(secret);
    QMetaObject::invokeMethod(
        this,
        [this, done, outcome = std::move(outcome)]() mutable {
          setUsesFileFallback(outcome.usesFile);
          done(std::move(outcome.secret));
        },
        Qt::QueuedConnection);
  });
}

void SecureDeviceSecretStore::write(api::SecretBytes secret, Done done) {
  pool_.start([this, worker = worker_, text = encodeStoredSecret(secret), done = std::move(done)] {
    ChangeOutcome outcome;
    QString keyringDetail;
    // Refused and unreachable are treated alike here: both send the secret to the file.
    if (worker->store(text, keyringDetail) == Keyring::answered) {
      // A copy written while no keyring ran would outlive the secret it held.
      if (auto removed = worker->removeFile(); !removed) {
        std::fprintf(stderr, "veldrin: the former device-secret file stays: %s\n",
                     removed.error().detail.toLocal8Bit().constData());
      }
    } else if (auto written = worker->writeFile(text); written) {
      outcome.usesFile = true;
    } else {
      outcome.done = result::unexpected(
          KeyStoreError{QStringLiteral("keyring: %1; file: %2").arg(keyringDetail, written.error().detail)});
    }
    QMetaObject::invokeMethod(
        this,
        [this, done, outcome = std::move(outcome)]() mutable {
          // When both places failed, nothing was stored and the earlier state is kept.
          if (outcome.done) setUsesFileFallback(outcome.usesFile);
          done(std::move(outcome.done));
        },
        Qt::QueuedConnection);
  });
}

void SecureDeviceSecretStore::remove(Done done) {
  pool_.start([this, worker = worker_, done = std::move(done)] {
    ChangeOutcome outcome;
    QString detail;
    const Keyring keyring = worker->clear(detail);
    // Runs whatever the keyring said, so a refusal there does not leave the file behind.
    auto removed = worker->removeFile();
    // An unreachable keyring does not fail the removal; the file's result then decides. If the
    // keyring refused and the file failed too, the keyring's text is the one reported.
    if (keyring == Keyring::refused) {
      outcome.done = result::unexpected(KeyStoreError{QStringLiteral("keyring: ") + detail});
    } else if (!removed) {
      outcome.done = std::move(removed);
    }
    outcome.usesFile = keyring == Keyring::unreachable;
    QMetaObject::invokeMethod(
        this,
        [this, done, outcome = std::move(outcome)]() mutable {
          setUsesFileFallback(outcome.usesFile);
          done(std::move(outcome.done));
        },
        Qt::QueuedConnection);
  });
}

}  // namespace client
