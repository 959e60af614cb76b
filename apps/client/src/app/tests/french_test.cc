// Whatever the system language (the test main sets a German one, or the one given
// in VELDRIN_TEST_SYSTEM_LOCALE), Qt's own widgets speak French.
#include <gtest/gtest.h>

#include <QtCore/qlocale.h>
#include <QtWidgets/qcalendarwidget.h>
#include <QtWidgets/qlineedit.h>
#include <QtWidgets/qmenu.h>

#include <memory>

namespace client {
namespace {

TEST(FrenchEverywhere, SystemLocaleIsNotFrench) {
  // Guards the two tests below: they prove something only under another language.
  EXPECT_NE(QLocale::system().language(), QLocale::French);
}

TEST(FrenchEverywhere, CalendarNamesMonthsAndDaysInFrench) {
  QCalendarWidget calendar;
  EXPECT_EQ(calendar.locale().language(), QLocale::French);
  EXPECT_EQ(calendar.locale().monthName(1), QStringLiteral("janvier"));
  EXPECT_EQ(calendar.locale().dayName(1, QLocale::ShortFormat), QStringLiteral("lun."));
  EXPECT_EQ(calendar.firstDayOfWeek(), Qt::Monday);
}

TEST(FrenchEverywhere, TextEditingMenuIsFrench) {
  QLineEdit edit(QStringLiteral("Genou"));
  edit.selectAll();
  const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
  QStringList texts;
  // Without the mnemonic marks ("Cop&ier").
  for (const QAction* action : menu->actions()) texts << action->text().remove(QLatin1Char('&'));
  const QString all = texts.join(QLatin1Char('|'));
  EXPECT_TRUE(all.contains(QStringLiteral("Copier"))) << all.toStdString();
  EXPECT_TRUE(all.contains(QStringLiteral("Coller"))) << all.toStdString();
  EXPECT_FALSE(all.contains(QStringLiteral("Copy"))) << all.toStdString();
  EXPECT_FALSE(all.contains(QStringLiteral("Kopieren"))) << all.toStdString();
}

}  // namespace
}  // namespace client
