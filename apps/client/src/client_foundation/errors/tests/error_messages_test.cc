/*
 * Pins the exact French sentence that each kind of failure gives, comparing the strings returned
 * by the errorMessage overloads. Core errors are built straight from a code, an optional count of
 * attempts left, an optional delay and an English detail; other cases go through exception
 * pointers, call errors and unrelated values. The tests share the French localizations and the
 * general sentence, and otherwise stand alone.
 */
#include "client_foundation/errors/error_messages.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "l10n/generated/app_localizations.h"

namespace client {
namespace {

using namespace Qt::Literals::StringLiterals;
using api::CoreError;
using api::CoreErrorCode;

const AppLocalizations& m = AppLocalizations::fr();
// Written out here instead of being taken from genericErrorMessage, so that a change of wording
// shows up as a failure.
const QString kGeneral = u"Une erreur s’est produite. Réessayez."_s;

TEST(ErrorMessage, EveryCodeHasASentence) {
  // Walks the numeric values from 0 up to the count, so a code that the table below does not list
  // is still checked for an empty sentence.
  for (std::int32_t i = 0; i < api::kCoreErrorCodeCount; ++i) {
    const QString text = errorMessage(CoreError{static_cast<CoreErrorCode>(i), {}, {}, {}}, m);
    EXPECT_FALSE(text.isEmpty()) << i;
  }
  struct Case {
    CoreErrorCode code;
    QString sentence;
  };
  for (
      const Case& c : std::initializer_list<Case>{
          {CoreErrorCode::notInitialized, kGeneral},
          {CoreErrorCode::vaultAlreadyExists, kGeneral},
          {CoreErrorCode::invalidInput, kGeneral},
          {CoreErrorCode::internal, kGeneral},
          {CoreErrorCode::vaultMissing, u"Impossible d’accéder aux données de cet appareil."_s},
          {CoreErrorCode::storage, u"Impossible d’accéder aux données de cet appareil."_s},
          {CoreErrorCode::locked, u"L’app est verrouillée."_s},
          {CoreErrorCode::invalidDuration, u"Durée non valide. Indiquez entre 1\u00A0min et 24\u00A0h."_s},
          {CoreErrorCode::invalidReferenceFile,
           u"Ce fichier n’est pas une version lisible de la CCAM. Téléchargez l’archive DBF officielle sur ameli.fr."_s},
          {CoreErrorCode::eraseUnconfirmed,
           u"L’effacement n’a pas été confirmé par tous vos appareils. Gardez-les ouverts, puis réessayez."_s},
      }) {
    EXPECT_EQ(errorMessage(CoreError{c.code, {}, {}, {}}, m), c.sentence) << static_cast<int>(c.code);
  }
}

// The count and the delay are optional. Without a count the sentence stops after its first part; 2
// takes the plural and 1 the singular. A missing delay reads as 0, so the lock-out sentence keeps
// its form.
TEST(ErrorMessage, PinAttemptsAndLockOut) {
  EXPECT_EQ(errorMessage(CoreError{CoreErrorCode::wrongPin, {}, {}, {}}, m), u"Code PIN incorrect."_s);
  EXPECT_EQ(errorMessage(CoreError{CoreErrorCode::wrongPin, 2, {}, {}}, m),
            u"Code PIN incorrect. Il vous reste 2 tentatives avant un blocage temporaire."_s);
  EXPECT_EQ(errorMessage(CoreError{CoreErrorCode::wrongPin, 1, {}, {}}, m),
            u"Code PIN incorrect. Il vous reste 1 tentative avant un blocage temporaire."_s);
  EXPECT_EQ(errorMessage(CoreError{CoreErrorCode::lockedOut, {}, {}, {}}, m),
            u"Trop de tentatives. Réessayez dans 0\u00A0s."_s);
  EXPECT_EQ(errorMessage(CoreError{CoreErrorCode::lockedOut, {}, 300, {}}, m),
            u"Trop de tentatives. Réessayez dans 300\u00A0s."_s);
  // The numbers of one code never leak into another's sentence.
  EXPECT_EQ(errorMessage(CoreError{CoreErrorCode::lockedOut, 4, {}, {}}, m),
            u"Trop de tentatives. Réessayez dans 0\u00A0s."_s);
}

TEST(ErrorMessage, EnglishDetailIsNeverShown) {
  const CoreError storage{CoreErrorCode::storage, {}, {}, "database error: disk I/O error"};
  const QString text = errorMessage(storage, m);
  // Both codes share one sentence, so equality with an error that has no detail shows that the
  // detail adds nothing.
  EXPECT_EQ(text, errorMessage(CoreError{CoreErrorCode::vaultMissing, {}, {}, {}}, m));
  EXPECT_FALSE(text.contains(u"database"_s));
  // Only the absence of the detail is checked here; the wording for this code is not pinned.
  const CoreError backup{
      CoreErrorCode::invalidBackupFile, {}, {}, "the workbook has no sheet \"Interventions\""};
  EXPECT_FALSE(errorMessage(backup, m).contains(u"workbook"_s));
}

// The limit is divided by 1,048,576 and rounded down: 1,572,864 bytes are one and a half mebibytes
// and read as 1, and 1000 bytes read as 0.
TEST(ErrorMessage, FileTooLargeInWholeMebibytes) {
  EXPECT_EQ(errorMessage(FileTooLargeException{50ull * 1024 * 1024}, m),
            u"Ce fichier est trop volumineux. Taille maximale\u202F: 50 Mo."_s);
  EXPECT_EQ(errorMessage(FileTooLargeException{1'572'864}, m),
            u"Ce fichier est trop volumineux. Taille maximale\u202F: 1 Mo."_s);
  EXPECT_EQ(errorMessage(FileTooLargeException{1000}, m),
            u"Ce fichier est trop volumineux. Taille maximale\u202F: 0 Mo."_s);
}

// The argument's static type picks the overload: the bare runtime_error and the int take the
// template, while wrapped exceptions take the exception_ptr one. An empty exception_ptr holds
// nothing to rethrow, yet must still give a sentence.
TEST(ErrorMessage, AnythingElseReadsAsTheGeneralSentence) {
  EXPECT_EQ(errorMessage(std::runtime_error("parse error at 3"), m), kGeneral);
  EXPECT_EQ(errorMessage(42, m), kGeneral);
  EXPECT_EQ(errorMessage(std::make_exception_ptr(std::out_of_range("x")), m), kGeneral);
  EXPECT_EQ(errorMessage(std::exception_ptr(), m), kGeneral);
  // Thrown as themselves, the two known kinds keep their sentences.
  EXPECT_EQ(errorMessage(std::make_exception_ptr(CoreError{CoreErrorCode::locked, {}, {}, {}}), m),
            u"L’app est verrouillée."_s);
  EXPECT_EQ(errorMessage(std::make_exception_ptr(FileTooLargeException{2 * 1024 * 1024}), m),
            u"Ce fichier est trop volumineux. Taille maximale\u202F: 2 Mo."_s);
  // A corrupted code value still reads as a sentence.
  EXPECT_EQ(errorMessage(CoreError{static_cast<CoreErrorCode>(99), {}, {}, {}}, m), kGeneral);
}

// The wrapped core error must keep its fields, hence the 30 in the sentence. The other three kinds
// carry a text or a number of their own, which must not show.
TEST(ErrorMessage, AFailedCallReadsAsItsCoreErrorElseTheGeneralSentence) {
  EXPECT_EQ(errorMessage(api::CallError::of(CoreError{CoreErrorCode::lockedOut, {}, 30, {}}), m),
            u"Trop de tentatives. Réessayez dans 30 s."_s);
  EXPECT_EQ(errorMessage(api::CallError::fault("panic in the core"), m), kGeneral);
  EXPECT_EQ(errorMessage(api::CallError::bad("trailing bytes"), m), kGeneral);
  EXPECT_EQ(errorMessage(api::CallError::unsupported(9), m), kGeneral);
}

}  // namespace
}  // namespace client
