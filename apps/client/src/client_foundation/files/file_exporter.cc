#include "client_foundation/files/file_exporter.h"

#include <QtCore/qdir.h>
#include <QtCore/qfile.h>
#include <QtCore/qscopeguard.h>
#include <QtWidgets/qfiledialog.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <system_error>

#include "client_foundation/files/background.h"
#include "client_foundation/files/standard_file_dialog.h"

namespace client {

namespace {

// As many links as the kernel follows in one path before it gives up.
constexpr int kMostLinks = 40;

// A path's folder and its last name.
struct Place {
  QByteArray folder;
  QByteArray name;
};

Place placeOf(const QByteArray& path) {
  const auto slash = path.lastIndexOf('/');
  if (slash < 0) return {".", path};
  return {slash == 0 ? QByteArray("/") : path.left(slash), path.mid(slash + 1)};
}

QByteArray within(const QByteArray& folder, const QByteArray& name) {
  return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

// The file that writing to `path` creates or replaces, as the kernel finds it: its real
// folder and its name there. An existing file is reached through every link; a link to a
// file not yet made is followed link by link, each relative one read from the folder the
// link really sits in (so ".." after a linked folder goes up from where that folder leads).
// Replacing the file there keeps the links as they are, all reading the new bytes.
result::Result<Place, int> resolveTarget(const QByteArray& path) {
  Place place = placeOf(path);
  for (int links = 0;; ++links) {
    // A path ending in "/", "." or ".." names a folder, not a file to write.
    if (place.name.isEmpty() || place.name == "." || place.name == "..") return result::unexpected(EISDIR);
    char* real = ::realpath(place.folder.constData(), nullptr);
    if (!real) return result::unexpected(errno);
    place.folder = real;
    std::free(real);
    const QByteArray file = within(place.folder, place.name);
    struct stat status {};
    if (::lstat(file.constData(), &status) != 0) {
      if (errno == ENOENT) return place;
      return result::unexpected(errno);
    }
    if (S_ISDIR(status.st_mode)) return result::unexpected(EISDIR);
    if (!S_ISLNK(status.st_mode)) return place;
    if (links == kMostLinks) return result::unexpected(ELOOP);
    QByteArray target(PATH_MAX, Qt::Uninitialized);
    const ssize_t length =
        ::readlink(file.constData(), target.data(), static_cast<std::size_t>(target.size()));
    if (length < 0) return result::unexpected(errno);
    if (length >= target.size()) return result::unexpected(ENAMETOOLONG);
    target.truncate(length);
    place = placeOf(target.startsWith('/') ? target : within(place.folder, target));
  }
}

// The hidden temporary's name beside `name`: the name itself when it fits, or as much of its
// start as leaves room for the dot and the random suffix, cut between characters.
QByteArray temporaryName(const QByteArray& name, long longest) {
  static constexpr std::string_view kSuffix = ".XXXXXX";
  const auto room = static_cast<qsizetype>(longest) - 1 - static_cast<qsizetype>(kSuffix.size());
  qsizetype kept = std::min(name.size(), std::max<qsizetype>(room, 0));
  // Not in the middle of a character encoded in several bytes.
  while (kept > 0 && kept < name.size() && (static_cast<unsigned char>(name[kept]) & 0xC0) == 0x80) --kept;
  return "." + name.left(kept) + QByteArray(kSuffix.data(), static_cast<qsizetype>(kSuffix.size()));
}

}  // namespace

result::Result<void, FileError> writeFileReplacing(const QString& path, const FileBytes& bytes) {
  const auto failed = [&](int error) {
    return result::unexpected(
        FileError(FileAccessError{path, QString::fromStdString(std::system_category().message(error))}));
  };
  // Not cleaned as text: ".." after a linked folder goes up from where that folder leads.
  const QByteArray named = QFile::encodeName(path);
  const auto place =
      resolveTarget(named.startsWith('/') ? named : within(QFile::encodeName(QDir::currentPath()), named));
  if (!place) return failed(place.error());
  // Held open to sync the rename itself to disk once it is done.
  const int folder = ::open(place->folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return failed(errno);
  const auto closing = qScopeGuard([&] { ::close(folder); });
  long longest = ::fpathconf(folder, _PC_NAME_MAX);
  if (longest <= 0) longest = NAME_MAX;
  QByteArray temporary = within(place->folder, temporaryName(place->name, longest));
  // Made for this user alone from the start: what it holds (patients' names and notes) is
  // never readable by others, not even while it is written, whatever the umask.
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return failed(errno);
  const auto discard = [&](int error) {
    ::unlink(temporary.constData());
    return failed(error);
  };
  const auto abandon = [&](int error) {
    ::close(fd);
    return discard(error);
  };
  // A file system without Unix permissions (a USB stick's FAT) refuses the change: there
  // its mount options decide who reads every file, and the save goes on.
  if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0 && errno != EPERM && errno != EOPNOTSUPP) return abandon(errno);
  const auto* next = reinterpret_cast<const char*>(bytes.data());
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t wrote = ::write(fd, next, left);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return abandon(wrote < 0 ? errno : EIO);
    next += wrote;
    left -= static_cast<std::size_t>(wrote);
  }
  // On disk before it replaces anything: a crash leaves the old file or the new one.
  if (::fsync(fd) != 0) return abandon(errno);
  if (::close(fd) != 0) return discard(errno);
  if (::renameat(folder, placeOf(temporary).name.constData(), folder, place->name.constData()) != 0)
    return discard(errno);
  // The new name is durable only once its folder is: a save reported done survives a power
  // cut. Some file systems cannot sync a folder and say so; theirs is the best there is.
  if (::fsync(folder) != 0 && errno != EINVAL && errno != EOPNOTSUPP) return failed(errno);
  return {};
}

void PlatformFileExporter::exportFile(ExportFile file, QWidget* parent, std::function<void(Saved)> done) {
  auto* dialog = new QFileDialog(parent);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setNameFilter(file.extension.toUpper() + QStringLiteral(" (*.") + file.extension + QLatin1Char(')'));
  // A name typed without extension gets this one.
  dialog->setDefaultSuffix(file.extension);
  prepareFileDialog(*dialog);
  dialog->selectFile(file.fileName);
  auto bytes = std::make_shared<FileBytes>(std::move(file.bytes));
  connect(dialog, &QFileDialog::finished, this, [this, dialog, bytes, done = std::move(done)](int outcome) {
    const QStringList chosen = dialog->selectedFiles();
    dialog->deleteLater();
    if (outcome != QDialog::Accepted || chosen.isEmpty()) return done(Saved(false));
    const QString path = chosen.first();
    files_detail::runInBackground<Saved>(
        this,
        [path, bytes]() -> Saved {
          auto written = writeFileReplacing(path, *bytes);
          if (!written) return result::unexpected(std::move(written).error());
          return Saved(true);
        },
        done);
  });
  dialog->open();
}

}  // namespace client
