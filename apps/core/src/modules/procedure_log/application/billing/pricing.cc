/*
 * Turns an entry's billed acts into a quote: it settles the sides, looks up each act's code in the
 * catalog, has the reference price the coded acts in one request, then fits the answers back to
 * the billed order. The total is summed from the priced lines and feeds the payment summary and
 * the fee-rule findings, so those two come last. Without a profile the quote has the same lines
 * but no prices. An entry's payment state is derived from the finished quote.
 */
#include "modules/procedure_log/application/billing/pricing.h"

#include <algorithm>
#include <limits>

#include "modules/procedure_log/domain/compliance/rules.h"

namespace procedure_log::application::billing {

namespace {

using domain::reference::TariffLineRequest;
using domain::reference::TariffRequest;
using domain::values::LimbSide;
using Kind = BillingIssue::Kind;

// Looks at the general issues first, then at each line's, so a problem on a single act counts for
// the whole quote.
bool any_issue(const ProcedureQuote& quote, const std::function<bool(const BillingIssue&)>& test) {
  if (std::any_of(quote.issues.begin(), quote.issues.end(), test)) return true;
  return std::any_of(quote.lines.begin(), quote.lines.end(), [&](const QuoteLine& line) {
    return std::any_of(line.line.issues.begin(), line.line.issues.end(), test);
  });
}

LimbSide opposite(LimbSide side) { return side == LimbSide::left ? LimbSide::right : LimbSide::left; }

}  // namespace

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  // A sum can only overflow when both amounts have the same sign, so the sign of b alone tells
  // which limit was passed: the maximum plus 1 gives the maximum, the minimum plus -1 the minimum.
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

bool ProcedureQuote::is_blocked() const {
  return any_issue(*this, [](const BillingIssue& issue) { return issue.is_halting(); });
}

bool ProcedureQuote::has_unknown_tariff() const {
  const auto general = [](const BillingIssue& i) {
    return i.kind == Kind::ProfileMissing || i.kind == Kind::OutsideHistory;
  };
  if (std::any_of(issues.begin(), issues.end(), general)) return true;
  return std::any_of(lines.begin(), lines.end(), [](const QuoteLine& line) {
    // One such line is enough, even when the other acts are priced.
    return std::any_of(line.line.issues.begin(), line.line.issues.end(), [](const BillingIssue& i) {
      return i.kind == Kind::NotInReference || i.kind == Kind::NoTariff;
    });
  });
}

std::vector<std::optional<LimbSide>> attribute_sides(bool bilateral, std::span<const std::optional<LimbSide>> given,
                                                     const std::function<bool(std::size_t, std::size_t)>& same) {
  std::vector<std::optional<LimbSide>> out(given.size());
  if (!bilateral) return out;
  for (std::size_t i = 0; i < given.size(); ++i) {
    if (given[i]) {
      out[i] = given[i];
      continue;
    }
    // The count includes the act itself, so 2 means exactly one twin. The scan stops at 3, since
    // from there the act gets no side however many copies follow.
    std::size_t count = 0;
    std::size_t twin = i;
    for (std::size_t j = 0; j < given.size() && count <= 2; ++j) {
      if (j == i || same(i, j)) {
        ++count;
        if (j != i) twin = j;
      }
    }
    if (count != 2) continue;
    // The twin's given side is read, not its entry in out, so the result does not depend on which
    // of the two is visited first. For knee, hip, knee without sides, act 0 finds twin 2 and takes
    // left, act 2 finds twin 0 and takes right, and the hip, with a count of 1, stays without.
    if (given[twin]) {
      out[i] = opposite(*given[twin]);
    } else {
      out[i] = i < twin ? LimbSide::left : LimbSide::right;
    }
  }
  return out;
}

ProcedureQuote Pricing::quote(const domain::entry::ProcedureContent& content) const {
  const auto& acts = content.billing.acts;
  const bool bilateral = content.clinical.laterality == domain::values::Laterality::bilateral;
  std::vector<std::optional<LimbSide>> given;
  given.reserve(acts.size());
  for (const auto& act : acts) given.push_back(act.coding.side);
  const auto sides =
      attribute_sides(bilateral, given, [&](std::size_t a, std::size_t b) { return acts[a].catalog_id == acts[b].catalog_id; });

  std::vector<std::optional<std::string>> codes;
  codes.reserve(acts.size());
  for (const auto& act : acts) {
    const auto* item = catalog_.get(act.catalog_id);
    // An act whose item is not in the catalog and an item without a code both end up as an empty
    // code.
    codes.push_back(item != nullptr ? item->code : std::nullopt);
  }

  ProcedureQuote out;
  out.lines.reserve(acts.size());
  if (!profile_) {
    for (std::size_t i = 0; i < acts.size(); ++i) {
      TariffLine line;
      // The reference is asked only about an act with a code. Nothing else is filled in here:
      // label, price and issues stay at their defaults, and the missing profile is reported once,
      // on the quote.
      line.known = codes[i] && reference_.act(*codes[i], content.surgery_date, std::nullopt).has_value();
      out.lines.push_back({std::move(line), codes[i], acts[i].catalog_id, sides[i]});
    }
    out.issues.push_back(BillingIssue::of(Kind::ProfileMissing));
    out.payment = domain::payment::PaymentSummary::of(std::nullopt, content.billing.over_fee, content.payment);
    // The rules still run without a profile, with 0 as the total, so a finding that needs no price
    // can still appear.
    out.findings = domain::compliance::rules::assess(std::nullopt, content.billing, 0);
    return out;
  }

  TariffRequest request{{}, content.surgery_date, content.patient_birth_date, *profile_, content.patient_sex,
                        content.billing.beneficiary};
  for (std::size_t i = 0; i < acts.size(); ++i) {
    // An act without a code is left out of the request, so the priced lines may no longer share
    // the acts' indexes; next makes up for this below.
    if (!codes[i]) continue;
    const auto& coding = acts[i].coding;
    request.acts.push_back(
        TariffLineRequest{*codes[i], coding.modifiers, coding.activity, coding.phase, sides[i], coding.association});
  }
  auto priced = reference_.quote(request);

  std::size_t next = 0;
  std::int64_t total = 0;
  for (std::size_t i = 0; i < acts.size(); ++i) {
    TariffLine line;
    if (!codes[i] || next >= priced.lines.size()) {
      line.issues.push_back(BillingIssue::of(Kind::NotInReference));
    } else {
      line = std::move(priced.lines[next++]);
      auto& suggestions = line.suggestions;
      const auto& dismissed = content.billing.dismissed_suggestions;
      // A dismissal removes the suggestion only; the line's issues and amount stay as the
      // reference gave them.
      std::erase_if(suggestions, [&](const domain::reference::SuggestedAct& s) {
        return std::find(dismissed.begin(), dismissed.end(), s.code) != dismissed.end();
      });
    }
    if (line.priced) total = saturating_add(total, line.amount.value);
    out.lines.push_back({std::move(line), codes[i], acts[i].catalog_id, sides[i]});
  }
  out.total = total;
  out.grid = std::move(priced.grid);
  out.issues = std::move(priced.issues);
  out.payment = domain::payment::PaymentSummary::of(total, content.billing.over_fee, content.payment);
  out.findings = domain::compliance::rules::assess(profile_, content.billing, total);
  return out;
}

domain::payment::Settled settled(const domain::entry::ProcedureContent& content, const ProcedureQuote& quote) {
  // An entry without acts does not count as having an unknown tariff, although its quote says so
  // when the profile is missing.
  return {quote.payment, quote.findings, !content.billing.acts.empty() && quote.has_unknown_tariff(),
          quote.is_blocked()};
}

domain::payment::Settled Pricing::of(const domain::entry::ProcedureEntry& entry) const {
  return settled(entry.content, quote(entry.content));
}

std::unique_ptr<settlement::Settlements> make_pricing(const domain::catalog::CatalogIndex& catalog,
                                                      const domain::reference::ActReference& reference,
                                                      const std::optional<domain::profile::BillingProfile>& profile) {
  return std::make_unique<Pricing>(catalog, reference, profile);
}

}  // namespace procedure_log::application::billing
