// Builds the built-in snapshot from the readable stand-in reference.
//   ccam_make_snapshot STANDIN.txt OUTPUT.ccam
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "standin.h"
#include "storage/snapshot.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: ccam_make_snapshot STANDIN.txt OUTPUT.ccam\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "ccam_make_snapshot: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto reference = ccam::tools::parse_standin(text);
  if (!reference) {
    std::fprintf(stderr, "%s:%s\n", argv[1], reference.error().c_str());
    return 1;
  }
  const auto bytes = ccam::storage::encode(*reference);
  // The embedded bytes must decode to what was read.
  auto back = ccam::storage::decode(bytes);
  if (!back || !(*back == *reference)) {
    std::fprintf(stderr, "ccam_make_snapshot: the snapshot does not decode to the reference read\n");
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "ccam_make_snapshot: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
