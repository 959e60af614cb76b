/*
 * Shows a dialog where a picked picture is read for a QR code, and hands the text found to the
 * caller. A click on the button runs the chooser, the chosen path goes to a worker thread, and the
 * result is queued back to the GUI thread, which either closes the dialog or shows the picture
 * with a notice. The callbacks share one small state that numbers the reads and carries the text
 * to the handler of the dialog's end.
 */
#include "modules/vault/presentation/qr_scanner/qr_scanner_dialog.h"

#include <QtCore/qcoreapplication.h>
#include <QtCore/qpointer.h>
#include <QtCore/qthreadpool.h>
#include <QtGui/qpainterpath.h>
#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qfiledialog.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "client_foundation/files/standard_file_dialog.h"
#include "design_system/actions.h"
#include "design_system/display_zoom.h"
#include "design_system/feedback.h"
#include "design_system/overlays.h"
#include "design_system/widget_support.h"
#include "l10n/generated/app_localizations.h"
#include "modules/vault/presentation/qr_scanner/qr_image_reader.h"

namespace client::vault {
namespace {

constexpr double kPreviewSide = 320;
constexpr double kPreviewRadius = 12;

}  // namespace

QrImageChooser qrImageFileChooser() {
  return [](QWidget* parent, std::function<void(const QString&)> chosen) {
    auto* files = new QFileDialog(parent, QStringLiteral("Choisir une image"));
    files->setAttribute(Qt::WA_DeleteOnClose);
    files->setFileMode(QFileDialog::ExistingFile);
    files->setNameFilter(QStringLiteral("Images (*.png *.jpg *.jpeg *.PNG *.JPG *.JPEG)"));
    prepareFileDialog(*files);
    // Shared by both handlers, because finished also follows a successful choice. It relies on
    // fileSelected coming first; in the other order the caller would get an empty path before the
    // real one.
    auto answered = std::make_shared<bool>(false);
    QObject::connect(files, &QFileDialog::fileSelected, files, [chosen, answered](const QString& path) {
      *answered = true;
      chosen(path);
    });
    QObject::connect(files, &QDialog::finished, files, [chosen, answered](int) {
      if (!*answered) chosen({});
    });
    // open() returns at once, so the answer comes only through the two signals above.
    files->open();
  };
}

QrPreview::QrPreview(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  setMaximumWidth(dp(kPreviewSide));
  followTheme(this);
}

QSize QrPreview::minimumSizeHint() const { return {dp(kPreviewSide / 2), dp(kPreviewSide / 2)}; }

void QrPreview::setImage(const QImage& image) {
  image_ = image;
  update();
}

QSize QrPreview::sizeHint() const {
  // With dp() at one to one, a visible preview 240 wide asks for 240 high, one 100 wide for 160,
  // and a hidden one for the full 320.
  const int side = dp(kPreviewSide);
  // A layout keeps a fixed-height widget to its hint's height: the height of the width it has.
  return {side, isVisible() ? std::clamp(width(), dp(kPreviewSide / 2), side) : side};
}

void QrPreview::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Makes the layout ask for the hint again. The test ends the cycle: at 240 by 320 the hint's
  // height is 240, and once the widget is 240 by 240 nothing more is requested.
  if (height() != sizeHint().height()) updateGeometry();
}

void QrPreview::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRectF box = rect();
  QPainterPath rounded;
  rounded.addRoundedRect(box, dp(kPreviewRadius), dp(kPreviewRadius));
  painter.fillPath(rounded, rgba(pal().surfaceMuted));
  if (!image_.isNull()) {
    // The picture covers the square: scaled to its shorter side, centred, the rest cut.
    const QSizeF covering = QSizeF(image_.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
    // A 400 by 200 picture in a 320 square becomes 640 by 320 with its left edge at -160, so 160
    // is cut from each side.
    const QRectF target(box.center().x() - covering.width() / 2, box.center().y() - covering.height() / 2,
                        covering.width(), covering.height());
    painter.setClipPath(rounded);
    painter.drawImage(target, image_);
    painter.setClipping(false);
  }
  // Drawn last and unclipped, so the picture does not cover the border.
  roundedBox(painter, box, Qt::transparent, rgba(pal().border), 1, dp(kPreviewRadius));
}

