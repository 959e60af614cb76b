/*
 * Exercises a size-capped file read and the picker built on an open dialog. The first test calls
 * readFileAtMost directly with files at, over and under the limit, and has one file grow between
 * measuring and reading. The second drives pickOne the way a user would: start the request, find
 * the dialog under the window, answer it, then wait for the outcome. Both tell failures apart by
 * the alternative held in the error variant.
 */
#include <gtest/gtest.h>

#include <QtCore/qdir.h>
#include <QtCore/qtemporarydir.h>

#include "client_foundation/files/tests/file_dialogs.h"
#include "l10n/generated/app_localizations.h"

namespace client::files_test {
namespace {

constexpr std::uint64_t kLimit = 4096;

QString fileOf(const QTemporaryDir& dir, const char* name, qsizetype size) {
  const QString path = dir.filePath(QString::fromLatin1(name));
  writeContents(path, QByteArray(size, 'b'));
  return path;
}

// The alternative is checked before std::get, so a different error makes this false instead of
// throwing. The reported limit must equal kLimit, so it only suits reads made with that limit.
bool tooLarge(const result::Result<FileBytes, FileError>& read) {
  return !read && std::holds_alternative<FileTooLargeException>(read.error()) &&
         std::get<FileTooLargeException>(read.error()).limit_bytes == kLimit;
}

TEST(FileImporter, ReadsAtMostTheLimit) {
  QTemporaryDir dir;
  bool readStarted = false;
  const auto started = [&] { readStarted = true; };

  const auto exact = readFileAtMost(fileOf(dir, "exact", kLimit), kLimit, started);
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->size(), kLimit);
  EXPECT_TRUE(readStarted);

  // The exact-size read set the flag, so it is cleared before checking that the oversized file
  // never triggers the callback.
  readStarted = false;
  EXPECT_TRUE(tooLarge(readFileAtMost(fileOf(dir, "over", kLimit + 1), kLimit, started)));
  EXPECT_FALSE(readStarted) << "a file over the limit is refused before any read";

  // Small when measured, larger by the time it is read: still refused.
  const QString growing = fileOf(dir, "growing", kLimit - 10);
  // The callback serves as the gap between measuring and reading: 4,086 bytes pass the first
  // check, then 100,000 more are appended. The local QFile closes when the lambda returns, so the
  // added bytes are on disk before the read goes on.
  const auto grown = readFileAtMost(growing, kLimit, [&] {
    QFile file(growing);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(QByteArray(100'000, 'g'));
  });
  EXPECT_TRUE(tooLarge(grown));

  const auto empty = readFileAtMost(fileOf(dir, "empty", 0), kLimit);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  const auto missing = readFileAtMost(dir.filePath(QStringLiteral("missing")), kLimit);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(std::holds_alternative<FileAccessError>(missing.error()));

  // The backup limit, as the user reads it.
  const auto& m = AppLocalizations::fr();
  EXPECT_TRUE(errorMessage(FileError(FileTooLargeException{67'108'864}), m).endsWith(u" 64 Mo."));
  EXPECT_EQ(errorMessage(missing.error(), m), genericErrorMessage(m));
}

TEST(FileImporter, PicksOneFileThroughTheOpenDialog) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("sauvegarde.veldrin"));
  ASSERT_TRUE(writeContents(path, QByteArray("backup bytes")));
  QWidget window;
  PlatformFileImporter importer;

  struct Case {
    const char* name;
    std::optional<QString> chosen;
    std::uint64_t limit;
    std::optional<QByteArray> bytes;  // none: cancelled or refused
    bool refused;
  };
  // The backup file holds 12 bytes, so kLimit admits it and a limit of 5 refuses it.
  const Case cases[] = {
      {"chosen", path, kLimit, QByteArray("backup bytes"), false},
      {"cancelled", std::nullopt, kLimit, std::nullopt, false},
      {"over the limit", path, 5, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome<FileImporter::Picked> outcome;
    importer.pickOne(FileType::backup(), c.limit, &window, outcome.done());
    QFileDialog* dialog = openDialog(window);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("Veldrin (*.veldrin *.tallis *.xlsx)")});
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    answer(*dialog, c.chosen);
    ASSERT_TRUE(outcome.wait());
    EXPECT_TRUE(outcome.onGuiThread);
    const auto& picked = *outcome.value;
    // Two layers are unwrapped here: the outer result fails only on refusal, while a cancelled
    // dialog is a success holding an empty optional.
    EXPECT_EQ(picked.has_value(), !c.refused);
    if (c.refused) {
      EXPECT_TRUE(std::holds_alternative<FileTooLargeException>(picked.error()));
      continue;
    }
    EXPECT_EQ(picked->has_value(), c.bytes.has_value());
    if (c.bytes) {
      EXPECT_EQ(QByteArray(reinterpret_cast<const char*>((*picked)->data()), (*picked)->size()), *c.bytes);
    }
    // The dialog goes once answered.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.findChild<QFileDialog*>() == nullptr; }, 2000));
  }
}

}  // namespace
}  // namespace client::files_test
