// The scanner reads QR codes off pictures that an independent encoder (qrencode) made,
// and its dialog closes once, on the first text.
#include <gtest/gtest.h>

#include <QtCore/qbuffer.h>
#include <QtCore/qfile.h>
#include <QtCore/qprocess.h>
#include <QtCore/qstandardpaths.h>
#include <QtCore/qtemporarydir.h>
#include <QtCore/qthreadpool.h>
#include <QtGui/qimagereader.h>
#include <QtGui/qpainter.h>
#include <QtGui/qtransform.h>
#include <QtTest/qtest.h>
#include <QtWidgets/qdialog.h>
#include <QtWidgets/qlabel.h>

#include <vector>

#include "design_system/actions.h"
#include "design_system/feedback.h"
#include "design_system/overlays.h"
#include "design_system/theme.h"
#include "modules/vault/presentation/qr_scanner/qr_image_reader.h"
#include "modules/vault/presentation/qr_scanner/qr_scanner_dialog.h"
#include "ui_test.h"

namespace client::vault {
namespace {

const QString kLink = QStringLiteral("veldrin://pair?c=7KQ2-MX4P-99TZ-AB3D&h=192.168.1.20");

class QrScannerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QStandardPaths::findExecutable(QStringLiteral("qrencode")).isEmpty())
      GTEST_SKIP() << "qrencode is not installed (scripts/setup installs it)";
    ASSERT_TRUE(dir_.isValid());
    Theme::instance().setMode(ThemeMode::light);
    Theme::instance().setZoom(1.0);
  }

  // A PNG of `text` from qrencode, `module` pixels per module; extra arguments as given.
  QImage encoded(const QString& text, int module, const QStringList& extra = {}) {
    const QString path = dir_.filePath(QStringLiteral("qrencode.png"));
    QProcess qrencode;
    qrencode.start(QStringLiteral("qrencode"),
                   QStringList{QStringLiteral("-s"), QString::number(module), QStringLiteral("-o"), path} + extra +
                       QStringList{text});
    EXPECT_TRUE(qrencode.waitForFinished(10000));
    EXPECT_EQ(qrencode.exitCode(), 0) << qrencode.readAllStandardError().toStdString();
    QImage image(path, "PNG");
    EXPECT_FALSE(image.isNull());
    return image;
  }

  QString write(const QString& name, const QByteArray& bytes) {
    const QString path = dir_.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }

  QTemporaryDir dir_;
};

QByteArray bytesOf(const QImage& image, const char* format, int quality = -1) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, format, quality));
  return bytes;
}

// `image` turned by `degrees` on white paper.
QImage turned(const QImage& image, double degrees) {
  const QImage rotated = image.convertToFormat(QImage::Format_ARGB32).transformed(QTransform().rotate(degrees), Qt::SmoothTransformation);
  QImage paper(rotated.size() + QSize(40, 40), QImage::Format_RGB32);
  paper.fill(Qt::white);
  QPainter(&paper).drawImage(20, 20, rotated);
  return paper;
}

// A picture with shapes and no code.
QImage noCode() {
  QImage image(400, 300, QImage::Format_RGB32);
  image.fill(QColor(250, 240, 220));
  QPainter painter(&image);
  painter.fillRect(40, 40, 120, 80, Qt::black);
  painter.drawEllipse(200, 100, 150, 150);
  return image;
}

