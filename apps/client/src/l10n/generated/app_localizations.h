// The French message table: every text the interface shows. Messages without
// arguments are plain texts; the others build their text from values already
// formatted (amounts, dates, rates), counts with French plural forms, or a kind.
#pragma once

#include <QtCore/qstring.h>

#include <cstdint>
#include <string_view>

namespace client {

// Each message is a const member that returns a new QString by value, and the class has no data
// members, so a call leaves nothing behind for the next one. Values come in through typed
// parameters rather than placeholder names: a wrong number of arguments stops the build, but two
// arguments of the same type in the wrong order do not. Reordering such parameters here therefore
// changes the text at every existing call without a compiler message.
class AppLocalizations {
 public:
  // The one table: the interface speaks French whatever the system language.
  static const AppLocalizations& fr();
  // "fr", the locale of these messages.
  static constexpr std::string_view localeName = "fr";

  // The application's own plain texts.
  QString appTitle() const;
  QString startupFailed() const;
  QString navMore() const;
  QString moreActions() const;
  QString cancel() const;
  QString close() const;
  QString copy() const;
  QString copied() const;
  QString clear() const;
  QString alreadyAdded() const;
  QString searchOrAdd() const;
  QString filterList() const;
  QString searchActHint() const;
  QString passwordLabel() const;
  QString passwordConfirmLabel() const;
  QString passwordShow() const;
  QString passwordHide() const;
  QString pinEntryLabel() const;
  QString pinDeleteLabel() const;
  QString amountInvalid() const;
  QString rateInvalid() const;
  QString durationInvalid() const;
  QString durationHint() const;
  QString dateHint() const;
  QString datePickerTooltip() const;
  QString dateInvalid() const;

  // Sentences of failures (see errorMessage).
  QString errorGeneric() const;
  // The sentences in this group take no argument, so they cannot quote the value that was refused.
  // A failure that has to show a number needs a message with a parameter, as errorFileTooLarge
  // has.
  QString errorDataUnavailable() const;
  QString errorLocked() const;
  QString errorInvalidPinFormat() const;
  QString errorDeviceSecretInvalid() const;
  QString errorBiometricKeyRejected() const;
  QString errorInvalidRecoveryCode() const;
  QString errorRecoveryCodeMismatch() const;
  QString errorNotFound() const;
  QString errorInvalidDate() const;
  QString errorInvalidAmount() const;
  QString errorInvalidDuration() const;
  QString errorTemplateNameRequired() const;
  QString errorCatalogLabelRequired() const;
  QString errorCatalogCodeRequired() const;
  QString errorCatalogValueTooLong() const;
  QString errorCatalogDuplicate() const;
  QString errorCatalogItemInUse() const;
  QString errorCatalogMergeInvalid() const;
  QString errorErasedElsewhere() const;
  QString errorInvalidReferenceFile() const;
  QString errorIncompleteReferenceFile() const;
  // Takes no size, unlike errorFileTooLarge, so its wording cannot follow a limit that changes
  // elsewhere in the program.
  QString errorReferenceFileTooLarge() const;
  QString errorOutdatedReferenceFile() const;
  QString errorInvalidActCoding() const;
  QString errorUnsupportedBillingProfile() const;
  QString errorInvalidRelayUrl() const;
  QString errorInsecureRelayUrl() const;
  QString errorInvalidBackupFile() const;
  QString errorUnsupportedBackupVersion() const;
  QString errorWrongBackupPassword() const;
  // Takes no minimum length, whereas backupPasswordRule receives it. If the minimum changes, the
  // rule follows the value it is passed, while this sentence stays as it is written.
  QString errorBackupPasswordTooShort() const;
  QString errorDesktopOnly() const;
  QString errorDevicesAway() const;
  QString errorEraseUnconfirmed() const;
  QString errorRecoveryKeyInUse() const;

  // A key renewed on another device: refused when it renews no key of this device, asked
  // about when nothing proves it does, and pointed to while no device is found.
  QString settingsRenewedKeyRefused() const;
  // Title, body, risk and confirm are separate texts of the same question, so a change to the
  // wording of one should be read together with the other three.
  QString settingsUnprovenKeyTitle() const;
  QString settingsUnprovenKeyBody() const;
  QString settingsUnprovenKeyRisk() const;
  QString settingsUnprovenKeyConfirm() const;
  QString settingsRenewedElsewhere() const;
  QString settingsEnterRenewedKey() const;

