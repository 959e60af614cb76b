// The simulator's views over the fake core: the act rows' toggle following the
// simulation.
#include <gtest/gtest.h>

#include <QtTest/qtest.h>

#include "modules/procedure_log/presentation/ccam/simulator/simulation_toggle.h"
#include "simulation_fixture.h"

namespace client::procedure_log {
namespace {

using namespace simulation_testing;

TEST_F(SimulationFixture, TheToggleFollowsTheSimulationAndRunsItsAction) {
  auto s = make();
  int pressed = 0;
  SimulationToggle toggle(*s, u"NDCA002"_qs, [&] { ++pressed; });
  EXPECT_FALSE(toggle.selected());
  EXPECT_EQ(toggle.toolTip(), u"Ajouter à la simulation"_qs);
  s->add(u"ndca002"_qs);
  EXPECT_TRUE(toggle.selected());
  EXPECT_EQ(toggle.toolTip(), u"Retirer de la simulation"_qs);
  EXPECT_EQ(toggle.iconColor(0), SimulationToggle::colorOf(true));
  QTest::mouseClick(&toggle, Qt::LeftButton);
  EXPECT_EQ(pressed, 1);
  s->clear();
  EXPECT_FALSE(toggle.selected());
  EXPECT_FALSE(SimulationToggle(true, {}).isEnabled()) << "no action, no press";
}

}  // namespace
}  // namespace client::procedure_log
