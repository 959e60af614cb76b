// libs/mdns against python3-zeroconf and against itself, inside network
// namespaces the test creates (unshare -rn), so that no multicast packet
// leaves them. Each script starts with a veth pair: 10.55.0.1 on v0.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

constexpr int kSkip = 77;

const std::string kTool = MDNS_TOOL;
const std::string kPeer = std::string("/usr/bin/python3 ") + VELDRIN_SOURCE_DIR + "/libs/mdns/tests/zeroconf_peer.py";

struct Outcome {
  int status = -1;
  std::string out;
};

// Runs `script` under sh in a new user and network namespace, with v0 up.
Outcome in_namespace(const std::string& script) {
  char path[] = "/tmp/mdns_namespace_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return {};
  close(fd);
  std::ofstream(path) << "set -eu\n"
                         "ip link add v0 type veth peer name v1 2>/dev/null || exit 77\n"
                         "ip addr add 10.55.0.1/24 dev v0\n"
                         "ip link set v0 up\nip link set v1 up\nip link set lo up\n"
                      << script;
  Outcome run;
  FILE* pipe = popen(("unshare -rn sh " + std::string(path) + " 2>&1").c_str(), "r");
  if (pipe != nullptr) {
    std::array<char, 512> buffer{};
    while (fgets(buffer.data(), buffer.size(), pipe) != nullptr) run.out += buffer.data();
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::remove(path);
  return run;
}

class MdnsNamespace : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("unshare -rn true >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "no network namespace can be made here (unshare -rn failed)";
    }
    if (std::system("command -v ip >/dev/null 2>&1") != 0) GTEST_SKIP() << "ip (iproute2) is missing";
  }

  Outcome checked(const std::string& script) {
    Outcome run = in_namespace(script);
    if (run.status == kSkip) {
      skipped_ = true;
      return run;
    }
    EXPECT_EQ(run.status, 0) << run.out;
    return run;
  }

  static bool has_zeroconf() { return std::system("/usr/bin/python3 -c 'import zeroconf' 2>/dev/null") == 0; }

  bool skipped_ = false;
};

bool has_line(const std::string& out, const std::string& line) {
  return ("\n" + out).find("\n" + line + "\n") != std::string::npos;
}

TEST_F(MdnsNamespace, ZeroconfFindsOurAdvertisementAndSeesItWithdrawn) {
  if (!has_zeroconf()) GTEST_SKIP() << "python3-zeroconf is missing";
  // The advertisement is withdrawn once zeroconf found it, not after a set time: zeroconf
  // alone may take seconds to start on a loaded machine.
  const Outcome run = checked("d=$(mktemp -d)\n" + kTool +
                              " advertise --interface 10.55.0.1 --type _veldrin._tcp --name 0a1b2c3d4e5f6071 --port 52100"
                              " --txt v=1 --txt n=00ff --seconds 30 --stop-file $d/stop >/dev/null &\n" +
                              kPeer +
                              " find _veldrin._tcp 10.55.0.1 30 | while read -r line; do\n"
                              "  echo \"$line\"; case $line in found*) touch $d/stop;; esac\n"
                              "done\nwait\nrm -rf $d\n");
  if (skipped_) GTEST_SKIP() << "no veth pair can be made";
  EXPECT_TRUE(has_line(run.out, "found 0a1b2c3d4e5f6071 52100 10.55.0.1 v=1,n=00ff")) << run.out;
  EXPECT_TRUE(has_line(run.out, "removed 0a1b2c3d4e5f6071")) << run.out;
}

TEST_F(MdnsNamespace, OurBrowserReportsAZeroconfService) {
  if (!has_zeroconf()) GTEST_SKIP() << "python3-zeroconf is missing";
  const Outcome run = checked(kPeer + " register _veldrin._tcp 10.55.0.1 zc1 5151 2 v=1 t=ab >/dev/null &\n" + kTool +
                          " browse --interface 10.55.0.1 --type _veldrin._tcp --seconds 10 --until-removed 1\nwait\n");
  if (skipped_) GTEST_SKIP() << "no veth pair can be made";
  EXPECT_TRUE(has_line(run.out, "found zc1 5151 10.55.0.1 v=1,t=ab")) << run.out;
  EXPECT_TRUE(has_line(run.out, "removed zc1 5151 10.55.0.1 v=1,t=ab")) << run.out;
}

