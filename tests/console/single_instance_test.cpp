#include "kt3console/single_instance.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "kt3console/testing/scripted_ui.h"

namespace kt3console {
namespace {

struct TempDir {
  std::string path;
  TempDir() {
    char pattern[] = "/tmp/kt3-guard-XXXXXX";
    path = mkdtemp(pattern);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
};

TEST(SingleInstance, SecondStartIsRefusedUntilTheFirstEnds) {
  TempDir dir;
  auto first = std::make_unique<SingleInstanceGuard>(dir.path);
  EXPECT_FALSE(first->alreadyExists());
  EXPECT_EQ(first->path(), dir.path + "/{3F2A9C51-7B04-4E6D-A1C8-5D92E0B7F413}.lock");

  {
    SingleInstanceGuard second(dir.path);
    EXPECT_TRUE(second.alreadyExists());
    testing::ScriptedUi ui;
    EXPECT_FALSE(CheckSingleInstance(second, ui));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "KT3 Management Console already running");
    EXPECT_EQ(ui.messages[0].title, "KT3 Management Console");
    EXPECT_EQ(ui.messages[0].icon, MessageIcon::Warning);
  }

  // The lock goes with its holder; the left-over file does not block.
  first.reset();
  SingleInstanceGuard third(dir.path);
  EXPECT_FALSE(third.alreadyExists());
  testing::ScriptedUi ui;
  EXPECT_TRUE(CheckSingleInstance(third, ui));
  EXPECT_TRUE(ui.messages.empty());
}

TEST(SingleInstance, ALinkInPlaceOfTheLockFileIsNotFollowed) {
  TempDir dir;
  const std::string target = dir.path + "/elsewhere";
  std::filesystem::create_symlink(target, dir.path + "/{3F2A9C51-7B04-4E6D-A1C8-5D92E0B7F413}.lock");
  SingleInstanceGuard guard(dir.path);
  EXPECT_FALSE(guard.alreadyExists());
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST(SingleInstance, RuntimeDirectoryFirst) {
  TempDir dir;
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  const std::string previous = saved != nullptr ? saved : "";
  setenv("XDG_RUNTIME_DIR", dir.path.c_str(), 1);
  {
    SingleInstanceGuard guard;
    EXPECT_EQ(guard.path(), dir.path + "/{3F2A9C51-7B04-4E6D-A1C8-5D92E0B7F413}.lock");
  }
  unsetenv("XDG_RUNTIME_DIR");
  {
    SingleInstanceGuard guard;
    EXPECT_EQ(guard.path().rfind("/tmp/{3F2A9C51-7B04-4E6D-A1C8-5D92E0B7F413}", 0), 0u);
  }
  if (saved != nullptr) setenv("XDG_RUNTIME_DIR", previous.c_str(), 1);
}

}  // namespace
}  // namespace kt3console