  // Messages that are their own operations; counts are written in plain digits
  // unless the message groups them (12 345).
  QString brandWordmarkLead() const;
  QString brandWordmarkEmphasis() const;
  QString navLock() const;
  QString columnDate() const;
  QString columnPatient() const;
  QString columnOverFee() const;
  QString ccamTariffs() const;
  QString ccamAllGrids() const;
  QString ccamProfileHint() const;
  // Both bounds are finished text, so nothing in the types shows which is the lower one. The
  // caller has to pass low first; the same holds for start and end in accountingWeek,
  // ccamValidBetween and complianceTrackingRange.
  QString accountingRateRange(const QString& low, const QString& high) const;
  QString accountingRedevance(const QString& rate) const;
  QString accountingWeek(const QString& start, const QString& end) const;
  QString actActivityAnesthesia(const QString& label) const;
  QString actActivityCirculation(const QString& label) const;
  QString actAppliedRate(const QString& rate) const;
  QString actAssociationAutomatic(const QString& code) const;
  QString actBaseTariff(const QString& amount) const;
  QString actOfficialLabel(const QString& label) const;
  QString actSideAutomatic(const QString& side) const;
  QString actSuggestionDismissed(const QString& code) const;
  QString adverseEventShortWithSeverity(const QString& severity) const;
  // The minimum is passed in rather than fixed by the signature, so the caller can hand over the
  // same constant it checks against. The max parameters of complianceEngagementLimit,
  // compliancePaymentDelayInvalid, issueTooManyModifiers and redevanceChangesLimit work the same
  // way.
  QString backupPasswordRule(std::uint64_t min) const;
  QString billingGrid(const QString& grid) const;
  QString billingProfileGrid(const QString& grid) const;
  QString billingRedevanceCurrent(const QString& rate) const;
  QString breakdownAssociation(const QString& code) const;
  // Quarter first, then year: both are std::uint64_t, so a swapped call still compiles. The year
  // is a number that must stay ungrouped, since grouping would turn 2024 into 2 024.
  QString bucketQuarter(std::uint64_t quarter, std::uint64_t year) const;
  QString bucketWeek(const QString& date) const;
  QString catalogMergeBody(const QString& label) const;
  QString catalogMergeTitle(const QString& label) const;
  QString ccamActNotInForce(const QString& code) const;
  // A missing age bound is expressed by the choice of method, not by a special number: this one
  // has only a lower bound, ccamAgeRange has both and ccamAgeUntil only an upper one. A caller
  // therefore has no need to pass 0 or a huge age to mean "no limit".
  QString ccamAgeFrom(std::uint64_t age) const;
  QString ccamAgeRange(std::uint64_t min, std::uint64_t max) const;
  QString ccamAgeUntil(std::uint64_t age) const;
  QString ccamCodeCopied(const QString& code) const;
  QString ccamNoResults(const QString& query) const;
  QString ccamResultsLimited(std::uint64_t count) const;
  QString ccamShortLabel(const QString& label) const;
  QString ccamShowAll(std::uint64_t count) const;
  QString ccamValidBetween(const QString& start, const QString& end) const;
  // For a period with no known end. Choosing between this and ccamValidBetween is up to the
  // caller, which avoids passing an empty end date into a text built for two dates.
  QString ccamValidSince(const QString& date) const;
  QString ccamVersionSince(const QString& date) const;
  // The share arrives as text because an integer cannot hold a fraction: 12.5 converted to
  // std::uint64_t would become 12.
  QString chartShare(std::uint64_t count, const QString& percent) const;
  QString collectionCloseToAmount(const QString& amount) const;
  QString collectionMatchesAmount(const QString& amount) const;
  QString collectionNoMatchForAmount(const QString& amount) const;
  QString collectionOutstanding(const QString& amount) const;
  QString collectionPaymentAdded(const QString& amount, const QString& patient) const;
  QString collectionRowRemaining(const QString& amount) const;
  QString columnResizeLabel(const QString& column) const;
  QString columnWidthValue(std::uint64_t width) const;
  QString comparedWith(const QString& period) const;
  QString complianceEngagementLimit(std::uint64_t max) const;
  QString complianceLine(const QString& label, const QString& value) const;
  QString complianceObligationFrom(const QString& date) const;
  QString complianceOutsideCarePathway(const QString& rate) const;
  QString complianceOverFeeAboveReference(const QString& rate) const;
  QString compliancePaymentDelayInvalid(std::uint64_t max) const;
  QString complianceRateEngagementMax(const QString& rate) const;
  QString complianceRateEngagementMin(const QString& rate) const;
  QString complianceRespectBeyond(const QString& gap) const;
  // Same signature as complianceRespectBeyond, so the compiler cannot tell when the wrong variant
  // is used. The caller chooses between the two, as it does between complianceRespectGap and
  // complianceRespectGapAco.
  QString complianceRespectBeyondAco(const QString& gap) const;
  QString complianceRespectGap(const QString& gap) const;
  QString complianceRespectGapAco(const QString& gap) const;
  QString complianceRespectRespected(const QString& amount) const;
  QString complianceRespectTermination(const QString& gap) const;
  // The two counts are independent: with 1 incomplete and 3 unpriced, one part needs the singular
  // and the other the plural, so one plural choice cannot serve the whole sentence.
  QString complianceTrackingExcluded(std::uint64_t incomplete, std::uint64_t unpriced) const;
  QString complianceTrackingRange(const QString& start, const QString& end) const;
  QString complianceWrittenEstimateOwed(const QString& amount) const;
  QString durationHours(const QString& hours) const;
  // Hours and minutes are text, not counts, so the caller converts the numbers before the call.
  // Durations with only one of the two parts have their own methods, durationHours and
  // durationMinutes.
  QString durationHoursMinutes(const QString& hours, const QString& minutes) const;
  QString durationMinutes(const QString& minutes) const;
  QString editorTemplateSaved(const QString& name) const;
  QString editorTitle(const QString& date) const;
  // Takes two finished texts instead of counts, so their plural forms must be settled before the
  // call. eraseProceduresCount and eraseProceduresDeleted each build a text from one count.
  QString eraseProceduresWithDeleted(const QString& proceduresText, const QString& deletedText) const;
  // The number is in megabytes, but its type carries no unit: a size in bytes passed without
  // conversion would compile just as well.
  QString errorFileTooLarge(std::uint64_t megabytes) const;
  QString filterColumnTooltip(const QString& column) const;
  QString issueActivityUnavailable(const QString& activity) const;
  QString issueIncompatibleActs(const QString& first, const QString& second) const;
  QString issueIncompatibleModifiers(const QString& first, const QString& second) const;
  QString issueModifierAgeRestricted(const QString& modifier) const;
  QString issueModifierNotAllowed(const QString& modifier) const;
  QString issueModifierOnce(const QString& modifier) const;
  QString issueOutsideHistory(const QString& date) const;
  QString issuePhaseUnavailable(const QString& phase) const;
  QString issueTooManyModifiers(std::uint64_t max) const;
  QString kpiAverageDurationDetail(const QString& duration) const;
  QString kpiRevenueDetail(const QString& amount) const;
  QString kpiTrend(const QString& change) const;
  QString obligationExcessivePracticeWatchBody(const QString& rate) const;
  QString obligationOutsideCarePathwayCapBody(const QString& rate) const;
  QString obligationWrittenEstimateBody(const QString& amount) const;
  QString onComputerPairStepNumber(std::uint64_t step) const;
  QString paymentOutstandingTooltip(const QString& amount) const;
  QString paymentRowLabel(const QString& date, const QString& amount) const;
  QString paymentSettledShort(const QString& amount) const;
  QString pickerAdd(const QString& text) const;
  QString redevanceChangesLimit(std::uint64_t max) const;
  QString referenceActCount(std::uint64_t count) const;
  QString referenceEffective(const QString& date) const;
  QString referenceHistory(const QString& date) const;
  QString referenceVersion(const QString& version) const;
  QString reportGeneratedOn(const QString& date) const;
  QString reportPeriod(const QString& period) const;
  QString simulationAdded(const QString& code) const;
  QString simulationSuggestionDismissed(const QString& code) const;
  QString simulationSurgeryTypeSaved(const QString& name) const;
  QString surgeryTypeActsSummary(const QString& codes) const;
  QString surgeryTypeOnSide(const QString& surgeryType, const QString& side) const;
  QString syncLastSynced(const QString& dateTime) const;
  QString todoMessagePayment(const QString& amount) const;
  QString todoNextTooltip(const QString& shortcut) const;
  QString vaultLockedOut(std::uint64_t seconds) const;
  // From here to verdictReview each message takes a count. French uses the singular for 0 as well
  // as 1, so a plural test copied from English, count != 1, would be wrong for 0. The type is
  // unsigned: a negative int converts silently, -1 becoming 18446744073709551615, so a difference
  // must be checked before it is passed.
  QString accountingPending(std::uint64_t count) const;
  QString accountingProcedures(std::uint64_t count) const;
  QString accountingReceiptsCount(std::uint64_t count) const;
  QString accountingToCollect(std::uint64_t count, const QString& amount) const;
  QString accountingUnpriced(std::uint64_t count) const;
  QString ageYears(std::uint64_t years) const;
  QString backupImportedCatalog(std::uint64_t count) const;
  QString backupImportedProcedures(std::uint64_t count) const;
  QString backupImportedSkipped(std::uint64_t count) const;
  QString backupImportedTemplates(std::uint64_t count) const;
  QString billingRedevanceChanges(std::uint64_t count) const;
  QString catalogMergeDone(std::uint64_t count) const;
  QString catalogUsage(std::uint64_t count) const;
  QString ccamActCount(std::uint64_t count) const;
  QString ccamResultCount(std::uint64_t count) const;
  QString collectionAwaiting(std::uint64_t count) const;
  QString compliancePaymentDelayUnit(std::uint64_t count) const;
  QString compliancePaymentDelayValue(std::uint64_t days) const;
  // The number comes in twice: count can drive the plural, while value can show what an integer
  // cannot. For 1.5 points, conversion gives a count of 1, and French also puts 1,5 in the
  // singular. Both arguments must come from the same figure.
  QString compliancePoints(std::uint64_t count, const QString& value) const;
  QString eraseConfirmUnlinked(std::uint64_t count) const;
  QString erasedProcedures(std::uint64_t count) const;
  QString erasedTemplates(std::uint64_t count) const;
  QString erasedUnlinked(std::uint64_t count) const;
  QString eraseProceduresCount(std::uint64_t count) const;
  QString eraseProceduresDeleted(std::uint64_t count) const;
  QString eraseTemplatesCount(std::uint64_t count) const;
  QString exportPreviewActs(std::uint64_t count) const;
  QString exportPreviewProcedures(std::uint64_t count) const;
  QString filterValueCount(std::uint64_t count) const;
  QString journalShowResults(std::uint64_t count) const;
  QString kpiAgeValue(std::uint64_t years) const;
  QString kpiFollowUpMissing(std::uint64_t count) const;
  QString kpiOutstandingDetail(std::uint64_t count) const;
  // The unit is in the method name only, so a delay held in seconds must be divided by 60 before
  // it comes here, or go to settingsAutoLockSeconds unchanged: 120 seconds is 2 here and 120
  // there.
  QString settingsAutoLockMinutes(std::uint64_t count) const;
  QString settingsAutoLockSeconds(std::uint64_t count) const;
  QString simulationSurgeryTypeActs(std::uint64_t count) const;
  QString syncPeers(std::uint64_t count) const;
  QString todoCount(std::uint64_t count) const;
  QString vaultWrongPin(std::uint64_t attempts) const;
  QString verdictNotBillableHint(std::uint64_t count) const;
  QString verdictReview(std::uint64_t count) const;
  // The kind is an ordinary QString rather than an enum, here and in the five messages below, so
  // the compiler accepts any text and cannot report a kind that the messages do not expect.
  QString settingsBiometricEnableFailed(const QString& kind) const;
  QString settingsBiometricNotEnrolled(const QString& kind) const;
  QString vaultBiometricInvalidated(const QString& kind) const;
  QString vaultBiometricLockedOut(const QString& kind) const;
  QString vaultBiometricUnavailable(const QString& kind) const;
  QString vaultBiometricUnlock(const QString& kind) const;

