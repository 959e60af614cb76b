// Time from starting the program to the main window's first painted frame: each sample
// is a fresh process (the core lives until its process ends) on a fresh data folder, on
// the offscreen platform, doing what the launcher does. Prints the median of 10:
//   veldrin-startup first_frame_ms=…
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QtCore/qcoreevent.h>
#include <QtCore/qtimer.h>
#include <QtWidgets/qapplication.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../temp_folder.h"
#include "app/app_root.h"
#include "app/bootstrap.h"
#include "launcher/device_channel.h"

extern char** environ;

namespace {

constexpr int kSamples = 10;

long long monotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1'000'000'000LL + ts.tv_nsec;
}

// Reports, once the window has painted, when it did.
class FirstFrame : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !seen_) {
      seen_ = true;
      // After this paint and its flush.
      QTimer::singleShot(0, [] {
        std::printf("%lld\n", monotonicNs());
        std::fflush(stdout);
        std::_Exit(0);
      });
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  bool seen_ = false;
};

int child(int argc, char** argv) {
  QApplication app(argc, argv);
  launcher::registerLauncherChannels();
  client::prepareApplication(app);
  client::AppHost host;
  FirstFrame frame;
  QObject::connect(&host, &client::AppHost::shown, &app, [&](QWidget* window) {
    if (!qobject_cast<client::AppRoot*>(window)) {
      std::fprintf(stderr, "start-up failed\n");
      std::_Exit(1);
    }
    window->installEventFilter(&frame);
  });
  host.start();
  return QApplication::exec();
}

// One sample: the child's first frame, in ms after it was spawned.
double sample() {
  bench::TempFolder folder;
  int out[2];
  if (pipe(out) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const std::string data = "TALLIS_DATA_DIR=" + (folder.file().parent_path() / "data").string();
  std::vector<std::string> env{data, "QT_QPA_PLATFORM=offscreen"};
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "TALLIS_", 7) != 0 && std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0) env.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  char self[] = "/proc/self/exe";
  char flag[] = "--child";
  char* args[] = {self, flag, nullptr};
  const long long start = monotonicNs();
  pid_t pid = 0;
  if (posix_spawn(&pid, self, &actions, nullptr, args, envp.data()) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  char line[64] = {};
  std::size_t got = 0;
  ssize_t n = 0;
  while (got < sizeof line - 1 && (n = read(out[0], line + got, sizeof line - 1 - got)) > 0) got += static_cast<std::size_t>(n);
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || got == 0) {
    std::fprintf(stderr, "the start-up sample failed\n");
    std::exit(1);
  }
  return static_cast<double>(std::atoll(line) - start) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--child") == 0) return child(argc, argv);
  std::vector<double> samples;
  for (int i = 0; i < kSamples; ++i) samples.push_back(sample());
  std::sort(samples.begin(), samples.end());
  const double median = (samples[kSamples / 2 - 1] + samples[kSamples / 2]) / 2;
  std::printf("veldrin-startup first_frame_ms=%.1f\n", median);
  return 0;
}