QDialog* showQrScanner(QWidget* context, std::function<void(std::optional<QString>)> done, QrImageChooser choose) {
  if (!choose) choose = qrImageFileChooser();

  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(dp(12));
  auto* preview = new QrPreview(content);
  auto* overlay = new QVBoxLayout(preview);
  overlay->setContentsMargins(dp(16), dp(16), dp(16), dp(16));
  auto* pick = new AppButton(QStringLiteral("Choisir une image…"), preview);
  pick->setVariant(AppButtonVariant::secondary);
  overlay->addStretch(1);
  overlay->addWidget(pick, 0, Qt::AlignHCenter);
  overlay->addStretch(1);
  column->addWidget(preview, 0, Qt::AlignHCenter);
  auto* notice = new InlineNotice({}, NoticeTone::warning, content);
  notice->setLiveRegion(true);
  notice->hide();
  column->addWidget(notice);

  auto* actions = new DialogActions(QStringLiteral("Annuler"), {});
  auto* dialog = new AppDialog(context, QStringLiteral("Scanner le QR code"), content, actions, 368, false);

  // Reads are numbered: only the latest chosen picture is shown; the first text closes.
  struct State {
    int latest = 0;
    bool closing = false;
    std::optional<QString> text;
  };
  // Held by shared pointer because a worker's callback can outlive the dialog. The QPointer turns
  // null when the dialog is deleted, which shows that the captured widget pointers must no longer
  // be used.
  auto state = std::make_shared<State>();
  QPointer<AppDialog> alive(dialog);

  const auto showRead = [=](int request, const QrImageRead& read) {
    // If picture 2 is chosen while picture 1 is being read, the answer numbered 1 is dropped here
    // and the button stays busy until answer 2.
    if (alive.isNull() || state->closing || request != state->latest) return;
    pick->setBusy(false);
    if (read.text) {
      state->closing = true;
      // The text must be stored before accept(), whose finished signal hands it to the caller.
      state->text = read.text;
      dialog->accept();
      return;
    }
    if (read.image.isNull()) {
      notice->setTone(NoticeTone::danger);
      switch (read.tooLarge) {
        case QrImageTooLarge::file:
          // The limit is turned from bytes into whole mebibytes: 32 shifted left by 20 gives 32.
          notice->setMessage(AppLocalizations::fr().errorFileTooLarge(
              static_cast<std::uint64_t>(maxQrImageFileBytes / (1024 * 1024))));
          break;
        case QrImageTooLarge::pixels:
          notice->setMessage(QStringLiteral(
              "Cette image est trop grande pour être lue. Réduisez sa taille, puis réessayez."));
          break;
        case QrImageTooLarge::no:
          notice->setMessage(QStringLiteral("Ce fichier n’est pas une image PNG ou JPEG lisible."));
          break;
      }
    } else {
      // Only a picture that was decoded replaces the preview; a failed read leaves the earlier one
      // in place.
      preview->setImage(read.image);
      notice->setTone(NoticeTone::warning);
      notice->setMessage(QStringLiteral("Aucun QR code trouvé dans cette image."));
    }
    notice->show();
  };

  QObject::connect(pick, &AppButton::clicked, dialog, [=] {
    choose(dialog, [=](const QString& path) {
      // Giving up leaves the request number alone, so a read already running still counts.
      if (alive.isNull() || state->closing || path.isEmpty()) return;
      const int request = ++state->latest;
      pick->setBusy(true);
      // Decoding a large photo takes long enough to freeze the window: a worker reads it,
      // and the answer comes back through the application's event loop.
      QThreadPool::globalInstance()->start([path, request, showRead] {
        QrImageRead read = readQrImageFile(path);
        // The application object receives the call since the dialog may be gone by then. The
        // worker itself touches no widget: showRead, with its checks, runs on the GUI thread.
        QMetaObject::invokeMethod(
            qApp, [request, showRead, read = std::move(read)] { showRead(request, read); }, Qt::QueuedConnection);
      });
    });
  });
  QObject::connect(dialog, &QDialog::finished, dialog, [state, done = std::move(done)](int) {
    // Reads that end after a dismissal are ignored from here on. The text is moved out, so a state
    // still held by a running read keeps no copy of it.
    state->closing = true;
    if (done) done(std::exchange(state->text, std::nullopt));
  });
  dialog->present();
  return dialog;
}

}  // namespace client::vault
