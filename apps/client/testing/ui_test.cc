/*
 * Sets up a fixed environment for widget tests, saves pictures of widgets and checks focus rings
 * by measuring pixels. faintFocusStops tabs through a window and grabs the surroundings of each
 * focused control; ringAround looks for the ring there and compares it with its neighbouring
 * pixels through contrastRatio. prepareTestEnvironment must run before the QApplication is made,
 * since Qt picks its platform and locale from these variables then.
 */
#include "ui_test.h"

#include <QtCore/qdir.h>
#include <QtCore/qpointer.h>
#include <QtGui/qpixmap.h>
#include <QtWidgets/qapplication.h>
#include <QtWidgets/qwidget.h>

#include <QtGui/qimage.h>
#include <QtTest/qtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <set>
#include <vector>

#include "design_system/theme.h"

namespace client::testing {

void prepareTestEnvironment() {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Unless the variable names another locale, tests run in German whatever the machine's language
  // is.
  if (const char* system = std::getenv("VELDRIN_TEST_SYSTEM_LOCALE")) {
    setenv("LANG", system, 1);
    setenv("LANGUAGE", system, 1);
  } else {
    setenv("LANG", "de_DE.UTF-8", 1);
    setenv("LANGUAGE", "de", 1);
  }
  // Both outrank LANG, so a value inherited from the shell would undo the choice above.
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  // Qt needs a UTF-8 character type whatever the language.
  setenv("LC_CTYPE", "C.UTF-8", 1);
}

QString picturePath(const QString& name) {
  const QDir dir(QStringLiteral(VELDRIN_TEST_OUTPUT_DIR));
  // Makes the output folder itself, parents included, and also succeeds when it exists. On failure
  // the empty path makes savePicture return an empty string.
  if (!dir.mkpath(QStringLiteral("."))) return {};
  return dir.filePath(name + QStringLiteral(".png"));
}

QString savePicture(QWidget& widget, const QString& name) {
  const QString path = picturePath(name);
  return !path.isEmpty() && widget.grab().save(path, "PNG") ? path : QString();
}

QString saveSheet(QWidget& sheet, int width, int height, const QString& name) {
  const Theme& theme = Theme::instance();
  // Has the sheet paint the theme's canvas colour behind its children, so light and dark pictures
  // each get their own background.
  sheet.setAutoFillBackground(true);
  QPalette background = sheet.palette();
  background.setColor(QPalette::Window, QColor::fromRgba(theme.palette().canvas));
  sheet.setPalette(background);
  sheet.resize(width, height);
  sheet.show();
  // Lets pending layout and show events run before the picture is taken.
  QCoreApplication::processEvents();
  return savePicture(sheet, name + (theme.isDark() ? QStringLiteral("_dark") : QStringLiteral("_light")));
}

namespace {

double luminance(const QColor& c) {
  // Undoes the sRGB transfer curve, so the weights apply to linear light: black gives 0 and white
  // 1.
  const auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

bool nearColour(QRgb pixel, const QColor& to) {
  // The three channel differences are summed: 19 off in each makes 57 and still matches, 20 in
  // each makes 60 and does not.
  return std::abs(qRed(pixel) - to.red()) + std::abs(qGreen(pixel) - to.green()) + std::abs(qBlue(pixel) - to.blue()) < 60;
}

QString nameOf(const QWidget* w) {
  QString name = QString::fromLatin1(w->metaObject()->className());
  if (!w->objectName().isEmpty()) name += QStringLiteral(" ") + w->objectName();
  if (!w->accessibleName().isEmpty()) name += QStringLiteral(" «") + w->accessibleName() + QStringLiteral("»");
  // Where it stands: the nearest named holder.
  for (const QWidget* up = w->parentWidget(); up != nullptr; up = up->parentWidget()) {
    if (up->objectName().isEmpty()) continue;
    name += QStringLiteral(" in ") + up->objectName();
    break;
  }
  return name;
}

}  // namespace

double contrastRatio(const QColor& a, const QColor& b) {
  const double la = luminance(a);
  const double lb = luminance(b);
  // The lighter colour goes on top, so the order of arguments does not matter. Black and white
  // give 1.05 / 0.05 = 21; equal colours give 1.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

RingLook ringAround(const QImage& picture, const QRect& box, const QColor& focus) {
  RingLook look;
  // From outside to inside: the starting point and the step inwards, per side and place.
  std::vector<std::pair<QPoint, QPoint>> walks;
  // Three places on each of four sides make the 12 walks that faintFocusStops reports against.
  for (const double t : {0.25, 0.5, 0.75}) {
    const int x = box.left() + static_cast<int>(box.width() * t);
    const int y = box.top() + static_cast<int>(box.height() * t);
    // Step 0 lies 7 pixels outside the edge, step 7 on the edge pixel and step 10 three pixels
    // inside, so rings drawn outside or just within the box are both met.
    walks.push_back({{box.left() - 7, y}, {1, 0}});
    walks.push_back({{box.right() + 7, y}, {-1, 0}});
    walks.push_back({{x, box.top() - 7}, {0, 1}});
    walks.push_back({{x, box.bottom() + 7}, {0, -1}});
  }
  for (const auto& walk : walks) {
    const QPoint from = walk.first;
    const QPoint step = walk.second;
    const auto at = [&](int i) -> std::optional<QRgb> {
      const QPoint p = from + step * i;
      if (!picture.rect().contains(p)) return std::nullopt;
      return picture.pixel(p);
    };
    int first = -1;
    int last = -1;
    for (int i = 0; i <= 10; ++i) {
      const auto pixel = at(i);
      const bool ring = pixel && nearColour(*pixel, focus);
      if (ring && first < 0) first = i;
      if (ring) last = i;
      // Only the first run of ring pixels counts. If steps 3 and 4 match, the ring colour is read
      // at step 3 and compared with steps 2 and 5.
      if (!ring && first >= 0) break;
    }
    // A side without a ring is not counted in found, which is how a partly drawn ring shows.
    if (first < 0) continue;
    ++look.found;
    const QColor ring = QColor::fromRgb(*at((first + last) / 2));
    for (const int side : {first - 1, last + 1}) {
      // A neighbour beyond the picture's edge is skipped, so it cannot lower the contrast.
      if (const auto pixel = at(side)) {
        const double contrast = contrastRatio(ring, QColor::fromRgb(*pixel));
        if (contrast < look.weakest) {
          look.weakest = contrast;
          const QPoint p = from + step * side;
          look.weakestAt = QStringLiteral("%1 against %2 at (%3, %4)")
                               .arg(ring.name(), QColor::fromRgb(*pixel).name())
                               .arg(p.x() - box.left())
                               .arg(p.y() - box.top());
        }
      }
    }
  }
  return look;
}

QStringList faintFocusStops(QWidget& window, QStringList* visited, int limit) {
  QStringList faint;
  const QColor focus = QColor::fromRgba(Theme::instance().palette().focus);
  // A page that holds the focus for its shortcuts is no stop: the walk starts at the next.
  if (QWidget* holder = QApplication::focusWidget(); holder != nullptr && !(holder->focusPolicy() & Qt::TabFocus))
    QTest::keyClick(holder, Qt::Key_Tab);
  std::set<QWidget*> seen;
  for (int i = 0; i < limit; ++i) {
    // Looked at once the events of the last key have run (a page may have made its
    // controls again meanwhile).
    QTest::qWait(5);
    QWidget* now = QApplication::focusWidget();
    if (now == nullptr) break;
    // Meeting a control again means the Tab order has come full circle.
    if (!seen.insert(now).second) break;
    // A control that rings one of its parts (a header's chosen column) names that part.
    const QRect part = now->property("focusBox").toRect();
    const QRect box = part.isValid() ? QRect(now->mapTo(&window, part.topLeft()), part.size())
                                     : QRect(now->mapTo(&window, QPoint(0, 0)), now->size());
    // Only the control's surroundings are drawn: a long walk stays quick.
    const QRect around = box.adjusted(-10, -10, 10, 10) & window.rect();
    const QImage picture = window.grab(around).toImage();
    // The picture starts at around's corner, so the box is moved to match: a box at (100, 50) is
    // grabbed from (90, 40) and lies at (10, 10). Near a window edge the clipped margin is
    // smaller, and the same shift still fits.
    const RingLook look = ringAround(picture, box.translated(-around.topLeft()), focus);
    if (visited) visited->append(nameOf(now));
    if (!now->isVisible() || !look.whole() || look.weakest < 3) {
      faint.append(QStringLiteral("%1: ring on %2 of 12, weakest %3:1 %4")
                       .arg(nameOf(now))
                       .arg(look.found)
                       .arg(look.weakest, 0, 'f', 2)
                       .arg(look.weakestAt));
      // Its surroundings for review.
      static int pictures = 0;
      // The counter is static, so later walks in the same process do not overwrite earlier
      // pictures.
      window.grab(around).save(picturePath(QStringLiteral("faint_focus_%1").arg(++pictures)), "PNG");
    }
    // Handling Tab may delete the control; the guarded pointer then turns null and the walk goes
    // on instead of comparing a dead address.
    const QPointer<QWidget> was = now;
    QTest::keyClick(now, Qt::Key_Tab);
    if (was && QApplication::focusWidget() == was) {
      // Focus that stays put would end the walk at the next round as a repeat, so it is reported
      // here first.
      faint.append(nameOf(was) + QStringLiteral(": keeps Tab"));
      break;
    }
  }
  return faint;
}

}  // namespace client::testing
