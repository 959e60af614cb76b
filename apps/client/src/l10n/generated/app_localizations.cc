// The French texts. Special spaces are written as escapes so that they show in
// review: U+00A0 no-break space, U+202F narrow no-break space.
#include "l10n/generated/app_localizations.h"

#include "l10n/plural.h"

namespace client {

using namespace Qt::Literals::StringLiterals;
using l10n::biometric;
using l10n::grouped;
using l10n::plain;
using l10n::Plural;
using l10n::plural;

const AppLocalizations& AppLocalizations::fr() {
  // Built on the first call and kept until the program ends. lookupAppLocalizations() hands out
  // its address, so it must not become a local or a value returned by copy. C++ runs this
  // initialisation once even when two threads make the first call together.
  static const AppLocalizations table;
  return table;
}

// The name is also written out in startupFailed() and errorDevicesAway(), and split in two by the
// wordmark texts. A new name has to be entered in each of them.
QString AppLocalizations::appTitle() const { return u"Veldrin"_s; }
QString AppLocalizations::startupFailed() const { return u"Impossible de démarrer Veldrin"_s; }
QString AppLocalizations::navMore() const { return u"Plus"_s; }
QString AppLocalizations::moreActions() const { return u"Plus d’actions"_s; }
QString AppLocalizations::cancel() const { return u"Annuler"_s; }
QString AppLocalizations::close() const { return u"Fermer"_s; }
QString AppLocalizations::copy() const { return u"Copier"_s; }
QString AppLocalizations::copied() const { return u"Copié dans le presse-papiers"_s; }
QString AppLocalizations::clear() const { return u"Effacer"_s; }
QString AppLocalizations::alreadyAdded() const { return u"Déjà ajouté"_s; }
QString AppLocalizations::searchOrAdd() const { return u"Rechercher ou ajouter…"_s; }
QString AppLocalizations::filterList() const { return u"Filtrer la liste…"_s; }
QString AppLocalizations::searchActHint() const { return u"Rechercher un code ou un libellé"_s; }
QString AppLocalizations::passwordLabel() const { return u"Mot de passe"_s; }
QString AppLocalizations::passwordConfirmLabel() const { return u"Confirmer le mot de passe"_s; }
QString AppLocalizations::passwordShow() const { return u"Afficher le mot de passe"_s; }
QString AppLocalizations::passwordHide() const { return u"Masquer le mot de passe"_s; }
// The 6 is fixed text, here and in errorInvalidPinFormat(); a different PIN length means editing
// both.
QString AppLocalizations::pinEntryLabel() const { return u"Code PIN à 6 chiffres"_s; }
QString AppLocalizations::pinDeleteLabel() const { return u"Effacer le dernier chiffre"_s; }
QString AppLocalizations::amountInvalid() const { return u"Montant non valide."_s; }
// An ordinary space before "%" here, as the rate field shows it.
QString AppLocalizations::rateInvalid() const {
  // The bounds and the number of decimals are part of the sentence and not arguments, so they
  // don't follow a change of the rule they describe.
  return u"Saisissez un taux entre 0 et 100 %, avec deux décimales au plus."_s;
}
QString AppLocalizations::durationInvalid() const {
  // Same sentence as errorInvalidDuration(), with both limits written in. Change the two together.
  // The no-break spaces keep "1 min" and "24 h" from being split over two lines.
  return u"Durée non valide. Indiquez entre 1\u00A0min et 24\u00A0h."_s;
}
// Shows the form that durationHoursMinutes() writes: the hours "1" and the minutes "30" give this
// same "1 h 30", no-break spaces included.
QString AppLocalizations::durationHint() const { return u"ex. 1\u00A0h\u00A030"_s; }
// The letters stand for jour, mois and année. This is a text to show, not a format string for
// QDate.
QString AppLocalizations::dateHint() const { return u"JJ/MM/AAAA"_s; }
QString AppLocalizations::datePickerTooltip() const { return u"Choisir dans le calendrier"_s; }
// errorInvalidDate() has the same words, as errorInvalidAmount() has those of amountInvalid().
// They are separate entries, so editing one leaves the other as it was.
QString AppLocalizations::dateInvalid() const { return u"Date non valide."_s; }

QString AppLocalizations::errorGeneric() const { return u"Une erreur s’est produite. Réessayez."_s; }
QString AppLocalizations::errorDataUnavailable() const {
  return u"Impossible d’accéder aux données de cet appareil."_s;
}
QString AppLocalizations::errorLocked() const { return u"L’app est verrouillée."_s; }
QString AppLocalizations::errorInvalidPinFormat() const { return u"Le code PIN doit contenir 6 chiffres."_s; }
QString AppLocalizations::errorDeviceSecretInvalid() const {
  // Sends the user to the recovery key, because trying the PIN again cannot help in this case.
  return u"Cet appareil ne peut plus être déverrouillé avec le code PIN. Utilisez votre clé de récupération."_s;
}
QString AppLocalizations::errorBiometricKeyRejected() const {
  // Word for word the last of the four texts in vaultBiometricInvalidated(), the one that names no
  // sensor. Keep them alike.
  return u"Le déverrouillage biométrique a été désactivé. Saisissez votre code PIN, puis réactivez-le dans Réglages."_s;
}
QString AppLocalizations::errorInvalidRecoveryCode() const {
  return u"Clé de récupération non valide. Vérifiez chaque caractère."_s;
}
QString AppLocalizations::errorRecoveryCodeMismatch() const {
  // Announces a loss of data: what this device holds is deleted, then replaced by the content of
  // the other vault. settingsRenewedKeyRefused() also speaks of a key from another vault, but
  // there nothing is modified; the two must not be exchanged.
  return u"Cette clé appartient à un autre coffre. Les données enregistrées sur cet appareil seront supprimées, puis remplacées par celles du coffre."_s;
}
QString AppLocalizations::errorNotFound() const { return u"Cet élément n’existe plus."_s; }
QString AppLocalizations::errorInvalidDate() const { return u"Date non valide."_s; }
QString AppLocalizations::errorInvalidAmount() const { return u"Montant non valide."_s; }
QString AppLocalizations::errorInvalidDuration() const {
  return u"Durée non valide. Indiquez entre 1\u00A0min et 24\u00A0h."_s;
}
QString AppLocalizations::errorTemplateNameRequired() const { return u"Donnez un nom au modèle."_s; }
QString AppLocalizations::errorCatalogLabelRequired() const { return u"Saisissez un libellé."_s; }
QString AppLocalizations::errorCatalogCodeRequired() const { return u"Saisissez le code de l’acte."_s; }
QString AppLocalizations::errorCatalogValueTooLong() const { return u"Ce texte est trop long."_s; }
QString AppLocalizations::errorCatalogDuplicate() const { return u"Une valeur identique existe déjà."_s; }
QString AppLocalizations::errorCatalogItemInUse() const {
  // Offers the two ways out, archiving or merging, in place of a deletion. catalogMergeBody()
  // describes what the merge then does.
  return u"Cette valeur est utilisée. Archivez-la ou fusionnez-la avec une autre valeur."_s;
}
QString AppLocalizations::errorCatalogMergeInvalid() const {
  return u"Choisissez une autre valeur de la même liste."_s;
}
QString AppLocalizations::errorErasedElsewhere() const {
  // The order matters to the user: wait for the end of the synchronisation first, retry after.
  return u"Un autre appareil a effacé des données. Attendez la fin de la synchronisation, puis réessayez."_s;
}
// ameli.fr publishes the official CCAM releases.
QString AppLocalizations::errorInvalidReferenceFile() const {
  return u"Ce fichier n’est pas une version lisible de la CCAM. Téléchargez l’archive DBF officielle sur ameli.fr."_s;
}
QString AppLocalizations::errorIncompleteReferenceFile() const {
  return u"Il manque des tables de la CCAM. Si la version est découpée en plusieurs archives, sélectionnez-les toutes."_s;
}
QString AppLocalizations::errorReferenceFileTooLarge() const {
  return u"Cette archive est trop volumineuse pour être une version de la CCAM."_s;
}
QString AppLocalizations::errorOutdatedReferenceFile() const {
  return u"Cette version de la CCAM est plus ancienne que celle utilisée."_s;
}
QString AppLocalizations::errorInvalidActCoding() const { return u"Cette cotation n’est pas valide."_s; }
QString AppLocalizations::errorUnsupportedBillingProfile() const {
  return u"Cette combinaison de spécialité, de secteur et d’option n’existe pas."_s;
}
QString AppLocalizations::errorInvalidRelayUrl() const { return u"Adresse du serveur non valide."_s; }
QString AppLocalizations::errorInsecureRelayUrl() const {
  return u"Utilisez une adresse sécurisée (wss://). Les adresses ws:// ne sont acceptées que sur un réseau local."_s;
}
QString AppLocalizations::errorInvalidBackupFile() const {
  return u"Ce fichier n’est pas une sauvegarde valide, ou il est endommagé."_s;
}
QString AppLocalizations::errorUnsupportedBackupVersion() const {
  return u"Cette sauvegarde provient d’une version plus récente de l’app. Mettez l’app à jour, puis réessayez."_s;
}
QString AppLocalizations::errorWrongBackupPassword() const { return u"Mot de passe incorrect."_s; }
QString AppLocalizations::errorBackupPasswordTooShort() const { return u"Ce mot de passe est trop court."_s; }
QString AppLocalizations::errorDesktopOnly() const {
  return u"Cette fonction est disponible sur ordinateur."_s;
}
QString AppLocalizations::errorDevicesAway() const {
  // Gives the two conditions for a retry: the app open on each of the devices, and the devices on
  // the same network.
  return u"Certains de vos appareils ne sont pas connectés. Ouvrez Veldrin sur chacun d’eux, sur le même réseau, puis réessayez."_s;
}
QString AppLocalizations::errorEraseUnconfirmed() const {
  // Differs from errorDevicesAway(): here the erasure was asked for but some confirmations did not
  // come, so the advice is to keep the devices open.
  return u"L’effacement n’a pas été confirmé par tous vos appareils. Gardez-les ouverts, puis réessayez."_s;
}
QString AppLocalizations::errorRecoveryKeyInUse() const {
  return u"Cet appareil utilise déjà cette clé. Rien n’a été modifié."_s;
}

QString AppLocalizations::settingsRenewedKeyRefused() const {
  // Adjacent literals are joined at compile time, and the _s on the last one applies to the whole.
  // The space that separates the two sentences is the one at the end of the first piece.
  return u"Cette clé ne renouvelle pas celle de cet appareil\u202F: elle appartient à un autre coffre. "
         u"Rien n’a été modifié."_s;
}
QString AppLocalizations::settingsUnprovenKeyTitle() const { return u"Utiliser cette clé\u202F?"_s; }
QString AppLocalizations::settingsUnprovenKeyBody() const {
  // The words in quotation marks are a command the user must find on the other device, so they
  // have to read as that command does.
  return u"Rien ne montre que cette clé renouvelle celle de cet appareil. Sur l’appareil qui l’a renouvelée, "
         u"«\u00A0Ajouter un appareil\u00A0» affiche un QR code qui le montre."_s;
}
QString AppLocalizations::settingsUnprovenKeyRisk() const {
  // The consequence told here is synchronisation with the devices that use the key, unlike
  // errorRecoveryCodeMismatch(), which announces a deletion.
  return u"Si cette clé appartient à un autre coffre, vos données seront synchronisées avec les "
         u"appareils qui utilisent cette clé."_s;
}
QString AppLocalizations::settingsUnprovenKeyConfirm() const { return u"Utiliser la clé"_s; }
QString AppLocalizations::settingsRenewedElsewhere() const {
  return u"Clé de récupération renouvelée sur un autre appareil\u202F?"_s;
}
QString AppLocalizations::settingsEnterRenewedKey() const { return u"Saisir une clé renouvelée"_s; }

// First half of the wordmark. It and brandWordmarkEmphasis() give the name of appTitle() when set
// side by side, so neither carries a space.
QString AppLocalizations::brandWordmarkLead() const { return u"Vel"_s; }

QString AppLocalizations::brandWordmarkEmphasis() const { return u"drin"_s; }

QString AppLocalizations::navLock() const { return u"Verrouiller"_s; }

QString AppLocalizations::columnDate() const { return u"Date"_s; }

QString AppLocalizations::columnPatient() const { return u"Patient"_s; }

QString AppLocalizations::columnOverFee() const { return u"Dépassement"_s; }

QString AppLocalizations::ccamTariffs() const { return u"Tarifs"_s; }

QString AppLocalizations::ccamAllGrids() const { return u"Tarifs dans toutes les grilles"_s; }

QString AppLocalizations::ccamProfileHint() const {
  return u"Définissez votre profil de facturation pour afficher votre tarif."_s;
}

// Both ends arrive as finished text with their unit, since nothing is added to them: "10 %" and
// "20 %" give "10 % à 20 %".
QString AppLocalizations::accountingRateRange(const QString& low, const QString& high) const {
  return low + u" à "_s + high;
}

QString AppLocalizations::accountingRedevance(const QString& rate) const {
  return u"Redevance ("_s + rate + u")"_s;
}

QString AppLocalizations::accountingWeek(const QString& start, const QString& end) const {
  return u"Semaine du "_s + start + u" au "_s + end;
}

QString AppLocalizations::actActivityAnesthesia(const QString& label) const {
  return label + u" · Anesthésie"_s;
}

QString AppLocalizations::actActivityCirculation(const QString& label) const {
  return label + u" · Circulation extracorporelle"_s;
}

QString AppLocalizations::actAppliedRate(const QString& rate) const {
  // U+202F keeps the colon on the line of the word before it, as French typography wants a space
  // there but no line break. The ordinary space after the colon is where the line may break.
  return u"Taux d’association\u202F: "_s + rate;
}

QString AppLocalizations::actAssociationAutomatic(const QString& code) const {
  return u"Automatique\u202F: code "_s + code;
}

QString AppLocalizations::actBaseTariff(const QString& amount) const {
  return u"Tarif de base\u202F: "_s + amount;
}

QString AppLocalizations::actOfficialLabel(const QString& label) const {
  return u"Libellé officiel\u202F: "_s + label;
}

QString AppLocalizations::actSideAutomatic(const QString& side) const { return u"Automatique : "_s + side; }

QString AppLocalizations::actSuggestionDismissed(const QString& code) const {
  return code + u" masqué pour cette intervention"_s;
}

QString AppLocalizations::adverseEventShortWithSeverity(const QString& severity) const {
  return u"EI · "_s + severity;
}

QString AppLocalizations::backupPasswordRule(std::uint64_t min) const {
  // The minimum comes from the caller, so this text follows a change of the rule;
  // errorBackupPasswordTooShort() names no number.
  return u"Au moins "_s + plain(min) + u" caractères"_s;
}

QString AppLocalizations::billingGrid(const QString& grid) const { return u"Grille "_s + grid; }

QString AppLocalizations::billingProfileGrid(const QString& grid) const {
  return u"Grille tarifaire\u202F: "_s + grid;
}

QString AppLocalizations::billingRedevanceCurrent(const QString& rate) const {
  return u"Taux actuel\u202F: "_s + rate;
}

QString AppLocalizations::breakdownAssociation(const QString& code) const {
  return u"Association, code "_s + code;
}

QString AppLocalizations::bucketQuarter(std::uint64_t quarter, std::uint64_t year) const {
  // T is for trimestre: quarter 3 of 2024 reads "T3 2024". The quarter is not checked to lie
  // between 1 and 4. The year goes through plain(), not grouped(), because it is not a quantity.
  return u"T"_s + plain(quarter) + u" "_s + plain(year);
}

QString AppLocalizations::bucketWeek(const QString& date) const { return u"Sem. du "_s + date; }

QString AppLocalizations::catalogMergeBody(const QString& label) const {
  // The label is the value that disappears, not the one kept, and it is named twice. The text is
  // put together with + and not with QString::arg(), so a label that itself contains "%1" is shown
  // as typed.
  return u"Choisissez la valeur à conserver. Les interventions qui utilisent «\u00A0"_s + label +
         u"\u00A0» seront mises à jour, puis «\u00A0"_s + label + u"\u00A0» sera supprimée."_s;
}

QString AppLocalizations::catalogMergeTitle(const QString& label) const {
  // U+00A0 inside the quotation marks keeps each mark on the line of the word it touches, as in
  // the other quoted texts below.
  return u"Fusionner «\u00A0"_s + label + u"\u00A0»"_s;
}

QString AppLocalizations::ccamActNotInForce(const QString& code) const {
  return code + u" n’est pas en vigueur à cette date."_s;
}

QString AppLocalizations::ccamAgeFrom(std::uint64_t age) const {
  // For a lower limit alone. ccamAgeRange() is for two limits and ccamAgeUntil() for an upper one;
  // the caller chooses according to the limits it has.
  return u"À partir de "_s + plain(age) + u" ans"_s;
}

QString AppLocalizations::ccamAgeRange(std::uint64_t min, std::uint64_t max) const {
  // Writes the limits in the order given and does not compare them: 4 and 15 read "De 4 à 15 ans".
  return u"De "_s + plain(min) + u" à "_s + plain(max) + u" ans"_s;
}

QString AppLocalizations::ccamAgeUntil(std::uint64_t age) const {
  return u"Jusqu’à "_s + plain(age) + u" ans"_s;
}

QString AppLocalizations::ccamCodeCopied(const QString& code) const {
  return u"Code "_s + code + u" copié"_s;
}

QString AppLocalizations::ccamNoResults(const QString& query) const {
  // The query is quoted as the user typed it, spaces included; an empty one would leave a bare
  // pair of quotation marks.
  return u"Aucun acte ne correspond à «\u00A0"_s + query + u"\u00A0»."_s;
}

QString AppLocalizations::ccamResultsLimited(std::uint64_t count) const {
  // Speaks of the first `count` results, so it needs the number displayed and not the number of
  // acts that match.
  return grouped(count) + u" premiers résultats\u202F: précisez la recherche."_s;
}

QString AppLocalizations::ccamShortLabel(const QString& label) const {
  return u"Libellé abrégé\u202F: "_s + label;
}

QString AppLocalizations::ccamShowAll(std::uint64_t count) const {
  return u"Tout afficher ("_s + grouped(count) + u")"_s;
}

QString AppLocalizations::ccamValidBetween(const QString& start, const QString& end) const {
  // For a period with a known end. ccamValidSince() is the text for one that is still open, so an
  // empty `end` should not be passed here.
  return u"En vigueur du "_s + start + u" au "_s + end;
}

QString AppLocalizations::ccamValidSince(const QString& date) const {
  return u"En vigueur depuis le "_s + date;
}

QString AppLocalizations::ccamVersionSince(const QString& date) const { return u"Depuis le "_s + date; }

QString AppLocalizations::chartShare(std::uint64_t count, const QString& percent) const {
  // The percentage brings its own sign: 12 and "40 %" give "12 (40 %)".
  return grouped(count) + u" ("_s + percent + u")"_s;
}

QString AppLocalizations::collectionCloseToAmount(const QString& amount) const {
  return u"Proche de "_s + amount;
}

QString AppLocalizations::collectionMatchesAmount(const QString& amount) const {
  return u"Correspond à "_s + amount;
}

QString AppLocalizations::collectionNoMatchForAmount(const QString& amount) const {
  // "Ci-dessous" refers to a list under the message, so the sentence makes sense only above such a
  // list. The full stop opens the last piece, straight after the amount.
  return u"Aucune intervention n’attend exactement "_s + amount +
         u". Choisissez-en une ci-dessous ou cherchez par nom."_s;
}

QString AppLocalizations::collectionOutstanding(const QString& amount) const {
  return amount + u" à encaisser"_s;
}

QString AppLocalizations::collectionPaymentAdded(const QString& amount, const QString& patient) const {
  return u"Paiement de "_s + amount + u" ajouté à "_s + patient;
}

QString AppLocalizations::collectionRowRemaining(const QString& amount) const { return u"Reste "_s + amount; }

QString AppLocalizations::columnResizeLabel(const QString& column) const {
  return u"Largeur de la colonne "_s + column;
}

QString AppLocalizations::columnWidthValue(std::uint64_t width) const { return plain(width) + u" px"_s; }

QString AppLocalizations::comparedWith(const QString& period) const {
  return u"Comparaison\u202F: "_s + period;
}

QString AppLocalizations::complianceEngagementLimit(std::uint64_t max) const {
  // The limit is passed in and shown in parentheses, so that the text cannot drift from the value
  // the caller enforces. redevanceChangesLimit() works the same way.
  return u"Vous avez atteint le nombre maximal de lignes ("_s + grouped(max) + u")."_s;
}

QString AppLocalizations::complianceLine(const QString& label, const QString& value) const {
  // The general "label : value" line. It supplies the colon and its spaces, so the label must come
  // without them.
  return label + u"\u202F: "_s + value;
}

QString AppLocalizations::complianceObligationFrom(const QString& date) const {
  return u"À partir du "_s + date;
}

QString AppLocalizations::complianceOutsideCarePathway(const QString& rate) const {
  // The rate needs its percent sign but not the words "du tarif", which follow it here with their
  // leading space.
  return u"Hors parcours de soins, le dépassement est plafonné à "_s + rate +
         u" du tarif. Informez le patient du motif et du montant."_s;
}

QString AppLocalizations::complianceOverFeeAboveReference(const QString& rate) const {
  // "Environ" lets the caller pass a rounded rate. The sentence gives a warning and not a refusal:
  // it says the pricing may be examined.
  return u"Ce dépassement représente environ "_s + rate +
         u" du tarif. À ce niveau, l’Assurance Maladie peut examiner la pratique tarifaire\u202F: le montant doit rester fixé avec tact et mesure."_s;
}

QString AppLocalizations::compliancePaymentDelayInvalid(std::uint64_t max) const {
  // Both ends are allowed. Zero is a real choice, which compliancePaymentDelayValue() words as the
  // day of the intervention itself.
  return u"Saisissez un nombre de jours entre 0 et "_s + grouped(max) + u"."_s;
}

QString AppLocalizations::complianceRateEngagementMax(const QString& rate) const {
  // A ceiling, "au plus", where complianceRateEngagementMin() states a floor, "au moins".
  // Exchanging the two calls would turn the commitment round without any error.
  return u"Engagement\u202F: "_s + rate + u" au plus"_s;
}

QString AppLocalizations::complianceRateEngagementMin(const QString& rate) const {
  return u"Engagement\u202F: "_s + rate + u" au moins"_s;
}

// The middle of three degrees. With complianceRespectGap() the bonus and the share of the gains
// shrink, here they are lost, and with complianceRespectTermination() the option itself may be
// ended and the sums claimed back. Choosing the degree is left to the caller; `gap` is only shown.
QString AppLocalizations::complianceRespectBeyond(const QString& gap) const {
  return u"Vous dépassez un engagement de "_s + gap + u". La prime et le partage des gains sont perdus."_s;
}

QString AppLocalizations::complianceRespectBeyondAco(const QString& gap) const {
  // The Aco texts speak of the share of the gains alone and leave out the bonus that
  // complianceRespectBeyond() mentions, hence the singular "est perdu".
  return u"Vous dépassez un engagement de "_s + gap + u". Le partage des gains est perdu."_s;
}

QString AppLocalizations::complianceRespectGap(const QString& gap) const {
  return u"Vous dépassez un engagement de "_s + gap + u". La prime et le partage des gains diminuent."_s;
}

QString AppLocalizations::complianceRespectGapAco(const QString& gap) const {
  // The milder degree for the Aco case: the share shrinks and is not lost.
  return u"Vous dépassez un engagement de "_s + gap + u". Le partage des gains diminue."_s;
}

QString AppLocalizations::complianceRespectRespected(const QString& amount) const {
  // The amount is what may still be charged, not what has been charged so far.
  return u"Vos engagements sont respectés. Sur la base actuelle, vous pouvez encore facturer "_s + amount +
         u" de dépassement."_s;
}

QString AppLocalizations::complianceRespectTermination(const QString& gap) const {
  // Has no Aco twin, unlike the two milder degrees.
  return u"Vous dépassez un engagement de "_s + gap +
         u". L’Assurance Maladie peut résilier l’option et récupérer les sommes versées."_s;
}

QString AppLocalizations::complianceTrackingExcluded(std::uint64_t incomplete, std::uint64_t unpriced) const {
  // The two numbers are stated apart and not added up: 3 and 2 read "Non comptées : 3 à compléter,
  // 2 sans tarif connu." Being of the same type, they can be swapped in a call without the
  // compiler noticing.
  return u"Non comptées\u202F: "_s + grouped(incomplete) + u" à compléter, "_s + grouped(unpriced) +
         u" sans tarif connu."_s;
}

QString AppLocalizations::complianceTrackingRange(const QString& start, const QString& end) const {
  return u"Du "_s + start + u" au "_s + end;
}

QString AppLocalizations::complianceWrittenEstimateOwed(const QString& amount) const {
  // The amount is the threshold from which the written information is due, not the excess fee of
  // the intervention. The words in quotation marks name the box to tick and must read as its label
  // does.
  return u"À partir de "_s + amount +
         u" de dépassement, le patient doit recevoir une information écrite avant l’acte. Cochez «\u00A0Devis remis au patient\u00A0» une fois fait."_s;
}

QString AppLocalizations::durationHours(const QString& hours) const { return hours + u"\u00A0h"_s; }

QString AppLocalizations::durationHoursMinutes(const QString& hours, const QString& minutes) const {
  // Hours and minutes come as text, so any leading zero is up to the caller: "1" and "05" give "1
  // h 05". The no-break spaces hold the whole duration on one line. durationHours() and
  // durationMinutes() serve when one of the parts is left out.
  return hours + u"\u00A0h\u00A0"_s + minutes;
}

QString AppLocalizations::durationMinutes(const QString& minutes) const { return minutes + u"\u00A0min"_s; }

QString AppLocalizations::editorTemplateSaved(const QString& name) const {
  return u"Modèle «\u00A0"_s + name + u"\u00A0» enregistré"_s;
}

QString AppLocalizations::editorTitle(const QString& date) const { return u"Intervention du "_s + date; }

QString AppLocalizations::eraseProceduresWithDeleted(const QString& proceduresText,
                                                     const QString& deletedText) const {
  // Joins two finished phrases, in the shape of those from eraseProceduresCount() and
  // eraseProceduresDeleted(): "12 interventions" and "dont 3 déjà supprimées" become "12
  // interventions, dont 3 déjà supprimées".
  return proceduresText + u", "_s + deletedText;
}

QString AppLocalizations::errorFileTooLarge(std::uint64_t megabytes) const {
  // The limit is given in megabytes, so a size in bytes has to be converted before the call.
  return u"Ce fichier est trop volumineux. Taille maximale\u202F: "_s + grouped(megabytes) + u" Mo."_s;
}

QString AppLocalizations::filterColumnTooltip(const QString& column) const {
  return u"Filtrer la colonne "_s + column;
}

QString AppLocalizations::issueActivityUnavailable(const QString& activity) const {
  return u"L’activité "_s + activity + u" n’existe pas pour cet acte."_s;
}

QString AppLocalizations::issueIncompatibleActs(const QString& first, const QString& second) const {
  // The pair is shown in the order received. The relation itself has no order, so either act may
  // come first.
  return first + u" et "_s + second + u" ne peuvent pas être facturés ensemble."_s;
}

QString AppLocalizations::issueIncompatibleModifiers(const QString& first, const QString& second) const {
  return u"Les modificateurs "_s + first + u" et "_s + second + u" ne peuvent pas être cumulés."_s;
}

QString AppLocalizations::issueModifierAgeRestricted(const QString& modifier) const {
  return u"Le modificateur "_s + modifier + u" ne s’applique pas à l’âge du patient."_s;
}

QString AppLocalizations::issueModifierNotAllowed(const QString& modifier) const {
  return u"Le modificateur "_s + modifier + u" n’est pas autorisé pour cet acte."_s;
}

QString AppLocalizations::issueModifierOnce(const QString& modifier) const {
  return u"Le modificateur "_s + modifier + u" ne peut être facturé qu’une fois."_s;
}

QString AppLocalizations::issueOutsideHistory(const QString& date) const {
  // The date is the first one that has tariffs, since it is the days before it that the sentence
  // calls unavailable.
  return u"Les tarifs antérieurs au "_s + date + u" ne sont pas disponibles."_s;
}

QString AppLocalizations::issuePhaseUnavailable(const QString& phase) const {
  return u"La phase "_s + phase + u" n’existe pas pour cet acte."_s;
}

QString AppLocalizations::issueTooManyModifiers(std::uint64_t max) const {
  // Counts the modifiers that change the price ("tarifants"), not those of any kind.
  return grouped(max) + u" modificateurs tarifants au maximum."_s;
}

QString AppLocalizations::kpiAverageDurationDetail(const QString& duration) const {
  return u"Durée moyenne\u202F: "_s + duration;
}

QString AppLocalizations::kpiRevenueDetail(const QString& amount) const {
  return u"Dont tarif CCAM : "_s + amount;
}

QString AppLocalizations::kpiTrend(const QString& change) const {
  // The change arrives complete, with its sign and unit. When the unit is points, kpiTrendPoints()
  // chooses and adds it.
  return change + u" par rapport à la comparaison"_s;
}

QString AppLocalizations::obligationExcessivePracticeWatchBody(const QString& rate) const {
  // The rate sits in the middle of a sentence, so the first piece ends with a space and the last
  // begins with one. Dropping either would stick the number to a word.
  return u"L’Assurance Maladie repère les pratiques excessives d’après le taux de dépassement, son évolution, la fréquence des actes avec dépassement et la variabilité des honoraires. Un taux supérieur à "_s +
         rate +
         u" attire l’attention. Elle peut sanctionner, jusqu’à la suspension du droit à dépassement ou au déconventionnement."_s;
}

QString AppLocalizations::obligationOutsideCarePathwayCapBody(const QString& rate) const {
  return u"Le dépassement d’un acte clinique est plafonné à "_s + rate +
         u" du tarif du parcours et interdit aux patients C2S. Le patient doit en connaître le motif et le montant."_s;
}

QString AppLocalizations::obligationWrittenEstimateBody(const QString& amount) const {
  // Three things are listed as part of the written information: the acts, the fees and the amount
  // reimbursed. The threshold is an argument, but this list is fixed text.
  return u"À partir de "_s + amount +
         u" de dépassement, remettez au patient une information écrite avant l’acte\u202F: description des actes, honoraires et montant remboursé."_s;
}

QString AppLocalizations::onComputerPairStepNumber(std::uint64_t step) const { return plain(step) + u"."_s; }

QString AppLocalizations::paymentOutstandingTooltip(const QString& amount) const {
  return amount + u" restant à encaisser"_s;
}

QString AppLocalizations::paymentRowLabel(const QString& date, const QString& amount) const {
  return u"Paiement du "_s + date + u" : "_s + amount;
}

QString AppLocalizations::paymentSettledShort(const QString& amount) const {
  // The amount is the part that was not paid: for 100 € owed and 90 € received, it must be "10 €".
  return u"Marqué comme payé avec "_s + amount + u" de moins que le total dû."_s;
}

QString AppLocalizations::pickerAdd(const QString& text) const {
  return u"Ajouter «\u00A0"_s + text + u"\u00A0»"_s;
}

QString AppLocalizations::redevanceChangesLimit(std::uint64_t max) const {
  return u"Vous avez atteint le nombre maximal de changements ("_s + grouped(max) + u")."_s;
}

QString AppLocalizations::referenceActCount(std::uint64_t count) const {
  return grouped(count) + u" actes"_s;
}

QString AppLocalizations::referenceEffective(const QString& date) const { return u"applicable au "_s + date; }

QString AppLocalizations::referenceHistory(const QString& date) const {
  return u"Tarifs disponibles depuis le "_s + date;
}

QString AppLocalizations::referenceVersion(const QString& version) const { return u"Version "_s + version; }

QString AppLocalizations::reportGeneratedOn(const QString& date) const { return u"Généré le "_s + date; }

QString AppLocalizations::reportPeriod(const QString& period) const { return u"Période\u202F: "_s + period; }

QString AppLocalizations::simulationAdded(const QString& code) const {
  return code + u" ajouté à la simulation"_s;
}

QString AppLocalizations::simulationSuggestionDismissed(const QString& code) const {
  return code + u" masqué pour cette simulation"_s;
}

QString AppLocalizations::simulationSurgeryTypeSaved(const QString& name) const {
  return u"Type d’intervention «\u00A0"_s + name + u"\u00A0» enregistré"_s;
}

QString AppLocalizations::surgeryTypeActsSummary(const QString& codes) const {
  // Takes the codes already joined into one string; no separator is added here.
  return u"Actes\u202F: "_s + codes;
}

QString AppLocalizations::surgeryTypeOnSide(const QString& surgeryType, const QString& side) const {
  return surgeryType + u" ("_s + side + u")"_s;
}

QString AppLocalizations::syncLastSynced(const QString& dateTime) const {
  return u"Dernière synchronisation\u202F: "_s + dateTime;
}

QString AppLocalizations::todoMessagePayment(const QString& amount) const {
  return u"Il reste "_s + amount + u" à encaisser."_s;
}

QString AppLocalizations::todoNextTooltip(const QString& shortcut) const {
  // The shortcut is text to display, so it should be written as the user would read it on the
  // keys.
  return u"Intervention suivante ("_s + shortcut + u")"_s;
}

QString AppLocalizations::vaultLockedOut(std::uint64_t seconds) const {
  // The number is the wait that remains. The text is fixed once returned, so a countdown means
  // calling this again with each new value. The no-break space keeps the number with its "s".
  return u"Trop de tentatives. Réessayez dans "_s + plain(seconds) + u"\u00A0s."_s;
}

QString AppLocalizations::accountingPending(std::uint64_t count) const {
  // The singular text has its 1 written in, so this branch must be taken for a count of exactly 1.
  // Each form is a full sentence, which keeps the agreement of the words in one place.
  if (plural(count, Plural::other) == Plural::one)
    return u"1 intervention sans cotation ou sans dépassement renseigné. Les totaux sont provisoires."_s;
  return grouped(count) +
         u" interventions sans cotation ou sans dépassement renseigné. Les totaux sont provisoires."_s;
}

QString AppLocalizations::accountingProcedures(std::uint64_t count) const {
  // Three forms: words for none, a fixed "1" for one, a number for the rest. Plural::other merely
  // leaves the switch, so the return below is also what a value outside the enumerators would
  // reach, and the function cannot end without a result.
  switch (plural(count, Plural::zero)) {
    case Plural::zero: return u"Aucune intervention"_s;
    case Plural::one: return u"1 intervention"_s;
    case Plural::other: break;
  }
  return grouped(count) + u" interventions"_s;
}

QString AppLocalizations::accountingReceiptsCount(std::uint64_t count) const {
  if (plural(count, Plural::other) == Plural::one) return u"1 paiement"_s;
  return grouped(count) + u" paiements"_s;
}

QString AppLocalizations::accountingToCollect(std::uint64_t count, const QString& amount) const {
  // The amount is the total over these interventions, not an amount for each: "3 interventions
  // avec 450 € à encaisser."
  if (plural(count, Plural::other) == Plural::one)
    return u"1 intervention avec "_s + amount + u" à encaisser."_s;
  return grouped(count) + u" interventions avec "_s + amount + u" à encaisser."_s;
}

QString AppLocalizations::accountingUnpriced(std::uint64_t count) const {
  if (plural(count, Plural::other) == Plural::one)
    return u"Tarif CCAM inconnu pour 1 intervention : acte absent de la nomenclature ou date antérieure à l’historique des tarifs."_s;
  // The number falls in the middle of the sentence here, so both pieces around it carry their own
  // space.
  return u"Tarif CCAM inconnu pour "_s + grouped(count) +
         u" interventions : acte absent de la nomenclature ou date antérieure à l’historique des tarifs."_s;
}

QString AppLocalizations::ageYears(std::uint64_t years) const {
  switch (plural(years, Plural::zero)) {
    // An age of 0 full years is a child not yet one year old, so it gets words. kpiAgeValue()
    // writes "0 an" for the same number.
    case Plural::zero: return u"Moins d’1 an"_s;
    case Plural::one: return u"1 an"_s;
    case Plural::other: break;
  }
  // plain() and not grouped(), as in the other texts that state an age.
  return plain(years) + u" ans"_s;
}

QString AppLocalizations::backupImportedCatalog(std::uint64_t count) const {
  if (plural(count, Plural::other) == Plural::one) return u"1 valeur ajoutée aux référentiels"_s;
  return grouped(count) + u" valeurs ajoutées aux référentiels"_s;
}

QString AppLocalizations::backupImportedProcedures(std::uint64_t count) const {
  switch (plural(count, Plural::zero)) {
    case Plural::zero: return u"Aucune intervention ajoutée"_s;
    case Plural::one: return u"1 intervention ajoutée"_s;
    case Plural::other: break;
  }
  return grouped(count) + u" interventions ajoutées"_s;
}

QString AppLocalizations::backupImportedSkipped(std::uint64_t count) const {
  // The verb and the adjective both change with the number, était and étaient, présente and
  // présentes, so the two sentences are written whole instead of adding an "s".
  if (plural(count, Plural::other) == Plural::one) return u"1 intervention était déjà présente"_s;
  return grouped(count) + u" interventions étaient déjà présentes"_s;
}

QString AppLocalizations::backupImportedTemplates(std::uint64_t count) const {
  if (plural(count, Plural::other) == Plural::one) return u"1 modèle ajouté"_s;
  return grouped(count) + u" modèles ajoutés"_s;
}

QString AppLocalizations::billingRedevanceChanges(std::uint64_t count) const {
  if (plural(count, Plural::other) == Plural::one) return u"1 changement de taux daté"_s;
  return grouped(count) + u" changements de taux datés"_s;
}

QString AppLocalizations::catalogMergeDone(std::uint64_t count) const {
  switch (plural(count, Plural::zero)) {
    // A merge may touch no intervention, when the value that disappeared was not used by one. It
    // still succeeded, so the message confirms it and leaves the number out.
    case Plural::zero: return u"Valeurs fusionnées"_s;
    case Plural::one: return u"Valeurs fusionnées, 1 intervention mise à jour"_s;
    case Plural::other: break;
  }
  return u"Valeurs fusionnées, "_s + grouped(count) + u" interventions mises à jour"_s;
}

QString AppLocalizations::catalogUsage(std::uint64_t count) const {
  switch (plural(count, Plural::zero)) {
    // Says "unused" instead of giving a zero; it is the opposite case of errorCatalogItemInUse().
    case Plural::zero: return u"Inutilisé"_s;
    case Plural::one: return u"1 intervention"_s;
    case Plural::other: break;
  }
  return grouped(count) + u" interventions"_s;
}

QString AppLocalizations::ccamActCount(std::uint64_t count) const {
  if (plural(count, Plural::other) == Plural::one) return u"1 acte"_s;
  return grouped(count) + u" actes"_s;
}

QString AppLocalizations::ccamResultCount(std::uint64_t count) const {
  if (plural(count, Plural::other) == Plural::one) return u"1 résultat"_s;
  return grouped(count) + u" résultats"_s;
}

QString AppLocalizations::collectionAwaiting(std::uint64_t count) const {
  switch (plural(count, Plural::zero)) {
    // The zero forms agree in gender with their noun: "Aucune intervention" here, "Aucun modèle"
    // in eraseTemplatesCount(). Copying a method for another noun means checking it.
    case Plural::zero: return u"Aucune intervention en attente"_s;
    case Plural::one: return u"1 intervention en attente"_s;
    case Plural::other: break;
  }
  return grouped(count) + u" interventions en attente"_s;
}

QString AppLocalizations::compliancePaymentDelayUnit(std::uint64_t count) const {
  // Returns the unit without its number, for a place where the number stands on its own. Zero
  // should give the singular, since French counts "0 jour" and starts the plural at 2.
  if (plural(count, Plural::one) == Plural::one) return u"jour"_s;
  return u"jours"_s;
}

QString AppLocalizations::compliancePaymentDelayValue(std::uint64_t days) const {
  switch (plural(days, Plural::zero)) {
    // Zero days is a delay like the others, payment due from the day of the intervention, so it is
    // worded as such and not as an absence.
    case Plural::zero: return u"Dès le jour de l’intervention"_s;
    case Plural::one: return u"1 jour après l’intervention"_s;
    case Plural::other: break;
  }
  return plain(days) + u" jours après l’intervention"_s;
}

// `count` decides only between "point" and "points"; `value` is what gets shown. That allows
// decimals: 1 with "1,5" gives "1,5 point", which is right in French, where the plural starts at
// 2. A count rounded up to 2 would give "1,5 points".
QString AppLocalizations::compliancePoints(std::uint64_t count, const QString& value) const {
  if (plural(count, Plural::one) == Plural::one) return value + u" point"_s;
  return value + u" points"_s;
}

QString AppLocalizations::eraseConfirmUnlinked(std::uint64_t count) const {
  if (plural(count, Plural::other) == Plural::one)
    return u"Les actes effacés seront retirés d’un type d’intervention."_s;
  return u"Les actes effacés seront retirés de "_s + grouped(count) + u" types d’intervention."_s;
}

QString AppLocalizations::erasedProcedures(std::uint64_t count) const {
  // Reports what was done, whereas eraseProceduresCount() gives the number without saying that
  // anything was erased.
  if (plural(count, Plural::other) == Plural::one) return u"1 intervention effacée"_s;
  return grouped(count) + u" interventions effacées"_s;
}

QString AppLocalizations::erasedTemplates(std::uint64_t count) const {
  if (plural(count, Plural::other) == Plural::one) return u"1 modèle effacé"_s;
  return grouped(count) + u" modèles effacés"_s;
}

QString AppLocalizations::erasedUnlinked(std::uint64_t count) const {
  // Singular "d’un type" against plural "de 3 types": the preposition changes as well as the noun,
  // so the number cannot simply be dropped into one shared sentence.
  if (plural(count, Plural::other) == Plural::one)
    return u"Les actes effacés ont été retirés d’un type d’intervention."_s;
  return u"Les actes effacés ont été retirés de "_s + grouped(count) + u" types d’intervention."_s;
}

QString AppLocalizations::eraseProceduresCount(std::uint64_t count) const {
  // Same wording as accountingProcedures(), held as a separate entry, so that either can change
  // without the other.
  switch (plural(count, Plural::zero)) {
    case Plural::zero: return u"Aucune intervention"_s;
    case Plural::one: return u"1 intervention"_s;
    case Plural::other: break;
  }
  return grouped(count) + u" interventions"_s;
}

QString AppLocalizations::eraseProceduresDeleted(std::uint64_t count) const {
  // A fragment in lower case, meant to follow a count as eraseProceduresWithDeleted() places it.
  // It has no words for zero: with nothing deleted, the count alone is enough.
  if (plural(count, Plural::other) == Plural::one) return u"dont 1 déjà supprimée"_s;
  return u"dont "_s + grouped(count) + u" déjà supprimées"_s;
}

QString AppLocalizations::eraseTemplatesCount(std::uint64_t count) const {
  switch (plural(count, Plural::zero)) {
    case Plural::zero: return u"Aucun modèle"_s;
    case Plural::one: return u"1 modèle"_s;
    case Plural::other: break;
  }
  return grouped(count) + u" modèles"_s;
}

QString AppLocalizations::exportPreviewActs(std::uint64_t count) const {
  switch (plural(count, Plural::zero)) {
    // Lower case, unlike the other "Aucun" texts, so it reads correctly after something else on
    // the line but not as the start of a sentence.
    case Plural::zero: return u"aucun acte"_s;
    case Plural::one: return u"1 acte"_s;
    case Plural::other: break;
  }
  return grouped(count) + u" actes"_s;
}

QString AppLocalizations::exportPreviewProcedures(std::uint64_t count) const {
  if (plural(count, Plural::other) == Plural::one) return u"1 intervention"_s;
  return grouped(count) + u" interventions"_s;
}

QString AppLocalizations::filterValueCount(std::uint64_t count) const {
  if (plural(count, Plural::other) == Plural::one) return u"1 valeur"_s;
  return grouped(count) + u" valeurs"_s;
}

QString AppLocalizations::journalShowResults(std::uint64_t count) const {
  switch (plural(count, Plural::zero)) {
    // With nothing to show, the verb "Afficher" goes too, and the text turns from an offer into a
    // statement.
    case Plural::zero: return u"Aucune intervention"_s;
    case Plural::one: return u"Afficher 1 intervention"_s;
    case Plural::other: break;
  }
  return u"Afficher "_s + grouped(count) + u" interventions"_s;
}

QString AppLocalizations::kpiAgeValue(std::uint64_t years) const {
  switch (plural(years, Plural::zero)) {
    // Shows a plain zero, unlike ageYears(), whose "Moins d’1 an" describes a person. The noun
    // stays singular after 0, as French requires.
    case Plural::zero: return u"0 an"_s;
    case Plural::one: return u"1 an"_s;
    case Plural::other: break;
  }
  return plain(years) + u" ans"_s;
}

QString AppLocalizations::kpiFollowUpMissing(std::uint64_t count) const {
  switch (plural(count, Plural::zero)) {
    // None missing is the good outcome, and the words state it in place of a 0.
    case Plural::zero: return u"Aucun suivi manquant"_s;
    case Plural::one: return u"1 suivi manquant"_s;
    case Plural::other: break;
  }
  return grouped(count) + u" suivis manquants"_s;
}

QString AppLocalizations::kpiOutstandingDetail(std::uint64_t count) const {
  switch (plural(count, Plural::zero)) {
    // Zero means that nothing is owed, so the text speaks of the money and no longer of
    // interventions.
    case Plural::zero: return u"Rien à encaisser"_s;
    case Plural::one: return u"1 intervention à encaisser"_s;
    case Plural::other: break;
  }
  return grouped(count) + u" interventions à encaisser"_s;
}

QString AppLocalizations::settingsAutoLockMinutes(std::uint64_t count) const {
  // The singular form prints the count itself and not a fixed 1, so it also holds for a zero: "0
  // minute" is correct French. A literal 1 would be wrong there.
  if (plural(count, Plural::one) == Plural::one) return grouped(count) + u" minute"_s;
  return grouped(count) + u" minutes"_s;
}

QString AppLocalizations::settingsAutoLockSeconds(std::uint64_t count) const {
  // Same reasoning as settingsAutoLockMinutes(). The unit is not converted: 60 reads "60
  // secondes", and turning it into a minute is up to the caller.
  if (plural(count, Plural::one) == Plural::one) return grouped(count) + u" seconde"_s;
  return grouped(count) + u" secondes"_s;
}

QString AppLocalizations::simulationSurgeryTypeActs(std::uint64_t count) const {
  // Both forms end with a colon, so the acts themselves are expected right after. The singular
  // drops the number: "Cet acte" against "Ces 3 actes".
  if (plural(count, Plural::other) == Plural::one)
    return u"Cet acte sera ajouté automatiquement aux interventions de ce type\u202F:"_s;
  return u"Ces "_s + grouped(count) +
         u" actes seront ajoutés automatiquement aux interventions de ce type\u202F:"_s;
}

QString AppLocalizations::syncPeers(std::uint64_t count) const {
  switch (plural(count, Plural::zero)) {
    // "Autre" shows what is counted: the other devices connected, without this one. Counting this
    // device too would turn "none" into "1 appareil connecté".
    case Plural::zero: return u"Aucun autre appareil connecté"_s;
    case Plural::one: return u"1 appareil connecté"_s;
    case Plural::other: break;
  }
  return grouped(count) + u" appareils connectés"_s;
}

QString AppLocalizations::todoCount(std::uint64_t count) const {
  switch (plural(count, Plural::zero)) {
    // Nothing left to do is worded as such; the noun "intervention" returns from 1 upwards.
    case Plural::zero: return u"Rien à traiter"_s;
    case Plural::one: return u"1 intervention à traiter"_s;
    case Plural::other: break;
  }
  return grouped(count) + u" interventions à traiter"_s;
}

// `attempts` is the number still left, not the number already made: 4 reads "Il vous reste 4
// tentatives".
QString AppLocalizations::vaultWrongPin(std::uint64_t attempts) const {
  switch (plural(attempts, Plural::zero)) {
    // With no attempt left, the sentence about the remaining ones is dropped. The wait that may
    // follow is not mentioned here; vaultLockedOut() has the text for it.
    case Plural::zero: return u"Code PIN incorrect."_s;
    case Plural::one: return u"Code PIN incorrect. Il vous reste 1 tentative avant un blocage temporaire."_s;
    case Plural::other: break;
  }
  return u"Code PIN incorrect. Il vous reste "_s + plain(attempts) +
         u" tentatives avant un blocage temporaire."_s;
}

QString AppLocalizations::verdictNotBillableHint(std::uint64_t count) const {
  // The verb changes with the number, "n’est pas respectée" against "ne sont pas respectées",
  // hence two whole sentences.
  if (plural(count, Plural::other) == Plural::one) return u"1 règle de la CCAM n’est pas respectée."_s;
  return grouped(count) + u" règles de la CCAM ne sont pas respectées."_s;
}

QString AppLocalizations::verdictReview(std::uint64_t count) const {
  if (plural(count, Plural::other) == Plural::one) return u"1 point à vérifier"_s;
  return grouped(count) + u" points à vérifier"_s;
}

QString AppLocalizations::settingsBiometricEnableFailed(const QString& kind) const {
  // The four texts go in the same order in each call to biometric(): face, touch, fingerprint,
  // then one that names no sensor. They all have the same type, so swapping two would compile and
  // show the wrong name. They are literals wrapped by _s, so building all four to use one copies
  // no text.
  return biometric(kind, u"Impossible d’activer le déverrouillage avec Face ID. Réessayez."_s,
                   u"Impossible d’activer le déverrouillage avec Touch ID. Réessayez."_s,
                   u"Impossible d’activer le déverrouillage avec l’empreinte digitale. Réessayez."_s,
                   u"Impossible d’activer le déverrouillage biométrique. Réessayez."_s);
}

QString AppLocalizations::settingsBiometricNotEnrolled(const QString& kind) const {
  // More than the sensor's name differs: the first two say "réglages" and the last two
  // "paramètres", and a fingerprint is "enregistrée" where the others are "configurés". A single
  // sentence with the name filled in would lose this.
  return biometric(kind, u"Configurez d’abord Face ID dans les réglages de l’appareil."_s,
                   u"Configurez d’abord Touch ID dans les réglages de l’appareil."_s,
                   u"Enregistrez d’abord une empreinte digitale dans les paramètres de l’appareil."_s,
                   u"Configurez d’abord le déverrouillage biométrique dans les paramètres de l’appareil."_s);
}

QString AppLocalizations::vaultBiometricInvalidated(const QString& kind) const {
  // Each text gives the same two steps in order: enter the PIN first, then switch the feature on
  // again in the settings. The last one must stay equal to errorBiometricKeyRejected().
  return biometric(
      kind,
      u"Le déverrouillage avec Face ID a été désactivé. Saisissez votre code PIN, puis réactivez-le dans Réglages."_s,
      u"Le déverrouillage avec Touch ID a été désactivé. Saisissez votre code PIN, puis réactivez-le dans Réglages."_s,
      u"Le déverrouillage avec l’empreinte digitale a été désactivé. Saisissez votre code PIN, puis réactivez-le dans Réglages."_s,
      u"Le déverrouillage biométrique a été désactivé. Saisissez votre code PIN, puis réactivez-le dans Réglages."_s);
}

QString AppLocalizations::vaultBiometricLockedOut(const QString& kind) const {
  // The last text drops "avec …" altogether, as there is no sensor to name. The four lead to the
  // PIN, which still works after too many biometric attempts.
  return biometric(kind, u"Trop de tentatives avec Face ID. Saisissez votre code PIN."_s,
                   u"Trop de tentatives avec Touch ID. Saisissez votre code PIN."_s,
                   u"Trop de tentatives avec l’empreinte digitale. Saisissez votre code PIN."_s,
                   u"Trop de tentatives. Saisissez votre code PIN."_s);
}

QString AppLocalizations::vaultBiometricUnavailable(const QString& kind) const {
  // States that the sensor cannot be used at present, without saying that it was switched off;
  // vaultBiometricInvalidated() is for that case.
  return biometric(kind, u"Face ID n’est pas disponible. Saisissez votre code PIN."_s,
                   u"Touch ID n’est pas disponible. Saisissez votre code PIN."_s,
                   u"L’empreinte digitale n’est pas disponible. Saisissez votre code PIN."_s,
                   u"La biométrie n’est pas disponible. Saisissez votre code PIN."_s);
}

QString AppLocalizations::vaultBiometricUnlock(const QString& kind) const {
  // A command and not a message: it starts with the infinitive and has no full stop, as the other
  // labels of actions do.
  return biometric(kind, u"Déverrouiller avec Face ID"_s, u"Déverrouiller avec Touch ID"_s,
                   u"Déverrouiller avec l’empreinte digitale"_s, u"Déverrouiller avec la biométrie"_s);
}

QString AppLocalizations::chartDurationShare(const QString& duration, std::uint64_t count) const {
  // Only the counted part has two forms, so it is chosen first and the sentence is written once.
  // "1 h 30" with 12 gives "1 h 30 en moyenne sur 12 interventions". Here the space between number
  // and noun is a no-break one, which the full-sentence counts above don't use.
  const QString counted = plural(count, Plural::other) == Plural::one
                              ? u"1\u00A0intervention"_s
                              : grouped(count) + u"\u00A0interventions"_s;
  return duration + u" en moyenne sur "_s + counted;
}

QString AppLocalizations::collectionSessionChip(std::uint64_t count, const QString& amount) const {
  // The amount follows the count whatever its form: 3 payments and "450 €" give "3 paiements
  // saisis · 450 €".
  const QString counted = plural(count, Plural::other) == Plural::one ? u"1 paiement saisi"_s
                                                                      : grouped(count) + u" paiements saisis"_s;
  return counted + u" · "_s + amount;
}

QString AppLocalizations::complianceTrackingAboveReference(std::uint64_t count, const QString& rate) const {
  // The verb belongs to the counted part because it agrees with it, "dépasse" or "dépassent". The
  // singular prints the count and not a fixed 1, so that a zero can use it: "0 intervention
  // dépasse".
  const QString counted = plural(count, Plural::one) == Plural::one
                              ? grouped(count) + u" intervention dépasse"_s
                              : grouped(count) + u" interventions dépassent"_s;
  // The rate is the reference that is exceeded, not the rate reached by these interventions.
  return counted + u" "_s + rate + u" du tarif\u202F: à justifier au regard du tact et de la mesure."_s;
}

QString AppLocalizations::complianceTrackingFrequency(std::uint64_t count, std::uint64_t total) const {
  // The noun follows `total` and not `count`, as it stands after the second number: 1 out of 12
  // reads "1 sur 12 interventions avec un dépassement."
  const QString counted = plural(total, Plural::one) == Plural::one ? grouped(total) + u" intervention"_s
                                                                    : grouped(total) + u" interventions"_s;
  return grouped(count) + u" sur "_s + counted + u" avec un dépassement."_s;
}

QString AppLocalizations::eraseConfirmCatalog(const QString& list, std::uint64_t count) const {
  // Filled by the switch, where the plural case assigns too instead of leaving for a return below,
  // because the list's name is still to be put in front.
  QString counted;
  switch (plural(count, Plural::zero)) {
    case Plural::zero: counted = u"aucune valeur"_s; break;
    case Plural::one: counted = u"1 valeur"_s; break;
    case Plural::other: counted = grouped(count) + u" valeurs"_s; break;
  }
  // The list's name starts the line, so the zero form is in lower case: "Matériel" with 0 gives
  // "Matériel : aucune valeur".
  return list + u"\u202F: "_s + counted;
}

QString AppLocalizations::erasedCatalog(const QString& list, std::uint64_t count) const {
  QString counted;
  switch (plural(count, Plural::zero)) {
    // The past counterpart of eraseConfirmCatalog(): the same three forms with "effacée" added,
    // which agrees with "valeur" in gender and number.
    case Plural::zero: counted = u"aucune valeur effacée"_s; break;
    case Plural::one: counted = u"1 valeur effacée"_s; break;
    case Plural::other: counted = grouped(count) + u" valeurs effacées"_s; break;
  }
  return list + u"\u202F: "_s + counted;
}

QString AppLocalizations::kpiComplicationsDetail(std::uint64_t count, std::uint64_t total) const {
  // Two numbers, each with its own agreement, so each half is chosen on its own and then joined: 0
  // and 1 read "Aucune complication sur 1 suite renseignée", 2 and 40 read "2 complications sur 40
  // suites renseignées".
  QString complications;
  switch (plural(count, Plural::zero)) {
    case Plural::zero: complications = u"Aucune complication"_s; break;
    case Plural::one: complications = u"1 complication"_s; break;
    case Plural::other: complications = grouped(count) + u" complications"_s; break;
  }
  // The total has no words for zero, unlike the complications: it is the base the first number is
  // compared with.
  const QString followUps = plural(total, Plural::other) == Plural::one
                                ? u"1 suite renseignée"_s
                                : grouped(total) + u" suites renseignées"_s;
  return complications + u" sur "_s + followUps;
}

QString AppLocalizations::kpiEstimatesDetail(std::uint64_t count, std::uint64_t total) const {
  // The noun goes with the total, so that is what selects the form. `count` is a bare number in
  // front: 3 and 8 give "3 sur 8 dépassements soumis à devis".
  const QString counted = plural(total, Plural::other) == Plural::one
                              ? u"1 dépassement soumis à devis"_s
                              : grouped(total) + u" dépassements soumis à devis"_s;
  return grouped(count) + u" sur "_s + counted;
}

QString AppLocalizations::kpiTrendPoints(std::uint64_t count, const QString& points) const {
  // As in compliancePoints(), `count` chooses the unit and `points` is what is displayed, sign
  // included: 1 with "+1,5" gives "+1,5 pt par rapport à la comparaison". The count is unsigned,
  // so for a fall the caller passes the size of the change and leaves the minus sign to `points`.
  const QString unit = plural(count, Plural::one) == Plural::one ? u" pt"_s : u" pts"_s;
  return points + unit + u" par rapport à la comparaison"_s;
}

}  // namespace client
