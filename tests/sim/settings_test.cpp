// SPDX-License-Identifier: Apache-2.0
// The simulator's settings from outside: cipher settings from the
// environment or a key file (refused when other users could read it), and the
// receivers of --receiver and --config.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>

#include "kt3sim/simulator.h"
#include "launch_config.h"

namespace {

class CipherSettings : public testing::Test {
 protected:
  // The three variables are cleared before each test and again after, so no test sees another's
  // settings.
  void SetUp() override {
    ::unsetenv("KT3_KEY_FILE");
    ::unsetenv("KT3_CIPHER_KEY");
    ::unsetenv("KT3_CIPHER_INCREMENT");
  }
  void TearDown() override {
    SetUp();
    // Removes the key file made by KeyFile, if any.
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  // mkstemp creates the file owner-only; fchmod then sets the mode under test. The path is kept
  // for TearDown.
  std::string KeyFile(const std::string& text, mode_t mode) {
    char name[] = "/tmp/kt3sim-keyXXXXXX";
    const int fd = ::mkstemp(name);
    [[maybe_unused]] auto n = ::write(fd, text.data(), text.size());
    ::fchmod(fd, mode);
    ::close(fd);
    path_ = name;
    return path_;
  }
  std::string path_;
};

TEST_F(CipherSettings, FromEnvironment) {
  // With none of the variables set there is no cipher config.
  EXPECT_FALSE(kt3sim::CipherConfigFromEnvironment());
  ::setenv("KT3_CIPHER_KEY", "00112233445566778899AABBCCDDEEFF", 1);
  ::setenv("KT3_CIPHER_INCREMENT", "9e3779b9", 1);
  const auto c = kt3sim::CipherConfigFromEnvironment();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->key[0], 0x00);
  EXPECT_EQ(c->key[15], 0xFF);
  EXPECT_EQ(c->increment, 0x9E3779B9u);
  ::setenv("KT3_CIPHER_INCREMENT", "9e3779b", 1);
  std::string error;
  EXPECT_FALSE(kt3sim::CipherConfigFromEnvironment(&error));
  EXPECT_NE(error.find("KT3_CIPHER_INCREMENT"), std::string::npos);
}

TEST_F(CipherSettings, FromAPrivateKeyFileOnly) {
  // A comment line and spaces around "=" are accepted in the key file.
  const std::string text =
      "# test key\nKT3_CIPHER_KEY = 0102030405060708090a0b0c0d0e0f10\nKT3_CIPHER_INCREMENT=00000001\n";
  ::setenv("KT3_KEY_FILE", KeyFile(text, 0600).c_str(), 1);
  const auto c = kt3sim::CipherConfigFromEnvironment();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->key[15], 0x10);
  EXPECT_EQ(c->increment, 1u);
  ::chmod(path_.c_str(), 0644);
  std::string error;
  EXPECT_FALSE(kt3sim::CipherConfigFromEnvironment(&error));
  EXPECT_NE(error.find("other users"), std::string::npos);
}

// Runs `read` while a FIFO sits where a file is expected. A reader stuck on
// the FIFO is freed by opening its other end, and fails the test.
template <typename Read>
void RefusedWithoutWaiting(const std::string& fifo, Read read) {
  // Runs on its own thread so a reader blocked in open on the FIFO cannot hang the test past 10
  // seconds.
  auto result = std::async(std::launch::async, read);
  if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "the reader waits on a FIFO";
    // Opening the write end with O_NONBLOCK frees a reader blocked in open; it fails when no
    // reader is waiting, hence the check.
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
  }
  // get waits for the reader to finish, freed or not.
  const std::string error = result.get();
  EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
}

struct Fifo {
  std::string folder = "/tmp/kt3sim-fifoXXXXXX";
  std::string path;
  // The FIFO sits in a fresh private folder so its path cannot clash; the destructor removes both.
  Fifo() {
    ::mkdtemp(folder.data());
    path = folder + "/file";
    ::mkfifo(path.c_str(), 0600);
  }
  ~Fifo() {
    ::unlink(path.c_str());
    ::rmdir(folder.c_str());
  }
};

