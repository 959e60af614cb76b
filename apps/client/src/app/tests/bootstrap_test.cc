/*
 * Checks start-up from its inputs to its first window: the settings read from the environment, the
 * places searched for the core library, the refusal of a library with another hash, and the calls
 * made to the core. The library tests open real files, one of them a stub. The later start-up
 * tests run an AppHost over a fake core through StartUp, whose toInitCore() answers init_app and
 * leaves init_core pending. The test then answers or fails that call, runs deliver(), and finds
 * either the root window or the error screen.
 */
#include "app/bootstrap.h"

#include <gtest/gtest.h>

#include <QtCore/qtemporarydir.h>
#include <QtWidgets/qlabel.h>

#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "api/functions.h"
#include "app/app_root.h"
#include "app/platform_info.h"
#include "app/startup_error_app.h"
#include "client_foundation/platform/method_channels.h"
#include "design_system/theme.h"
#include "fake_core.h"
#include "ui_test.h"

namespace client {
namespace {

using api::Fn;
using testing::deliver;
using testing::FakeCore;

// Builds the lookup that stands in for the process's environment. The lambda owns the map, so it
// stays valid after the caller's values are gone. A missing name gives nullopt and a name set to
// "" gives an empty text, which lets the table test that both are treated alike.
Environment environmentOf(std::map<std::string, QString> values) {
  return [values = std::move(values)](const char* name) -> std::optional<QString> {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

TEST(BootstrapConfig, SettingsAsOneTable) {
  struct Case {
    const char* why;
    std::map<std::string, QString> environment;
    QString folder, profile;
  };
  // The last row has no HOME: a folder named by TALLIS_DATA_DIR needs no fallback, and its spaces
  // are kept.
  const Case cases[] = {
      {"both named", {{"TALLIS_DATA_DIR", "/srv/veldrin"}, {"TALLIS_PROFILE", "work"}, {"HOME", "/home/a"}},
       "/srv/veldrin", "work"},
      {"empty values count as unset", {{"TALLIS_DATA_DIR", ""}, {"TALLIS_PROFILE", ""}, {"HOME", "/home/a"}},
       "/home/a/.local/share/veldrin", "default"},
      {"the user's data folder", {{"XDG_DATA_HOME", "/data/a"}, {"HOME", "/home/a"}}, "/data/a/veldrin", "default"},
      {"a relative XDG_DATA_HOME is ignored", {{"XDG_DATA_HOME", "data"}, {"HOME", "/home/a"}},
       "/home/a/.local/share/veldrin", "default"},
      {"values are taken as they are", {{"TALLIS_DATA_DIR", " /x "}, {"TALLIS_PROFILE", " p "}}, " /x ", " p "},
  };
  for (const Case& c : cases) {
    auto config = BootstrapConfig::load(environmentOf(c.environment));
    ASSERT_TRUE(config) << c.why;
    EXPECT_EQ(config->dataDirectory, c.folder) << c.why;
    EXPECT_EQ(config->profile, c.profile) << c.why;
  }
  // With the data folder empty and no XDG_DATA_HOME or HOME, nothing is left to build a path from,
  // so loading fails instead of picking a folder. A relative HOME, next, is refused as well.
  EXPECT_FALSE(BootstrapConfig::load(environmentOf({{"TALLIS_DATA_DIR", ""}})));
  EXPECT_FALSE(BootstrapConfig::load(environmentOf({{"HOME", "relative"}})));
}

TEST(CorePlaces, FirstThatOpensAsOneTable) {
  const std::string file = kCoreFileName;
  CoreSearch base;
  base.buildCoreDir = "/src/build/core";
  base.executableDir = "/opt/veldrin/bin";
  base.installedDir = "/usr/lib/veldrin";
  // The flag is false for the two places that every row expects, and true for the build tree or
  // the variable's folder, which only developer rows expect.
  const CorePlace beside{"/opt/veldrin/bin/" + file, false};
  const CorePlace installed{"/usr/lib/veldrin/" + file, false};
  struct Case {
    const char* why;
    bool developer;
    std::optional<std::string> variable;
    std::vector<CorePlace> places;
  };
  const Case cases[] = {
      {"a packaged build never looks in a build tree", false, "/elsewhere", {beside, installed}},
      {"a developer build looks in its build tree first, when the file is there", true, std::nullopt,
       {{"/src/build/core/" + file, true}, beside, installed}},
      {"the variable names another folder instead", true, "/elsewhere", {{"/elsewhere/" + file, true}, beside, installed}},
      {"a relative folder would follow the working directory: ignored", true, "../core/target",
       {{"/src/build/core/" + file, true}, beside, installed}},
  };
  for (const Case& c : cases) {
    // Each row starts from a fresh copy, so one row's variable cannot leak into the next.
    CoreSearch search = base;
    search.developerBuild = c.developer;
    search.coreDirVariable = c.variable;
    // Whole lists are compared, so the order counts as much as the places.
    EXPECT_EQ(corePlaces(search), c.places) << c.why;
  }
}

TEST(CorePlaces, EveryFailedPlaceIsNamedWithItsReason) {
  QTemporaryDir folder;
  const std::string missing = folder.filePath(QStringLiteral("missing.so")).toStdString();
  const std::string broken = folder.filePath(QStringLiteral("broken.so")).toStdString();
  // The temporary stream is closed at the end of this statement, so the text is on disk before
  // openCore() reads the file.
  std::ofstream(broken) << "not a library";
  auto opened = openCore({{missing, true}, {broken, false}}, api::kContentHash);
  ASSERT_FALSE(opened);
  EXPECT_NE(opened.error().find(missing + ": no such file"), std::string::npos) << opened.error();
  // Only the path and its colon are checked here, as the reason that follows is not fixed by this
  // test.
  EXPECT_NE(opened.error().find(broken + ": "), std::string::npos) << opened.error();
}

TEST(CorePlaces, ALibraryOfAnotherInterfaceStopsStartUpBeforeAnyCall) {
  // Found first, it is not passed over for a later place: its hash ends start-up. Every
  // entry point but the hash aborts the stub.
  auto opened = openCore({{CORE_STUB_PATH, true}, {"/nonexistent/" + std::string(kCoreFileName), false}}, api::kContentHash);
  ASSERT_FALSE(opened);
  EXPECT_NE(opened.error().find("0x0BADC0DE"), std::string::npos) << opened.error();
  // "0x" and eight digits take 10 characters and the terminator one more, so 16 are enough. The
  // padding keeps a leading zero, as in the stub's 0x0BADC0DE.
  char client_hash[16];
  std::snprintf(client_hash, sizeof client_hash, "0x%08X", api::kContentHash);
  EXPECT_NE(opened.error().find(client_hash), std::string::npos) << opened.error();
  EXPECT_NE(opened.error().find("rebuilt together"), std::string::npos);

  // The process's binding refuses it too, and cannot be initialised again.
  auto bound = initialiseCoreBinding({{CORE_STUB_PATH, false}});
  ASSERT_FALSE(bound);
  EXPECT_NE(bound.error().find("0x0BADC0DE"), std::string::npos);
  // The refused attempt still counts as the one initialisation: the same call now reports that and
  // no longer the hash. The binding is therefore used up for the rest of this process.
  auto again = initialiseCoreBinding({{CORE_STUB_PATH, false}});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "the core binding is initialised already");

  // Start-up shows the error screen.
  AppHost host(BootstrapOptions{[]() -> result::Result<api::CoreClient*, std::string> {
                                  auto library = openCore({{CORE_STUB_PATH, false}}, api::kContentHash);
                                  if (!library) return result::unexpected(library.error());
                                  // Reached only if the stub were accepted, which the checks above
                                  // exclude.
                                  return nullptr;
                                },
                                environmentOf({}), nullptr});
  host.start();
  // The error window is there as soon as start() returns, without a deliver().
  ASSERT_NE(qobject_cast<StartupErrorApp*>(host.window()), nullptr);
  EXPECT_FALSE(host.started());
}

// Start-up over the fake core: the calls in order, the device name from the channel.
struct StartUp {
  // The host gets pointers to the core and the channels. Members are destroyed in reverse order,
  // so declaring these two first keeps them alive until the host is gone.
  FakeCore core;
  MethodChannels channels;
  std::unique_ptr<AppHost> host;
  QTemporaryDir folder;

  StartUp() {
    // This call is answered by itself whenever it comes, which leaves only init_app and init_core
    // to answer by hand.
    core.answerAlways<Fn::app_edition>(api::AppEdition::desktop);
    // Made in the body, when every member exists, because its environment needs the folder's path.
    // The opener captures this, so a StartUp has to stay where it was built.
    host = std::make_unique<AppHost>(BootstrapOptions{
        [this]() -> result::Result<api::CoreClient*, std::string> { return &core.client(); },
        environmentOf({{"TALLIS_DATA_DIR", folder.path()}, {"TALLIS_PROFILE", "work"}}), &channels});
  }
  // Runs start-up to init_core's call and answers init_app; the config init_core got.
  std::optional<api::CoreConfig> toInitCore() {
    host->start();
    auto init_app = core.take<Fn::init_app>();
    if (!init_app) return std::nullopt;
    init_app->answer();
    // The host asks for init_core only once the answer to init_app has been delivered, so taking
    // the next call before this would find nothing.
    deliver();
    auto init_core = core.take<Fn::init_core>();
    if (!init_core) return std::nullopt;
    pending = std::move(init_core);
    return pending->args().config;
  }
  // Empty until toInitCore() has succeeded, so a test checks that result before using it.
  // Answering it leads on to the root window, failing it to the error screen.
  std::optional<FakeCore::Pending<Fn::init_core>> pending;
};

TEST(Bootstrap, OpensTheCoreThenShowsTheRoot) {
  StartUp start;
  // Has to be set before start-up runs, since the name goes into the config sent with init_core.
  start.channels.setHandler(QStringLiteral("tallis/device"),
                            [](const QString&, const QVariantMap&) { return MethodReply::of(QStringLiteral("Poste 2")); });
  auto config = start.toInitCore();
  ASSERT_TRUE(config);
  EXPECT_EQ(*config, (api::CoreConfig{start.folder.path().toStdString(), "linux", "Poste 2"}));
  // Nothing is shown while the core is still opening.
  EXPECT_EQ(start.host->window(), nullptr);
  start.pending->answer();
  deliver();
  ASSERT_NE(dynamic_cast<AppRoot*>(start.host->window()), nullptr);
  ASSERT_TRUE(start.host->started());
  // The profile is kept on the client's side: the config sent to the core above does not contain
  // it.
  EXPECT_EQ(start.host->started()->config.profile, QStringLiteral("work"));
  EXPECT_EQ(start.host->started()->edition, api::AppEdition::desktop);
  // Start-up's own calls come first; the routed application then reads what it shows.
  const std::vector<Fn> received = start.core.received();
  // Fewer than three calls would make the range below run past the end, hence an ASSERT.
  ASSERT_GE(received.size(), 3u);
  EXPECT_EQ(std::vector<Fn>(received.begin(), received.begin() + 3),
            (std::vector<Fn>{Fn::init_app, Fn::init_core, Fn::app_edition}));
}

TEST(Bootstrap, DeviceNameFallsBackToLinux) {
  struct Case {
    const char* why;
    std::optional<MethodReply> reply;  // none: no handler
  };
  // In the last row the number 42 must not become the name "42": a reply that is no text counts as
  // none.
  const Case cases[] = {
      {"no handler", std::nullopt},
      {"nothing", MethodReply::nothing()},
      {"not implemented", MethodReply::notImplemented()},
      {"an error", MethodReply::error(QStringLiteral("failed"))},
      {"not a text", MethodReply::of(42)},
  };
  for (const Case& c : cases) {
    MethodChannels channels;
    if (c.reply)
      channels.setHandler(QStringLiteral("tallis/device"), [reply = *c.reply](const QString&, const QVariantMap&) { return reply; });
    EXPECT_EQ(PlatformInfo::defaultDeviceName(channels), QStringLiteral("linux")) << c.why;
  }
}

TEST(Bootstrap, AFailingCoreShowsTheStartUpErrorScreen) {
  StartUp start;
  ASSERT_TRUE(start.toInitCore());
  start.pending->fail(api::CoreErrorCode::storage);
  deliver();
  auto* screen = qobject_cast<StartupErrorApp*>(start.host->window());
  ASSERT_NE(screen, nullptr);
  QStringList texts;
  for (auto* label : screen->findChildren<QLabel*>()) texts << label->text();
  EXPECT_TRUE(texts.contains(QStringLiteral("Impossible de démarrer Veldrin"))) << texts.join('|').toStdString();
  // On success app_edition follows init_core, so a count of 0 shows that start-up stopped at the
  // failure.
  EXPECT_EQ(start.core.count(Fn::app_edition), 0u);
  for (const bool dark : {false, true}) {
    Theme::instance().setMode(dark ? ThemeMode::dark : ThemeMode::light);
    testing::saveSheet(*screen, 720, 480, QStringLiteral("startup_error"));
  }
  // The theme outlives this test, so the loop's last mode must not stay.
  Theme::instance().setMode(ThemeMode::light);
}

TEST(PlatformInfo, Labels) {
  // Names match exactly, in lower case: "linux" gives "Linux", while "Linux" itself, an unlisted
  // system and an empty name all give "Autre".
  const std::pair<const char*, const char*> cases[] = {{"linux", "Linux"},     {"windows", "Windows"}, {"macos", "macOS"},
                                                       {"ios", "iOS"},         {"android", "Android"}, {"Linux", "Autre"},
                                                       {"freebsd", "Autre"},   {"", "Autre"}};
  for (const auto& [platform, label] : cases)
    EXPECT_EQ(PlatformInfo::label(QString::fromUtf8(platform)), QString::fromUtf8(label)) << platform;
}

}  // namespace
}  // namespace client
