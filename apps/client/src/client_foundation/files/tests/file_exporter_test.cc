/*
 * Checks on a real file system that saving writes the right bytes, at the right place, with mode
 * 0600, and that a failed save changes nothing. Some tests drive the exporter through its dialog,
 * with a helper that types a name and waits for the result; the link layouts call
 * writeFileReplacing directly. Whole folders are compared before and after, so a stray temporary
 * or a replaced link also fails. The disk-full case reruns the test binary inside a mount
 * namespace, told apart by an environment variable.
 */
#include <gtest/gtest.h>

#include <QtCore/qdir.h>
#include <QtCore/qprocess.h>
#include <QtCore/qtemporarydir.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "client_foundation/files/tests/file_dialogs.h"

namespace client::files_test {
namespace {

ExportFile exportOf(const QByteArray& bytes, const QString& name = QStringLiteral("journal.xlsx")) {
  return ExportFile{FileBytes(bytes.begin(), bytes.end()), name,
                    QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"),
                    QStringLiteral("xlsx")};
}

// Exports through the save dialog, typing `name` (none cancels).
FileExporter::Saved exportThroughDialog(ExportFile file, const std::optional<QString>& name) {
  QWidget window;
  PlatformFileExporter exporter;
  Outcome<FileExporter::Saved> outcome;
  exporter.exportFile(std::move(file), &window, outcome.done());
  QFileDialog* dialog = openDialog(window);
  if (!dialog) return result::unexpected(FileError(FileAccessError{{}, QStringLiteral("no dialog")}));
  answer(*dialog, name);
  if (!outcome.wait()) return result::unexpected(FileError(FileAccessError{{}, QStringLiteral("no answer")}));
  EXPECT_TRUE(outcome.onGuiThread);
  return std::move(*outcome.value);
}

TEST(FileExporter, SavesThroughTheSaveDialog) {
  QTemporaryDir dir;
  QWidget window;
  PlatformFileExporter exporter;
  // Rejecting the dialog below still calls the callback, which writes into this object, so it must
  // outlive the dialog's answer.
  Outcome<FileExporter::Saved> unused;
  exporter.exportFile(exportOf("x"), &window, unused.done());
  QFileDialog* dialog = openDialog(window);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("XLSX (*.xlsx)")});
  EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
  ASSERT_EQ(dialog->selectedFiles().size(), 1);
  // Only the end is compared, because the starting folder depends on the machine.
  EXPECT_TRUE(dialog->selectedFiles().first().endsWith(QStringLiteral("/journal.xlsx")));
  dialog->reject();

  struct Case {
    const char* name;
    std::optional<QString> typed;
    QString written;  // empty: nothing written
    mode_t umask = 022;
    std::optional<mode_t> before;  // the mode of the file replaced
  };
  const QString a = dir.filePath(QStringLiteral("a.xlsx"));
  // The rows run in order in one folder: the two that replace a file need the a.xlsx that the
  // "named" row made. In the last row, umask 0277 would cut a new file's 0600 down to 0400, so the
  // expected mode holds only if it is set explicitly after creation.
  const Case cases[] = {
      {"cancelled", std::nullopt, {}, 022, std::nullopt},
      {"named", a, a, 022, std::nullopt},
      {"named without extension", dir.filePath(QStringLiteral("rapport")),
       dir.filePath(QStringLiteral("rapport.xlsx")), 022, std::nullopt},
      {"named with no umask", dir.filePath(QStringLiteral("b.xlsx")), dir.filePath(QStringLiteral("b.xlsx")),
       0, std::nullopt},
      {"replacing a file readable by all", a, a, 0, 0644},
      {"replacing a file writable by all", a, a, 022, 0666},
      {"with a umask that takes the write bit", dir.filePath(QStringLiteral("c.xlsx")),
       dir.filePath(QStringLiteral("c.xlsx")), 0277, std::nullopt},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.before) {
      ASSERT_EQ(::chmod(QFile::encodeName(c.written).constData(), *c.before), 0);
    }
    // The umask belongs to the whole process, so the pool thread that writes sees it too. It is
    // put back before any assertion can leave the loop.
    const mode_t kept = ::umask(c.umask);
    // Each round has its own bytes, so a file left by an earlier round cannot pass for this one's.
    const QByteArray bytes = "round " + QByteArray::number(++round);
    const auto saved = exportThroughDialog(exportOf(bytes), c.typed);
    ::umask(kept);
    ASSERT_TRUE(saved);
    // A cancelled dialog is a success holding false, not an error.
    EXPECT_EQ(*saved, !c.written.isEmpty());
    if (c.written.isEmpty()) continue;
    EXPECT_EQ(contents(c.written), bytes);
    // Patients' data: this user's alone.
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(c.written).constData(), &status), 0);
    // The mask keeps the setuid, setgid and sticky bits along with the permissions, so none of
    // those may be set either.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
  }
  // Hidden files are listed because the temporaries start with a dot. The list also shows that
  // "rapport" was saved only under its completed name.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
            (QStringList{QStringLiteral("a.xlsx"), QStringLiteral("b.xlsx"), QStringLiteral("c.xlsx"),
                         QStringLiteral("rapport.xlsx")}))
      << "no temporary file is left behind";
}

