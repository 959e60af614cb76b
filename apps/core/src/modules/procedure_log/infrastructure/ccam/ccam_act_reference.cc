/*
 * Answers searches, act lookups and tariff quotes from one shared reference, either the built-in
 * snapshot or an imported release kept encoded in the sealed store. Readers take the cached
 * `Loaded` through `current`; on a miss, one caller at a time fills it through `load` while
 * holding `turn_`. `import` and `reset_to_bundled` take the same turn, so a fill cannot interleave
 * with a replacement. Both change the store first and the cache second. Where both locks are
 * needed, `turn_` comes before `cache_mutex_`, which is held only to copy or replace the pointer.
 */
#include "modules/procedure_log/infrastructure/ccam/ccam_act_reference.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "billing/quote.h"
#include "completeness/suggest.h"
#include "ingest/entry.h"
#include "modules/procedure_log/infrastructure/ccam/explorer.h"
#include "modules/procedure_log/infrastructure/ccam/mapping.h"
#include "modules/procedure_log/infrastructure/ccam/pricing.h"
#include "storage/snapshot.h"

namespace procedure_log::infrastructure::ccam {

namespace {

namespace model = ::ccam::domain;
using ::ccam::ingest::IngestError;

// For data built into the program, where no caller could recover. The text names the condition
// that was expected to hold, not the failure.
[[noreturn]] void internal_fault(const char* what) {
  std::fprintf(stderr, "internal fault: %s\n", what);
  std::abort();
}

std::shared_ptr<const Loaded> make_loaded(model::Nomenclature reference, Loaded::Source source) {
  // Counted before the reference is moved into the new object; afterwards there would be nothing
  // left to count. Storing the count spares `info` a walk over all acts.
  const std::size_t count = acts_in_force(reference);
  return std::make_shared<const Loaded>(Loaded{std::move(reference), count, source});
}

// The built-in stand-in carries no release number and invented figures: any imported
// release is worth more than it. An official release built in must be beaten on date.
bool built_in_is_stand_in(const model::Nomenclature& built_in) { return !built_in.release().number; }

}  // namespace

ReferenceInfo Loaded::info() const {
  const model::Release& release = nomenclature.release();
  ReferenceInfo out;
  // A release numbered 12 is labelled "CCAM version 12"; one without a number is just "CCAM".
  out.label = release.number ? "CCAM version " + std::to_string(*release.number) : "CCAM";
  out.release_number = release.number;
  out.effective_date = release.effective_date;
  out.history_start = release.history_start;
  out.acts_in_force = acts_in_force;
  out.built_in = source == Source::built_in;
  return out;
}

std::size_t acts_in_force(const model::Nomenclature& reference) {
  const Date effective = reference.release().effective_date;
  std::size_t count = 0;
  for (const model::Act& act : reference.acts()) {
    // An act counts when it has a version on the release's own effective date, not on today's
    // date, so the number stays fixed for a given release.
    if (act.version_at(effective) != nullptr) ++count;
  }
  return count;
}

// Only missing tables keep their detail, the list of tables. Both size limits become one error,
// and any other kind is reported as unreadable.
ReferenceError import_error(const IngestError& error) {
  switch (error.kind) {
    case IngestError::Kind::MissingTables: return ReferenceError::missing_tables(error.tables);
    case IngestError::Kind::TooLarge:
    case IngestError::Kind::TooManyEntries: return ReferenceError::too_large();
    default: return ReferenceError::unreadable();
  }
}

// The constructors chain, each supplying one default: this one the archive reader, the next the
// bundled snapshot. The last one takes both, so either can be replaced.
CcamActReference::CcamActReference(foundation::storage::SealedStore store)
    : CcamActReference(std::move(store), Ingest(&::ccam::ingest::from_archives)) {}

CcamActReference::CcamActReference(foundation::storage::SealedStore store, Ingest ingest)
    : CcamActReference(std::move(store), std::move(ingest), [] { return ::ccam::storage::bundled(); }) {}

CcamActReference::CcamActReference(foundation::storage::SealedStore store, Ingest ingest, BuiltIn built_in)
    : store_(std::move(store)), ingest_(std::move(ingest)), built_in_(std::move(built_in)) {
  // Read at construction and not on first use, unlike the snapshot and the companion table, so
  // unusable reminders stop the process at once.
  auto reminders = ::ccam::completeness::reminders::bundled();
  if (!reminders) internal_fault("the bundled reminders are valid");
  reminders_ = std::move(reminders).value();
}

std::shared_ptr<const Loaded> CcamActReference::cached() const {
  // A shared lock lets readers copy the pointer side by side. The copy keeps its `Loaded` alive
  // even if `install` replaces the cache right after.
  std::shared_lock lock(cache_mutex_);
  return cache_;
}

void CcamActReference::install(std::shared_ptr<const Loaded> loaded) const {
  std::unique_lock lock(cache_mutex_);
  cache_ = std::move(loaded);
}

std::unique_lock<std::mutex> CcamActReference::take_turn() const {
  // Trying first tells whether the turn is taken, so the hook runs only when this caller is about
  // to block, and before it does.
  std::unique_lock lock(turn_, std::try_to_lock);
  if (!lock.owns_lock()) {
    if (wait_hook_) wait_hook_();
    lock.lock();
  }
  return lock;
}

std::shared_ptr<const Loaded> CcamActReference::current() const {
  // The usual path: once the cache is filled, readers do not wait for the turn, even while an
  // import holds it.
  if (auto hit = cached()) return hit;
  const auto turn = take_turn();
  return current_in_turn().loaded;
}

// The caller must already hold the turn. Code that holds it must call this and not `current`,
// which on an empty cache would lock the same non-recursive mutex again.
CcamActReference::Fill CcamActReference::current_in_turn() const {
  // Another caller may have filled the cache while this one waited for its turn.
  if (auto hit = cached()) return {std::move(hit), std::nullopt};
  Fill fill = load();
  // A fill made after a read error is returned but not cached, so the next call tries the store
  // again instead of staying on the built-in reference.
  if (!fill.read_error) install(fill.loaded);
  return fill;
}

CcamActReference::Fill CcamActReference::load() const {
  // Decoded even when an import is stored, because its release date decides whether that import is
  // still used.
  auto built_in = built_in_();
  if (!built_in) internal_fault("the bundled CCAM snapshot is valid");

  auto stored = store_.get_setting(kReferenceSetting);
  if (!stored) {
    // A passing database failure must not cost the user an imported release.
    return {make_loaded(std::move(built_in).value(), Loaded::Source::built_in), std::move(stored).error()};
  }
  if (const auto& bytes = stored.value()) {
    auto decoded = ::ccam::storage::decode(std::span<const std::uint8_t>(bytes->data(), bytes->size()));
    if (decoded && (built_in_is_stand_in(*built_in) ||
                    decoded->release().effective_date > built_in->release().effective_date)) {
      return {make_loaded(std::move(decoded).value(), Loaded::Source::imported), std::nullopt};
    }
    // Unusable or not newer than the built-in reference: dropped. A failed deletion is
    // tried again at the next fill.
    (void)store_.delete_setting(kReferenceSetting);
  }
  return {make_loaded(std::move(built_in).value(), Loaded::Source::built_in), std::nullopt};
}

const ::ccam::companions::Companions& CcamActReference::statistics() const {
  // The table is loaded through the holder on demand, so sessions that do not ask for companions
  // or details do not pay for it.
  return statistics_.get([] {
    auto table = ::ccam::companions::table::bundled();
    if (!table) internal_fault("the bundled companions are valid");
    return std::move(table).value();
  });
}

ReferenceInfo CcamActReference::info() const { return current()->info(); }

std::vector<ReferenceAct> CcamActReference::search(std::string_view query, std::size_t limit,
                                                   const Date& date,
                                                   const std::optional<BillingProfile>& profile) const {
  // Holding the shared pointer in a local keeps the reference alive for the whole search, even if
  // an import installs another meanwhile. The other readers below do the same.
  const auto loaded = current();
  return explorer::search(loaded->nomenclature, query, limit, date, profile);
}

std::optional<ReferenceAct> CcamActReference::act(std::string_view code, const Date& date,
                                                  const std::optional<BillingProfile>& profile) const {
  const auto loaded = current();
  return explorer::act(loaded->nomenclature, code, date, profile);
}

std::optional<ActDetails> CcamActReference::details(std::string_view code, const Date& date,
                                                    const std::optional<BillingProfile>& profile) const {
  const auto& table = statistics();
  const auto loaded = current();
  return explorer::details(loaded->nomenclature, table, code, date, profile);
}

std::optional<ChapterListing> CcamActReference::chapter(std::optional<std::uint32_t> id, const Date& date,
                                                        const std::optional<BillingProfile>& profile) const {
  const auto loaded = current();
  return explorer::chapter(loaded->nomenclature, id, date, profile);
}

std::vector<ReferenceChapter> CcamActReference::chapters(std::span<const std::uint32_t> ids,
                                                         const Date& date) const {
  const auto loaded = current();
  return explorer::chapters(loaded->nomenclature, ids, date);
}

std::optional<TariffGrid> CcamActReference::grid(const BillingProfile& profile, const Date& date) const {
  const auto loaded = current();
  const auto found = pricing::profile_grid(loaded->nomenclature, profile, date);
  // No grid for this profile on this date is a normal answer, passed on as an empty optional.
  if (!found) return std::nullopt;
  return pricing::labeled_grid(loaded->nomenclature.labels(), *found);
}

std::vector<CompanionAct> CcamActReference::companions(std::span<const std::string> codes,
                                                       const Date& date) const {
  std::vector<model::ActCode> parsed;
  for (const std::string& text : codes) {
    // Codes that do not parse are skipped, so one bad text does not spoil the suggestions for the
    // others.
    if (auto code = model::ActCode::from_str(text)) parsed.push_back(*code);
  }
  const auto loaded = current();
  return explorer::companions(loaded->nomenclature, statistics(), parsed, date);
}

namespace {

using domain::reference::BillingIssue;
using domain::reference::TariffLine;
using domain::reference::TariffQuote;
using domain::reference::TariffRequest;

std::vector<BillingIssue> mapped(std::span<const ::ccam::billing::Issue> issues) {
  std::vector<BillingIssue> out;
  out.reserve(issues.size());
  for (const auto& issue : issues) {
    // Issues with no counterpart in the register's domain are left out, so the result can be
    // shorter than the input.
    if (auto made = mapping::issue(issue)) out.push_back(std::move(*made));
  }
  return out;
}

TariffLine single_issue(BillingIssue::Kind kind, bool known) {
  TariffLine line;
  line.issues.push_back(BillingIssue::of(kind));
  line.known = known;
  return line;
}

// Only an act code that does not parse loses the whole line. An activity, phase, modifier or
// association that is refused is left unset, and the line is priced without it.
std::optional<::ccam::billing::ClaimLine> claim_line(const domain::reference::TariffLineRequest& request) {
  const auto act = model::ActCode::from_str(request.code);
  if (!act) return std::nullopt;
  ::ccam::billing::ClaimLine line{*act};
  if (request.activity) {
    if (auto code = model::ActivityCode::create(request.activity->value())) line.activity = *code;
  }
  if (request.phase) {
    if (auto code = model::PhaseCode::create(*request.phase)) line.phase = *code;
  }
  for (const auto& modifier : request.modifiers) {
    if (auto code = model::ModifierCode::create(modifier.character())) line.modifiers.push_back(*code);
  }
  // The side crosses over by its number, so both enumerations must keep the same order.
  if (request.side) line.side = static_cast<::ccam::billing::Side>(*request.side);
  if (request.association) {
    if (auto code = model::AssociationCode::from_value(request.association->value())) line.association = *code;
  }
  return line;
}

}  // namespace

TariffQuote CcamActReference::quote(const TariffRequest& request) const {
  const auto loaded = current();
  const model::Nomenclature& reference = loaded->nomenclature;
  const bool anaesthetist = request.profile.specialty() == domain::profile::Specialty::anesthesia;

  std::optional<model::GridCode> grid;
  if (const auto context = pricing::practitioner(request.profile).ps_context())
    grid = reference.grid_for(*context, pricing::beneficiary_context(request.beneficiary), request.date);

  TariffQuote out;
  // Within the covered history, no grid means nothing can be priced: each act gets a NoTariff line
  // and the quote gets the issue too. The lines stay marked as known, since the codes were not
  // looked up. An earlier date goes on to the pricing.
  if (!grid && request.date >= reference.release().history_start) {
    out.lines.assign(request.acts.size(), single_issue(BillingIssue::Kind::NoTariff, true));
    out.issues.push_back(BillingIssue::of(BillingIssue::Kind::NoTariff));
    return out;
  }

  std::optional<model::Sex> sex;
  if (request.sex) sex = static_cast<model::Sex>(*request.sex);
  // Grid 0 only before the history, which the pricing reports as outside it.
  ::ccam::billing::Claim claim{{},
                               request.date,
                               request.birth_date,
                               grid.value_or(model::GridCode{0}),
                               sex,
                               *model::ActivityCode::create(anaesthetist ? 4 : 1)};
  // The claim line of each request, when its code parses.
  std::vector<std::optional<std::size_t>> line_of;
  // Maps requests to claim lines. If the second of three codes does not parse, this holds 0,
  // nothing, 1 and the claim has two lines, while the quote still returns three in request order.
  line_of.reserve(request.acts.size());
  for (const auto& act : request.acts) {
    auto line = claim_line(act);
    if (!line) {
      line_of.push_back(std::nullopt);
      continue;
    }
    line_of.push_back(claim.lines.size());
    claim.lines.push_back(std::move(*line));
  }

  const ::ccam::billing::Quote priced = ::ccam::billing::quote(reference, claim);
  const auto complements = ::ccam::completeness::suggest(reference, reminders_, claim);

  out.lines.reserve(request.acts.size());
  for (const auto& index : line_of) {
    // Covers both a code that did not parse and an index for which the pricing returned no line,
    // so the lookup below stays in bounds.
    if (!index || *index >= priced.lines.size()) {
      out.lines.push_back(single_issue(BillingIssue::Kind::NotInReference, false));
      continue;
    }
    const ::ccam::billing::QuotedLine& quoted = priced.lines[*index];
    TariffLine line;
    line.unit_price = quoted.unit_price;
    line.amount = quoted.amount;
    line.rate = quoted.rate.value;
    line.priced = quoted.priced;
    if (quoted.association) line.association = domain::billing::AssociationCode::from_value(quoted.association->value());
    line.automatic = quoted.automatic;
    line.kind = quoted.kind;
    if (quoted.activity) {
      if (auto code = domain::billing::ActivityCode::create(quoted.activity->value())) line.activity = *code;
    }
    // A phase above 9 is left unset rather than passed on.
    if (quoted.phase && quoted.phase->value() <= 9) line.phase = quoted.phase->value();
    line.known = true;
    // Known is assumed, then withdrawn when the pricing itself reports the act as not in the
    // reference. This reads the original issues, before `mapped` can leave some out.
    for (const auto& issue : quoted.issues) {
      if (issue.is<::ccam::billing::Issue::NotInReference>()) line.known = false;
    }
    if (const model::ActVersion* version = reference.version_at(quoted.act, request.date))
      line.label = version->long_label.str();
    line.issues = mapped(quoted.issues);
    for (const auto& complement : complements) {
      // Complements are listed for the whole claim and carry the index of the claim line they
      // belong to, hence the comparison with the mapped index and not the request's position.
      // Those without a version on the date have no label to show and are skipped.
      if (complement.line != *index) continue;
      const model::ActVersion* version = reference.version_at(complement.act, request.date);
      if (version == nullptr) continue;
      line.suggestions.push_back({complement.act.str(), version->long_label.str()});
    }
    line.modifiers = pricing::tariff_line(reference, claim.grid, request.date, quoted.modifiers);
    line.options = pricing::options(reference, quoted.act, request.date, claim.grid, anaesthetist, quoted.activity);
    out.lines.push_back(std::move(line));
  }
  out.issues = mapped(priced.issues);
  if (grid) out.grid = pricing::labeled_grid(reference.labels(), *grid);
  return out;
}

ReferenceResult<ReferenceUpdate> CcamActReference::import(std::span<const Archive> archives,
                                                          const Date& today) {
  // Reading the archives is the long step; it runs before the turn is taken.
  auto ingested = ingest_(archives, ::ccam::ingest::default_since(today), kImportLimits);
  if (!ingested) return result::unexpected(import_error(ingested.error()));
  model::Nomenclature& release = ingested.value();

  // From here to the return no other import, reset or fill can run, so the release compared
  // against is still the one in use when it is replaced.
  const auto turn = take_turn();
  const Fill in_use = current_in_turn();
  // Without the stored release, neither the age check nor the changes can be told.
  if (in_use.read_error) return result::unexpected(ReferenceError::storage(in_use.read_error->message()));
  const Loaded& previous = *in_use.loaded;
  const bool over_stand_in =
      previous.source == Loaded::Source::built_in && built_in_is_stand_in(previous.nomenclature);
  if (!over_stand_in && release.release().effective_date < previous.nomenclature.release().effective_date) {
    return result::unexpected(ReferenceError::outdated());
  }
  // The diff and the encoding both read `release`, so they must come before it is moved into the
  // new `Loaded`.
  const model::Diff diff = model::Nomenclature::diff(previous.nomenclature, release);
  const std::vector<std::uint8_t> bytes = ::ccam::storage::encode(release);
  // Stored before it is installed: if the write fails, the cache and the answers stay on the
  // previous reference.
  if (auto stored = store_.put_setting(kReferenceSetting, bytes); !stored) {
    return result::unexpected(ReferenceError::storage(stored.error().message()));
  }
  auto loaded = make_loaded(std::move(release), Loaded::Source::imported);

  ReferenceUpdate update;
  update.info = loaded->info();
  update.added = diff.added.size();
  for (const auto& code : diff.removed) update.removed.push_back(code.str());
  for (const auto& code : diff.relabelled) update.relabelled.push_back(code.str());
  // Comes last because the move empties `loaded`, which `update.info` was read from.
  install(std::move(loaded));
  return update;
}

ReferenceResult<ReferenceInfo> CcamActReference::reset_to_bundled() {
  const auto turn = take_turn();
  // A failed deletion leaves the cache as it was, so the reference in use still matches what is
  // stored.
  if (auto deleted = store_.delete_setting(kReferenceSetting); !deleted) {
    return result::unexpected(ReferenceError::storage(deleted.error().message()));
  }
  // Emptying the cache makes the next call run `load`, which no longer finds a stored release and
  // returns the built-in one. The turn is still held, so that refill goes through
  // `current_in_turn`.
  install(nullptr);
  return current_in_turn().loaded->info();
}

}  // namespace procedure_log::infrastructure::ccam
