// The logbook's modules: the path-less shell module (what the shell itself needs, for the
// process's life) and the "/procedures" feature (the module-wide repositories and stores,
// alive while a logbook route is shown, and every logbook route with its page); and the
// navigation's texts for the shell.
#pragma once

#include <QtCore/qstring.h>

#include "router/module.h"

namespace client {
class BadgeSource;
}

namespace client::procedure_log {

const FunctionalModule& procedureLogShellModule();
const FunctionalModule& procedureLogModule();

namespace navigation {
inline QString moduleTitle() { return QStringLiteral("Journal des interventions"); }
inline QString journalLabel() { return QStringLiteral("Journal"); }
inline QString todoLabel() { return QStringLiteral("À traiter"); }
inline QString analyticsLabel() { return QStringLiteral("Analyses"); }
inline QString accountingModuleTitle() { return QStringLiteral("Suivi comptable"); }
inline QString accountingLabel() { return QStringLiteral("Comptabilité"); }
inline QString collectionLabel() { return QStringLiteral("Encaissements"); }
inline QString complianceLabel() { return QStringLiteral("Suivi tarifaire"); }
inline QString referenceModuleTitle() { return QStringLiteral("Docs & configuration"); }
inline QString ccamLabel() { return QStringLiteral("CCAM"); }
inline QString catalogsLabel() { return QStringLiteral("Référentiels"); }
inline QString dataLabel() { return QStringLiteral("Mes données"); }
inline QString onComputerLabel() { return QStringLiteral("Sur ordinateur"); }
// The to-do count's source (made on first use); none outside an application.
BadgeSource* todoBadge();
// The bound edition makes reports (desktop).
bool makesReports();
}  // namespace navigation

}  // namespace client::procedure_log
