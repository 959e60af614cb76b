// The shell's registry per edition, the active destination of a location, the compact
// bar's share between its items and "Plus", and the sync status line.
#include <gtest/gtest.h>

#include <QtCore/qdatetime.h>

#include "app/shell/destinations.h"
#include "app/shell/sync_status_label.h"
#include "client_foundation/formatting/formats.h"
#include "design_system/theme.h"

namespace client {
namespace {

// Flattens the sections in order, so comparing the result checks the order of sections and
// destinations as well as the edition filter.
QStringList labelsOf(const std::vector<ModuleEntry>& entries) {
  QStringList labels;
  for (const ModuleEntry& entry : entries)
    for (const ModuleDestination& d : entry.destinations) labels.append(d.label);
  return labels;
}

// Every destination in order, then the settings, as the compact layout lists them.
struct Flat {
  // `all` points into these entries and at `settings`, so both must stay in place while it is
  // used. A copied Flat would still point into the one it was copied from.
  std::vector<ModuleEntry> entries;
  ModuleDestination settings{kSettingsRoute, AppIcon::settings, AppIcon::settings, kSettingsLabel, {}, {}};
  std::vector<const ModuleDestination*> all;
  QStringList routes;
  explicit Flat(api::AppEdition edition) : entries(modulesFor(edition)) {
    for (const ModuleEntry& entry : entries)
      for (const ModuleDestination& d : entry.destinations) all.push_back(&d);
    // The settings go last, the order compactNavigation expects, and this also puts them in
    // `routes`.
    all.push_back(&settings);
    for (const ModuleDestination* d : all) routes.append(d->route);
  }
};

TEST(ShellDestinations, EachEditionHasItsDestinations) {
  const auto desktop = modulesFor(api::AppEdition::desktop);
  ASSERT_EQ(desktop.size(), 3u);
  EXPECT_EQ(desktop[0].key, "procedure_log");
  EXPECT_EQ(desktop[0].title, "Journal des interventions");
  EXPECT_EQ(desktop[1].title, "Suivi comptable");
  EXPECT_EQ(desktop[2].title, "Docs & configuration");
  EXPECT_EQ(labelsOf(desktop), (QStringList{"Journal", "À traiter", "Analyses", "Comptabilité", "Encaissements",
                                            "Suivi tarifaire", "CCAM", "Référentiels", "Mes données"}));
  // Mobile loses "Analyses" and "Comptabilité" and gains "Sur ordinateur": 9 - 2 + 1 = 8 labels.
  EXPECT_EQ(labelsOf(modulesFor(api::AppEdition::mobile)),
            (QStringList{"Journal", "À traiter", "Encaissements", "Suivi tarifaire", "CCAM", "Référentiels",
                         "Mes données", "Sur ordinateur"}));
}

TEST(ShellDestinations, TheActiveRouteIsTheLongestThatCoversThePath) {
  const Flat desktop(api::AppEdition::desktop);
  const Flat mobile(api::AppEdition::mobile);
  const struct {
    const char* path;
    // A reference into one of the two Flat objects above, which therefore have to outlive the
    // table.
    const QStringList& routes;
    std::optional<QString> active;
  } cases[] = {
      {"/procedures", desktop.routes, "/procedures"},
      {"/procedures/todo", desktop.routes, "/procedures/todo"},
      {"/procedures/computer", desktop.routes, "/procedures"},  // not a destination on desktop
      {"/procedures/computer", mobile.routes, "/procedures/computer"},
      {"/procedures/ccam", desktop.routes, "/procedures/ccam"},
      {"/procedures/todoextra", desktop.routes, "/procedures"},  // a prefix, not a parent
      {"/settings", desktop.routes, "/settings"},
      {"/vault", desktop.routes, std::nullopt},
      {"/", desktop.routes, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(activeRoute(QString::fromUtf8(c.path), c.routes), c.active);
  }
  // "/a/" has three characters against two for "/a". It already ends with a slash, so none is
  // added before the prefix test and it still covers "/a/b".
  EXPECT_EQ(activeRoute("/a/b", {"/a", "/a/", "/a"}), "/a/");  // the first of the longest
  // A page that is another edition's destination is none of this one's: "Sur ordinateur",
  // reached on the desktop from the data page, does not light "Journal".
  const QStringList all = allDestinationRoutes();
  // The union must contain this mobile-only route, otherwise the desktop checks below would have
  // nothing to veto "/procedures".
  EXPECT_TRUE(all.contains("/procedures/computer"));
  EXPECT_EQ(activeRoute("/procedures/computer", desktop.routes, all), std::nullopt);
  // `others` also matches by prefix, so a page below the other edition's destination is excluded
  // like the destination itself.
  EXPECT_EQ(activeRoute("/procedures/computer/step", desktop.routes, all), std::nullopt);
  // On mobile the same route is in both lists; being of equal length, it does not veto itself.
  EXPECT_EQ(activeRoute("/procedures/computer", mobile.routes, all), "/procedures/computer");
  EXPECT_EQ(activeRoute("/procedures/todo", desktop.routes, all), "/procedures/todo");
  // No destination of either edition covers this path more closely than "/procedures", so an
  // ordinary page below it still highlights the journal.
  EXPECT_EQ(activeRoute("/procedures/42", desktop.routes, all), "/procedures");
}

TEST(ShellDestinations, TheCompactBarShowsFourAndPlusWhenMoreThanFive) {
  const Flat desktop(api::AppEdition::desktop);
  const Flat mobile(api::AppEdition::mobile);
  // Nine desktop destinations plus the settings; on mobile, eight plus the settings.
  EXPECT_EQ(desktop.all.size(), 10u);
  EXPECT_EQ(mobile.all.size(), 9u);
  std::vector<std::optional<DestinationBadge>> badges(mobile.all.size());
  badges[1] = DestinationBadge{3, BadgeTone::danger};  // "À traiter"
  // The settings are the last of nine, at index 8. Only indexes 0 to 3 are shown, so the selection
  // falls on "Plus", at index 4.
  auto bar = compactNavigation(mobile.all, badges, activeRoute("/settings", mobile.routes));
  QStringList shown, overflow;
  for (const auto& item : bar.shown) shown.append(item.destination->label);
  for (const auto& item : bar.overflow) overflow.append(item.destination->label);
  EXPECT_EQ(shown, (QStringList{"Journal", "À traiter", "Encaissements", "Suivi tarifaire"}));
  EXPECT_EQ(overflow, (QStringList{"CCAM", "Référentiels", "Mes données", "Sur ordinateur", "Réglages"}));
  EXPECT_EQ(bar.selected, 4u);  // "Plus" holds the settings
  EXPECT_EQ(bar.moreCount, std::nullopt);  // the to-do badge is on its own item
  EXPECT_EQ(bar.shown[1].badge, (DestinationBadge{3, BadgeTone::danger}));

  // "Plus" sums the overflow's badges, danger when one is.
  badges.assign(desktop.all.size(), std::nullopt);
  // On desktop the overflow starts at index 4, so 6 ("CCAM") and 8 ("Mes données") both count
  // towards "Plus": 2 + 5 = 7, and the second makes it danger.
  badges[6] = DestinationBadge{2, BadgeTone::warning};
  badges[8] = DestinationBadge{5, BadgeTone::danger};
  bar = compactNavigation(desktop.all, badges, activeRoute("/procedures/todo", desktop.routes));
  EXPECT_EQ(bar.shown.size(), 4u);
  EXPECT_EQ(bar.overflow.size(), 6u);
  EXPECT_EQ(bar.selected, 1u);
  EXPECT_EQ(bar.moreCount, 7);
  EXPECT_EQ(bar.moreTone, BadgeTone::danger);
  // With the only danger badge gone, the remaining warning badge leaves the tone at its default.
  // Each call starts from a fresh result, so nothing carries over from the previous bar.
  badges[8].reset();
  EXPECT_EQ(compactNavigation(desktop.all, badges, std::nullopt).moreTone, BadgeTone::warning);
  EXPECT_EQ(compactNavigation(desktop.all, badges, std::nullopt).selected, std::nullopt);

  // Five or fewer: all shown, no "Plus".
  const std::vector<const ModuleDestination*> five(desktop.all.begin(), desktop.all.begin() + 5);
  // An empty badge list is accepted for five destinations. "/procedures/analytics" is the third of
  // them, hence index 2 below.
  bar = compactNavigation(five, {}, "/procedures/analytics");
  EXPECT_EQ(bar.shown.size(), 5u);
  EXPECT_TRUE(bar.overflow.empty());
  EXPECT_EQ(bar.selected, 2u);
}

TEST(SyncStatusLabel, EachPhaseReadsAsItsLineColourTooltipAndLabel) {
  // The label takes its colours from the current theme, so the mode is set before comparing them
  // with the light palette.
  Theme::instance().setMode(ThemeMode::light);
  const AppPalette& p = AppPalette::light();
  // Built from local time and formatted below with the formatter the label uses, so the expected
  // line does not depend on the machine's time zone.
  const qint64 at = QDateTime(QDate(2025, 1, 3), QTime(14, 5)).toMSecsSinceEpoch();
  const QString last = QStringLiteral("Dernière synchronisation\u202F: ") +
                       AppFormats::of().dateTime(QDateTime::fromMSecsSinceEpoch(at));
  using P = api::SyncPhase;
  // Some rows carry values that must have no effect: pending changes while disabled or
  // incompatible, and three peers while searching, which add no peer line because only the
  // connected phase has one.
  const struct {
    std::optional<api::SyncStatus> status;
    Argb color;
    QStringList lines;
  } cases[] = {
      {std::nullopt, p.textMuted, {"Synchronisation désactivée"}},
      {api::SyncStatus{P::disabled, 0, false, std::nullopt}, p.textMuted, {"Synchronisation désactivée"}},
      {api::SyncStatus{P::disabled, 0, true, at}, p.textMuted, {"Synchronisation désactivée", last}},
      {api::SyncStatus{P::connected, 2, false, at}, p.success, {"Synchronisé", "2 appareils connectés", last}},
      {api::SyncStatus{P::connected, 1, true, std::nullopt}, p.primary, {"Synchronisation…", "1 appareil connecté"}},
      {api::SyncStatus{P::connected, 0, false, std::nullopt}, p.success, {"Synchronisé", "Aucun autre appareil connecté"}},
      {api::SyncStatus{P::searching, 0, true, std::nullopt}, p.warning, {"En attente d’un autre appareil"}},
      {api::SyncStatus{P::searching, 3, false, std::nullopt}, p.textMuted, {"Recherche de vos appareils…"}},
      {api::SyncStatus{P::incompatible, 0, true, std::nullopt}, p.danger, {"Mise à jour requise"}},
      {api::SyncStatus{P::removed, 0, false, std::nullopt}, p.warning, {"Appareil retiré"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines.join('|').toStdString());
    // A new label for each row, so no text or colour can remain from the previous status.
    SyncStatusLabel label;
    label.setStatus(c.status);
    EXPECT_EQ(label.text().color, c.color);
    EXPECT_EQ(label.text().lines, c.lines);
    EXPECT_EQ(label.shownText(), c.lines.first());
    // Compared with the bare joined lines, so plainToolTip must leave the text of these rows
    // unchanged.
    EXPECT_EQ(label.toolTip(), c.lines.join('\n'));
    EXPECT_EQ(label.accessibleName(), c.lines.join(". "));
  }
}

}  // namespace
}  // namespace client