// A plain DNS query from another port gets a unicast answer carrying its id,
// from the link only: a source on another network gets nothing.
TEST_F(MdnsNamespace, AnswersPlainQueriesFromTheLinkOnly) {
  const Outcome run = checked("ip addr add 10.66.0.1/24 dev v1\n" + kTool +
                              " advertise --interface 10.55.0.1 --type _veldrin._tcp --name plain --port 7000"
                              " --seconds 4 >/dev/null &\nsleep 2\n" +
                              kPeer + " ask 10.55.0.1 10.55.0.1 _veldrin._tcp plain | sed 's/^/link /'\n" + kPeer +
                              " ask 10.66.0.1 10.55.0.1 _veldrin._tcp plain | sed 's/^/away /'\nwait\n");
  if (skipped_) GTEST_SKIP() << "no veth pair can be made";
  EXPECT_TRUE(has_line(run.out, "link answer")) << run.out;
  EXPECT_TRUE(has_line(run.out, "away no answer")) << run.out;
}

// A service whose device drops off without a goodbye goes once its records expire.
TEST_F(MdnsNamespace, AServiceThatVanishesIsRemovedWhenItsRecordsExpire) {
  if (!has_zeroconf()) GTEST_SKIP() << "python3-zeroconf is missing";
  const Outcome run = checked(kPeer + " vanish _veldrin._tcp 10.55.0.1 zc2 6161 1 v=1 >/dev/null &\n" + kTool +
                              " browse --interface 10.55.0.1 --type _veldrin._tcp --seconds 10 --until-removed 1\n"
                              "wait\n");
  if (skipped_) GTEST_SKIP() << "no veth pair can be made";
  EXPECT_TRUE(has_line(run.out, "found zc2 6161 10.55.0.1 v=1")) << run.out;
  EXPECT_TRUE(has_line(run.out, "removed zc2 6161 10.55.0.1 v=1")) << run.out;
}

// Two namespaces joined by the veth pair: each tool sees the other's service,
// a change of port, and its goodbye.
TEST_F(MdnsNamespace, ToolsInTwoNamespacesFindEachOther) {
  const std::string other = "nsenter -t $child -n ";
  const Outcome run = checked(
      "unshare -n sleep 30 & child=$!\n"
      "while [ \"$(readlink /proc/$child/ns/net)\" = \"$(readlink /proc/self/ns/net)\" ]; do sleep 0.01; done\n"
      "ip link set v1 netns $child\n" +
      other + "sh -c 'ip addr add 10.55.0.2/24 dev v1 && ip link set v1 up'\n" + other + kTool +
      " advertise --interface 10.55.0.2 --type _veldrin._tcp --name b --port 2222 --seconds 3"
      " --update-after 1.5 --update-port 2223 >/dev/null & p1=$!\n" +
      kTool + " advertise --interface 10.55.0.1 --type _veldrin._tcp --name a --port 1111 --seconds 3 >/dev/null & p2=$!\n" +
      other + kTool + " browse --interface 10.55.0.2 --type _veldrin._tcp --seconds 4 | sed 's/^/B /' & p3=$!\n" + kTool +
      " browse --interface 10.55.0.1 --type _veldrin._tcp --seconds 4 | sed 's/^/A /'\n"
      "wait $p1 $p2 $p3\nkill $child\n");
  if (skipped_) GTEST_SKIP() << "no veth pair can be made";
  for (const char* line : {"A found b 2222 10.55.0.2 -", "A changed b 2223 10.55.0.2 -", "A removed b 2223 10.55.0.2 -",
                           "B found a 1111 10.55.0.1 -", "B removed a 1111 10.55.0.1 -"}) {
    EXPECT_TRUE(has_line(run.out, line)) << line << "\n" << run.out;
  }
}