quint32 crc32(const QByteArray& bytes) {
  quint32 crc = 0xFFFFFFFFu;
  for (const char c : bytes) {
    crc ^= static_cast<quint8>(c);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A small, well-formed PNG whose header announces width × height pixels.
QByteArray pngAnnouncing(quint32 width, quint32 height) {
  QByteArray png = bytesOf(QImage(1, 1, QImage::Format_RGB32), "PNG");
  QByteArray chunk = png.mid(12, 17);  // "IHDR" and its 13 bytes
  for (int i = 0; i < 4; ++i) {
    chunk[4 + i] = static_cast<char>(width >> (24 - 8 * i));
    chunk[8 + i] = static_cast<char>(height >> (24 - 8 * i));
  }
  const quint32 crc = crc32(chunk);
  png.replace(12, 17, chunk);
  for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
  return png;
}

// A JPEG whose frame header announces width × height pixels (its data stays small).
QByteArray jpegAnnouncing(quint16 width, quint16 height) {
  QByteArray jpeg = bytesOf(QImage(16, 16, QImage::Format_RGB32), "JPEG");
  const qsizetype frame = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
  EXPECT_GT(frame, 0);
  // Marker, length (2), precision (1), then height and width, big-endian.
  jpeg[frame + 5] = static_cast<char>(height >> 8);
  jpeg[frame + 6] = static_cast<char>(height & 0xFF);
  jpeg[frame + 7] = static_cast<char>(width >> 8);
  jpeg[frame + 8] = static_cast<char>(width & 0xFF);
  return jpeg;
}

// A photo of a code: `size` of light paper with the code in its middle.
QImage photoOf(const QImage& code, QSize size) {
  QImage photo(size, QImage::Format_RGB32);
  photo.fill(QColor(236, 232, 225));
  QPainter(&photo).drawImage((size.width() - code.width()) / 2, (size.height() - code.height()) / 2, code);
  return photo;
}

// Qt's allocation limit lowered for a test, so that small pictures stand for large ones.
struct AllocationLimit {
  explicit AllocationLimit(int megabytes) : kept(QImageReader::allocationLimit()) {
    QImageReader::setAllocationLimit(megabytes);
  }
  ~AllocationLimit() { QImageReader::setAllocationLimit(kept); }
  int kept;
};

TEST_F(QrScannerTest, ReadsTheTextOfPicturesOfACode) {
  const QImage plain = encoded(kLink, 4);
  const QString accented = QStringLiteral("Clé de récupération : 7KQ2 MX4P");
  struct Case {
    const char* what;
    QByteArray bytes;
    QString text;
  };
  const std::vector<Case> cases{
      {"PNG as encoded", bytesOf(plain, "PNG"), kLink},
      {"scaled up, odd factor", bytesOf(plain.scaled(plain.size() * 2.7, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), "PNG"), kLink},
      {"scaled down to 2 px a module", bytesOf(encoded(kLink, 8).scaled(plain.size() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), "PNG"), kLink},
      {"turned a quarter", bytesOf(turned(plain, 90), "PNG"), kLink},
      {"turned 23 degrees", bytesOf(turned(plain, 23), "PNG"), kLink},
      {"JPEG", bytesOf(plain, "JPEG", 60), kLink},
      {"JPEG turned 200 degrees", bytesOf(turned(encoded(kLink, 6), 200), "JPEG", 75), kLink},
      {"transparent paper", bytesOf(encoded(kLink, 4, {QStringLiteral("--background=FFFFFF00")}), "PNG"), kLink},
      {"UTF-8 text", bytesOf(encoded(accented, 4), "PNG"), accented},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QrImageRead read = readQrImage(c.bytes);
    EXPECT_FALSE(read.image.isNull());
    EXPECT_EQ(read.text, std::optional<QString>(c.text));
  }
}

TEST_F(QrScannerTest, RefusesWhatIsNoPictureOfACode) {
  const QImage code = encoded(kLink, 4);
  struct Case {
    const char* what;
    QByteArray bytes;
    bool image;
    QrImageTooLarge tooLarge = QrImageTooLarge::no;
  };
  const std::vector<Case> cases{
      {"a picture without a code", bytesOf(noCode(), "PNG"), true, QrImageTooLarge::no},
      {"text", QByteArrayLiteral("veldrin://pair?c=7KQ2\n"), false, QrImageTooLarge::no},
      {"empty", {}, false, QrImageTooLarge::no},
      {"a code as BMP, not a format offered", bytesOf(code, "BMP"), false, QrImageTooLarge::no},
      {"a truncated PNG", bytesOf(code, "PNG").left(60), false, QrImageTooLarge::no},
      {"a PNG announcing 60000 × 60000 pixels", pngAnnouncing(60000, 60000), false, QrImageTooLarge::pixels},
      {"a JPEG announcing 65000 × 65000 pixels, too many even at an eighth", jpegAnnouncing(65000, 65000),
       false, QrImageTooLarge::pixels},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QrImageRead read = readQrImage(c.bytes);
    EXPECT_EQ(!read.image.isNull(), c.image);
    EXPECT_FALSE(read.text.has_value());
    EXPECT_EQ(read.tooLarge, c.tooLarge);
  }
  // Files: a missing one and one above the size limit are refused before decoding, the
  // latter for its size.
  const QrImageRead missing = readQrImageFile(dir_.filePath(QStringLiteral("missing.png")));
  EXPECT_TRUE(missing.image.isNull());
  EXPECT_EQ(missing.tooLarge, QrImageTooLarge::no);
  const QString big = write(QStringLiteral("big.png"), bytesOf(code, "PNG"));
  ASSERT_TRUE(QFile::resize(big, maxQrImageFileBytes + 1));  // sparse: cheap to make
  EXPECT_TRUE(readQrImageFile(big).image.isNull());
  EXPECT_EQ(readQrImageFile(big).tooLarge, QrImageTooLarge::file);
  EXPECT_EQ(readQrImageFile(write(QStringLiteral("code.jpg"), bytesOf(code, "JPEG", 80))).text, kLink);
}

// A photo over Qt's allocation limit (as a phone's 8000 × 6000 one is over the default):
// a JPEG is decoded at the largest of a half, a quarter or an eighth that fits, and its
// code read there; a PNG, which cannot be decoded smaller, is refused for its size (as
// is a JPEG over it even at an eighth, above).
TEST_F(QrScannerTest, APhotoTooLargeForTheLimitIsReadSmallerOrRefusedForItsSize) {
  const QImage photo = photoOf(encoded(kLink, 8), QSize(2400, 1800));  // 16.5 MiB decoded
  const QByteArray jpeg = bytesOf(photo, "JPEG", 90);
  const QByteArray png = bytesOf(photo, "PNG");
  struct Case {
    const char* what;
    int limitMegabytes;
    QByteArray bytes;
    QSize decoded;  // empty: refused for its size
  };
  const std::vector<Case> cases{
      {"within the limit: whole", 32, jpeg, QSize(2400, 1800)},
      {"a JPEG over it: at a half", 8, jpeg, QSize(1200, 900)},
      {"a JPEG far over it: at a quarter", 4, jpeg, QSize(600, 450)},
      {"a PNG over it", 8, png, QSize()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const AllocationLimit limit(c.limitMegabytes);
    const QrImageRead read = readQrImage(c.bytes);
    if (c.decoded.isEmpty()) {
      EXPECT_TRUE(read.image.isNull());
      EXPECT_EQ(read.tooLarge, QrImageTooLarge::pixels);
      continue;
    }
    EXPECT_EQ(read.image.size(), c.decoded);
    EXPECT_EQ(read.text, std::optional<QString>(kLink));
    EXPECT_EQ(read.tooLarge, QrImageTooLarge::no);
  }
}

// Every read finished and its answer delivered.
void settle() {
  QThreadPool::globalInstance()->waitForDone(10000);
  QCoreApplication::sendPostedEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

struct Window {
  QWidget widget;
  explicit Window(QSize size = {800, 600}) { widget.resize(size); }
  bool show() {
    widget.show();
    widget.activateWindow();
    return QTest::qWaitForWindowActive(&widget);
  }
};

// A chooser the test answers: each request waits in `pending` until answered.
struct Chooser {
  std::vector<std::function<void(const QString&)>> pending;
  QrImageChooser function() {
    return [this](QWidget*, std::function<void(const QString&)> chosen) { pending.push_back(std::move(chosen)); };
  }
};

AppButton* pickButton(QDialog* dialog) {
  for (auto* button : dialog->findChildren<AppButton*>())
    if (button->label() == QStringLiteral("Choisir une image…")) return button;
  return nullptr;
}

TEST_F(QrScannerTest, TheDialogStaysUntilAPictureHoldsACodeThenClosesOnceWithItsText) {
  Window window;
  ASSERT_TRUE(window.show());
  Chooser chooser;
  std::vector<std::optional<QString>> results;
  QDialog* dialog = showQrScanner(&window.widget, [&](std::optional<QString> text) { results.push_back(std::move(text)); },
                                  chooser.function());
  auto* panel = qobject_cast<AppDialog*>(dialog);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->titleLabel()->text(), QStringLiteral("Scanner le QR code"));
  EXPECT_EQ(panel->panel()->width(), 368);
  EXPECT_EQ(panel->actions()->cancelButton()->label(), QStringLiteral("Annuler"));
  auto* preview = dialog->findChild<QrPreview*>();
  ASSERT_NE(preview, nullptr);
  // The square stays whole inside the content, which the panel's border makes 318 wide.
  QCoreApplication::processEvents();
  EXPECT_EQ(preview->width(), preview->height());
  EXPECT_GE(preview->width(), 316);
  EXPECT_LE(preview->width(), 320);
  EXPECT_TRUE(preview->parentWidget()->rect().contains(preview->geometry())) << "the square runs past the content";
  AppButton* pick = pickButton(dialog);
  ASSERT_NE(pick, nullptr);
  auto* notice = dialog->findChild<InlineNotice*>();
  ASSERT_NE(notice, nullptr);

  // Giving up the choice changes nothing.
  QTest::mouseClick(pick, Qt::LeftButton);
  ASSERT_EQ(chooser.pending.size(), 1u);
  chooser.pending.back()({});
  EXPECT_FALSE(pick->busy());

  // A picture without a code shows in the square; the dialog stays.
  QTest::mouseClick(pick, Qt::LeftButton);
  chooser.pending.back()(write(QStringLiteral("none.png"), bytesOf(noCode(), "PNG")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !preview->image().isNull(); }, 10000));
  EXPECT_EQ(preview->image().size(), QSize(400, 300));
  EXPECT_TRUE(notice->isVisible());
  EXPECT_TRUE(dialog->isVisible());
  QCoreApplication::processEvents();
  EXPECT_GE(notice->geometry().top(), preview->geometry().bottom()) << "the message stands under the square";
  EXPECT_FALSE(testing::savePicture(*panel->panel(), QStringLiteral("qr_scanner_no_code")).isEmpty());
  Theme::instance().setMode(ThemeMode::dark);
  QCoreApplication::processEvents();
  EXPECT_FALSE(testing::savePicture(*panel->panel(), QStringLiteral("qr_scanner_no_code_dark")).isEmpty());
  Theme::instance().setMode(ThemeMode::light);

  // A file that is no picture says so and keeps the last picture.
  QTest::mouseClick(pick, Qt::LeftButton);
  chooser.pending.back()(write(QStringLiteral("notes.png"), QByteArrayLiteral("not a picture")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return notice->message().contains(QStringLiteral("PNG ou JPEG")); }, 10000));
  EXPECT_EQ(preview->image().size(), QSize(400, 300));
  EXPECT_TRUE(results.empty());

  // Pictures refused for their size say so: the file's bytes, or its pixels.
  QTest::mouseClick(pick, Qt::LeftButton);
  const QString big = write(QStringLiteral("big.jpg"), bytesOf(encoded(kLink, 4), "JPEG"));
  ASSERT_TRUE(QFile::resize(big, maxQrImageFileBytes + 1));
  chooser.pending.back()(big);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return notice->message().contains(QStringLiteral("volumineux")); }, 10000));
  EXPECT_EQ(notice->message(),
            QStringLiteral("Ce fichier est trop volumineux. Taille maximale\u202F: 32 Mo."));
  QTest::mouseClick(pick, Qt::LeftButton);
  chooser.pending.back()(write(QStringLiteral("huge.png"), pngAnnouncing(60000, 60000)));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return notice->message().contains(QStringLiteral("trop grande")); }, 10000));
  EXPECT_EQ(notice->message(),
            QStringLiteral("Cette image est trop grande pour être lue. Réduisez sa taille, puis réessayez."));
  EXPECT_FALSE(testing::savePicture(*panel->panel(), QStringLiteral("qr_scanner_too_large")).isEmpty());

  // Two pictures chosen before either is read: only the latest counts, and it closes the dialog once.
  QTest::mouseClick(pick, Qt::LeftButton);
  QTest::mouseClick(pick, Qt::LeftButton);
  ASSERT_EQ(chooser.pending.size(), 7u);
  const QString other = QStringLiteral("veldrin://pair?c=ZZZZ");
  chooser.pending[5](write(QStringLiteral("first.png"), bytesOf(encoded(other, 4), "PNG")));
  chooser.pending[6](write(QStringLiteral("second.jpg"), bytesOf(encoded(kLink, 4), "JPEG", 80)));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !results.empty(); }, 10000));
  settle();  // the first picture's answer, if late, is dropped
  EXPECT_EQ(results, (std::vector<std::optional<QString>>{kLink}));
}

TEST_F(QrScannerTest, CancellingWhileAPictureIsReadClosesWithNothing) {
  Window window;
  ASSERT_TRUE(window.show());
  Chooser chooser;
  std::vector<std::optional<QString>> results;
  QDialog* dialog = showQrScanner(&window.widget, [&](std::optional<QString> text) { results.push_back(std::move(text)); },
                                  chooser.function());
  QTest::mouseClick(pickButton(dialog), Qt::LeftButton);
  chooser.pending.back()(write(QStringLiteral("code.png"), bytesOf(encoded(kLink, 4), "PNG")));
  QTest::mouseClick(qobject_cast<AppDialog*>(dialog)->actions()->cancelButton(), Qt::LeftButton);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_FALSE(results.front().has_value());
  settle();  // the read's answer arrives after the dialog has gone and is dropped
  // A chooser answering after the dialog has gone is ignored too.
  chooser.pending.back()(write(QStringLiteral("late.png"), bytesOf(encoded(kLink, 4), "PNG")));
  settle();
  EXPECT_EQ(results.size(), 1u);
}

}  // namespace
}  // namespace client::vault
