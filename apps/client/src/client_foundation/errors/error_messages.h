// The one French sentence shown for any failure: a core error (chosen by its code
// alone; its English detail is never shown), a file over the importer's limit, or
// anything else (the general sentence). Never empty.
#pragma once

#include <QtCore/qstring.h>

#include <cstdint>
#include <exception>

#include "api/client.h"
#include "api/records.h"

namespace client {

class AppLocalizations;

// The file importer refused a chosen file longer than its limit, before reading any.
struct FileTooLargeException {
  std::uint64_t limit_bytes = 0;
};

QString errorMessage(const api::CoreError& error, const AppLocalizations& messages);
QString errorMessage(const FileTooLargeException& error, const AppLocalizations& messages);
// A failed call: its CoreError's sentence; a fault or a broken reply reads as the general one.
QString errorMessage(const api::CallError& error, const AppLocalizations& messages);
// A caught exception of any kind: a CoreError or FileTooLargeException thrown as
// such reads as above, everything else as the general sentence.
QString errorMessage(const std::exception_ptr& error, const AppLocalizations& messages);
// Any other error value reads as the general sentence.
template <class E>
QString errorMessage(const E&, const AppLocalizations& messages);

QString genericErrorMessage(const AppLocalizations& messages);

template <class E>
QString errorMessage(const E&, const AppLocalizations& messages) {
  return genericErrorMessage(messages);
}

}  // namespace client
