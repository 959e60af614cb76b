/*
 * Runs searches over the nomenclature loaded from the public CSV rendering and checks which acts
 * come back. Each query goes through find, which reduces a hit to its code and folded label, and
 * then through codes or labels to keep one of the two. Exact lists pin the ranking, while the
 * looser checks ask only for a property shared by the hits.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "search/tokenizer.h"
#include "support/csv_reference.h"
#include "testing/result_matchers.h"
#include "testing/shared_data.h"

namespace ccam::search {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

struct Found {
  std::string code;
  std::string label;  // folded
};

// Every act of the public CSV rendering, read in place.
class SearchOnRealLabels : public ::testing::Test {
 protected:
  // Runs before each test but loads only while reference_ is empty. If loading fails, the
  // assertion ends SetUp, the test body is not run and the next test tries again.
  void SetUp() override {
    REQUIRE_SHARED_DATA(csv, ccam::testing::kCsvReferencePath);
    if (!reference_) {
      auto loaded = ccam::testing::csv_reference(csv);
      ASSERT_THAT(loaded, IsOk());
      reference_ = std::make_unique<domain::Nomenclature>(std::move(*loaded));
    }
  }

  // Labels are folded here so that the tests can look for plain lower-case text without accents.
  // No date is passed, so acts are not filtered by date.
  static std::vector<Found> find(std::string_view query, std::size_t limit) {
    std::vector<Found> out;
    for (const auto& [act, version] : reference_->search(query, limit, std::nullopt))
      out.push_back({act->code().str(), tokenizer::fold(version->long_label.view())});
    return out;
  }
  static std::vector<std::string> codes(const std::vector<Found>& found) {
    std::vector<std::string> out;
    for (const auto& f : found) out.push_back(f.code);
    return out;
  }
  static std::vector<std::string> labels(const std::vector<Found>& found) {
    std::vector<std::string> out;
    for (const auto& f : found) out.push_back(f.label);
    return out;
  }

  // Static, so the parsed reference outlives each fixture object and serves the whole suite.
  static inline std::unique_ptr<domain::Nomenclature> reference_;
};

TEST_F(SearchOnRealLabels, CodesAndCodePrefixes) {
  EXPECT_EQ(codes(find("AHQP008", 10)).front(), "AHQP008");
  EXPECT_EQ(codes(find(" ahqp008 ", 10)).front(), "AHQP008");
  EXPECT_THAT(codes(find("ahqp", 50)), Each(StartsWith("AHQP")));
  EXPECT_THAT(codes(find("ahqp00", 50)), Each(StartsWith("AHQP00")));
}

TEST_F(SearchOnRealLabels, WordsWordStartsAndFolding) {
  EXPECT_THAT(codes(find("fracture col femur", 2)), ElementsAre("NBCA010", "NBCA005"));
  EXPECT_EQ(codes(find("Cholécystectomie cœlioscopie", 1)).front(), "HMFC004");
  EXPECT_THAT(labels(find("arthrosc", 10)), Each(HasSubstr("arthroscopi")));
  EXPECT_THAT(labels(find("appendicectomies", 5)), Each(HasSubstr("appendicectomie")));
  EXPECT_EQ(codes(find("œsophage", 20)), codes(find("oesophage", 20)));
  // The elided article is split off and dropped as a stop word, which leaves the same single word
  // in both queries.
  EXPECT_EQ(codes(find("l’épaule", 20)), codes(find("EPAULE", 20)));
  EXPECT_THAT(labels(find("genoux prothese", 5)), Each(HasSubstr("genou")));
}

TEST_F(SearchOnRealLabels, SynonymsReachTheOfficialWords) {
  EXPECT_EQ(codes(find("pth", 1)).front(), "NEKA020");
  EXPECT_THAT(codes(find("lca", 4)), ElementsAre("NFCA001", "NFCC002", "NFMA004", "NFMC003"));
  EXPECT_THAT(labels(find("cubitus", 5)), Each(HasSubstr("ulna")));
  EXPECT_THAT(labels(find("ptg", 5)), Each(HasSubstr("prothese")));
  // The abbreviation stands for several words, and the same labels must contain both of them.
  EXPECT_THAT(labels(find("ptg", 5)), Each(HasSubstr("genou")));
  for (const auto& label : labels(find("rotule", 5)))
    EXPECT_TRUE(label.find("patell") != std::string::npos || label.find("rotul") != std::string::npos)
        << label;
}

}  // namespace
}  // namespace ccam::search