// Everything under `root`, without following links: each link's target, each file's mode and
// bytes, each folder.
std::map<std::string, std::string> treeOf(const QString& root) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> tree;
  const fs::path base(QFile::encodeName(root).toStdString());
  // By default this iterator lists a link to a folder without entering it.
  for (const auto& entry : fs::recursive_directory_iterator(base)) {
    const std::string name = entry.path().lexically_relative(base).string();
    // Tested first, because is_directory follows links and would report a link to a folder as a
    // folder.
    if (entry.is_symlink()) {
      tree[name] = "link to " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      tree[name] = "folder";
    } else {
      struct stat status {};
      ::lstat(entry.path().c_str(), &status);
      // The mode is printed in decimal, so 0600 appears as 384.
      tree[name] = "file " + std::to_string(status.st_mode & 07777) + " " +
                   contents(QFile::decodeName(entry.path().c_str())).toStdString();
    }
  }
  return tree;
}

// Each layout is built in a fresh folder, one file is written through the chosen path, and the
// whole tree is compared with the one expected.
TEST(FileExporter, WritesWhereTheChosenPathLeads) {
  // 250 bytes and the extension make 255, the usual longest name on Linux file systems. The
  // temporary's dot and suffix take 8, leaving 247, which falls inside a two-byte letter; the cut
  // moves back to 246.
  const std::string accented = [] {
    std::string name;
    for (int i = 0; i < 125; ++i) name += "\xC3\xA9";  // "é": 250 bytes
    return name + ".xlsx";
  }();
  // The same length in one-byte letters: 247 are kept, and the temporary's name is exactly 255
  // bytes long.
  const std::string longest = std::string(250, 'n') + ".xlsx";
  struct Link {
    std::string path;
    std::string target;  // "{root}" stands for the test's folder
  };
  struct Layout {
    const char* name;
    std::vector<std::string> folders;
    std::vector<std::string> files;  // each holds "old"
    std::vector<Link> links;
    std::string chosen;
    std::string written;  // the real file that gets the bytes; empty: the save fails
  };
  // In the layout with "..", L/x is really real/sub/x, so ../target.xlsx means real/target.xlsx.
  // The target.xlsx at the root is a decoy: it would be overwritten if L/.. were shortened as
  // text. The last two layouts must fail, the loop because following it never ends, the other
  // because it leads to a folder.
  const Layout layouts[] = {
      {"a chain of links", {}, {"real.xlsx"}, {{"b", "real.xlsx"}, {"a", "b"}}, "a", "real.xlsx"},
      {"a relative link with .. in a linked folder",
       {"real", "real/sub"},
       {"real/target.xlsx", "target.xlsx"},
       {{"L", "real/sub"}, {"real/sub/x", "../target.xlsx"}},
       "L/x",
       "real/target.xlsx"},
      {"the same to a file not yet made",
       {"real", "real/sub"},
       {},
       {{"L", "real/sub"}, {"real/sub/x", "../made.xlsx"}},
       "L/x",
       "real/made.xlsx"},
      {"a dangling link", {}, {}, {{"d", "made.xlsx"}}, "d", "made.xlsx"},
      {"a dangling chain through a linked folder",
       {"real", "real/sub"},
       {},
       {{"L", "real/sub"}, {"c2", "{root}/L/../deep.xlsx"}, {"c1", "c2"}},
       "c1",
       "real/deep.xlsx"},
      {"the longest name", {}, {}, {}, longest, longest},
      {"the longest name in accented letters, replaced", {}, {accented}, {}, accented, accented},
      {"a loop of links", {}, {}, {{"a", "b"}, {"b", "a"}}, "a", ""},
      {"a link to a folder", {"real"}, {}, {{"a", "real"}}, "a", ""},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    QTemporaryDir dir;
    const QDir root(dir.path());
    const std::string rootPath = QFile::encodeName(dir.path()).toStdString();
    // mkdir makes one level at a time, so a parent must be listed before its child.
    for (const auto& folder : layout.folders) ASSERT_TRUE(root.mkdir(QString::fromStdString(folder)));
    for (const auto& file : layout.files)
      ASSERT_TRUE(writeContents(root.filePath(QString::fromStdString(file)), "old"));
    for (const auto& link : layout.links) {
      std::string target = link.target;
      // 6 is the length of "{root}"; the slash after it stays in the target.
      if (target.starts_with("{root}")) target = rootPath + target.substr(6);
      ASSERT_EQ(::symlink(target.c_str(), (rootPath + "/" + link.path).c_str()), 0) << link.path;
    }
    // Taken before the write, so for a layout that must fail the expected tree is simply the
    // untouched one.
    auto expected = treeOf(dir.path());
    if (!layout.written.empty()) expected[layout.written] = "file 384 new";  // 0600

    const QString chosen = root.filePath(QString::fromStdString(layout.chosen));
    const QByteArray bytes = "new";
    // Called without the dialog, whose default suffix would turn a name such as "a" into "a.xlsx".
    const auto written = writeFileReplacing(chosen, FileBytes(bytes.begin(), bytes.end()));
    EXPECT_EQ(bool(written), !layout.written.empty());
    if (written) {
      EXPECT_EQ(contents(chosen), bytes) << "read back through the chosen path";
    }
    // Links stay links, the file they lead to holds the bytes, nothing else changed and no
    // temporary is left.
    EXPECT_EQ(treeOf(dir.path()), expected);
  }
}

