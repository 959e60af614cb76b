// A modal dialog on a real X server without a compositor (Xvfb), looked at through the
// server's own picture of its screen: what a user of such a desktop sees.
#include <gtest/gtest.h>

#include <QtCore/qdir.h>
#include <QtCore/qfile.h>
#include <QtCore/qprocess.h>
#include <QtCore/qstandardpaths.h>
#include <QtCore/qtemporarydir.h>
#include <QtGui/qimage.h>

#include <cmath>
#include <optional>

#include "design_system/palette.h"
#include "ui_test.h"

namespace client {
namespace {

// An Xvfb of our own on a display number no other server holds, reached through its Unix
// socket only; stopped with the test.
class XServer {
 public:
  ~XServer() {
    if (server_.state() != QProcess::NotRunning) {
      server_.terminate();
      if (!server_.waitForFinished(3000)) server_.kill();
      server_.waitForFinished(3000);
    }
  }

  // Starts it and answers its display (":95"), or nothing.
  std::optional<QString> start(const QString& program) {
    for (int number = 95; number < 160; ++number) {
      if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)) ||
          QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
        continue;
      const QString display = QStringLiteral(":%1").arg(number);
      server_.setProgram(program);
      server_.setArguments({display, QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset"),
                            QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1024x640x24")});
      server_.setProcessChannelMode(QProcess::MergedChannels);
      server_.start();
      if (!server_.waitForStarted(5000)) return std::nullopt;
      // Ready once its socket is there; gone at once when another server took the number first.
      for (int wait = 0; wait < 100; ++wait) {
        if (server_.waitForFinished(50)) break;
        if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number))) return display;
      }
      if (server_.state() != QProcess::NotRunning) return std::nullopt;
    }
    return std::nullopt;
  }

  QByteArray output() { return server_.readAll(); }

 private:
  QProcess server_;
};

std::optional<QRect> rectNamed(const QString& lines, const QString& name) {
  for (const QString& line : lines.split(QLatin1Char('\n'))) {
    const QStringList parts = line.split(QLatin1Char(' '));
    if (parts.size() == 5 && parts[0] == name) return QRect(parts[1].toInt(), parts[2].toInt(), parts[3].toInt(), parts[4].toInt());
  }
  return std::nullopt;
}

// Without a compositor a translucent window shows black; a dialog that painted nothing
// behind its panel would leave the page as it was. Around the panel the screen must show
// the page as it was before the dialog, under the theme's scrim.
TEST(DialogOnXServer, ThePageShowsDimmedAroundADialogWithoutACompositor) {
  const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
  if (xvfb.isEmpty()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb): the dialog is not looked at on a real X server";
  XServer server;
  const std::optional<QString> display = server.start(xvfb);
  ASSERT_TRUE(display.has_value()) << "Xvfb did not start: " << server.output().toStdString();
  QTemporaryDir scratch;
  ASSERT_TRUE(scratch.isValid());

  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    const QString before = scratch.filePath(QStringLiteral("before.png"));
    const QString after = scratch.filePath(QStringLiteral("after.png"));
    QProcess shown;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), *display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // The X and font libraries keep their caches to the end of the process.
    environment.insert(QStringLiteral("ASAN_OPTIONS"), environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    shown.setProcessEnvironment(environment);
    shown.start(QStringLiteral(VELDRIN_DIALOG_ON_X_SERVER),
                {dark ? QStringLiteral("dark") : QStringLiteral("light"), before, after});
    ASSERT_TRUE(shown.waitForFinished(60000));
    const QString printed = QString::fromUtf8(shown.readAllStandardOutput());
    ASSERT_EQ(shown.exitCode(), 0) << shown.readAllStandardError().toStdString();
    const std::optional<QRect> window = rectNamed(printed, QStringLiteral("window"));
    const std::optional<QRect> panel = rectNamed(printed, QStringLiteral("panel"));
    ASSERT_TRUE(window && panel) << printed.toStdString();

    const QImage page = QImage(before).convertToFormat(QImage::Format_RGB32);
    const QImage screen = QImage(after).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(page.isNull());
    ASSERT_EQ(page.size(), screen.size());
    const QString kept = testing::picturePath(dark ? QStringLiteral("dialog_on_x_server_dark") : QStringLiteral("dialog_on_x_server_light"));
    ASSERT_FALSE(kept.isEmpty());
    QFile::remove(kept);
    EXPECT_TRUE(QFile::copy(after, kept));

    const QColor scrim = QColor::fromRgba((dark ? AppPalette::dark() : AppPalette::light()).scrim);
    const double a = scrim.alphaF();
    ASSERT_GT(a, 0.1);
    const auto dimmed = [&](int channel, int scrimChannel) { return std::lround(channel * (1 - a) + scrimChannel * a); };
    // The panel's shadow may reach a little beyond it.
    const QRect aroundPanel = panel->adjusted(-40, -40, 40, 40);
    int looked = 0;
    int wrong = 0;
    QString first;
    for (int y = window->top() + 2; y < window->bottom() - 2; y += 5) {
      for (int x = window->left() + 2; x < window->right() - 2; x += 5) {
        if (aroundPanel.contains(x, y)) continue;
        ++looked;
        const QColor was(page.pixel(x, y));
        const QColor is(screen.pixel(x, y));
        if (std::abs(is.red() - dimmed(was.red(), scrim.red())) > 3 ||
            std::abs(is.green() - dimmed(was.green(), scrim.green())) > 3 ||
            std::abs(is.blue() - dimmed(was.blue(), scrim.blue())) > 3) {
          if (wrong++ == 0) first = QStringLiteral("(%1, %2): %3 over %4").arg(x).arg(y).arg(is.name(), was.name());
        }
      }
    }
    EXPECT_GT(looked, 1000);
    EXPECT_EQ(wrong, 0) << wrong << " of " << looked << " points around the dialog are not the page dimmed, first "
                        << first.toStdString() << " (see " << kept.toStdString() << ")";
  }
}

}  // namespace
}  // namespace client
