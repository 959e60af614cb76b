// The coding-reference half of the area `catalog`: the release in use, its import and
// reset, search, chapter browsing, favourite chapters and the act sheet. Prices follow
// the stored billing profile; dates left out mean today on the session's clock.
#include "api/dispatch.h"
#include "api/handlers.h"
#include "api/procedure_log/register_call.h"
#include "app/session.h"
#include "interop/procedure_log/procedure_log.h"
#include "interop/reference/reference.h"

namespace core_api::handlers {

namespace {

// A date given must name a day (`invalidDate`) before the reference is read.
Outcome<std::optional<calendar::CalendarDate>> day_of(const std::optional<api::CalendarDate>& date) {
  // A missing date is not an error: it stays empty and is passed on as such, which leaves the
  // choice of the day to the service. Only a date that was given can fail.
  if (!date) return std::optional<calendar::CalendarDate>();
  RESULT_TRY(auto day, interop::procedure_log::date_from(*date));
  return std::optional<calendar::CalendarDate>(day);
}

}  // namespace

// Once the session is there this cannot fail: the service returns the information directly, not a
// result to be checked.
Outcome<api::ReferenceInfo> reference_info(interop::Frame& frame, api::reference_info_args&) {
  RESULT_TRY(auto session, with_session(frame));
  return interop::reference::info_to(session->procedure_log.catalogs->reference_info());
}

// Answers the information returned by the reset itself, so the client needs no second call to
// reference_info.
Outcome<api::ReferenceInfo> reset_reference(interop::Frame& frame, api::reset_reference_args&) {
  RESULT_TRY(auto session, with_session(frame));
  auto info = session->procedure_log.catalogs->reset_reference();
  if (!info) return failed<api::ReferenceInfo>(info.error());
  return interop::reference::info_to(*info);
}

// The archives are passed on unexamined; whatever the service refuses in them comes back as its
// error, and only a successful import is turned into an update report.
Outcome<api::ReferenceUpdate> import_reference(interop::Frame& frame, api::import_reference_args& args) {
  RESULT_TRY(auto session, with_session(frame));
  auto update = session->procedure_log.catalogs->import_reference(args.archives);
  if (!update) return failed<api::ReferenceUpdate>(update.error());
  return interop::reference::update_to(*update);
}

// The date is checked before the search, so an invalid one gives an error and not an empty list. A
// search that finds nothing is a success with an empty list.
Outcome<std::vector<api::ReferenceAct>> search_reference_acts(interop::Frame& frame,
                                                              api::search_reference_acts_args& args) {
  RESULT_TRY(auto session, with_session(frame));
  RESULT_TRY(auto date, day_of(args.date));
  // The limit only caps the answer: nothing is sized from it.
  const auto acts = session->procedure_log.catalogs->search_reference(args.query, args.limit, date);
  std::vector<api::ReferenceAct> out;
  // Room is made for the acts really found: with a limit of 1000 and 3 acts found, space for 3 is
  // reserved.
  out.reserve(acts.size());
  for (const auto& act : acts) out.push_back(interop::reference::act_to(act));
  return out;
}

// Tells two outcomes apart: an invalid date or a missing session is an error, while a chapter for
// which the service has no listing is a success with an empty answer.
Outcome<std::optional<api::ReferenceChapterListing>> reference_chapter(interop::Frame& frame,
                                                                       api::reference_chapter_args& args) {
  RESULT_TRY(auto session, with_session(frame));
  RESULT_TRY(auto date, day_of(args.date));
  const auto listing = session->procedure_log.catalogs->reference_chapter(args.chapter, date);
  if (!listing) return std::optional<api::ReferenceChapterListing>();
  return std::optional(interop::reference::listing_to(*listing));
}

Outcome<std::optional<api::ReferenceActDetails>> reference_act_details(interop::Frame& frame,
                                                                       api::reference_act_details_args& args) {
  RESULT_TRY(auto session, with_session(frame));
  RESULT_TRY(auto date, day_of(args.date));
  const auto details = session->procedure_log.catalogs->reference_act_details(args.code, date);
  // An act without details is answered as an empty option, as in reference_chapter, so the client
  // must test for it and not wait for an error.
  if (!details) return std::optional<api::ReferenceActDetails>();
  return std::optional(interop::reference::details_to(*details));
}

// Reads from the favourites service, not from the catalogue service used by the other calls here.
// Unlike a search, this read can fail, so its error is passed on before the list is built.
Outcome<std::vector<api::ReferenceChapter>> favorite_chapters(interop::Frame& frame,
                                                              api::favorite_chapters_args& args) {
  RESULT_TRY(auto session, with_session(frame));
  RESULT_TRY(auto date, day_of(args.date));
  auto chapters = session->procedure_log.favorites->chapters(date);
  if (!chapters) return failed<std::vector<api::ReferenceChapter>>(chapters.error());
  std::vector<api::ReferenceChapter> out;
  out.reserve(chapters->size());
  for (const auto& chapter : *chapters) out.push_back(interop::reference::chapter_to(chapter));
  return out;
}

// The same call sets and clears the mark, according to the flag. Success carries no value, so a
// client that shows the list has to ask favorite_chapters again.
Outcome<void> set_chapter_favorite(interop::Frame& frame, api::set_chapter_favorite_args& args) {
  RESULT_TRY(auto session, with_session(frame));
  auto set = session->procedure_log.favorites->set_chapter(args.chapter, args.favorite);
  // The service's error is turned into the wire's error here; falling through would answer success
  // for a mark that was not stored.
  if (!set) return failed<void>(set.error());
  return {};
}

}  // namespace core_api::handlers
