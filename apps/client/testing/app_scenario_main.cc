// The main of every end-to-end scenario program.
#include "app_scenario.h"

int main(int argc, char** argv) { return client::testing::appScenarioMain(argc, argv); }