TEST_F(CipherSettings, AFifoOrDeviceAsKeyOrPasswordFileIsRefusedAtOnce) {
  Fifo fifo;
  // Both a FIFO and a character device must be refused by the key file reader, by password-file in
  // a receiver spec, and by the config file reader.
  for (const std::string& path : {fifo.path, std::string("/dev/zero")}) {
    SCOPED_TRACE(path);
    ::setenv("KT3_KEY_FILE", path.c_str(), 1);
    RefusedWithoutWaiting(fifo.path, [] {
      std::string error;
      EXPECT_FALSE(kt3sim::CipherConfigFromEnvironment(&error));
      return error;
    });
    RefusedWithoutWaiting(fifo.path, [&path] {
      try {
        kt3sim::ParseReceiverSpec("kind=12,password-file=" + path);
      } catch (const kt3sim::LaunchError& e) {
        return std::string(e.what());
      }
      // Returning "accepted" makes the error check below fail.
      return std::string("accepted");
    });
    RefusedWithoutWaiting(fifo.path, [&path] {
      kt3sim::SimulatorConfig config;
      try {
        kt3sim::ReadConfigFile(path, config);
      } catch (const kt3sim::LaunchError& e) {
        return std::string(e.what());
      }
      return std::string("accepted");
    });
  }
}

TEST(LaunchConfig, ReceiversAreReadAndEveryBadValueIsNamed) {
  // With no mac given the last MAC byte is 3, the same as the last ip byte. The version is taken
  // in hex.
  const auto rx =
      kt3sim::ParseReceiverSpec("kind=15,ip=127.0.0.3,status-to=127.0.0.1:8309,interval=250,version=0x24");
  EXPECT_EQ(rx.kind, 15);
  EXPECT_EQ(rx.mac[5], 3);
  EXPECT_EQ(rx.statusDestinationPort, 8309);
  EXPECT_EQ(rx.statusIntervalMs, 250);
  EXPECT_EQ(rx.versionByte, 0x24);

  kt3sim::SimulatorConfig config;
  const auto list = kt3sim::ParseConfigText(
      R"({"receivers": [{"kind": 6, "ip": "127.0.0.4", "drift": true}], "rebootSilenceMs": 50})", false,
      config);
  // The top-level rebootSilenceMs goes into config, not into the receiver.
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].kind, 6);
  EXPECT_TRUE(list[0].drift);
  EXPECT_EQ(config.rebootSilenceMs, 50);

  const struct {
    const char* spec;
    const char* json;
    const char* named;
  } kBad[] = {
      {"kind=99999", "", "kind"},
      {"interval=99999999999", "", "interval"},
      {"version=256", "", "version"},
      {"status-to=127.0.0.1:6516x", "", "status port"},
      {"status-to=6516", "", "status-to"},
      {"", R"({"receivers": [{"interval": -5}]})", "interval"},
      {"", R"({"receivers": [{"kind": "twelve"}]})", "kind"},
      {"", R"({"receivers": {"kind": 12}})", "receivers"},
      {"", R"([1])", "object"},
      {"", R"({"rebootSilenceMs": 1e300})", "rebootSilenceMs"},
      {"", R"({"receivers": [[[[[[[[[[]]]]]]]]]]})", "deeper"},
      {"", R"({"receivers": [{"password": "x"}]})", "chmod 600"},
      // A misspelt key would start a receiver without what it names.
      {"", R"({"receivers": [{"kind": 12}, {"pasword": "x"}]})", "unknown key \"pasword\" in receiver 2"},
      {"", R"({"receivers": [], "rebootSilence": 5})", "unknown key \"rebootSilence\" in the top level"},
  };
  // Each entry must throw a LaunchError whose text contains named; if nothing throws, error stays
  // empty and the check fails.
  for (const auto& bad : kBad) {
    SCOPED_TRACE(std::string(bad.spec) + bad.json);
    kt3sim::SimulatorConfig shared;
    std::string error;
    try {
      if (*bad.spec != '\0') kt3sim::ParseReceiverSpec(bad.spec);
      // A row with no JSON parses "{}" so that only its spec is tested.
      kt3sim::ParseConfigText(*bad.json != '\0' ? bad.json : "{}", false, shared);
    } catch (const kt3sim::LaunchError& e) {
      error = e.what();
    }
    EXPECT_NE(error.find(bad.named), std::string::npos) << error;
  }
}

}  // namespace
