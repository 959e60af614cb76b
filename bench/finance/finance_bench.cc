// The practice-finance pages offscreen over the fake core, under the App's theme (its style
// sheet paints the scroll bars; Fusion's own would hand its fills to a thread pool). Prints
//   veldrin-finance collection_ms=… detail_first_paint_ms=… detail_scroll_ms=…
// (medians over runs; the scrolling's 99th percentile).
#include <QtWidgets/qapplication.h>

#include <cstdio>

#include "design_system/app_theme.h"
#include "finance_figures.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // The style, palette, fonts and style sheet the App runs with.
  client::AppTheme::install(app);
  const double collection = bench::finance::collectionMs();
  const bench::finance::DetailFigures detail = bench::finance::detailMs();
  std::printf("veldrin-finance collection_ms=%.2f detail_first_paint_ms=%.2f detail_scroll_ms=%.2f\n", collection,
              detail.firstPaint, detail.scrollP99);
  return collection >= 0 && detail.firstPaint >= 0 ? 0 : 1;
}
