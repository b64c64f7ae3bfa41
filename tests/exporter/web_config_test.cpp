// SPDX-License-Identifier: Apache-2.0
// The web configuration file and the log lines: what is taken, what is
// refused and how it is named, and that no line can be broken by its values.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "log.h"
#include "web_config.h"

namespace kt3exporter {
namespace {

// "scrape-me" at cost 5, as `htpasswd -nbBC 5` would make it.
constexpr const char* kHash = "$2b$05$abcdefghijklmnopqrstuuuThTKwrGjGDwr9keMpUmIYOfXrvmflO";

// The certificate is named relative to the YAML file and the key by absolute path; both must
// resolve. The second user name holds a space and is quoted in the YAML.
TEST(WebConfig, UsersAndTlsFilesRelativeToTheFile) {
  char folder[] = "/tmp/kt3-web-config.XXXXXX";
  // mkdtemp replaces the XXXXXX in place, so folder then holds the created directory's path.
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string dir = folder;
  std::ofstream(dir + "/c.pem") << "CERT";
  std::ofstream(dir + "/k.pem") << "KEY";
  std::ofstream(dir + "/web.yml") << "tls_server_config:\n  cert_file: c.pem\n  key_file: " << dir
                                  << "/k.pem\nbasic_auth_users:\n  prometheus: " << kHash << "\n  'ops team': '"
                                  << kHash << "'\n";
  const WebConfigResult result = ReadWebConfig(dir + "/web.yml");
  EXPECT_EQ(result.error, "");
  ASSERT_TRUE(result.config.tls);
  // The result holds the files' contents, not their paths.
  EXPECT_EQ(result.config.tls->certificatePem, "CERT");
  EXPECT_EQ(result.config.tls->keyPem, "KEY");
  EXPECT_EQ(result.config.users.size(), 2u);
  EXPECT_EQ(result.config.users.at("ops team"), kHash);
  for (const char* file : {"/c.pem", "/k.pem", "/web.yml"}) std::remove((dir + file).c_str());
  ::rmdir(folder);
}

// Each case is parsed with "/nonexistent" as the folder for relative TLS files. An empty expected
// error means the text must be accepted, so an empty file and an empty user list both pass.
TEST(WebConfig, RefusesWhatWouldLeaveTheMetricsOpenOrCannotWork) {
  struct Case {
    std::string text;
    std::string error;
  };
  const std::string hash = kHash;
  const Case cases[] = {
      {"", ""},
      {"basic_auth_users:\n", ""},
      {"basic_auth_user:\n  a: " + hash + "\n", "basic_auth_user: not supported (tls_server_config and basic_auth_users are)"},
      {"basic_auth_users:\n  a: secret\n", "basic_auth_users.a: not a bcrypt hash ($2y$..., 60 characters)"},
      {"basic_auth_users:\n  a: $1$abc$defghijklmnop\n", "basic_auth_users.a: not a bcrypt hash ($2y$..., 60 characters)"},
      {"basic_auth_users:\n  'a:b': " + hash + "\n", "basic_auth_users: \"a:b\" cannot be a user name (empty, or holds a colon)"},
      {"basic_auth_users:\n  - a\n", "basic_auth_users: expected a mapping"},
      {"tls_server_config:\n  cert_file: c.pem\n", "tls_server_config: needs both cert_file and key_file"},
      {"tls_server_config:\n  cert_file: c.pem\n  key_file: k.pem\n  client_auth_type: RequireAndVerifyClientCert\n",
       "tls_server_config.client_auth_type: not supported (cert_file and key_file are)"},
      {"tls_server_config:\n  cert_file: /nonexistent/c.pem\n  key_file: k.pem\n",
       "tls_server_config.cert_file: cannot read /nonexistent/c.pem"},
      {"basic_auth_users: [a\n", "not YAML: "},
  };
  for (const Case& c : cases) {
    const WebConfigResult result = ParseWebConfig(c.text, "/nonexistent");
    // Every string starts with "", so the second test is what catches an error where none is
    // expected, or none where one is.
    EXPECT_TRUE(result.error.starts_with(c.error) && (c.error.empty() == result.error.empty()))
        << c.text << "\n-> " << result.error;
  }
}

TEST(WebConfig, PasswordsAgainstBcryptHashes) {
  EXPECT_TRUE(PasswordMatches("scrape-me", kHash));
  for (const std::string& wrong :
       {std::string("scrape-mE"), std::string(), std::string("scrape-me "), std::string("scrape-me\0x", 11)}) {
    EXPECT_FALSE(PasswordMatches(wrong, kHash)) << wrong;
  }
  // The same password under another salt or scheme is no match.
  EXPECT_FALSE(PasswordMatches("scrape-me", "$2b$05$bbcdefghijklmnopqrstuuuThTKwrGjGDwr9keMpUmIYOfXrvmflO"));
  EXPECT_FALSE(PasswordMatches("scrape-me", "$1$abcdefgh$abcdefghijklmnopqrstuv"));
  EXPECT_TRUE(IsBcryptHash("$2y$10$abcdefghijklmnopqrstuuuThTKwrGjGDwr9keMpUmIYOfXrvmflO"));
  // Cost 03 is refused and so is the $2x$ prefix, while $2y$ at cost 10 is accepted.
  EXPECT_FALSE(IsBcryptHash("$2b$03$abcdefghijklmnopqrstuuuThTKwrGjGDwr9keMpUmIYOfXrvmflO"));
  EXPECT_FALSE(IsBcryptHash("$2x$10$abcdefghijklmnopqrstuuuThTKwrGjGDwr9keMpUmIYOfXrvmflO"));
}

TEST(Log, LinesStayOneLineInEitherFormat) {
  // The value holds a quote, a newline, an equals sign, an ESC byte and a backslash, all of which
  // must be escaped.
  const std::string hostile = "a \"b\"\nc=d\x1b[2J\\";
  EXPECT_EQ(FormatLogLine(LogFormat::Logfmt, "T", LogLevel::Info, "receiver appeared",
                          {{"ip", "10.0.0.2"}, {"why", hostile}, {"empty", ""}}),
            "time=T level=info msg=\"receiver appeared\" ip=10.0.0.2 why=\"a \\\"b\\\"\\nc=d\\u001b[2J\\\\\" "
            "empty=\"\"\n");
  EXPECT_EQ(FormatLogLine(LogFormat::Json, "T", LogLevel::Warn, "x", {{"why", hostile}}),
            "{\"time\":\"T\",\"level\":\"warn\",\"msg\":\"x\",\"why\":\"a \\\"b\\\"\\nc=d\\u001b[2J\\\\\"}\n");
  EXPECT_EQ(ParseLogLevel("debug"), LogLevel::Debug);
  // Level names are matched case-sensitively.
  EXPECT_EQ(ParseLogLevel("DEBUG"), std::nullopt);
  EXPECT_EQ(ParseLogFormat("json"), LogFormat::Json);
}

}  // namespace
}  // namespace kt3exporter
