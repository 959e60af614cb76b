// The library as the client loads it: by path, through CoreLibrary and CoreClient, one
// scenario per child process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <thread>

#include "api/reply.h"
#include "client_support.h"
#include "testing/temp_folder.h"

namespace {

using namespace client_support;

// Sends the shortest request of `fn` and answers the reply, decoded as nothing.
api::CallResult<void> raw_call(api::CoreClient& client, std::uint32_t fn) {
  // Function numbers start at 1 while the table starts at 0, so `fn` must lie in 1 to
  // kFunctionCount: function 1 reads entry 0. A 0 would wrap the unsigned index.
  const auto& info = api::kFunctions[fn - 1];
  auto request = client.request();
  // A stream request carries its sink and nothing else. Any other kind gets `args_min` zero bytes,
  // so a function with an `args_min` of 3 receives three of them; the content is meaningless and
  // serves to reach the gate or the fault behind it.
  if (info.kind == api::CallKind::stream)
    api::put(request, api::StreamSink{0});  // no port: what it posts is dropped
  else
    for (std::uint32_t i = 0; i < info.args_min; ++i) request.put(std::uint8_t{0});
  // A synchronous call has its reply when it returns. The other kinds answer through a callback,
  // which the promise below turns back into a plain return value, so callers can treat every
  // function alike.
  if (info.kind == api::CallKind::sync)
    return client.call_sync(fn, request, [](api::Reader& r) { return api::decode_reply<void>(r, true); });
  std::promise<api::CallResult<void>> done;
  auto future = done.get_future();
  // The callback holds `done` by reference, and `done` lives in this frame. The wait on the future
  // at the end keeps the frame alive until the callback has set a value. A set `failed` is handled
  // first, so `r` is read only when there is a reply.
  client.call_async(fn, request, [&done](api::Reader* r, api::CallError* failed) {
    if (failed) return done.set_value(result::unexpected(*failed));
    done.set_value(api::decode_reply<void>(*r, true));
  });
  return future.get();
}

class Library : public ::testing::Test {
 protected:
  // In this style gtest runs the test binary again for each death test instead of continuing from
  // a bare fork. Each scenario therefore begins in a fresh process, without a loaded library or
  // threads inherited from the parent.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  testing_support::TempFolder folder_;
};

TEST_F(Library, RefusesAnotherContentHash) {
  // Flipping the lowest bit gives a value that differs from the real hash whatever that hash is,
  // so the test holds when the constant changes.
  auto wrong = api::CoreLibrary::open(TALLIS_CORE_PATH, api::kContentHash ^ 1u);
  ASSERT_FALSE(wrong);
  // The format gives ten characters, `0x` and eight digits, which fit in 16 with the terminator.
  // The message has to name both hashes in exactly this form, upper-case digits included.
  char hex[2][16];
  std::snprintf(hex[0], 16, "0x%08X", api::kContentHash);
  std::snprintf(hex[1], 16, "0x%08X", api::kContentHash ^ 1u);
  EXPECT_NE(wrong.error().find(hex[0]), std::string::npos) << wrong.error();
  EXPECT_NE(wrong.error().find(hex[1]), std::string::npos) << wrong.error();
  // The same path opens when no other hash is asked for, which shows that the refusal above came
  // from the hash and not from the file.
  EXPECT_TRUE(api::CoreLibrary::open(TALLIS_CORE_PATH));
  EXPECT_FALSE(api::CoreLibrary::open("/nonexistent/libtallis_core.so"));
}

TEST_F(Library, EditionFollowsThePlatform) {
  // The platform is compared exactly: "android" gives the mobile edition, but "Android" falls back
  // to desktop without an error.
  const std::pair<const char*, api::AppEdition> cases[] = {{"macos", api::AppEdition::desktop},
                                                           {"", api::AppEdition::desktop},
                                                           {"Android", api::AppEdition::desktop},
                                                           {"android", api::AppEdition::mobile},
                                                           {"ios", api::AppEdition::mobile}};
  for (const auto& [platform, edition] : cases) {
    // Each platform needs its own process, because the first successful init_core settles the
    // edition for the life of the process. The child also shows the order of calls: app_edition is
    // refused with notInitialized before init_core, while pin_length already answers.
    EXPECT_EXIT(
        {
          auto core = load();
          auto before = api::calls::app_edition(*core.client);
          CHILD_CHECK(!before && before.error().core.code == api::CoreErrorCode::notInitialized);
          CHILD_CHECK(api::calls::pin_length(*core.client).value() == 6);
          CHILD_CHECK(init_core(*core.client, (folder_.path() / "d").string(), platform));
          CHILD_CHECK(api::calls::app_edition(*core.client).value() == edition);
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "")
        << platform;
  }
}

TEST_F(Library, GatesAndFaultsOnceInitialised) {
  // Both passes over the function table share one child, since the second depends on the vault
  // created after the first. The first runs with the core initialised but no session open, the
  // second with a session.
  EXPECT_EXIT(
      {
        auto core = load();
        auto init_app =
            wait_for<void>([&](auto done) { api::calls::init_app(*core.client, std::move(done)); });
        CHILD_CHECK(init_app);
        CHILD_CHECK(init_core(*core.client, (folder_.path() / "d").string(), "macos"));
        for (std::uint32_t fn = 1; fn <= api::kFunctionCount; ++fn) {
          const auto& info = api::kFunctions[fn - 1];
          // pairing_payload checks the PIN before it takes the session.
          // remove_linked_device checks its identifier before the session.
          if (info.needs == api::Needs::nothing || fn == static_cast<std::uint32_t>(api::Fn::app_edition) ||
              fn == static_cast<std::uint32_t>(api::Fn::pairing_payload) ||
              fn == static_cast<std::uint32_t>(api::Fn::remove_linked_device))
            continue;
          // The arguments are only zero bytes, so a function that needs a session must answer
          // `locked` before it judges them. For the remaining functions success and ordinary
          // errors are both accepted; only the text of a fault is checked.
          auto r = raw_call(*core.client, fn);
          if (info.needs == api::Needs::session) {
            if (!is_code(r, api::CoreErrorCode::locked)) {
              // The exit code alone would not tell which function of the loop broke the rule, so
              // its name and its answer go to stderr first.
              std::fprintf(stderr, "%s: %s\n", info.name, r ? "success" : r.error().message().c_str());
              std::_Exit(1);
            }
          } else if (!r && r.error().kind == api::CallError::Kind::fault) {
            // Not built yet: a fault naming the function, with the stack since init_app.
            CHILD_CHECK(r.error().text.rfind(
                            std::string(info.name) + " is not available yet\nstack backtrace:", 0) == 0);
          }
        }
        // Past the session gate, the functions not declared yet answer the same fault.
        CHILD_CHECK(wait_for<api::Enrollment>([&](auto done) {
          api::calls::create_vault(*core.client, api::SecretText("123456"), std::move(done));
        }));
        for (std::uint32_t fn = 1; fn <= api::kFunctionCount; ++fn) {
          const auto& info = api::kFunctions[fn - 1];
          // Functions that are not pending are left out of this pass: the session gate no longer
          // stops them, and they would run on the zeroed arguments.
          if (!info.pending) continue;
          auto r = raw_call(*core.client, fn);
          CHILD_CHECK(!r && r.error().kind == api::CallError::Kind::fault);
          // Searching backwards from position 0 can match only at the very start, so this tests
          // for a prefix and leaves the rest of the backtrace free.
          CHILD_CHECK(r.error().text.rfind(std::string(info.name) + " is not available yet\nstack backtrace:", 0) ==
                      0);
        }
        // The pool survived every fault.
        CHILD_CHECK(init_core(*core.client, (folder_.path() / "d").string(), "macos"));
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(Library, ConcurrentInitCoreAllSucceed) {
  EXPECT_EXIT(
      {
        auto core = load();
        std::vector<std::future<api::CallResult<void>>> calls;
        std::vector<std::promise<api::CallResult<void>>> promises(8);
        for (auto& p : promises) {
          // All eight calls are started before any result is awaited, so they can overlap. The
          // callbacks keep references to the promises, which works because the vector has its full
          // size from the start and never grows.
          calls.push_back(p.get_future());
          api::calls::init_core(*core.client,
                                api::CoreConfig{(folder_.path() / "d").string(), "macos", "Poste"},
                                [&p](api::CallResult<void> r) { p.set_value(std::move(r)); });
        }
        for (auto& c : calls) CHILD_CHECK(c.get());
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(Library, UnusableFolderThenAnother) {
  // The path `blocker / "d"` lies below a regular file, so no folder can be created there and the
  // detail has to carry the system's error. The failed attempt must not count as the
  // initialisation: the call with "first" still takes effect, and the later one with "second"
  // succeeds without changing edition or folder.
  EXPECT_EXIT(
      {
        const auto blocker = folder_.write("file", std::string_view("x"));
        auto core = load();
        auto failed = init_core(*core.client, (blocker / "d").string(), "macos");
        CHILD_CHECK(is_code(failed, api::CoreErrorCode::storage));
        CHILD_CHECK(failed.error().core.detail.has_value());
        CHILD_CHECK(failed.error().core.detail->find("(os error") != std::string::npos);
        CHILD_CHECK(failed.error().core.detail->rfind("the data folder", 0) == std::string::npos);
        CHILD_CHECK(init_core(*core.client, (folder_.path() / "first").string(), "macos"));
        // A second init_core changes nothing: the first folder stays in use.
        CHILD_CHECK(init_core(*core.client, (folder_.path() / "second").string(), "ios"));
        CHILD_CHECK(api::calls::app_edition(*core.client).value() == api::AppEdition::desktop);
        CHILD_CHECK(!std::filesystem::exists(folder_.path() / "second"));
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(Library, SecondProcessOnTheSameFolderGetsStorage) {
  // The fork comes before either side loads the library, so each process loads and initialises its
  // own copy. The parent takes the folder first, then writes one byte to the pipe to let the other
  // try.
  EXPECT_EXIT(
      {
        int ready[2];
        int done[2];
        CHILD_CHECK(pipe(ready) == 0 && pipe(done) == 0);
        const std::string dir = (folder_.path() / "d").string();
        const pid_t other = fork();
        CHILD_CHECK(other >= 0);
        if (other == 0) {
          // The read blocks until the parent's init_core has succeeded, which fixes who comes
          // second. The exit code tells the outcome: 0 for the expected `storage` error, 2 when no
          // byte came, 3 for any other answer.
          char byte = 0;
          if (read(ready[0], &byte, 1) != 1) std::_Exit(2);
          auto core = load();
          auto r = init_core(*core.client, dir, "macos");
          std::_Exit(is_code(r, api::CoreErrorCode::storage) ? 0 : 3);
        }
        auto core = load();
        CHILD_CHECK(init_core(*core.client, dir, "macos"));
        CHILD_CHECK(write(ready[1], "x", 1) == 1);
        int status = 0;
        CHILD_CHECK(waitpid(other, &status, 0) == other);
        CHILD_CHECK(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Contract breaches by a caller of the entry points: answered, never a crash.
TEST_F(Library, EntryPointsSurviveBrokenBufferContracts) {
  // These calls go to the raw entries, below CoreClient, so that pointer, capacity and length can
  // disagree. The oversized capacity is 1u << 20, or 1,048,576 bytes, claimed for a block of 16.
  EXPECT_EXIT(
      {
        auto core = load();
        const api::CoreEntries& e = core.library->entries();
        const auto pin_length = static_cast<std::uint32_t>(api::Fn::pin_length);
        auto fault_text = [&](TallisReply reply) {
          // A fault reply is an action byte followed by a text. The reads stop at the first
          // mismatch, so a reply of another kind is never taken for a text.
          api::Reader r(reply.ptr, reply.len);
          std::uint8_t action = 0;
          std::string text;
          const bool fault = r.get(action) && action == static_cast<std::uint8_t>(api::Action::fault) &&
                             r.get(text);
          // The text is already in its own string here, so the reply can be released before the
          // function returns. Callers must not touch the reply afterwards.
          e.reply_free(reply);
          return fault ? text : std::string("(no fault)");
        };
        // A length without a buffer.
        CHILD_CHECK(fault_text(e.dispatch_sync(pin_length, nullptr, 16, 16)).find("no buffer") !=
                    std::string::npos);
        // A capacity larger than the block: freed without writing past it.
        TallisBuffer small = e.buffer_new(16);
        CHILD_CHECK(small.ptr && small.cap == 16);
        e.buffer_free(small.ptr, 1u << 20);
        small = e.buffer_new(16);
        TallisReply answered = e.dispatch_sync(pin_length, small.ptr, 1u << 20, 0);
        CHILD_CHECK(answered.len > 0 && answered.ptr[0] == static_cast<std::uint8_t>(api::Action::success));
        e.reply_free(answered);
        // Nothing was corrupted: the pool still answers.
        CHILD_CHECK(api::calls::pin_length(*core.client).value() == 6);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
