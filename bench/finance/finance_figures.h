// The figures of the practice-finance benchmark, each measured on its own page over the
// fake core, in milliseconds (medians over runs; the machine is shared).
#pragma once

namespace bench::finance {

// A listing of 5,000 entries awaiting payment, from its reply on the GUI thread to the
// list painted (decoded, the items made, the model reset, the rows laid out and painted).
double collectionMs();

}  // namespace bench::finance
