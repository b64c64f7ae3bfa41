// SPDX-License-Identifier: Apache-2.0
#include "kt3console/single_instance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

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

// Sets or removes an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* saved = std::getenv(name)) saved_ = saved;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (saved_) {
      setenv(name_, saved_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

constexpr const char* kLockName = "{3F2A9C51-7B04-4E6D-A1C8-5D92E0B7F413}.lock";

TEST(SingleInstance, RuntimeDirectoryFirstElseAPrivateFolder) {
  TempDir runtime, temporary;
  {
    ScopedEnv env("XDG_RUNTIME_DIR", runtime.path.c_str());
    SingleInstanceGuard guard;
    EXPECT_EQ(guard.path(), runtime.path + "/" + kLockName);
  }
  ScopedEnv noRuntime("XDG_RUNTIME_DIR", nullptr);
  ScopedEnv tmp("TMPDIR", temporary.path.c_str());
  const std::string folder = temporary.path + "/kt3-console-" + std::to_string(geteuid());
  SingleInstanceGuard guard;
  EXPECT_EQ(guard.path(), folder + "/" + kLockName);
  EXPECT_TRUE(guard.problem().empty()) << guard.problem();
  struct stat info {};
  ASSERT_EQ(stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// Another local user must not be able to keep the console from starting by
// planting the lock file (or its folder) and holding its lock: the console
// says what is wrong instead of "already running".
TEST(SingleInstance, AFileOrFolderOthersControlIsRefusedWithItsReason) {
  TempDir dir;
  const std::string lock = dir.path + "/" + kLockName;
  const int planted = open(lock.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(planted, 0);
  ASSERT_EQ(fchmod(planted, 0666), 0);
  ASSERT_EQ(flock(planted, LOCK_EX | LOCK_NB), 0);

  SingleInstanceGuard writable(dir.path);
  EXPECT_FALSE(writable.alreadyExists());
  EXPECT_NE(writable.problem().find(lock), std::string::npos) << writable.problem();
  testing::ScriptedUi ui;
  EXPECT_FALSE(CheckSingleInstance(writable, ui));
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_NE(ui.messages[0].text, "KT3 Management Console already running");
  EXPECT_NE(ui.messages[0].text.find("another user"), std::string::npos);

  if (geteuid() == 0) {  // only root can give a file away
    ASSERT_EQ(fchmod(planted, 0600), 0);
    ASSERT_EQ(fchown(planted, 65534, 65534), 0);
    SingleInstanceGuard foreign(dir.path);
    EXPECT_FALSE(foreign.alreadyExists());
    EXPECT_FALSE(foreign.problem().empty());
  }
  close(planted);
}

// Another local user who takes the temporary folder's name before the
// console first runs does not stop it: the lock moves to the user's own
// cache folder, and only when that too is unusable does a message come, one
// that names a way out the user can take.
TEST(SingleInstance, AFolderTakenInTheSharedPlaceMovesTheLockHome) {
  TempDir temporary, home;
  const std::string taken = temporary.path + "/kt3-console-" + std::to_string(geteuid());
  ASSERT_EQ(mkdir(taken.c_str(), 0700), 0);
  ASSERT_EQ(chmod(taken.c_str(), 0777), 0);
  if (geteuid() == 0) {
    ASSERT_EQ(chown(taken.c_str(), 65534, 65534), 0);
  }
  ScopedEnv noRuntime("XDG_RUNTIME_DIR", nullptr);
  ScopedEnv noCache("XDG_CACHE_HOME", nullptr);
  ScopedEnv tmp("TMPDIR", temporary.path.c_str());
  ScopedEnv homeEnv("HOME", home.path.c_str());
  const std::string cache = home.path + "/.cache/kt3-console";
  {
    SingleInstanceGuard first;
    EXPECT_TRUE(first.problem().empty()) << first.problem();
    EXPECT_EQ(first.path(), cache + "/" + kLockName);
    EXPECT_FALSE(std::filesystem::exists(taken + "/" + kLockName));
    testing::ScriptedUi ui;
    EXPECT_TRUE(CheckSingleInstance(first, ui));
    struct stat info {};
    ASSERT_EQ(stat(cache.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // A second console finds the same lock held.
    SingleInstanceGuard second;
    EXPECT_TRUE(second.alreadyExists());
  }
  ASSERT_EQ(chmod(cache.c_str(), 0777), 0);
  SingleInstanceGuard nowhere;
  ASSERT_FALSE(nowhere.problem().empty());
  EXPECT_EQ(nowhere.problem().find("Remove it"), std::string::npos) << nowhere.problem();
  EXPECT_NE(nowhere.problem().find("Set XDG_RUNTIME_DIR to a folder only you may use"), std::string::npos)
      << nowhere.problem();
}

}  // namespace
}  // namespace kt3console
