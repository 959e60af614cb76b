// Reads arbitrary bytes as the fee collection's search text. An accepted amount lies in
// 0,01 € to 1 000 000,00 €, was read from tokens that are numbers, and the words left are
// the tokens with that one run taken out; without an amount every token stays a word.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "modules/procedure_log/application/collection/collection.h"

namespace collection = procedure_log::application::collection;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view search(reinterpret_cast<const char*>(data), size);
  const auto tokens = collection::tokens_of(search);
  for (const auto& token : tokens) {
    if (token.empty()) std::abort();
  }
  const collection::ReadAmount read = collection::read_amount(tokens);
  if (!read.cents) {
    if (read.words != tokens) std::abort();
    return 0;
  }
  if (*read.cents < 1 || *read.cents > 100'000'000) std::abort();
  if (read.words.size() >= tokens.size()) std::abort();
  const std::size_t removed = tokens.size() - read.words.size();
  std::size_t first = 0;
  while (first < read.words.size() && read.words[first] == tokens[first]) ++first;
  for (std::size_t i = first; i < read.words.size(); ++i) {
    if (read.words[i] != tokens[i + removed]) std::abort();
  }
  for (std::size_t i = first; i < first + removed; ++i) {
    if (!collection::number(tokens[i])) std::abort();
  }
  return 0;
}
