// SPDX-License-Identifier: Apache-2.0
// What kt3ctl reads from files: record files and password files. Anything
// but a regular file of a sane size is refused at once with exit status 2,
// and nothing in a message comes from the file's content.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>

#include "input_file.h"
#include "password.h"

namespace kt3::cli {
namespace {

struct TempFolder {
  std::string path;
  TempFolder() {
    char pattern[] = "/tmp/kt3ctl-input-XXXXXX";
    path = mkdtemp(pattern);
  }
  ~TempFolder() { std::filesystem::remove_all(path); }

  std::string File(const std::string& name, const std::string& text, mode_t mode = 0600) const {
    const std::string file = path + "/" + name;
    std::ofstream(file, std::ios::binary) << text;
    chmod(file.c_str(), mode);
    return file;
  }
};

// The exit status and message a read ends with; -1 when it returned.
struct Outcome {
  int exitStatus = -1;
  std::string message;
};

Outcome Attempt(const std::function<void()>& read) {
  try {
    read();
  } catch (const CommandError& e) {
    return {e.exitCode(), e.what()};
  }
  return {};
}

// A reader stuck on a FIFO is freed by opening its other end, and fails.
Outcome RunBeside(const std::string& fifo, const std::function<void()>& read) {
  auto outcome = std::async(std::launch::async, Attempt, read);
  if (outcome.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "the reader waits on a FIFO";
    const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) close(writer);
  }
  return outcome.get();
}

TEST(InputFiles, OnlyARegularFileOfASaneSizeIsRead) {
  TempFolder folder;
  const std::string fifo = folder.path + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string path;
    const char* says;
  } kRefused[] = {
      {fifo, "is not a regular file"},
      {"/dev/zero", "is not a regular file"},
      {folder.path, "is a directory"},
      {folder.File("huge.json", std::string(kMaxInputFileBytes + 1, ' ')), "is larger than 1048576 bytes"},
      {folder.path + "/missing.json", "cannot read"},
  };
  for (const auto& refused : kRefused) {
    SCOPED_TRACE(refused.path);
    const Outcome outcome = RunBeside(fifo, [&] { ReadJsonFile(refused.path); });
    EXPECT_EQ(outcome.exitStatus, kExitUsage);
    EXPECT_NE(outcome.message.find(refused.says), std::string::npos) << outcome.message;
  }
  const std::string good = folder.File("pat.json", R"({"programNumbers": [1]})", 0644);
  EXPECT_EQ(ReadJsonFile(good)["programNumbers"][0], 1);
}

TEST(InputFiles, JsonDeeperThanARecordOrWithARepeatedKeyIsRefused) {
  TempFolder folder;
  // What once ended the process: every level a recursion, in two places.
  const std::string deep = folder.File("deep.json", std::string(100000, '[') + std::string(100000, ']'));
  const Outcome tooDeep = Attempt([&] { ReadJsonFile(deep); });
  EXPECT_EQ(tooDeep.exitStatus, kExitUsage);
  EXPECT_NE(tooDeep.message.find("nested deeper than 8 levels"), std::string::npos) << tooDeep.message;

  const Outcome twice = Attempt([&] {
    ParseJsonText(R"({"pids": [1], "pidTypes": [0], "destinations": [{"ip": "1.2.3.4", "ip": "5.6.7.8"}]})",
                  "t.json");
  });
  EXPECT_EQ(twice.exitStatus, kExitUsage);
  EXPECT_NE(twice.message.find("t.json: the key \"ip\" appears twice"), std::string::npos) << twice.message;
  // The same name in two objects is no repetition.
  EXPECT_NO_THROW(ParseJsonText(R"([{"ip": 1}, {"ip": 2}])", "t.json"));

  // Work no record needs is refused early: a wide object, or a flood of values.
  std::string wide = "{";
  for (int i = 0; i < 257; ++i) wide += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
  const Outcome tooWide = Attempt([&] { ParseJsonText(wide + "}", "w.json"); });
  EXPECT_NE(tooWide.message.find("w.json: an object with more than 256 keys"), std::string::npos)
      << tooWide.message;
  std::string many = "[";
  for (int i = 0; i < 16384; ++i) many += "0,";
  const Outcome tooMany = Attempt([&] { ParseJsonText(many + "0]", "m.json"); });
  EXPECT_NE(tooMany.message.find("m.json: more than 16384 values"), std::string::npos) << tooMany.message;

  // A syntax error says where, not what stood there (it may be key material).
  const Outcome syntax =
      Attempt([] { ParseJsonText(R"({"keys": ["0011223344556677" "8899AABBCCDDEEFF"]})", "k"); });
  EXPECT_EQ(syntax.exitStatus, kExitUsage);
  EXPECT_NE(syntax.message.find("k: not valid JSON"), std::string::npos) << syntax.message;
  EXPECT_NE(syntax.message.find("column"), std::string::npos) << syntax.message;
  EXPECT_EQ(syntax.message.find("8899AABB"), std::string::npos) << syntax.message;
}

TEST(InputFiles, APasswordFileIsPrivateRegularAndSmall) {
  TempFolder folder;
  EXPECT_EQ(ObtainPassword(folder.File("pw", "alpha\r\nrest\n")), "alpha");

  const std::string fifo = folder.path + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string path;
    const char* says;
  } kRefused[] = {
      {folder.File("shared", "alpha\n", 0640), "other users; allow its owner only (chmod 600)"},
      {folder.File("open", "alpha\n", 0604), "other users"},
      {folder.path, "is a directory"},
      {fifo, "is not a regular file"},
      {"/dev/zero", "is not a regular file"},
      {folder.File("long", std::string(kMaxPasswordFileBytes + 1, 'a')), "is larger than 4096 bytes"},
  };
  for (const auto& refused : kRefused) {
    SCOPED_TRACE(refused.path);
    const Outcome outcome = RunBeside(fifo, [&] { ObtainPassword(refused.path); });
    EXPECT_EQ(outcome.exitStatus, kExitUsage);
    EXPECT_NE(outcome.message.find(refused.says), std::string::npos) << outcome.message;
    EXPECT_EQ(outcome.message.find("alpha"), std::string::npos);
  }
}

}  // namespace
}  // namespace kt3::cli
