// Tests that need a network of their own run again in a child process that enters a new
// network namespace (through a user namespace when not privileged): its loopback, its
// addresses and its multicast stay inside, and nothing reaches the machine's network.
#pragma once

#include <arpa/inet.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <thread>

namespace testing_support {

// The child's exit status when no namespace can be made.
inline constexpr int kNoNamespace = 77;

// Enters a new network namespace; false when neither way is allowed. A user namespace
// can only be entered while the process has one thread.
inline bool enter_network_namespace() {
  if (::unshare(CLONE_NEWNET) == 0) return true;
  return ::unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0;
}

// Brings the namespace's loopback up and gives it the addresses listed.
inline bool set_up_loopback(std::initializer_list<const char*> addresses = {}) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq request{};
  std::strcpy(request.ifr_name, "lo");
  bool ok = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
  ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  int alias = 1;
  for (const char* text : addresses) {
    ifreq address{};
    std::snprintf(address.ifr_name, IFNAMSIZ, "lo:%d", alias++);
    auto* in = reinterpret_cast<sockaddr_in*>(&address.ifr_addr);
    in->sin_family = AF_INET;
    ::inet_pton(AF_INET, text, &in->sin_addr);
    ok = ok && ::ioctl(fd, SIOCSIFADDR, &address) == 0;
    auto* mask = reinterpret_cast<sockaddr_in*>(&address.ifr_netmask);
    mask->sin_family = AF_INET;
    mask->sin_addr.s_addr = 0xffffffff;
    ok = ok && ::ioctl(fd, SIOCSIFNETMASK, &address) == 0;
  }
  ::close(fd);
  return ok;
}

// Routes multicast (224.0.0.0/4) through the loopback, for mDNS inside the namespace.
inline bool route_multicast_to_loopback() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  rtentry route{};
  auto* dst = reinterpret_cast<sockaddr_in*>(&route.rt_dst);
  dst->sin_family = AF_INET;
  ::inet_pton(AF_INET, "224.0.0.0", &dst->sin_addr);
  auto* mask = reinterpret_cast<sockaddr_in*>(&route.rt_genmask);
  mask->sin_family = AF_INET;
  ::inet_pton(AF_INET, "240.0.0.0", &mask->sin_addr);
  char device[] = "lo";
  route.rt_dev = device;
  route.rt_flags = RTF_UP;
  const bool ok = ::ioctl(fd, SIOCADDRT, &route) == 0 || errno == EEXIST;
  ::close(fd);
  return ok;
}

enum class Side { child, parent, skipped };

// Runs the current test again in a child process (this program with the test's filter,
// `variable` set in its environment); the child's own assertions decide, and the parent
// only checks how it ended, within `timeout` (then the child is killed). In the child
// (the variable set) answers `child` at once.
inline Side run_in_child(const char* variable, std::chrono::seconds timeout = std::chrono::seconds(300)) {
  if (std::getenv(variable)) return Side::child;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
  const pid_t child = ::fork();
  if (child == 0) {
    ::setenv(variable, "1", 1);
    ::execl("/proc/self/exe", "test_child", filter.c_str(), static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  pid_t ended = 0;
  while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (ended == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    ADD_FAILURE() << "the child did not end within " << timeout.count() << " s";
    return Side::parent;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == kNoNamespace) return Side::skipped;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child failed";
  return Side::parent;
}

// A test of a child of its own that enters a network namespace first (skipped where none
// can be made).
inline Side in_namespace_child(const char* variable = "VELDRIN_NAMESPACE_CHILD") {
  const Side side = run_in_child(variable);
  if (side == Side::child && !enter_network_namespace()) std::_Exit(kNoNamespace);
  return side;
}

}  // namespace testing_support

#define IN_NAMESPACE()                                                                             \
  switch (::testing_support::in_namespace_child()) {                                               \
    case ::testing_support::Side::skipped: GTEST_SKIP() << "no network namespace can be made here (unshare refused)"; \
    case ::testing_support::Side::parent: return;                                                  \
    case ::testing_support::Side::child: break;                                                    \
  }