  // Messages that embed counted forms in a longer text.
  QString chartDurationShare(const QString& duration, std::uint64_t count) const;
  QString collectionSessionChip(std::uint64_t count, const QString& amount) const;
  QString complianceTrackingAboveReference(std::uint64_t count, const QString& rate) const;
  // Part first, then whole, as in kpiComplicationsDetail and kpiEstimatesDetail. Both are
  // std::uint64_t, so for 3 out of 40 a swapped call compiles and reads 40 out of 3.
  QString complianceTrackingFrequency(std::uint64_t count, std::uint64_t total) const;
  // The list is already joined into one text, from which the number of entries cannot be read
  // reliably, so the count is passed beside it. The two must describe the same entries;
  // erasedCatalog has the same pairing.
  QString eraseConfirmCatalog(const QString& list, std::uint64_t count) const;
  QString erasedCatalog(const QString& list, std::uint64_t count) const;
  QString kpiComplicationsDetail(std::uint64_t count, std::uint64_t total) const;
  QString kpiEstimatesDetail(std::uint64_t count, std::uint64_t total) const;
  // A fall needs care: count is unsigned, so -2 would wrap to 18446744073709551614. The count has
  // to be passed as a magnitude, here 2, and a minus sign can only travel in the points text.
  QString kpiTrendPoints(std::uint64_t count, const QString& points) const;
  // Same text as complianceLine.
  QString filterChip(const QString& label, const QString& value) const {
    // Passes both arguments on in the same order and adds nothing, so rewording complianceLine
    // rewords the filter chips too. Giving the chips their own wording means replacing this call
    // with a separate text.
    return complianceLine(label, value);
  }

 private:
  // Private, so a plain declaration such as "AppLocalizations table;" does not compile outside the
  // class, and callers go through fr() instead.
  AppLocalizations() = default;
};

}  // namespace client
