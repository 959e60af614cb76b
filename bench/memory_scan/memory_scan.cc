// Counts what the process's own memory still holds of a secret or of an entry's texts,
// read through /proc/self/maps and /proc/self/mem: every readable and writable mapping
// (the main heap, worker-thread arenas, stacks, libraries' data), live and freed blocks
// alike.
//
//   bench_memory_scan backup [runs]  the backup password as a C string, just after
//                                    create_encrypted_backup answers and 3 s later, one
//                                    fresh process per run (6 by default)
//   bench_memory_scan lock           copies of a patient name, a note and a tag label
//                                    before and after lock, in a process that unlocked a
//                                    vault another process filled and read it without
//                                    decoding the replies (the core's copies only)
//
// The needles and the read buffer live in one private mapping left out of the scan, so
// the program's own copies are not counted.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "api/calls.h"
#include "api/client.h"
#include "api/functions.h"

namespace {

constexpr std::size_t kChunk = 1 << 20;
constexpr std::size_t kNeedleRoom = 4096;

// The scan's own memory: needles first, then the read buffer.
struct Scratch {
  char* base = nullptr;
  std::size_t size = kNeedleRoom + kChunk;
  char* needles() const { return base; }
  char* buffer() const { return base + kNeedleRoom; }
};

Scratch& scratch() {
  static Scratch s = [] {
    Scratch out;
    void* p = mmap(nullptr, out.size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) std::abort();
    out.base = static_cast<char*>(p);
    return out;
  }();
  return s;
}

struct Needle {
  const char* bytes;
  std::size_t size;
  bool c_string;  // counted only when a NUL follows
};

struct Hits {
  std::vector<long> heap;   // [heap] and anonymous mappings
  std::vector<long> other;  // stacks, libraries' writable data
};

struct Mapping {
  std::uintptr_t start, end;
  bool anonymous_or_heap;
};

std::vector<Mapping> writable_mappings() {
  std::vector<Mapping> out;
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    unsigned long start = 0, end = 0;
    char perms[5] = {};
    int path_at = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx %4s %*s %*s %*s %n", &start, &end, perms, &path_at) < 3) continue;
    if (perms[0] != 'r' || perms[1] != 'w') continue;
    const std::string path = path_at > 0 && static_cast<std::size_t>(path_at) <= line.size() ? line.substr(path_at) : "";
    if (path == "[vvar]" || path == "[vsyscall]") continue;
    out.push_back({start, end, path.empty() || path == "[heap]"});
  }
  return out;
}

// VELDRIN_SCAN_SHOW=1 prints each hit with the bytes around it, to tell which block holds it.
bool show_hits() {
  static const bool on = std::getenv("VELDRIN_SCAN_SHOW") != nullptr;
  return on;
}

void show(std::size_t needle, std::uintptr_t address, const char* buf, std::size_t n, std::size_t pos) {
  const std::size_t from = pos >= 48 ? pos - 48 : 0;
  const std::size_t to = std::min(n, pos + 96);
  std::fprintf(stderr, "needle %zu at %#lx:", needle, static_cast<unsigned long>(address));
  for (std::size_t i = from; i < to; ++i) {
    const auto c = static_cast<unsigned char>(buf[i]);
    if (i == pos) std::fputs(" [", stderr);
    if (c >= 32 && c < 127)
      std::fputc(c, stderr);
    else
      std::fprintf(stderr, "\\x%02x", c);
  }
  std::fputc('\n', stderr);
}

