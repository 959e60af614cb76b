// Hostile backups and releases at the sizes an attacker would send: each input is built,
// then imported in a child process under a 1 GiB address-space cap and a CPU-time limit
// (60 s, or the first argument), and one line reports its size on disk, the outcome, the
// child's CPU and wall time and its peak resident size (which includes the few megabytes
// the parent held when it forked). A second argument selects the inputs whose names
// contain it.
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "hostile_workbooks.h"
#include "ingest/entry.h"
#include "modules/procedure_log/application/backup/workbook/read/read.h"
#include "support/hostile_releases.h"

namespace {

using namespace xlsx_hostile;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kMiB = std::size_t{1} << 20;

// One case of the table. Building is put off until the case's turn, so only one input is held at a
// time. build runs in the parent and run in the limited child.
struct Input {
  std::string name;
  std::function<Bytes()> build;
  std::function<std::string(const Bytes&)> run;  // the outcome as text
};

// The time passed in is fixed, so it does not vary between runs. A long error is cut to keep the
// report on one line: a message of 500 bytes shows its first 120, then "... (500 bytes)".
std::string backup(const Bytes& bytes) {
  auto snapshot = procedure_log::application::backup::read::read(
      bytes, *calendar::UtcDateTime::from_unix_millis(1'750'000'000'000));
  if (snapshot) return "read";
  const std::string message = snapshot.error().message();
  return message.size() > 120 ? message.substr(0, 120) + "... (" + std::to_string(message.size()) + " bytes)" : message;
}

// The archive is copied into the list here, in the child, so the copy counts toward its memory cap
// and peak.
std::string release(const Bytes& bytes) {
  const std::vector<Bytes> archives{bytes};
  auto reference = ccam::ingest::from_archives(archives, *ccam::domain::Date::from_ymd(2024, 1, 1),
                                               ccam::ingest::kReleaseLimits);
  return reference ? "imported" : reference.error().message();
}

Sheet meta() {
  return {"backup", [](PartWriter& out) {
            out(inline_row({"key", "value"}) + inline_row({"format", "tallis_backup"}) + inline_row({"version", "1"}));
          }};
}

Book with_meta(Book book) {
  book.sheets.insert(book.sheets.begin(), meta());
  return book;
}

// Every row has its own label, T0, T1 and so on, but lists the same act. count is captured by
// value because the sheet's writer runs after this function has returned.
Book surgery_types(std::size_t count) {
  return Book{{meta(),
               {"catalog",
                [count](PartWriter& out) {
                  out(inline_row({"id", "kind", "label", "code", "archived", "acts", "created_at"}));
                  for (std::size_t i = 0; i < count; ++i) {
                    out(inline_row({"", "surgery_type", "T" + std::to_string(i), "", "", "AAAA001", ""}));
                  }
                }}},
              {},
              {}};
}

// Sizes are worked out from the repeated piece where there is one: "<xf/>" is 5 bytes, so 250 MiB
// of them is 52,428,800 elements.
std::vector<Input> inputs() {
  // Wraps a book maker so that neither the book nor its file exists until the input's build is
  // called. make is captured by value because the wrapper outlives this call.
  const auto book = [](std::function<Book()> make) { return [make] { return build(make()); }; };
  std::vector<Input> out = {
      {"backup: 64 KiB shared string x 100,000 cells",
       book([] { return shared_string_cells("backup", {"key", "value"}, 64 * 1024, 100'000); }), backup},
      {"backup: 4 MiB shared string x 100,000 cells",
       book([] { return shared_string_cells("backup", {"key", "value"}, 4 * kMiB, 100'000); }), backup},
      {"backup: 32,767-char shared string x 100,000 notes",
       book([] { return with_meta(shared_string_cells("procedures", {"notes"}, 32'767, 100'000)); }), backup},
      {"backup: 8 MiB comment in a sheet",
       book([] { return with_meta(token_in_sheet(Token::comment, 8 * kMiB, "procedures")); }), backup},
      {"backup: 32 MiB processing instruction in a sheet",
       book([] { return with_meta(token_in_sheet(Token::instruction, 32 * kMiB, "procedures")); }), backup},
      {"backup: 250 MiB start tag in a sheet",
       book([] { return with_meta(token_in_sheet(Token::start_tag, 250 * kMiB, "procedures")); }), backup},
      {"backup: 8 MiB comment before the shared strings' root",
       book([] {
         // Keeps the book's shared strings with their comment and replaces its sheets with the
         // plain backup sheet.
         Book b = token_in_strings(Token::comment, 8 * kMiB);
         b.sheets = {meta()};
         return b;
       }),
       backup},
      {"backup: 100,000 surgery types listing acts", book([] { return surgery_types(100'000); }), backup},
      {"backup: 200,000 surgery types listing acts", book([] { return surgery_types(200'000); }), backup},
      {"backup: a cell of 100,000,000 digits", book([] { return with_meta(long_number(100'000'000, "catalog")); }),
       backup},
      {"backup: 1,048,575 one-cell rows in the backup sheet",
       book([] {
         return Book{{{"backup",
                       [](PartWriter& part) {
                         part(inline_row({"key", "value"}));
                         // With the header this makes 1,048,576 rows, the most an Excel sheet can
                         // have.
                         part.repeat(inline_row({"k"}), 1'048'575);
                       }}},
                     {},
                     {}};
       }),
       backup},
      {"backup: 250 MiB of <xf/> in the styles",
       book([] { return Book{{meta()}, {}, many_formats(250 * kMiB / 5)}; }), backup},
      {"release: ten central records, one 400 MiB nested body of zeros",
       [] { return ccam::testing::nested_zeros(10, 400 * kMiB); }, release},
      {"release: one phase record x 10,000,000",
       [] { return ccam::testing::repeated_phase_release(10'000'000, 10'000'000); }, release},
      {"release: one phase record x 40,000,000",
       [] { return ccam::testing::repeated_phase_release(40'000'000, 40'000'000); }, release},
  };
  return out;
}

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

}  // namespace

int main(int argc, char** argv) {
  const rlim_t cpu_limit = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 60;
  const std::string only = argc > 2 ? argv[2] : "";
  std::printf("%-64s %10s %9s %9s %8s  %s\n", "input", "bytes", "cpu s", "wall s", "peak MB", "outcome");
  for (const Input& input : inputs()) {
    // Tested before building, so inputs left out cost no time or memory.
    if (!only.empty() && input.name.find(only) == std::string::npos) continue;
    const Bytes bytes = input.build();
    malloc_trim(0);  // the child starts from what the input holds, not from its making
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return 1;
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
      close(pipe_fds[0]);
      // Set after the fork, so the parent can build inputs larger than the cap. The address space
      // counts what the child inherits, the input included.
      const rlimit memory{rlim_t{1} << 30, rlim_t{1} << 30};
      // At the soft limit the child gets SIGXCPU, which ends it by default. The hard limit one
      // second later kills it outright.
      const rlimit cpu{cpu_limit, cpu_limit + 1};
      if (setrlimit(RLIMIT_AS, &memory) != 0 || setrlimit(RLIMIT_CPU, &cpu) != 0) std::_Exit(3);
      const std::string outcome = input.run(bytes);
      (void)!write(pipe_fds[1], outcome.data(), outcome.size());
      // Leaves without flushing stdio. The child holds a copy of the parent's unflushed output,
      // such as the heading, which would otherwise be printed twice.
      std::_Exit(0);
    }
    // The parent's own write end must be closed, or the read loop would never see the end of the
    // pipe and would hang.
    close(pipe_fds[1]);
    std::string outcome;
    char buffer[4096];
    // Drained before waiting for the child, because a child blocked on a full pipe would never
    // exit.
    for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) outcome.append(buffer, static_cast<std::size_t>(n));
    close(pipe_fds[0]);
    int status = 0;
    rusage usage{};
    // wait4 returns the resource usage of this one child, whereas RUSAGE_CHILDREN would mix in the
    // earlier ones.
    wait4(child, &status, 0, &usage);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The way the child ended takes precedence over any text it sent. An exception that nobody
    // catches shows up here as an abort signal.
    if (WIFSIGNALED(status)) {
      outcome = std::string("killed by ") + (WTERMSIG(status) == SIGXCPU ? "the CPU limit" : strsignal(WTERMSIG(status)));
    } else if (WEXITSTATUS(status) != 0) {
      outcome = "exit " + std::to_string(WEXITSTATUS(status));
    }
    // Linux gives ru_maxrss in KiB, so 524,288 prints as 512.
    std::printf("%-64s %10zu %9.2f %9.2f %8.0f  %s\n", input.name.c_str(), bytes.size(),
                seconds(usage.ru_utime) + seconds(usage.ru_stime), wall, static_cast<double>(usage.ru_maxrss) / 1024.0,
                outcome.c_str());
    std::fflush(stdout);
  }
  return 0;
}
