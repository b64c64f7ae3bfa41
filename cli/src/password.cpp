// SPDX-License-Identifier: Apache-2.0
#include "password.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "errors.h"
#include "input_file.h"

namespace kt3::cli {

namespace {

void StripLineEnd(std::string& line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
}

// Restores the terminal however the prompt ends, an interrupt included:
// an operator must never be left with a shell that does not echo.
termios savedTerminal{};
volatile std::sig_atomic_t echoIsOff = 0;

void RestoreEchoAndRaise(int signalNumber) {
  if (echoIsOff != 0) tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
}

class EchoOff {
 public:
  EchoOff() {
    if (tcgetattr(STDIN_FILENO, &savedTerminal) != 0) return;
    previousInt_ = std::signal(SIGINT, RestoreEchoAndRaise);
    previousTerm_ = std::signal(SIGTERM, RestoreEchoAndRaise);
    termios quiet = savedTerminal;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    echoIsOff = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0 ? 1 : 0;
    active_ = true;
  }
  ~EchoOff() {
    if (!active_) return;
    if (echoIsOff != 0) tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
    echoIsOff = 0;
    std::signal(SIGINT, previousInt_);
    std::signal(SIGTERM, previousTerm_);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  bool active_ = false;
  void (*previousInt_)(int) = SIG_DFL;
  void (*previousTerm_)(int) = SIG_DFL;
};

// The first line of a private regular file; the buffer that held the whole
// file is overwritten before it is released.
std::string ReadPasswordFile(const std::string& path) {
  FileRules rules;
  rules.maxBytes = kMaxPasswordFileBytes;
  rules.ownerOnly = true;
  std::string text = ReadInputText(path, rules, "password file " + path);
  // An empty password would only be refused by the receiver later, with a
  // message that blames the network.
  if (text.empty()) ThrowUsage("password file " + path + " is empty");
  std::string line = FirstLine(text);
  Scrub(text);
  if (line.empty()) ThrowUsage("password file " + path + ": its first line, the password, is empty");
  return line;
}

}  // namespace

bool StdinIsTerminal() { return isatty(STDIN_FILENO) == 1; }

std::string PromptWithoutEcho(const char* prompt) {
  std::cerr << prompt << std::flush;
  std::string line;
  {
    EchoOff quiet;
    // A terminal may already have given an input file ("set -") up to an end of file.
    std::cin.clear();
    std::getline(std::cin, line);
  }
  std::cerr << "\n";
  StripLineEnd(line);
  return line;
}

std::optional<std::string> ObtainPassword(const std::string& passwordFile) {
  if (!passwordFile.empty()) return ReadPasswordFile(passwordFile);
  if (const char* value = std::getenv(kPasswordVariable)) return std::string(value);
  if (StdinIsTerminal()) return PromptWithoutEcho("Receiver password: ");
  return std::nullopt;
}

std::string ObtainNewPassword() {
  std::string password;
  if (const char* value = std::getenv(kNewPasswordVariable)) {
    password = value;
  } else if (StdinIsTerminal()) {
    password = PromptWithoutEcho("New password: ");
    std::string again = PromptWithoutEcho("Repeat new password: ");
    const bool same = again == password;
    Scrub(again);
    if (!same) {
      Scrub(password);
      ThrowUsage("the two new passwords differ; nothing was sent");
    }
  } else {
    ThrowUsage(std::string("no new password: set ") + kNewPasswordVariable + " or run on a terminal");
  }
  if (password.size() > kMaxPasswordLength) {
    Scrub(password);
    // The receiver would keep only the first eight characters, and the
    // operator would not learn which password is now in force.
    ThrowUsage("the new password is longer than 8 characters; nothing was sent");
  }
  return password;
}

std::string FirstLine(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  StripLineEnd(line);
  return line;
}

void Scrub(std::string& secret) {
  volatile char* p = secret.data();
  for (std::size_t i = 0; i < secret.size(); ++i) p[i] = 0;
  secret.clear();
}

}  // namespace kt3::cli
