// The simulator's cipher settings: environment, key file, and the refusal of
// a key file that other users could read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "kt3sim/simulator.h"

namespace {

class CipherSettings : public testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("KT3_KEY_FILE");
    ::unsetenv("KT3_CIPHER_KEY");
    ::unsetenv("KT3_CIPHER_INCREMENT");
  }
  void TearDown() override {
    SetUp();
    if (!path_.empty()) ::unlink(path_.c_str());
  }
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

}  // namespace
