// The figures of the practice-finance benchmark, each measured on its own page over the
// fake core, in milliseconds (medians over runs; the machine is shared).
#pragma once

namespace bench::finance {

// A listing of 5,000 entries awaiting payment, from its reply on the GUI thread to the
// list painted (the model reset, the rows measured, the visible tiles made and painted).
double collectionMs();

struct DetailFigures {
  double firstPaint = 0;  // median
  double scrollP99 = 0;
};
// "Comptabilité" open on "Détail" (table form, 1,400 px wide) for a year of 10,000
// procedures: from the report's answer reaching the GUI thread to the table's first paint,
// and the repaint of a page of scrolling down the page (99th percentile). Negative when the
// detail did not show every row.
DetailFigures detailMs();

}  // namespace bench::finance