// Each failed write leaves the old file as it was, byte for byte, and nothing beside it.
void expectFailedWriteKeeps(const QString& folder, const char* why) {
  SCOPED_TRACE(why);
  const QString path = QDir(folder).filePath(QStringLiteral("journal.xlsx"));
  const QByteArray old = contents(path);
  // An unreadable file also gives empty contents, and the comparison below would then prove
  // nothing.
  ASSERT_FALSE(old.isEmpty());
  // 1 MiB cannot fit in the 256 KiB file system, so there the write runs out of space partway.
  const auto saved = exportThroughDialog(exportOf(QByteArray(1 << 20, 'n')), path);
  ASSERT_FALSE(saved);
  EXPECT_TRUE(std::holds_alternative<FileAccessError>(saved.error()));
  EXPECT_TRUE(contents(path) == old) << "the old file changed";
  EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("journal.xlsx")});
}

// Its presence tells the test that it is running as the child inside the namespace; its value is
// the folder the parent prepared.
constexpr const char* kFaultFolder = "VELDRIN_EXPORT_FAULT_FOLDER";

TEST(FileExporter, AFailedWriteKeepsTheOldFile) {
  if (const char* inside = std::getenv(kFaultFolder)) {
    // In the namespace: "full" is a 256 KiB file system, "readonly" mounted read-only.
    const QDir root(QString::fromLocal8Bit(inside));
    // The fresh mount hides what the parent had in "full", so the old file is made here. The one
    // in "readonly" was written by the parent, before the mount forbade it.
    ASSERT_TRUE(writeContents(root.filePath(QStringLiteral("full/journal.xlsx")), QByteArray(1000, 'o')));
    expectFailedWriteKeeps(root.filePath(QStringLiteral("full")), "disk full");
    expectFailedWriteKeeps(root.filePath(QStringLiteral("readonly")), "read-only mount");
    // Without this return the child would start a child of its own.
    return;
  }
  QTemporaryDir dir;
  const QDir root(dir.path());
  ASSERT_TRUE(root.mkpath(QStringLiteral("full")) && root.mkpath(QStringLiteral("readonly")));
  ASSERT_TRUE(writeContents(root.filePath(QStringLiteral("readonly/journal.xlsx")), QByteArray(1000, 'o')));
  if (::geteuid() != 0) {
    // Permissions stop anyone but the superuser.
    ASSERT_TRUE(QFile::setPermissions(root.filePath(QStringLiteral("readonly")),
                                      QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    expectFailedWriteKeeps(root.filePath(QStringLiteral("readonly")), "read-only folder");
    // Write permission is given back so that the temporary folder can be removed with its
    // contents.
    QFile::setPermissions(root.filePath(QStringLiteral("readonly")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }

  // The same test again in a user and mount namespace, where the folders can be mounted.
  if (QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-Urm"), QStringLiteral("true")}) != 0)
    GTEST_SKIP() << "no mount namespace can be made here (unshare refused): disk full not tested";
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // $1 is the test folder, $2 this test binary and $3 its filter. Binding "readonly" onto itself
  // makes it a mount of its own, which can then be made read-only without touching the rest. exec
  // replaces the shell, so the exit code read below is the test's own.
  const QString script = QStringLiteral(
      "mount -t tmpfs -o size=256k veldrin-full \"$1/full\" && mount --bind \"$1/readonly\" \"$1/readonly\" && "
      "mount -o remount,bind,ro \"$1/readonly\" && exec \"$2\" \"$3\"");
  QProcess child;
  auto environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QString::fromLatin1(kFaultFolder), dir.path());
  child.setProcessEnvironment(environment);
  // Standard error joins standard output, so the failure message below holds everything the child
  // printed.
  child.setProcessChannelMode(QProcess::MergedChannels);
  // -U makes a user namespace, -r maps this user to root in it, and -m gives it private mounts.
  // The "sh" after the script fills $0, so the folder becomes $1. The filter names this one test,
  // so the child runs nothing else.
  child.start(QStringLiteral("unshare"),
              {QStringLiteral("-Urm"), QStringLiteral("sh"), QStringLiteral("-c"), script, QStringLiteral("sh"),
               dir.path(), QCoreApplication::applicationFilePath(),
               QStringLiteral("--gtest_filter=%1.%2").arg(QString::fromLatin1(info->test_suite_name()),
                                                          QString::fromLatin1(info->name()))});
  ASSERT_TRUE(child.waitForFinished(60'000));
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
  // A failed assertion in the child makes its exit code nonzero, which is how it reaches this
  // process.
  EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
}

}  // namespace
}  // namespace client::files_test