// Reads [from, to) in chunks that overlap by the longest needle, skipping the scratch mapping.
void scan_range(int mem, std::uintptr_t from, std::uintptr_t to, const std::vector<Needle>& needles,
                std::vector<long>& hits, std::size_t overlap) {
  char* buf = scratch().buffer();
  for (std::uintptr_t at = from; at < to;) {
    const std::size_t want = std::min<std::uintptr_t>(kChunk, to - at);
    const ssize_t got = pread(mem, buf, want, static_cast<off_t>(at));
    if (got <= 0) {
      at += want;
      continue;
    }
    const auto n = static_cast<std::size_t>(got);
    for (std::size_t k = 0; k < needles.size(); ++k) {
      const Needle& needle = needles[k];
      const std::size_t len = needle.size + (needle.c_string ? 1 : 0);
      for (std::size_t i = 0; i + len <= n;) {
        const void* found = memmem(buf + i, n - i, needle.bytes, needle.size);
        if (!found) break;
        const std::size_t pos = static_cast<const char*>(found) - buf;
        if (pos + len > n) break;
        // A match that starts in the overlap was counted by the previous chunk.
        const bool counted_before = at != from && pos < overlap;
        if (!counted_before && (!needle.c_string || buf[pos + needle.size] == '\0')) {
          ++hits[k];
          if (show_hits()) show(k, at + pos, buf, n, pos);
        }
        i = pos + 1;
      }
    }
    if (at + n >= to) break;
    at += n > overlap ? n - overlap : n;
  }
  explicit_bzero(buf, kChunk);
}

Hits scan(const std::vector<Needle>& needles) {
  Hits out{std::vector<long>(needles.size()), std::vector<long>(needles.size())};
  std::size_t overlap = 0;
  for (const Needle& n : needles) overlap = std::max(overlap, n.size + 1);
  const int mem = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  if (mem < 0) {
    std::perror("/proc/self/mem");
    std::exit(1);
  }
  const auto own_from = reinterpret_cast<std::uintptr_t>(scratch().base);
  const auto own_to = own_from + scratch().size;
  for (const Mapping& m : writable_mappings()) {
    auto& hits = m.anonymous_or_heap ? out.heap : out.other;
    // The scratch mapping may have merged with a neighbour: only its own bytes are left out.
    if (m.end <= own_from || m.start >= own_to) {
      scan_range(mem, m.start, m.end, needles, hits, overlap);
    } else {
      if (m.start < own_from) scan_range(mem, m.start, own_from, needles, hits, overlap);
      if (m.end > own_to) scan_range(mem, own_to, m.end, needles, hits, overlap);
    }
  }
  close(mem);
  return out;
}

template <class R, class Start>
R await_call(Start start) {
  std::promise<api::CallResult<R>> done;
  auto future = done.get_future();
  start([&done](api::CallResult<R> r) { done.set_value(std::move(r)); });
  auto r = future.get();
  if (!r) {
    std::fprintf(stderr, "call failed: %s\n", r.error().message().c_str());
    std::_Exit(1);
  }
  if constexpr (!std::is_void_v<R>) return std::move(*r);
}

std::unique_ptr<api::CoreClient> load() {
  auto library = api::CoreLibrary::open(TALLIS_CORE_TESTING_PATH);
  if (!library) {
    std::fprintf(stderr, "%s\n", library.error().c_str());
    std::_Exit(1);
  }
  return std::make_unique<api::CoreClient>(*library, [](std::function<void()> job) { job(); });
}

// Distinctive texts, kept in read-only data (never scanned) and compared from there.
constexpr const char* kPatient = "Quintavalle-Brocardieu";
constexpr const char* kNote = "Suture en paletot au fil tresse bleu, drain ote a J2";
constexpr const char* kTag = "Etiquette-Ormeraie-Zenith";

std::string entry_id(int n) {
  char text[40];
  std::snprintf(text, sizeof text, "0190a5b2-7c4e-7d3a-9f21-%012x", n);
  return text;
}

