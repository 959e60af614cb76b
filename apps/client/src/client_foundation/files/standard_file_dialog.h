// What every file dialog of the application shares: it opens in the folder of the last
// file chosen in one of them during this run, else in the user's documents folder (never
// in the program's working folder), and it lists sizes and dates in French, as the rest of
// the interface, rather than in the system's language.
#pragma once

#include <QtCore/qstring.h>

class QFileDialog;

namespace client {

// Where the next file dialog opens.
QString fileDialogFolder();

// Opens `dialog` in that folder and remembers the folder of the file chosen in it. Call
// before the dialog shows; a name given to it afterwards is taken in that folder.
void prepareFileDialog(QFileDialog& dialog);

}  // namespace client
