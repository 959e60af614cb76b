/*
 * Checks the French message table through the texts it produces. A hand-written list wraps
 * messages of differing argument lists in one call shape, so that they can be rendered by key or
 * walked in a loop with a chosen count. Some tests compare exact texts at chosen counts, one scans
 * the rendered list for typographic rules, and others check the language lookup and the
 * translations of Qt's own strings. The Qt checks and the default locale check read process-wide
 * state that no test here sets, so French has to be installed before the tests run.
 */
#include "l10n/generated/app_localizations.h"

#include <gtest/gtest.h>

#include <QtCore/qcoreapplication.h>

#include <QtCore/qlocale.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "l10n/french.h"

namespace client {
namespace {

using namespace Qt::Literals::StringLiterals;
using L = AppLocalizations;

// The first three are the exact strings biometric() compares against, case included. The fourth
// matches none of them and so stands for an unknown sensor, which has to get the fallback text.
// With the index n % 4, the counts 0 to 3 reach each kind once, and 12345 gives 1, touchId again.
const QString kKinds[4] = {u"faceId"_s, u"touchId"_s, u"fingerprint"_s, u"irisScan"_s};

// One message in a uniform shape. The messages take no argument, texts, counts or a mix, and the
// callable hides that difference, so a loop can render them without knowing their signatures.
struct Message {
  // The name used for lookup and in failure output. It is typed by hand next to the call, and the
  // compiler does not tie the two together, so renaming a message method means changing this
  // string as well. The pointer refers to a string literal, which lives as long as the program.
  const char* key;
  // Renders the message for a count. Messages without a count or a sensor kind ignore the second
  // argument and give the same text for each n. The table is passed in rather than captured, so
  // the entries hold no reference to it.
  std::function<QString(const L&, std::uint64_t)> text;
};

// Every message of the table, its texts arguments "X", its counts n, its kind by n.
const std::vector<Message>& allMessages() {
  // Built on the first call and kept for the rest of the run, so later calls reuse it. A message
  // with two counts gets n for both, as in bucketQuarter(n, n), and one with a count and a text
  // gets n and "X". The loops see a new message only once it has a row here, because nothing
  // derives the rows from the class. Keys should be distinct, since a lookup stops at the first
  // match.
  static const std::vector<Message> messages = {
      {"appTitle", [](const L& m, std::uint64_t) { return m.appTitle(); }},
      {"startupFailed", [](const L& m, std::uint64_t) { return m.startupFailed(); }},
      {"navMore", [](const L& m, std::uint64_t) { return m.navMore(); }},
      {"moreActions", [](const L& m, std::uint64_t) { return m.moreActions(); }},
      {"cancel", [](const L& m, std::uint64_t) { return m.cancel(); }},
      {"close", [](const L& m, std::uint64_t) { return m.close(); }},
      {"copy", [](const L& m, std::uint64_t) { return m.copy(); }},
      {"copied", [](const L& m, std::uint64_t) { return m.copied(); }},
      {"clear", [](const L& m, std::uint64_t) { return m.clear(); }},
      {"alreadyAdded", [](const L& m, std::uint64_t) { return m.alreadyAdded(); }},
      {"searchOrAdd", [](const L& m, std::uint64_t) { return m.searchOrAdd(); }},
      {"filterList", [](const L& m, std::uint64_t) { return m.filterList(); }},
      {"searchActHint", [](const L& m, std::uint64_t) { return m.searchActHint(); }},
      {"passwordLabel", [](const L& m, std::uint64_t) { return m.passwordLabel(); }},
      {"passwordConfirmLabel", [](const L& m, std::uint64_t) { return m.passwordConfirmLabel(); }},
      {"passwordShow", [](const L& m, std::uint64_t) { return m.passwordShow(); }},
      {"passwordHide", [](const L& m, std::uint64_t) { return m.passwordHide(); }},
      {"pinEntryLabel", [](const L& m, std::uint64_t) { return m.pinEntryLabel(); }},
      {"pinDeleteLabel", [](const L& m, std::uint64_t) { return m.pinDeleteLabel(); }},
      {"amountInvalid", [](const L& m, std::uint64_t) { return m.amountInvalid(); }},
      {"rateInvalid", [](const L& m, std::uint64_t) { return m.rateInvalid(); }},
      {"durationInvalid", [](const L& m, std::uint64_t) { return m.durationInvalid(); }},
      {"durationHint", [](const L& m, std::uint64_t) { return m.durationHint(); }},
      {"dateHint", [](const L& m, std::uint64_t) { return m.dateHint(); }},
      {"datePickerTooltip", [](const L& m, std::uint64_t) { return m.datePickerTooltip(); }},
      {"dateInvalid", [](const L& m, std::uint64_t) { return m.dateInvalid(); }},
      {"errorGeneric", [](const L& m, std::uint64_t) { return m.errorGeneric(); }},
      {"errorDataUnavailable", [](const L& m, std::uint64_t) { return m.errorDataUnavailable(); }},
      {"errorLocked", [](const L& m, std::uint64_t) { return m.errorLocked(); }},
      {"errorInvalidPinFormat", [](const L& m, std::uint64_t) { return m.errorInvalidPinFormat(); }},
      {"errorDeviceSecretInvalid", [](const L& m, std::uint64_t) { return m.errorDeviceSecretInvalid(); }},
      {"errorBiometricKeyRejected", [](const L& m, std::uint64_t) { return m.errorBiometricKeyRejected(); }},
      {"errorInvalidRecoveryCode", [](const L& m, std::uint64_t) { return m.errorInvalidRecoveryCode(); }},
      {"errorRecoveryCodeMismatch", [](const L& m, std::uint64_t) { return m.errorRecoveryCodeMismatch(); }},
      {"errorNotFound", [](const L& m, std::uint64_t) { return m.errorNotFound(); }},
      {"errorInvalidDate", [](const L& m, std::uint64_t) { return m.errorInvalidDate(); }},
      {"errorInvalidAmount", [](const L& m, std::uint64_t) { return m.errorInvalidAmount(); }},
      {"errorInvalidDuration", [](const L& m, std::uint64_t) { return m.errorInvalidDuration(); }},
      {"errorTemplateNameRequired", [](const L& m, std::uint64_t) { return m.errorTemplateNameRequired(); }},
      {"errorCatalogLabelRequired", [](const L& m, std::uint64_t) { return m.errorCatalogLabelRequired(); }},
      {"errorCatalogCodeRequired", [](const L& m, std::uint64_t) { return m.errorCatalogCodeRequired(); }},
      {"errorCatalogValueTooLong", [](const L& m, std::uint64_t) { return m.errorCatalogValueTooLong(); }},
      {"errorCatalogDuplicate", [](const L& m, std::uint64_t) { return m.errorCatalogDuplicate(); }},
      {"errorCatalogItemInUse", [](const L& m, std::uint64_t) { return m.errorCatalogItemInUse(); }},
      {"errorCatalogMergeInvalid", [](const L& m, std::uint64_t) { return m.errorCatalogMergeInvalid(); }},
      {"errorErasedElsewhere", [](const L& m, std::uint64_t) { return m.errorErasedElsewhere(); }},
      {"errorInvalidReferenceFile", [](const L& m, std::uint64_t) { return m.errorInvalidReferenceFile(); }},
      {"errorIncompleteReferenceFile",
       [](const L& m, std::uint64_t) { return m.errorIncompleteReferenceFile(); }},
      {"errorReferenceFileTooLarge",
       [](const L& m, std::uint64_t) { return m.errorReferenceFileTooLarge(); }},
      {"errorOutdatedReferenceFile",
       [](const L& m, std::uint64_t) { return m.errorOutdatedReferenceFile(); }},
      {"errorInvalidActCoding", [](const L& m, std::uint64_t) { return m.errorInvalidActCoding(); }},
      {"errorUnsupportedBillingProfile",
       [](const L& m, std::uint64_t) { return m.errorUnsupportedBillingProfile(); }},
      {"errorInvalidRelayUrl", [](const L& m, std::uint64_t) { return m.errorInvalidRelayUrl(); }},
      {"errorInsecureRelayUrl", [](const L& m, std::uint64_t) { return m.errorInsecureRelayUrl(); }},
      {"errorInvalidBackupFile", [](const L& m, std::uint64_t) { return m.errorInvalidBackupFile(); }},
      {"errorUnsupportedBackupVersion",
       [](const L& m, std::uint64_t) { return m.errorUnsupportedBackupVersion(); }},
      {"errorWrongBackupPassword", [](const L& m, std::uint64_t) { return m.errorWrongBackupPassword(); }},
      {"errorBackupPasswordTooShort",
       [](const L& m, std::uint64_t) { return m.errorBackupPasswordTooShort(); }},
      {"errorDesktopOnly", [](const L& m, std::uint64_t) { return m.errorDesktopOnly(); }},
      {"errorDevicesAway", [](const L& m, std::uint64_t) { return m.errorDevicesAway(); }},
      {"errorEraseUnconfirmed", [](const L& m, std::uint64_t) { return m.errorEraseUnconfirmed(); }},
      {"brandWordmarkLead", [](const L& m, std::uint64_t) { return m.brandWordmarkLead(); }},
      {"brandWordmarkEmphasis", [](const L& m, std::uint64_t) { return m.brandWordmarkEmphasis(); }},
      {"navLock", [](const L& m, std::uint64_t) { return m.navLock(); }},
      {"columnDate", [](const L& m, std::uint64_t) { return m.columnDate(); }},
      {"columnPatient", [](const L& m, std::uint64_t) { return m.columnPatient(); }},
      {"columnOverFee", [](const L& m, std::uint64_t) { return m.columnOverFee(); }},
      {"ccamTariffs", [](const L& m, std::uint64_t) { return m.ccamTariffs(); }},
      {"ccamAllGrids", [](const L& m, std::uint64_t) { return m.ccamAllGrids(); }},
      {"ccamProfileHint", [](const L& m, std::uint64_t) { return m.ccamProfileHint(); }},
      {"accountingRateRange",
       [](const L& m, std::uint64_t) { return m.accountingRateRange(u"X"_s, u"X"_s); }},
      {"accountingRedevance", [](const L& m, std::uint64_t) { return m.accountingRedevance(u"X"_s); }},
      {"accountingWeek", [](const L& m, std::uint64_t) { return m.accountingWeek(u"X"_s, u"X"_s); }},
      {"actActivityAnesthesia", [](const L& m, std::uint64_t) { return m.actActivityAnesthesia(u"X"_s); }},
      {"actActivityCirculation", [](const L& m, std::uint64_t) { return m.actActivityCirculation(u"X"_s); }},
      {"actAppliedRate", [](const L& m, std::uint64_t) { return m.actAppliedRate(u"X"_s); }},
      {"actAssociationAutomatic",
       [](const L& m, std::uint64_t) { return m.actAssociationAutomatic(u"X"_s); }},
      {"actBaseTariff", [](const L& m, std::uint64_t) { return m.actBaseTariff(u"X"_s); }},
      {"actOfficialLabel", [](const L& m, std::uint64_t) { return m.actOfficialLabel(u"X"_s); }},
      {"actSideAutomatic", [](const L& m, std::uint64_t) { return m.actSideAutomatic(u"X"_s); }},
      {"actSuggestionDismissed", [](const L& m, std::uint64_t) { return m.actSuggestionDismissed(u"X"_s); }},
      {"adverseEventShortWithSeverity",
       [](const L& m, std::uint64_t) { return m.adverseEventShortWithSeverity(u"X"_s); }},
      {"backupPasswordRule", [](const L& m, std::uint64_t n) { return m.backupPasswordRule(n); }},
      {"billingGrid", [](const L& m, std::uint64_t) { return m.billingGrid(u"X"_s); }},
      {"billingProfileGrid", [](const L& m, std::uint64_t) { return m.billingProfileGrid(u"X"_s); }},
      {"billingRedevanceCurrent",
       [](const L& m, std::uint64_t) { return m.billingRedevanceCurrent(u"X"_s); }},
      {"breakdownAssociation", [](const L& m, std::uint64_t) { return m.breakdownAssociation(u"X"_s); }},
      {"bucketQuarter", [](const L& m, std::uint64_t n) { return m.bucketQuarter(n, n); }},
      {"bucketWeek", [](const L& m, std::uint64_t) { return m.bucketWeek(u"X"_s); }},
      {"catalogMergeBody", [](const L& m, std::uint64_t) { return m.catalogMergeBody(u"X"_s); }},
      {"catalogMergeTitle", [](const L& m, std::uint64_t) { return m.catalogMergeTitle(u"X"_s); }},
      {"ccamActNotInForce", [](const L& m, std::uint64_t) { return m.ccamActNotInForce(u"X"_s); }},
      {"ccamAgeFrom", [](const L& m, std::uint64_t n) { return m.ccamAgeFrom(n); }},
      {"ccamAgeRange", [](const L& m, std::uint64_t n) { return m.ccamAgeRange(n, n); }},
      {"ccamAgeUntil", [](const L& m, std::uint64_t n) { return m.ccamAgeUntil(n); }},
      {"ccamCodeCopied", [](const L& m, std::uint64_t) { return m.ccamCodeCopied(u"X"_s); }},
      {"ccamNoResults", [](const L& m, std::uint64_t) { return m.ccamNoResults(u"X"_s); }},
      {"ccamResultsLimited", [](const L& m, std::uint64_t n) { return m.ccamResultsLimited(n); }},
      {"ccamShortLabel", [](const L& m, std::uint64_t) { return m.ccamShortLabel(u"X"_s); }},
      {"ccamShowAll", [](const L& m, std::uint64_t n) { return m.ccamShowAll(n); }},
      {"ccamValidBetween", [](const L& m, std::uint64_t) { return m.ccamValidBetween(u"X"_s, u"X"_s); }},
      {"ccamValidSince", [](const L& m, std::uint64_t) { return m.ccamValidSince(u"X"_s); }},
      {"ccamVersionSince", [](const L& m, std::uint64_t) { return m.ccamVersionSince(u"X"_s); }},
      {"chartShare", [](const L& m, std::uint64_t n) { return m.chartShare(n, u"X"_s); }},
      {"collectionCloseToAmount",
       [](const L& m, std::uint64_t) { return m.collectionCloseToAmount(u"X"_s); }},
      {"collectionMatchesAmount",
       [](const L& m, std::uint64_t) { return m.collectionMatchesAmount(u"X"_s); }},
      {"collectionNoMatchForAmount",
       [](const L& m, std::uint64_t) { return m.collectionNoMatchForAmount(u"X"_s); }},
      {"collectionOutstanding", [](const L& m, std::uint64_t) { return m.collectionOutstanding(u"X"_s); }},
      {"collectionPaymentAdded",
       [](const L& m, std::uint64_t) { return m.collectionPaymentAdded(u"X"_s, u"X"_s); }},
      {"collectionRowRemaining", [](const L& m, std::uint64_t) { return m.collectionRowRemaining(u"X"_s); }},
      {"columnResizeLabel", [](const L& m, std::uint64_t) { return m.columnResizeLabel(u"X"_s); }},
      {"columnWidthValue", [](const L& m, std::uint64_t n) { return m.columnWidthValue(n); }},
      {"comparedWith", [](const L& m, std::uint64_t) { return m.comparedWith(u"X"_s); }},
      {"complianceEngagementLimit",
       [](const L& m, std::uint64_t n) { return m.complianceEngagementLimit(n); }},
      {"complianceLine", [](const L& m, std::uint64_t) { return m.complianceLine(u"X"_s, u"X"_s); }},
      {"complianceObligationFrom",
       [](const L& m, std::uint64_t) { return m.complianceObligationFrom(u"X"_s); }},
      {"complianceOutsideCarePathway",
       [](const L& m, std::uint64_t) { return m.complianceOutsideCarePathway(u"X"_s); }},
      {"complianceOverFeeAboveReference",
       [](const L& m, std::uint64_t) { return m.complianceOverFeeAboveReference(u"X"_s); }},
      {"compliancePaymentDelayInvalid",
       [](const L& m, std::uint64_t n) { return m.compliancePaymentDelayInvalid(n); }},
      {"complianceRateEngagementMax",
       [](const L& m, std::uint64_t) { return m.complianceRateEngagementMax(u"X"_s); }},
      {"complianceRateEngagementMin",
       [](const L& m, std::uint64_t) { return m.complianceRateEngagementMin(u"X"_s); }},
      {"complianceRespectBeyond",
       [](const L& m, std::uint64_t) { return m.complianceRespectBeyond(u"X"_s); }},
      {"complianceRespectBeyondAco",
       [](const L& m, std::uint64_t) { return m.complianceRespectBeyondAco(u"X"_s); }},
      {"complianceRespectGap", [](const L& m, std::uint64_t) { return m.complianceRespectGap(u"X"_s); }},
      {"complianceRespectGapAco",
       [](const L& m, std::uint64_t) { return m.complianceRespectGapAco(u"X"_s); }},
      {"complianceRespectRespected",
       [](const L& m, std::uint64_t) { return m.complianceRespectRespected(u"X"_s); }},
      {"complianceRespectTermination",
       [](const L& m, std::uint64_t) { return m.complianceRespectTermination(u"X"_s); }},
      {"complianceTrackingExcluded",
       [](const L& m, std::uint64_t n) { return m.complianceTrackingExcluded(n, n); }},
      {"complianceTrackingRange",
       [](const L& m, std::uint64_t) { return m.complianceTrackingRange(u"X"_s, u"X"_s); }},
      {"complianceWrittenEstimateOwed",
       [](const L& m, std::uint64_t) { return m.complianceWrittenEstimateOwed(u"X"_s); }},
      {"durationHours", [](const L& m, std::uint64_t) { return m.durationHours(u"X"_s); }},
      {"durationHoursMinutes",
       [](const L& m, std::uint64_t) { return m.durationHoursMinutes(u"X"_s, u"X"_s); }},
      {"durationMinutes", [](const L& m, std::uint64_t) { return m.durationMinutes(u"X"_s); }},
      {"editorTemplateSaved", [](const L& m, std::uint64_t) { return m.editorTemplateSaved(u"X"_s); }},
      {"editorTitle", [](const L& m, std::uint64_t) { return m.editorTitle(u"X"_s); }},
      {"eraseProceduresWithDeleted",
       [](const L& m, std::uint64_t) { return m.eraseProceduresWithDeleted(u"X"_s, u"X"_s); }},
      {"errorFileTooLarge", [](const L& m, std::uint64_t n) { return m.errorFileTooLarge(n); }},
      {"filterColumnTooltip", [](const L& m, std::uint64_t) { return m.filterColumnTooltip(u"X"_s); }},
      {"issueActivityUnavailable",
       [](const L& m, std::uint64_t) { return m.issueActivityUnavailable(u"X"_s); }},
      {"issueIncompatibleActs",
       [](const L& m, std::uint64_t) { return m.issueIncompatibleActs(u"X"_s, u"X"_s); }},
      {"issueIncompatibleModifiers",
       [](const L& m, std::uint64_t) { return m.issueIncompatibleModifiers(u"X"_s, u"X"_s); }},
      {"issueModifierAgeRestricted",
       [](const L& m, std::uint64_t) { return m.issueModifierAgeRestricted(u"X"_s); }},
      {"issueModifierNotAllowed",
       [](const L& m, std::uint64_t) { return m.issueModifierNotAllowed(u"X"_s); }},
      {"issueModifierOnce", [](const L& m, std::uint64_t) { return m.issueModifierOnce(u"X"_s); }},
      {"issueOutsideHistory", [](const L& m, std::uint64_t) { return m.issueOutsideHistory(u"X"_s); }},
      {"issuePhaseUnavailable", [](const L& m, std::uint64_t) { return m.issuePhaseUnavailable(u"X"_s); }},
      {"issueTooManyModifiers", [](const L& m, std::uint64_t n) { return m.issueTooManyModifiers(n); }},
      {"kpiAverageDurationDetail",
       [](const L& m, std::uint64_t) { return m.kpiAverageDurationDetail(u"X"_s); }},
      {"kpiRevenueDetail", [](const L& m, std::uint64_t) { return m.kpiRevenueDetail(u"X"_s); }},
      {"kpiTrend", [](const L& m, std::uint64_t) { return m.kpiTrend(u"X"_s); }},
      {"obligationExcessivePracticeWatchBody",
       [](const L& m, std::uint64_t) { return m.obligationExcessivePracticeWatchBody(u"X"_s); }},
      {"obligationOutsideCarePathwayCapBody",
       [](const L& m, std::uint64_t) { return m.obligationOutsideCarePathwayCapBody(u"X"_s); }},
      {"obligationWrittenEstimateBody",
       [](const L& m, std::uint64_t) { return m.obligationWrittenEstimateBody(u"X"_s); }},
      {"onComputerPairStepNumber", [](const L& m, std::uint64_t n) { return m.onComputerPairStepNumber(n); }},
      {"paymentOutstandingTooltip",
       [](const L& m, std::uint64_t) { return m.paymentOutstandingTooltip(u"X"_s); }},
      {"paymentRowLabel", [](const L& m, std::uint64_t) { return m.paymentRowLabel(u"X"_s, u"X"_s); }},
      {"paymentSettledShort", [](const L& m, std::uint64_t) { return m.paymentSettledShort(u"X"_s); }},
      {"pickerAdd", [](const L& m, std::uint64_t) { return m.pickerAdd(u"X"_s); }},
      {"redevanceChangesLimit", [](const L& m, std::uint64_t n) { return m.redevanceChangesLimit(n); }},
      {"referenceActCount", [](const L& m, std::uint64_t n) { return m.referenceActCount(n); }},
      {"referenceEffective", [](const L& m, std::uint64_t) { return m.referenceEffective(u"X"_s); }},
      {"referenceHistory", [](const L& m, std::uint64_t) { return m.referenceHistory(u"X"_s); }},
      {"referenceVersion", [](const L& m, std::uint64_t) { return m.referenceVersion(u"X"_s); }},
      {"reportGeneratedOn", [](const L& m, std::uint64_t) { return m.reportGeneratedOn(u"X"_s); }},
      {"reportPeriod", [](const L& m, std::uint64_t) { return m.reportPeriod(u"X"_s); }},
      {"simulationAdded", [](const L& m, std::uint64_t) { return m.simulationAdded(u"X"_s); }},
      {"simulationSuggestionDismissed",
       [](const L& m, std::uint64_t) { return m.simulationSuggestionDismissed(u"X"_s); }},
      {"simulationSurgeryTypeSaved",
       [](const L& m, std::uint64_t) { return m.simulationSurgeryTypeSaved(u"X"_s); }},
      {"surgeryTypeActsSummary", [](const L& m, std::uint64_t) { return m.surgeryTypeActsSummary(u"X"_s); }},
      {"surgeryTypeOnSide", [](const L& m, std::uint64_t) { return m.surgeryTypeOnSide(u"X"_s, u"X"_s); }},
      {"syncLastSynced", [](const L& m, std::uint64_t) { return m.syncLastSynced(u"X"_s); }},
      {"todoMessagePayment", [](const L& m, std::uint64_t) { return m.todoMessagePayment(u"X"_s); }},
      {"todoNextTooltip", [](const L& m, std::uint64_t) { return m.todoNextTooltip(u"X"_s); }},
      {"vaultLockedOut", [](const L& m, std::uint64_t n) { return m.vaultLockedOut(n); }},
      {"accountingPending", [](const L& m, std::uint64_t n) { return m.accountingPending(n); }},
      {"accountingProcedures", [](const L& m, std::uint64_t n) { return m.accountingProcedures(n); }},
      {"accountingReceiptsCount", [](const L& m, std::uint64_t n) { return m.accountingReceiptsCount(n); }},
      {"accountingToCollect", [](const L& m, std::uint64_t n) { return m.accountingToCollect(n, u"X"_s); }},
      {"accountingUnpriced", [](const L& m, std::uint64_t n) { return m.accountingUnpriced(n); }},
      {"ageYears", [](const L& m, std::uint64_t n) { return m.ageYears(n); }},
      {"backupImportedCatalog", [](const L& m, std::uint64_t n) { return m.backupImportedCatalog(n); }},
      {"backupImportedProcedures", [](const L& m, std::uint64_t n) { return m.backupImportedProcedures(n); }},
      {"backupImportedSkipped", [](const L& m, std::uint64_t n) { return m.backupImportedSkipped(n); }},
      {"backupImportedTemplates", [](const L& m, std::uint64_t n) { return m.backupImportedTemplates(n); }},
      {"billingRedevanceChanges", [](const L& m, std::uint64_t n) { return m.billingRedevanceChanges(n); }},
      {"catalogMergeDone", [](const L& m, std::uint64_t n) { return m.catalogMergeDone(n); }},
      {"catalogUsage", [](const L& m, std::uint64_t n) { return m.catalogUsage(n); }},
      {"ccamActCount", [](const L& m, std::uint64_t n) { return m.ccamActCount(n); }},
      {"ccamResultCount", [](const L& m, std::uint64_t n) { return m.ccamResultCount(n); }},
      {"collectionAwaiting", [](const L& m, std::uint64_t n) { return m.collectionAwaiting(n); }},
      {"compliancePaymentDelayUnit",
       [](const L& m, std::uint64_t n) { return m.compliancePaymentDelayUnit(n); }},
      {"compliancePaymentDelayValue",
       [](const L& m, std::uint64_t n) { return m.compliancePaymentDelayValue(n); }},
      {"compliancePoints", [](const L& m, std::uint64_t n) { return m.compliancePoints(n, u"X"_s); }},
      {"eraseConfirmUnlinked", [](const L& m, std::uint64_t n) { return m.eraseConfirmUnlinked(n); }},
      {"erasedProcedures", [](const L& m, std::uint64_t n) { return m.erasedProcedures(n); }},
      {"erasedTemplates", [](const L& m, std::uint64_t n) { return m.erasedTemplates(n); }},
      {"erasedUnlinked", [](const L& m, std::uint64_t n) { return m.erasedUnlinked(n); }},
      {"eraseProceduresCount", [](const L& m, std::uint64_t n) { return m.eraseProceduresCount(n); }},
      {"eraseProceduresDeleted", [](const L& m, std::uint64_t n) { return m.eraseProceduresDeleted(n); }},
      {"eraseTemplatesCount", [](const L& m, std::uint64_t n) { return m.eraseTemplatesCount(n); }},
      {"exportPreviewActs", [](const L& m, std::uint64_t n) { return m.exportPreviewActs(n); }},
      {"exportPreviewProcedures", [](const L& m, std::uint64_t n) { return m.exportPreviewProcedures(n); }},
      {"filterValueCount", [](const L& m, std::uint64_t n) { return m.filterValueCount(n); }},
      {"journalShowResults", [](const L& m, std::uint64_t n) { return m.journalShowResults(n); }},
      {"kpiAgeValue", [](const L& m, std::uint64_t n) { return m.kpiAgeValue(n); }},
      {"kpiFollowUpMissing", [](const L& m, std::uint64_t n) { return m.kpiFollowUpMissing(n); }},
      {"kpiOutstandingDetail", [](const L& m, std::uint64_t n) { return m.kpiOutstandingDetail(n); }},
      {"settingsAutoLockMinutes", [](const L& m, std::uint64_t n) { return m.settingsAutoLockMinutes(n); }},
      {"settingsAutoLockSeconds", [](const L& m, std::uint64_t n) { return m.settingsAutoLockSeconds(n); }},
      {"simulationSurgeryTypeActs",
       [](const L& m, std::uint64_t n) { return m.simulationSurgeryTypeActs(n); }},
      {"syncPeers", [](const L& m, std::uint64_t n) { return m.syncPeers(n); }},
      {"todoCount", [](const L& m, std::uint64_t n) { return m.todoCount(n); }},
      {"vaultWrongPin", [](const L& m, std::uint64_t n) { return m.vaultWrongPin(n); }},
      {"verdictNotBillableHint", [](const L& m, std::uint64_t n) { return m.verdictNotBillableHint(n); }},
      {"verdictReview", [](const L& m, std::uint64_t n) { return m.verdictReview(n); }},
      {"settingsBiometricEnableFailed",
       [](const L& m, std::uint64_t n) { return m.settingsBiometricEnableFailed(kKinds[n % 4]); }},
      {"settingsBiometricNotEnrolled",
       [](const L& m, std::uint64_t n) { return m.settingsBiometricNotEnrolled(kKinds[n % 4]); }},
      {"vaultBiometricInvalidated",
       [](const L& m, std::uint64_t n) { return m.vaultBiometricInvalidated(kKinds[n % 4]); }},
      {"vaultBiometricLockedOut",
       [](const L& m, std::uint64_t n) { return m.vaultBiometricLockedOut(kKinds[n % 4]); }},
      {"vaultBiometricUnavailable",
       [](const L& m, std::uint64_t n) { return m.vaultBiometricUnavailable(kKinds[n % 4]); }},
      {"vaultBiometricUnlock",
       [](const L& m, std::uint64_t n) { return m.vaultBiometricUnlock(kKinds[n % 4]); }},
      {"chartDurationShare", [](const L& m, std::uint64_t n) { return m.chartDurationShare(u"X"_s, n); }},
      {"collectionSessionChip",
       [](const L& m, std::uint64_t n) { return m.collectionSessionChip(n, u"X"_s); }},
      {"complianceTrackingAboveReference",
       [](const L& m, std::uint64_t n) { return m.complianceTrackingAboveReference(n, u"X"_s); }},
      {"complianceTrackingFrequency",
       [](const L& m, std::uint64_t n) { return m.complianceTrackingFrequency(n, n); }},
      {"eraseConfirmCatalog", [](const L& m, std::uint64_t n) { return m.eraseConfirmCatalog(u"X"_s, n); }},
      {"erasedCatalog", [](const L& m, std::uint64_t n) { return m.erasedCatalog(u"X"_s, n); }},
      {"kpiComplicationsDetail", [](const L& m, std::uint64_t n) { return m.kpiComplicationsDetail(n, n); }},
      {"kpiEstimatesDetail", [](const L& m, std::uint64_t n) { return m.kpiEstimatesDetail(n, n); }},
      {"kpiTrendPoints", [](const L& m, std::uint64_t n) { return m.kpiTrendPoints(n, u"X"_s); }},
      {"filterChip", [](const L& m, std::uint64_t) { return m.filterChip(u"X"_s, u"X"_s); }},
  };
  // Returned by reference, which is sound because the static list outlives the callers, and which
  // spares copying a callable for each message.
  return messages;
}

// Finds a message by its key and renders it with the count n. The scan runs in list order, so the
// first of two equal keys would win. It lets a test keep its expectations as plain pairs of key
// and text.
QString messageAt(const char* key, std::uint64_t n) {
  for (const Message& m : allMessages()) {
    // Wrapping one side in std::string compares the characters. Comparing the two const char*
    // values directly would compare addresses, and a key coming from the c_str() of a map entry
    // would not match its literal.
    if (std::string(m.key) == key) return m.text(L::fr(), n);
  }
  // ADD_FAILURE records the failure without leaving the function, so a misspelt key is named in
  // the output and the caller goes on with its other keys.
  ADD_FAILURE() << "no message " << key;
  // An empty string follows the recorded failure. The caller's comparison with a non-empty
  // expected text then fails as well, so an unknown key cannot pass unnoticed.
  return {};
}

// Pins texts where a count, an unknown kind or an inserted argument changes the result in a way
// that is easy to break. The calls go straight to the methods, so the arguments can differ from
// the "X" and the repeated n of the list.
TEST(AppLocalizations, EdgeCases) {
  const L& m = L::fr();
  // At zero the sentence about remaining attempts disappears altogether, instead of reading "0
  // tentatives". Zero therefore needs a form of its own here, not the singular or the plural.
  EXPECT_EQ(m.vaultWrongPin(0), u"Code PIN incorrect."_s);
  // With one attempt left the noun is singular, "1 tentative". The full text is compared, so the
  // part around the count is pinned too.
  EXPECT_EQ(m.vaultWrongPin(1),
            u"Code PIN incorrect. Il vous reste 1 tentative avant un blocage temporaire."_s);
  // Three stands for the general plural: the same sentence as for 1, with the number and the final
  // s of "tentatives" changed.
  EXPECT_EQ(m.vaultWrongPin(3),
            u"Code PIN incorrect. Il vous reste 3 tentatives avant un blocage temporaire."_s);
  // Zero takes the plural here, "0 interventions", while eraseProceduresCount gives "Aucune
  // intervention" for the same count. The form for zero belongs to each message and cannot be
  // inferred from its noun.
  EXPECT_EQ(m.exportPreviewProcedures(0), u"0 interventions"_s);
  // One is the boundary between the forms: the noun loses its s, but the digit stays in the text.
  EXPECT_EQ(m.exportPreviewProcedures(1), u"1 intervention"_s);
  // Another message whose zero uses the plural form with the digit shown.
  EXPECT_EQ(m.filterValueCount(0), u"0 valeurs"_s);
  // Here zero takes the singular, "0 minute", unlike "0 valeurs" just above. This is why plural()
  // receives the form for zero as an argument instead of fixing one for the whole table.
  EXPECT_EQ(m.settingsAutoLockMinutes(0), u"0 minute"_s);
  // From two upwards the plural applies. Together with the zero case this shows that the singular
  // at 0 does not spread to larger counts.
  EXPECT_EQ(m.settingsAutoLockMinutes(5), u"5 minutes"_s);
  EXPECT_EQ(m.backupImportedProcedures(12345), u"12\u202F345 interventions ajoutées"_s);
  // This message has a wording of its own at zero, "Aucune intervention", yet large counts go
  // through the same grouping and the plain plural.
  EXPECT_EQ(m.accountingProcedures(12345), u"12\u202F345 interventions"_s);
  // "irisScan" is none of the known kinds, so the generic word "biométrie" is expected. An unknown
  // kind must still give a usable label, not an empty one or the raw key.
  EXPECT_EQ(m.vaultBiometricUnlock(u"irisScan"_s), u"Déverrouiller avec la biométrie"_s);
  // A known kind gets its own wording. The key "touchId" itself must not show: the text has the
  // product spelling with a space.
  EXPECT_EQ(m.vaultBiometricUnlock(u"touchId"_s), u"Déverrouiller avec Touch ID"_s);
  // The argument appears twice, and both places must be filled. Each is enclosed in guillemets
  // with U+00A0 on the inner side, which keeps the marks on the same line as the word they
  // enclose.
  EXPECT_EQ(
      m.catalogMergeBody(u"Genou"_s),
      u"Choisissez la valeur à conserver. Les interventions qui utilisent «\u00A0Genou\u00A0» seront mises "
      u"à jour, puis «\u00A0Genou\u00A0» sera supprimée."_s);
  EXPECT_EQ(m.durationHoursMinutes(u"1"_s, u"05"_s), u"1\u00A0h\u00A005"_s);
  // The quarter and the year are both numbers, but the year must stay ungrouped: "T1 2025",
  // without a separator after the 2.
  EXPECT_EQ(m.bucketQuarter(1, 2025), u"T1 2025"_s);
  // Compares two messages with each other instead of with a literal: for the same label and value
  // they must read the same. Changing the punctuation of one means changing the other.
  EXPECT_EQ(m.filterChip(u"Type"_s, u"Genou"_s), m.complianceLine(u"Type"_s, u"Genou"_s));
  // The outer message takes two texts that are themselves counted messages, so each count agrees
  // on its own: 3 gives the plural "interventions", 1 gives the singular "supprimée". The outer
  // message supplies the comma between them.
  EXPECT_EQ(m.eraseProceduresWithDeleted(m.eraseProceduresCount(3), m.eraseProceduresDeleted(1)),
            u"3 interventions, dont 1 déjà supprimée"_s);
}

// Fixes the text of counted messages at zero, where French wording varies most. Some have a phrase
// of their own ("Rien à traiter"), some keep the digit with the plural ("0 actes"), others with
// the singular ("0 seconde"). The choice is made message by message, so a change to a shared rule
// shows up here as a list of differing keys.
TEST(AppLocalizations, CountedMessagesAtZero) {
  // The X in these texts is the argument the list passes in. In "X point" and "X pt" the count
  // itself is not shown: it selects the singular or plural, and the displayed figure is the text
  // argument. Where a message has two counts both are 0, as in "0 sur 0 intervention". The map
  // sorts by key, so failures come out in that order, and a key entered twice would keep its first
  // text and silently drop the second.
  const std::map<std::string, QString> expected = {
      {"accountingPending",
       u"0 interventions sans cotation ou sans dépassement renseigné. Les totaux sont provisoires."_s},
      {"accountingProcedures", u"Aucune intervention"_s},
      {"accountingReceiptsCount", u"0 paiements"_s},
      {"accountingToCollect", u"0 interventions avec X à encaisser."_s},
      {"accountingUnpriced",
       u"Tarif CCAM inconnu pour 0 interventions : acte absent de la nomenclature ou date antérieure à l’historique des tarifs."_s},
      {"ageYears", u"Moins d’1 an"_s},
      {"backupImportedCatalog", u"0 valeurs ajoutées aux référentiels"_s},
      {"backupImportedProcedures", u"Aucune intervention ajoutée"_s},
      {"backupImportedSkipped", u"0 interventions étaient déjà présentes"_s},
      {"backupImportedTemplates", u"0 modèles ajoutés"_s},
      {"billingRedevanceChanges", u"0 changements de taux datés"_s},
      {"catalogMergeDone", u"Valeurs fusionnées"_s},
      {"catalogUsage", u"Inutilisé"_s},
      {"ccamActCount", u"0 actes"_s},
      {"ccamResultCount", u"0 résultats"_s},
      {"collectionAwaiting", u"Aucune intervention en attente"_s},
      {"compliancePaymentDelayUnit", u"jour"_s},
      {"compliancePaymentDelayValue", u"Dès le jour de l’intervention"_s},
      {"compliancePoints", u"X point"_s},
      {"eraseConfirmUnlinked", u"Les actes effacés seront retirés de 0 types d’intervention."_s},
      {"erasedProcedures", u"0 interventions effacées"_s},
      {"erasedTemplates", u"0 modèles effacés"_s},
      {"erasedUnlinked", u"Les actes effacés ont été retirés de 0 types d’intervention."_s},
      {"eraseProceduresCount", u"Aucune intervention"_s},
      {"eraseProceduresDeleted", u"dont 0 déjà supprimées"_s},
      {"eraseTemplatesCount", u"Aucun modèle"_s},
      {"exportPreviewActs", u"aucun acte"_s},
      {"exportPreviewProcedures", u"0 interventions"_s},
      {"filterValueCount", u"0 valeurs"_s},
      {"journalShowResults", u"Aucune intervention"_s},
      {"kpiAgeValue", u"0 an"_s},
      {"kpiFollowUpMissing", u"Aucun suivi manquant"_s},
      {"kpiOutstandingDetail", u"Rien à encaisser"_s},
      {"settingsAutoLockMinutes", u"0 minute"_s},
      {"settingsAutoLockSeconds", u"0 seconde"_s},
      {"simulationSurgeryTypeActs",
       u"Ces 0 actes seront ajoutés automatiquement aux interventions de ce type\u202F:"_s},
      {"syncPeers", u"Aucun autre appareil connecté"_s},
      {"todoCount", u"Rien à traiter"_s},
      {"vaultWrongPin", u"Code PIN incorrect."_s},
      {"verdictNotBillableHint", u"0 règles de la CCAM ne sont pas respectées."_s},
      {"verdictReview", u"0 points à vérifier"_s},
      // Counted forms inside a longer text.
      {"chartDurationShare", u"X en moyenne sur 0\u00A0interventions"_s},
      {"collectionSessionChip", u"0 paiements saisis · X"_s},
      {"complianceTrackingAboveReference",
       u"0 intervention dépasse X du tarif\u202F: à justifier au regard du tact et de la mesure."_s},
      {"complianceTrackingFrequency", u"0 sur 0 intervention avec un dépassement."_s},
      {"eraseConfirmCatalog", u"X\u202F: aucune valeur"_s},
      {"erasedCatalog", u"X\u202F: aucune valeur effacée"_s},
      {"kpiComplicationsDetail", u"Aucune complication sur 0 suites renseignées"_s},
      {"kpiEstimatesDetail", u"0 sur 0 dépassements soumis à devis"_s},
      {"kpiTrendPoints", u"X pt par rapport à la comparaison"_s},
  };
  // The expectation does not end the loop, so one run reports each wrong text, with its key
  // appended. c_str() stays valid for the call because the map owns the string.
  for (const auto& [key, text] : expected) EXPECT_EQ(messageAt(key.c_str(), 0), text) << key;
  // One and two of the embedded forms.
  const L& m = L::fr();
  // Each of the two counts governs its own noun. With 1 and 1 both "complication" and "suite
  // renseignée" are singular. The list passes the same n twice, so cases with differing counts
  // have to be written out here.
  EXPECT_EQ(m.kpiComplicationsDetail(1, 1), u"1 complication sur 1 suite renseignée"_s);
  // The counts now differ: 2 makes "complications" plural and 12345 is grouped in the second
  // place. Swapped arguments would show up as "12 345 complications sur 2 suites".
  EXPECT_EQ(m.kpiComplicationsDetail(2, 12345), u"2 complications sur 12\u202F345 suites renseignées"_s);
  // A counted form after a label keeps the grouping, and the narrow no-break space occurs twice
  // for different reasons: before the colon and between the digit groups.
  EXPECT_EQ(m.eraseConfirmCatalog(u"Tags"_s, 12345), u"Tags\u202F: 12\u202F345 valeurs"_s);
  // The count 2 selects "pts", while the figure shown is the text "+3". Using different numbers
  // proves that the message prints the argument and not the count. The sign is part of that text.
  EXPECT_EQ(m.kpiTrendPoints(2, u"+3"_s), u"+3 pts par rapport à la comparaison"_s);
}

// French typography in every message and every form: the apostrophe ’, no-break
// spaces inside « », a narrow no-break space before ":" (but in the four messages
// that keep a plain space there).
TEST(AppLocalizations, Typography) {
  // Membership decides which space is required, not whether the check runs. A message listed here
  // fails if its colon is preceded by a narrow no-break space, just as an unlisted one fails with
  // a plain space. Changing the space in one of these texts means removing its key.
  const std::set<std::string> plain_colon = {"actSideAutomatic", "kpiRevenueDetail", "paymentRowLabel",
                                             "accountingUnpriced"};
  for (const Message& message : allMessages()) {
    // The values reach the zero, singular and plural forms, the four sensor kinds through n % 4,
    // and the digit grouping with 12345. The literals are ints, each converted to the unsigned
    // type the messages take.
    for (const std::uint64_t n : {0, 1, 2, 3, 12345}) {
      // The inserted texts are "X", without quotes, colons or spaces, so a typographic fault found
      // below comes from the message and not from its arguments.
      const QString text = message.text(L::fr(), n);
      const std::string key = message.key;
      // The trace is attached to each failure until the end of this pass of the loop. Without it,
      // a failed character check would say neither which message nor which count was rendered,
      // since the expectations below print just a condition or two characters.
      SCOPED_TRACE(key + " with " + std::to_string(n) + ": " + text.toStdString());
      // An empty text would pass all the character checks below, because there would be nothing to
      // scan, so it has to be ruled out separately.
      EXPECT_FALSE(text.isEmpty());
      // Looks for the straight apostrophe U+0027. The typographic ’ is another character and
      // passes, so "d’intervention" is accepted and "d'intervention" is not.
      EXPECT_FALSE(text.contains(u'\''));
      // The index is signed, like size(), so the comparisons with neighbouring positions need no
      // casts. Each neighbour is read after its bounds test, because indexing outside the string
      // is not allowed.
      for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'«') {
          // The bounds test comes first and && stops there, so an opening mark at the very end
          // fails the expectation instead of reading past the text. An ordinary space, U+202F or
          // no space at all after the mark fails too.
          EXPECT_TRUE(i + 1 < text.size() && text[i + 1] == u'\u00A0');
        }
        if (text[i] == u'»') {
          // The mirror case: a closing mark at index 0 has nothing before it and fails without
          // reading index -1. Opening and closing marks are checked separately, so this does not
          // prove that they come in pairs.
          EXPECT_TRUE(i > 0 && text[i - 1] == u'\u00A0');
        }
        // A colon is examined only when some space precedes it; one at the start or directly after
        // a letter or digit is left alone. isSpace() is also true for U+00A0 and U+202F, so the
        // no-break kinds reach the comparison as well as the ordinary space.
        if (text[i] == u':' && i > 0 && text[i - 1].isSpace()) {
          // Exactly one kind of space is accepted for a given message. U+00A0 before a colon
          // therefore fails in both groups, although it does not break either. EXPECT_EQ is used
          // rather than a bare condition so that both characters are available to the failure
          // output.
          EXPECT_EQ(text[i - 1], plain_colon.count(key) ? QChar(u' ') : QChar(u'\u202F'));
        }
      }
    }
  }
}