// Two advertisers of one name: one keeps it, the other probes for a new one.
TEST_F(MdnsNamespace, AdvertisersOfOneNameEndWithTwoNames) {
  // Both advertise until one has taken a new name, however late either started.
  const std::string advertise =
      kTool + " advertise --interface 10.55.0.1 --type _veldrin._tcp --name same --seconds 30 --stop-file $d/stop";
  const Outcome run = checked("d=$(mktemp -d)\n" + advertise + " --port 1111 >>$d/out & a=$!\n" + advertise +
                              " --port 2222 >>$d/out & b=$!\n"
                              "while ! grep -qs '^announced same (2) ' $d/out && kill -0 $a $b 2>/dev/null; do\n"
                              "  sleep 0.05\ndone\ntouch $d/stop\nwait\ncat $d/out\nrm -rf $d\n");
  if (skipped_) GTEST_SKIP() << "no veth pair can be made";
  const bool first_kept = has_line(run.out, "announced same 1111 10.55.0.1 -") &&
                          has_line(run.out, "announced same (2) 2222 10.55.0.1 -");
  const bool second_kept = has_line(run.out, "announced same 2222 10.55.0.1 -") &&
                           has_line(run.out, "announced same (2) 1111 10.55.0.1 -");
  EXPECT_TRUE(first_kept || second_kept) << run.out;
}

// Forged traffic from another address of the link: two cache-flush bombs and a burst of
// PTR records that never expire, all before the genuine device starts. The browser
// keeps up and still finds it.
TEST_F(MdnsNamespace, ABrowserUnderForgedFloodsStillFindsTheGenuineDevice) {
  const Outcome run = checked(
      "ip addr add 10.55.0.3/24 dev v0\nd=$(mktemp -d)\n"
      "timeout 30 " + kTool + " browse --interface 10.55.0.1 --type _veldrin._tcp --seconds 20 --stop-file $d/stop"
      " >$d/out & b=$!\n"
      "until grep -qs '^ready' $d/out; do sleep 0.02; done\n" +
      kTool + " forge flush --interface 10.55.0.1 --from 10.55.0.3\n" + kTool +
      " forge poison --interface 10.55.0.1 --from 10.55.0.3\n" + kTool +
      " advertise --interface 10.55.0.1 --type _veldrin._tcp --name genuine --port 4242 --seconds 20"
      " --stop-file $d/stop >/dev/null &\n"
      "while ! grep -qs '^found genuine ' $d/out && kill -0 $b 2>/dev/null; do sleep 0.05; done\n"
      "touch $d/stop\nwait\ncat $d/out\nrm -rf $d\n");
  if (skipped_) GTEST_SKIP() << "no veth pair can be made";
  EXPECT_TRUE(has_line(run.out, "found genuine 4242 10.55.0.1 -")) << run.out;
}

// A device that answers every probe with clashing records for the name and the next
// ones its owner would take: each answer renames once, and after a burst of renames the
// advertiser waits before it probes again.
TEST_F(MdnsNamespace, ForgedConflictsRenameABoundedNumberOfTimes) {
  const Outcome run = checked("d=$(mktemp -d)\n" + kTool +
                              " forge conflicts --interface 10.55.0.1 --seconds 4 >$d/out &\n"
                              "until grep -qs '^ready' $d/out; do sleep 0.02; done\n" +
                              kTool +
                              " advertise --interface 10.55.0.1 --type _veldrin._tcp --name same --port 1111"
                              " --seconds 4 >/dev/null\nwait\ncat $d/out\nrm -rf $d\n");
  if (skipped_) GTEST_SKIP() << "no veth pair can be made";
  int probed = 0, renamed = 0;
  const auto at = run.out.find("probed ");
  ASSERT_NE(at, std::string::npos) << run.out;
  ASSERT_EQ(std::sscanf(run.out.c_str() + at, "probed %d renamed %d", &probed, &renamed), 2) << run.out;
  // One rename per clashing answer, and at most fifteen before the pause.
  EXPECT_GE(probed, 2) << run.out;
  EXPECT_LE(renamed, 15) << run.out;
}

}  // namespace
