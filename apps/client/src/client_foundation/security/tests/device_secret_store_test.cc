// The device secret's stored text, and the secure store: its 0600 file where no
// Secret Service answers, and the keyring of a private session bus (gnome-keyring).
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <sys/stat.h>

#include <QtCore/qdir.h>
#include <QtCore/qfile.h>
#include <QtCore/qprocess.h>
#include <QtCore/qstandardpaths.h>
#include <QtCore/qtemporarydir.h>
#include <QtCore/qtestsupport_core.h>
#include <QtDBus/qdbusconnection.h>
#include <QtDBus/qdbusconnectioninterface.h>

#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "client_foundation/security/secure_device_secret_store.h"
#include "private_keyring.h"

namespace client {
namespace {

using testing::PrivateKeyring;

// Thirty-two consecutive values that start at `first` and wrap after 255: secretOf(250) is 250 to
// 255, then 0 to 25. Different starts give different secrets, so a test can tell which write it is
// reading back.
api::SecretBytes secretOf(std::uint8_t first) {
  std::vector<std::uint8_t> bytes(kDeviceSecretBytes);
  std::iota(bytes.begin(), bytes.end(), first);
  return api::SecretBytes(std::move(bytes));
}

std::string storedText(const api::SecretBytes& secret) { return std::string(encodeStoredSecret(secret).view()); }

TEST(StoredSecret, OnlyTheCanonicalBase64OfThirtyTwoBytesIsASecret) {
  const api::SecretBytes secret = secretOf(250);  // wraps past 255: every bit pattern of a byte's end
  const std::string text = storedText(secret);
  // This text begins with "+" and also holds "/", the two characters in which the standard and the
  // URL-safe alphabets differ.
  EXPECT_EQ(text, "+vv8/f7/AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBk=");
  EXPECT_EQ(decodeStoredSecret(text), secret);
  EXPECT_EQ(decodeStoredSecret(storedText(secretOf(0))), secretOf(0));

  // The bytes 0 to 30. Their base64 is 44 characters long, just as for 32 bytes, so a check of the
  // length alone would let it through.
  const std::string thirtyOne = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHg==";
  // Several of these would decode to the right bytes in a lenient decoder. "-" is the URL-safe
  // form of the leading "+". The final "k" is 100100 in binary, of which the last two bits belong
  // to no byte; "l" is 100101 and differs only there.
  for (const std::string& damaged : {
           std::string(),
           text.substr(0, 43),                                   // padding missing
           text + "=",                                           // one character too many
           text + "\n",                                          // a line end after it
           " " + text.substr(1),                                 // whitespace inside
           "-" + text.substr(1),                                 // URL-safe alphabet
           "_" + text.substr(1),
           text.substr(0, 42) + "l=",                            // stray bits past the 32nd byte
           text.substr(0, 41) + "==",                            // padding where a character belongs
           thirtyOne,                                            // 31 bytes
           std::string("not a secret"),
           std::string(44, '='),
       }) {
    EXPECT_FALSE(decodeStoredSecret(damaged)) << damaged;
  }
}

// Turns a call with a callback into one that returns its answer. The secure store delivers through
// this thread's event loop, so the loop has to run during the wait; simply blocking would never
// see the answer. After 20 seconds without one, an error comes back and the test fails instead of
// hanging.
template <class T>
KeyStoreResult<T> await(const std::function<void(std::function<void(KeyStoreResult<T>)>)>& call) {
  std::optional<KeyStoreResult<T>> answer;
  call([&answer](KeyStoreResult<T> r) { answer.emplace(std::move(r)); });
  if (!QTest::qWaitFor([&] { return answer.has_value(); }, 20000)) {
    return result::unexpected(KeyStoreError{QStringLiteral("no answer")});
  }
  return std::move(*answer);
}

// A storage failure is recorded as a test failure here, so an empty result in a passing test means
// "no secret" and not "could not read".
std::optional<api::SecretBytes> readSecret(DeviceSecretStore& store) {
  auto answer = await<std::optional<api::SecretBytes>>([&](auto done) { store.read(done); });
  EXPECT_TRUE(answer) << (answer ? "" : answer.error().detail.toStdString());
  return answer ? *answer : std::nullopt;
}

void writeSecret(DeviceSecretStore& store, const api::SecretBytes& secret) {
  auto answer = await<void>([&](auto done) { store.write(secret, done); });
  EXPECT_TRUE(answer) << (answer ? "" : answer.error().detail.toStdString());
}

void removeSecret(DeviceSecretStore& store) {
  auto answer = await<void>([&](auto done) { store.remove(done); });
  EXPECT_TRUE(answer) << (answer ? "" : answer.error().detail.toStdString());
}

// Looks at the entry itself, not at what a link points to, and gives -1 when there is none, which
// equals no expected mode.
int modeOf(const QString& path) {
  struct stat info {};
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return -1;
  return static_cast<int>(info.st_mode & 07777);
}

// No session bus (an address where none listens): the secret goes to the file.
class NoSessionBus : public ::testing::Test {
 protected:
  // Both variables must be set before a store is made: the constructor reads XDG_CONFIG_HOME to
  // choose its folder. With a fresh `home` for each test, no file carries over from one to the
  // next.
  void SetUp() override {
    ASSERT_TRUE(home.isValid());
    qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + home.filePath(QStringLiteral("no-bus"))).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
  }
  QTemporaryDir home;
};

TEST_F(NoSessionBus, TheSecretLivesInAUserOnlyFileNamedByTheItemInHex) {
  const QString config = home.filePath(QStringLiteral("config"));
  // An ASSERT, so that the test stops before it writes anything if the folder is not the temporary
  // one.
  ASSERT_EQ(SecureDeviceSecretStore::defaultFallbackFolder(), config + QStringLiteral("/veldrin"));
  {
    // Used as a raw path, this profile would climb out of the folder. The inner scope ends the
    // store, and with it the worker, before the files are examined.
    SecureDeviceSecretStore store(QStringLiteral("../x"));
    EXPECT_FALSE(readSecret(store));
    writeSecret(store, secretOf(1));
    EXPECT_TRUE(store.usesFileFallback());
    EXPECT_EQ(readSecret(store), secretOf(1));
  }
  // The profile names no path: one file inside the folder, nothing beside it.
  const QString file = config + QStringLiteral("/veldrin/") +
                       QString::fromLatin1(QByteArrayLiteral("tallis.device_secret.../x").toHex());
  EXPECT_EQ(QDir(config).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("veldrin")});
  // A single entry also shows that the temporary file was renamed and not left behind.
  EXPECT_EQ(QDir(config + QStringLiteral("/veldrin")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList{QFileInfo(file).fileName()});
  EXPECT_EQ(modeOf(file), 0600);
  EXPECT_EQ(modeOf(config + QStringLiteral("/veldrin")), 0700);
  QFile stored(file);
  ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
  EXPECT_EQ(stored.readAll().toStdString(), storedText(secretOf(1)));
  stored.close();

  // Another store (the next start) finds it; another profile does not.
  SecureDeviceSecretStore again(QStringLiteral("../x"));
  EXPECT_EQ(readSecret(again), secretOf(1));
  EXPECT_TRUE(again.usesFileFallback());
  // "x" differs from "../x" only in the part that a path would have dropped; its hexadecimal name
  // is another file.
  SecureDeviceSecretStore other(QStringLiteral("x"));
  EXPECT_FALSE(readSecret(other));

  removeSecret(again);
  EXPECT_FALSE(QFile::exists(file));
  EXPECT_FALSE(readSecret(again));
}

TEST_F(NoSessionBus, ADamagedFileReadsAsNoSecretAndAWiderFolderIsNarrowed) {
  const QString folder = home.filePath(QStringLiteral("config/veldrin"));
  ASSERT_TRUE(QDir().mkpath(folder));
  // The folder exists before the store does, so mkdir cannot give it its mode and the narrowing in
  // openFolder() has to.
  ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
  SecureDeviceSecretStore store(QStringLiteral("default"));
  writeSecret(store, secretOf(7));
  EXPECT_EQ(modeOf(folder), 0700);

  // The 100000 characters are valid base64 letters, but readFile() stops at 257, which is still no
  // secret. The last case is the right text with one line end, 45 characters instead of 44. Each
  // must read as "nothing stored", without an error.
  for (const QByteArray& damaged : {QByteArray("not a secret"), QByteArray(), QByteArray(100000, 'A'),
                                    QByteArray::fromStdString(storedText(secretOf(7)) + "\n")}) {
    QFile file(store.fallbackFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(damaged);
    file.close();
    EXPECT_FALSE(readSecret(store)) << damaged.left(40).toStdString();
  }
  // Writing again replaces the damaged text.
  writeSecret(store, secretOf(8));
  EXPECT_EQ(readSecret(store), secretOf(8));
}

TEST_F(NoSessionBus, AFolderThatCannotBeMadeIsAnError) {
  // The folder's place is taken by a file.
  QFile blocker(home.filePath(QStringLiteral("config")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  SecureDeviceSecretStore store(QStringLiteral("default"));
  auto written = await<void>([&](auto done) { store.write(secretOf(3), done); });
  EXPECT_FALSE(written);
  // Reading fails too: a file where a folder of the path should be gives ENOTDIR, not the ENOENT
  // that stands for "nothing stored".
  auto read = await<std::optional<api::SecretBytes>>([&](auto done) { store.read(done); });
  EXPECT_FALSE(read);
}

TEST_F(NoSessionBus, TheKeyringTakesOverOnceItRunsAndSecretToolSeesTheItem) {
  SecureDeviceSecretStore store(QStringLiteral("keyring test"));
  writeSecret(store, secretOf(20));
  ASSERT_TRUE(store.usesFileFallback());
  ASSERT_TRUE(QFile::exists(store.fallbackFile()));

  PrivateKeyring keyring;
  QString why;
  if (!keyring.start(why)) GTEST_SKIP() << why.toStdString();
  // The same store object goes on from here, so the next calls show that the choice between
  // keyring and file is made anew each time.
  qputenv("DBUS_SESSION_BUS_ADDRESS", keyring.address().toUtf8());

  // Written while none ran, found again once one does.
  EXPECT_EQ(readSecret(store), secretOf(20));
  // The keyring answers but has no such item, so the secret still comes from the file, and reading
  // does not move it.
  EXPECT_TRUE(store.usesFileFallback());

  // The next write goes to the keyring and drops the file copy.
  writeSecret(store, secretOf(21));
  EXPECT_FALSE(store.usesFileFallback());
  EXPECT_FALSE(QFile::exists(store.fallbackFile()));
  // Asked of the keyring without going through the store, which shows the item name and the stored
  // text as another program would find them.
  EXPECT_EQ(keyring.lookup(store.itemName()), QString::fromStdString(storedText(secretOf(21))));
  SecureDeviceSecretStore again(QStringLiteral("keyring test"));
  EXPECT_EQ(readSecret(again), secretOf(21));
  EXPECT_FALSE(again.usesFileFallback());

  removeSecret(again);
  EXPECT_FALSE(keyring.lookup(store.itemName()));
  EXPECT_FALSE(readSecret(again));
  // Drops libsecret's shared connection, which would otherwise outlive this private bus and be met
  // by later tests in the same process.
  secret_service_disconnect();
}

}  // namespace
}  // namespace client
