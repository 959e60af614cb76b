// The practice-finance pages offscreen over the fake core. Prints
// "veldrin-finance collection_ms=…" (medians over runs).
#include <QtWidgets/qapplication.h>

#include <cstdio>

#include "finance_figures.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const double collection = bench::finance::collectionMs();
  std::printf("veldrin-finance collection_ms=%.2f\n", collection);
  return collection >= 0 ? 0 : 1;
}