// Covers the way from a language code to a table: which codes are accepted, how old codes are
// replaced, and what a lookup returns on success and on failure. The check of QLocale() at the end
// depends on the process-wide default, which a test calling QLocale::setDefault() would have to
// restore.
TEST(AppLocalizations, OnlyFrenchIsSupported) {
  EXPECT_TRUE(isSupportedLanguage("fr"));
  // English is refused like any other language without a table; it has no special role as a
  // fallback.
  EXPECT_FALSE(isSupportedLanguage("en"));
  EXPECT_FALSE(isSupportedLanguage("de"));
  // The codes iw, in and mo are withdrawn ISO 639 codes that some systems still report for Hebrew,
  // Indonesian and Romanian. They are mapped to the current ones. Replacing a code says nothing
  // about whether a table exists for it.
  EXPECT_EQ(canonicalLanguage("iw"), "he");
  EXPECT_EQ(canonicalLanguage("in"), "id");
  EXPECT_EQ(canonicalLanguage("mo"), "ro");
  // The name the class gives for itself has to agree with the code the lookup accepts below, or
  // callers comparing the two would disagree about the same table.
  EXPECT_EQ(L::localeName, "fr");
  const auto french = lookupAppLocalizations("fr");
  // ASSERT leaves the test here if there is no value, because dereferencing an empty result on the
  // next line would be undefined behaviour.
  ASSERT_TRUE(french.has_value());
  // Compares addresses, not contents: the lookup must hand out the same object that fr() returns.
  // A lookup that built its own table would fail even with identical texts.
  EXPECT_EQ(*french, &L::fr());
  const auto english = lookupAppLocalizations("en");
  // Again an ASSERT, since error() may be read only when the result holds no value.
  ASSERT_FALSE(english.has_value());
  // The whole error text is pinned, with the requested code in quotes, so that a failed lookup
  // shows which locale was asked for.
  EXPECT_EQ(english.error(), "no message table for the locale \"en\"");
  // Whatever the system says, the default locale of the widgets is French.
  EXPECT_EQ(QLocale().language(), QLocale::French);
}