// A vault with a tag and `count` entries that carry the three texts.
void fill(api::CoreClient& core, int count) {
  const std::string tag = await_call<api::CatalogItem>([&](auto done) {
    api::calls::ensure_catalog_item(core, api::CatalogKind::tag, kTag, std::nullopt, std::move(done));
  }).id;
  for (int n = 0; n < count; ++n) {
    api::ProcedureInput in;
    in.surgery_date = {2025, static_cast<std::uint32_t>(1 + n % 12), static_cast<std::uint32_t>(1 + n % 28)};
    in.patient_last_name = kPatient;
    in.patient_first_name = "Camille";
    in.tag_ids = {api::IdText(tag)};
    in.notes = kNote;
    await_call<api::ProcedureRecord>(
        [&](auto done) { api::calls::save_procedure(core, entry_id(n), in, std::move(done)); });
  }
}

void init(api::CoreClient& core, const std::filesystem::path& dir) {
  await_call<void>([&](auto done) {
    api::calls::init_core(core, api::CoreConfig{dir.string(), "linux", "Mesure"}, std::move(done));
  });
}

std::filesystem::path fresh_dir(const char* what) {
  auto dir = std::filesystem::temp_directory_path() /
             (std::string("veldrin-memory-scan-") + what + "-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// One run: prints "now later" (C-string hits in anonymous mappings), then the others.
int backup_once() {
  const auto dir = fresh_dir("backup");
  auto core = load();
  init(*core, dir);
  await_call<api::Enrollment>([&](auto done) { api::calls::create_vault(*core, api::SecretText("123456"), std::move(done)); });
  fill(*core, 5);

  // A new password each run, made in the scratch mapping and copied only into the
  // SecretText that is sent (wiped when it goes).
  constexpr std::size_t kLength = 25;
  static const char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
  char* password = scratch().needles();
  unsigned char random[kLength];
  if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return 1;
  for (std::size_t i = 0; i < kLength; ++i) password[i] = kAlphabet[random[i] % (sizeof kAlphabet - 1)];
  const std::vector<Needle> needles{{password, kLength, true}, {password, kLength, false}};

  // The scan must see a copy the heap holds: one planted in a block, then wiped.
  {
    auto* planted = static_cast<char*>(std::malloc(kLength + 1));
    std::memcpy(planted, password, kLength);
    planted[kLength] = '\0';
    const long seen = scan(needles).heap[0];
    explicit_bzero(planted, kLength + 1);
    std::free(planted);
    if (seen != 1) {
      std::fprintf(stderr, "the scan saw %ld copies of one planted copy\n", seen);
      return 1;
    }
  }

  std::promise<std::size_t> answered;
  {
    api::SecretText secret;
    secret.storage().assign(password, kLength);
    api::calls::create_encrypted_backup(*core, secret, [&](api::CallResult<std::vector<std::uint8_t>> r) {
      answered.set_value(r ? r->size() : 0);
    });
  }
  const std::size_t bytes = answered.get_future().get();
  if (bytes == 0) {
    std::fprintf(stderr, "create_encrypted_backup failed\n");
    return 1;
  }
  const Hits now = scan(needles);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const Hits later = scan(needles);
  std::printf("%ld %ld %ld %ld %ld %ld\n", now.heap[0], later.heap[0], now.other[0], later.other[0], now.heap[1],
              later.heap[1]);
  std::fflush(stdout);
  std::filesystem::remove_all(dir);
  return 0;
}

int run_child(const std::function<int()>& body, std::string* out) {
  int fds[2];
  if (pipe(fds) != 0) return 1;
  std::fflush(stdout);  // or the child would write the parent's pending lines into the pipe
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], STDOUT_FILENO);
    std::_Exit(body());
  }
  close(fds[1]);
  char chunk[4096];
  for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;) out->append(chunk, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

int backup(int runs) {
  std::printf("backup password (25 chars) as a C string, anonymous writable mappings (heap, arenas, stacks of threads)\n");
  std::printf("run  just-after  3s-later  | other-writable just-after/3s-later | any-occurrence just-after/3s-later\n");
  int found_now = 0, found_later = 0;
  for (int run = 1; run <= runs; ++run) {
    std::string out;
    if (run_child(backup_once, &out) != 0) {
      std::fprintf(stderr, "run %d failed\n", run);
      return 1;
    }
    long v[6] = {};
    if (std::sscanf(out.c_str(), "%ld %ld %ld %ld %ld %ld", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6) {
      std::fprintf(stderr, "run %d answered %s\n", run, out.c_str());
      return 1;
    }
    std::printf("%3d  %10ld  %8ld  | %ld/%ld | %ld/%ld\n", run, v[0], v[1], v[2], v[3], v[4], v[5]);
    found_now += (v[0] + v[2]) > 0;
    found_later += (v[1] + v[3]) > 0;
  }
  std::printf("found just after the answer in %d of %d runs, 3 s later in %d of %d\n", found_now, runs, found_later,
              runs);
  return 0;
}

// Reads what the screens read, dropping each reply undecoded: the core decrypts, caches and
// answers, and no decoded copy is made on this side.
void read_undecoded(api::CoreClient& core, api::Fn fn, const auto& args) {
  api::Writer request = core.request();
  api::put(request, args);
  std::promise<void> done;
  core.call_async(static_cast<std::uint32_t>(fn), request, [&](api::Reader*, api::CallError*) { done.set_value(); });
  done.get_future().get();
}

void print_counts(const char* when, const Hits& h) {
  std::printf("%-28s patient %3ld (+%ld)  note %3ld (+%ld)  tag %3ld (+%ld)\n", when, h.heap[0], h.other[0], h.heap[1],
              h.other[1], h.heap[2], h.other[2]);
}

int lock() {
  constexpr int kEntries = 12;
  const auto dir = fresh_dir("lock");
  std::string enrolled;
  // The vault is filled in a process of its own, which hands over the device secret.
  const int filled = run_child(
      [&] {
        auto core = load();
        init(*core, dir);
        auto e = await_call<api::Enrollment>(
            [&](auto done) { api::calls::create_vault(*core, api::SecretText("123456"), std::move(done)); });
        fill(*core, kEntries);
        (void)api::calls::lock(*core);
        std::fwrite(e.device_secret.data(), 1, e.device_secret.size(), stdout);
        std::fflush(stdout);
        return 0;
      },
      &enrolled);
  if (filled != 0) return 1;

  auto core = load();
  init(*core, dir);
  await_call<void>([&](auto done) {
    api::calls::unlock(*core, api::SecretText("123456"),
                       api::SecretBytes(std::vector<std::uint8_t>(enrolled.begin(), enrolled.end())), std::move(done));
  });
  explicit_bzero(enrolled.data(), enrolled.size());
  for (int round = 0; round < 3; ++round) {
    read_undecoded(*core, api::Fn::list_procedures, api::list_procedures_args{});
    for (int n = 0; n < kEntries; ++n) read_undecoded(*core, api::Fn::get_procedure, api::get_procedure_args{entry_id(n)});
    read_undecoded(*core, api::Fn::list_catalog, api::list_catalog_args{api::CatalogKind::tag, true, {}});
    read_undecoded(*core, api::Fn::list_collection, api::list_collection_args{""});
  }
  const std::vector<Needle> needles{
      {kPatient, std::strlen(kPatient), false}, {kNote, std::strlen(kNote), false}, {kTag, std::strlen(kTag), false}};
  std::printf("%d entries, each with the patient name, the note and the tag; copies in anonymous writable\n"
              "mappings (+ in other writable mappings), live and freed memory alike\n",
              kEntries);
  print_counts("unlocked, after the reads", scan(needles));
  if (!api::calls::lock(*core)) return 1;
  print_counts("just after lock", scan(needles));
  std::this_thread::sleep_for(std::chrono::seconds(3));
  print_counts("3 s after lock", scan(needles));
  std::filesystem::remove_all(dir);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "backup") return backup(argc > 2 ? std::atoi(argv[2]) : 6);
  if (mode == "lock") return lock();
  std::fprintf(stderr, "usage: %s backup [runs] | lock\n", argv[0]);
  return 2;
}
