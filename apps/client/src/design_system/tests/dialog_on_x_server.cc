// A page and a modal dialog over it, shown on the X server $DISPLAY names (QT_QPA_PLATFORM=xcb),
// for the test that looks at what that server itself shows: with no compositor to blend
// windows, the screen holds exactly each window's own pixels.
//
//   dialog_on_x_server light|dark <before.png> <after.png>
//
// Saves the root window before and after the dialog opens, and prints the window's and the
// dialog panel's rectangles on the screen ("window x y w h", "panel x y w h").
#include <QtCore/qtextstream.h>
#include <QtGui/qpixmap.h>
#include <QtGui/qscreen.h>
#include <QtTest/qtest.h>
#include <QtWidgets/qapplication.h>
#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qlabel.h>

#include "app/app_root.h"
#include "design_system/actions.h"
#include "design_system/layout.h"
#include "design_system/overlays.h"
#include "design_system/theme.h"

namespace {

QString rectLine(const char* name, const QRect& rect) {
  return QStringLiteral("%1 %2 %3 %4 %5\n").arg(QLatin1String(name)).arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 4) {
    QTextStream(stderr) << "usage: dialog_on_x_server light|dark <before.png> <after.png>\n";
    return 2;
  }
  client::prepareApplication(app);
  client::Theme::instance().setSystemReducedMotion(true);
  client::Theme::instance().setMode(QLatin1String(argv[1]) == QLatin1String("dark") ? client::ThemeMode::dark
                                                                                     : client::ThemeMode::light);

  QWidget window;
  window.setAutoFillBackground(true);
  QPalette canvas = window.palette();
  canvas.setColor(QPalette::Window, QColor::fromRgba(client::Theme::instance().palette().canvas));
  window.setPalette(canvas);
  auto* column = new QVBoxLayout(&window);
  column->setContentsMargins(32, 24, 32, 24);
  column->setSpacing(16);
  auto* title = new QLabel(QStringLiteral("Journal des interventions"));
  QFont big = title->font();
  big.setPointSizeF(big.pointSizeF() * 1.6);
  big.setBold(true);
  title->setFont(big);
  column->addWidget(title);
  auto* rows = new QWidget;
  auto* rowsColumn = new QVBoxLayout(rows);
  for (const char* row : {"18/12/2026  Prothèse totale de hanche  ·  Dupont Marie",
                          "17/12/2026  Arthroscopie du genou  ·  Martin Paul",
                          "16/12/2026  Ostéosynthèse du poignet  ·  Bernard Lucie"}) {
    rowsColumn->addWidget(new QLabel(QString::fromUtf8(row)));
  }
  column->addWidget(new client::AppCard(rows, client::AppCard::Header{QStringLiteral("Cette semaine"), {}, nullptr}));
  column->addWidget(new client::AppButton(QStringLiteral("Nouvelle intervention")), 0, Qt::AlignLeft);
  column->addStretch();
  window.setGeometry(40, 30, 800, 520);
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) {
    QTextStream(stderr) << "the window was never shown\n";
    return 1;
  }
  QTest::qWait(300);
  QScreen* screen = window.screen();
  if (!screen->grabWindow(0).save(QString::fromLocal8Bit(argv[2]), "PNG")) return 1;

  auto* dialog = new client::AppDialog(&window, QStringLiteral("Effacer ces données\u202F?"),
                                       new QLabel(QStringLiteral("Cette action est définitive.")),
                                       new client::DialogActions(QStringLiteral("Annuler"), QStringLiteral("Effacer")), 420);
  dialog->present();
  if (!QTest::qWaitForWindowExposed(dialog)) {
    QTextStream(stderr) << "the dialog was never shown\n";
    return 1;
  }
  QTest::qWait(500);
  if (!screen->grabWindow(0).save(QString::fromLocal8Bit(argv[3]), "PNG")) return 1;

  QTextStream out(stdout);
  out << rectLine("window", QRect(window.mapToGlobal(QPoint(0, 0)), window.size()));
  out << rectLine("panel", QRect(dialog->panel()->mapToGlobal(QPoint(0, 0)), dialog->panel()->size()));
  dialog->reject();
  return 0;
}