// Looks up strings of Qt itself through the translators installed on the application. Each lookup
// needs the context and the source text exactly as Qt has them, and a mismatch makes translate()
// return the English source. That makes these comparisons fail visibly when a translation is
// absent.
TEST(AppLocalizations, QtsOwnWidgetsSpeakFrench) {
  // Qt's translations (qtbase_fr), then the file kinds they lack.
  EXPECT_TRUE(QCoreApplication::translate("QFileDialog", "Look in:").startsWith(QStringLiteral("Voir dans")));
  // The third argument is Qt's disambiguation, which separates equal source texts within one
  // context. It belongs to the lookup key and is not displayed.
  EXPECT_EQ(QCoreApplication::translate("QAbstractFileIconProvider", "Folder", "All other platforms"),
            QStringLiteral("Dossier"));
  // The placeholder is part of the source text, so the lookup uses "%1 File" and arg() fills in
  // the suffix afterwards. Filling it first would search for "PDF File", which is not the source
  // string. The translation has to keep %1, and can move it: here the suffix goes from the front
  // to the end.
  EXPECT_EQ(QCoreApplication::translate("QAbstractFileIconProvider", "%1 File").arg(QStringLiteral("PDF")),
            QStringLiteral("Fichier PDF"));
  // Whatever the others lack stays as it is.
  EXPECT_EQ(QCoreApplication::translate("QAbstractFileIconProvider", "Nothing of Qt's"),
            QStringLiteral("Nothing of Qt's"));
}

}  // namespace
}  // namespace client
