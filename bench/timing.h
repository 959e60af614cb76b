// Wall and CPU time of repeated runs, and their medians, for the one-line summaries that
// benchmarks print: on a shared machine CPU time says more than wall time.
#pragma once

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace bench {

inline double process_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The process's peak resident size so far.
inline double peak_rss_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// A field of /proc/self/status in MiB ("VmRSS", "VmHWM"), or 0 when it cannot be read.
inline double status_mb(const char* field) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return 0;
  char line[256];
  double kb = 0;
  const std::size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f) != nullptr)
    if (std::strncmp(line, field, n) == 0 && line[n] == ':') kb = std::atof(line + n + 1);
  std::fclose(f);
  return kb / 1024.0;
}

// Starts the peak resident size (VmHWM) again from the present one; false when the kernel
// does not allow it.
inline bool reset_peak_rss() {
  std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (f == nullptr) return false;
  const bool ok = std::fputs("5", f) >= 0;
  return std::fclose(f) == 0 && ok;
}

inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Collects the wall and process CPU milliseconds of each timed run.
class RunTimes {
 public:
  void start() {
    wall_start_ = std::chrono::steady_clock::now();
    cpu_start_ = process_cpu_ms();
  }
  void stop() {
    cpu_.push_back(process_cpu_ms() - cpu_start_);
    wall_.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall_start_).count());
  }
  std::size_t runs() const { return wall_.size(); }
  double wall_median() const { return median(wall_); }
  double cpu_median() const { return median(cpu_); }

 private:
  std::chrono::steady_clock::time_point wall_start_;
  double cpu_start_ = 0;
  std::vector<double> wall_;
  std::vector<double> cpu_;
};

}  // namespace bench
