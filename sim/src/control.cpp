// SPDX-License-Identifier: Apache-2.0
#include "kt3sim/control.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sstream>
#include <vector>

#include "reply_faults.h"

namespace kt3sim {

// Sent after "ok " in reply to a bare "help" line.
const char* const kControlHelp =
    "Control lines: \"<receiver> <command> [arguments]\", <receiver> being a\n"
    "receiver's address (127.0.0.2), its number (#0) or \"all\"; the line \"help\" lists\n"
    "the commands. The answer is \"ok\", \"ok <text>\" or \"error: <reason>\". Commands:\n"
    "  drop <fraction> [seed]     drop that share of replies (0 stops dropping)\n"
    "  duplicate <n>              send n (up to 100) extra copies of every reply\n"
    "  delay <ms>                 hold every reply that long\n"
    "  corrupt-echo <n> [offset]  change one byte of the next n echoes (-1: all)\n"
    "  wrong-length <n> <delta>   add delta bytes (+-65507) to n replies (-1: all)\n"
    "  other-port on|off          replies leave from another port\n"
    "  status on|off              periodic status reports\n"
    "  interval <ms>              status interval\n"
    "  lock on|off                carrier and data lock (off: weak, errored signal)\n"
    "  data-lock on|off           data lock only (off: uncorrectable blocks)\n"
    "  mac <02:A7:3C:..>          change the MAC address\n"
    "  refuse-auth on|off         ignore every authenticated command\n"
    "  boot-fail <code> [seq]     answer a data block with 8002..8006\n"
    "  reboot                     as if a reboot command had arrived\n"
    "  clear                      remove every fault\n"
    "  show                       counters of the receiver";

namespace {

// Three spellings each; any other word yields no value.
std::optional<bool> OnOff(const std::string& word) {
  if (word == "on" || word == "1" || word == "true") return true;
  if (word == "off" || word == "0" || word == "false") return false;
  return std::nullopt;
}

template <typename T>
bool Number(const std::string& word, T& out) {
  std::istringstream in(word);
  in >> out;
  return !in.fail() && in.eof();
}

// A number within [low, high]: a line from the socket must never make the
// simulator overflow a count or allocate without bound.
bool Bounded(const std::string& word, int& out, int low, int high) {
  int value = 0;
  if (!Number(word, value) || value < low || value > high) return false;
  out = value;
  return true;
}

// Counts of -1 mean "every one from now on".
constexpr int kEvery = -1;
constexpr int kMaxCount = 1000000;
constexpr int kMaxDuplicates = kMaxDuplicateReplies;
// Limits: 600000 ms is ten minutes and 3600000 ms is an hour.
constexpr int kMaxDelayMs = 600000;
constexpr int kMaxIntervalMs = 3600000;
constexpr int kMaxLengthDelta = kMaxReplyPayload;

// One line of settings and counters for one receiver.
std::string Show(const ReceiverState& s, const ReceiverCounters& c) {
  std::ostringstream out;
  out << FormatIpv4(s.network.ip) << " kind " << s.kind << " mac " << FormatMac(s.mac) << " mode "
      << (s.mode == Mode::Application ? "application"
          : s.mode == Mode::Silent    ? "silent"
                                      : "bootloader")
      << " status-sent " << c.statusReportsSent << " obeyed " << c.commandsObeyed << " bad " << c.badDatagrams
      << " digest-failures " << c.digestFailures << " replies " << c.repliesSent << " dropped "
      << c.repliesDropped << " delay-queue-full " << c.delayedRepliesDropped;
  return out.str();
}

// Applies one command to one receiver; an empty string means success.
std::string Apply(Simulator& sim, ReceiverId id, const std::string& command,
                  const std::vector<std::string>& args, std::string& shown) {
  // Fault commands edit this copy, which is stored only by SetFaults at the end. An error return
  // discards it, leaving the receiver's faults as they were. Commands that return early (lock,
  // interval, mac, reboot, show) never store it.
  auto f = sim.Faults(id);
  auto need = [&](std::size_t n) { return args.size() >= n; };
  if (command == "drop") {
    if (!need(1) || !Number(args[0], f.dropReplyFraction) || f.dropReplyFraction < 0 ||
        f.dropReplyFraction > 1)
      return "drop needs a fraction from 0 to 1";
    // An optional second word sets the seed.
    if (args.size() > 1 && !Number(args[1], f.seed)) return "bad seed";
  } else if (command == "duplicate") {
    if (!need(1) || !Bounded(args[0], f.duplicateReplies, 0, kMaxDuplicates))
      return "duplicate needs n from 0 to " + std::to_string(kMaxDuplicates);
  } else if (command == "delay") {
    if (!need(1) || !Bounded(args[0], f.replyDelayMs, 0, kMaxDelayMs))
      return "delay needs milliseconds from 0 to " + std::to_string(kMaxDelayMs);
  } else if (command == "corrupt-echo") {
    if (!need(1) || !Bounded(args[0], f.corruptEchoes, kEvery, kMaxCount))
      return "corrupt-echo needs a count";
    // The offset has no range check here.
    if (args.size() > 1 && !Number(args[1], f.corruptOffset)) return "bad offset";
  } else if (command == "wrong-length") {
    if (!need(2) || !Bounded(args[0], f.wrongLengthReplies, kEvery, kMaxCount) ||
        !Bounded(args[1], f.wrongLengthDelta, -kMaxLengthDelta, kMaxLengthDelta))
      return "wrong-length needs a count and a delta from -" + std::to_string(kMaxLengthDelta) + " to " +
             std::to_string(kMaxLengthDelta);
  } else if (command == "other-port" || command == "status" || command == "refuse-auth") {
    const auto on = need(1) ? OnOff(args[0]) : std::nullopt;
    if (!on) return command + " needs on or off";
    if (command == "other-port") f.replyFromOtherPort = *on;
    if (command == "status") f.statusStopped = !*on;
    if (command == "refuse-auth") f.refuseAuthenticated = *on;
  } else if (command == "lock" || command == "data-lock") {
    const auto on = need(1) ? OnOff(args[0]) : std::nullopt;
    if (!on) return command + " needs on or off";
    // A receiver that loses its carrier reports a weak, errored signal; when it
    // comes back the figures return to those of a clean one.
    sim.Modify(id, [&](ReceiverState& s) {
      // A default-constructed TuningState supplies the figures of a clean signal.
      const TuningState clean;
      if (command == "data-lock") {
        s.tuning.dataLock = *on;
        // Losing only the data lock sets 40 uncorrectables and leaves the carrier figures alone.
        s.tuning.uncorrectables = *on ? clean.uncorrectables : 40;
        return;
      }
      // "lock" moves both locks together and all four signal figures.
      s.tuning.signalLock = s.tuning.dataLock = *on;
      s.tuning.agcLevel = *on ? clean.agcLevel : 235;  // a high gain: a weak signal
      s.tuning.vberMantissa = *on ? clean.vberMantissa : 0x3000;
      s.tuning.vberExponent = *on ? clean.vberExponent : 6;
      s.tuning.uncorrectables = *on ? clean.uncorrectables : 255;
    });
    return {};
  } else if (command == "interval") {
    int ms = 0;
    if (!need(1) || !Bounded(args[0], ms, 0, kMaxIntervalMs)) return "interval needs milliseconds";
    sim.SetStatusInterval(id, ms);
    return {};
  } else if (command == "mac") {
    const auto mac = need(1) ? ParseMac(args[0]) : std::nullopt;
    if (!mac) return "mac needs an address like 02:A7:3C:00:00:01";
    sim.Modify(id, [&](ReceiverState& s) { s.mac = *mac; });
    return {};
  } else if (command == "boot-fail") {
    if (!need(1) || !Number(args[0], f.bootFailureCode) || f.bootFailureCode < 8002 ||
        f.bootFailureCode > 8006)
      return "boot-fail needs a code from 8002 to 8006";
    // With no sequence given, the failure strikes the next data block whatever its number.
    // HandleDataBlock clears the code after one use.
    f.bootFailureSequence = -1;
    if (args.size() > 1 && !Number(args[1], f.bootFailureSequence)) return "bad sequence";
  } else if (command == "reboot") {
    sim.Reboot(id);
    return {};
  } else if (command == "clear") {
    // Every fault returns to its default, and SetFaults below stores that.
    f = ReceiverFaults{};
  } else if (command == "show") {
    // Several receivers' lines are joined by "; ".
    if (!shown.empty()) shown += "; ";
    shown += Show(sim.State(id), sim.Counters(id));
    return {};
  } else {
    return "unknown command " + command;
  }
  sim.SetFaults(id, f);
  return {};
}

}  // namespace

std::string ApplyControlLine(Simulator& sim, const std::string& line) {
  std::istringstream in(line);
  std::string target, command;
  in >> target >> command;
  // "help" counts only when it is alone on the line.
  if (target == "help" && command.empty()) return std::string("ok ") + kControlHelp;
  if (target.empty() || command.empty()) {
    return "error: expected <receiver> <command> [arguments]; \"help\" lists the commands";
  }
  std::vector<std::string> args;
  for (std::string word; in >> word;) args.push_back(word);

  std::vector<ReceiverId> ids;
  if (target == "all") {
    // "all" covers receivers 0 to ReceiverCount()-1.
    for (ReceiverId id = 0; id < sim.ReceiverCount(); ++id) ids.push_back(id);
  } else if (target[0] == '#') {
    ReceiverId id = 0;
    // "#n" must be a whole number below the receiver count; for example, "#3" with three receivers
    // is refused.
    if (!Number(target.substr(1), id) || id >= sim.ReceiverCount()) return "error: no receiver " + target;
    ids.push_back(id);
  } else {
    const auto ip = ParseIpv4(target);
    const auto id = ip ? sim.FindByIp(*ip) : std::nullopt;
    if (!id) return "error: no receiver at " + target;
    ids.push_back(*id);
  }
  std::string shown;
  for (auto id : ids) {
    // The first error stops the loop. Receivers earlier in the list keep their changes, and any
    // collected "show" text is dropped.
    if (auto error = Apply(sim, id, command, args, shown); !error.empty()) return "error: " + error;
  }
  return shown.empty() ? "ok" : "ok " + shown;
}

void ServeControlPort(Simulator& sim, std::uint16_t port, const std::atomic<bool>& stop,
                      const std::function<void(const std::string&)>& print) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  // The control socket listens only on the loopback address.
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    print("kt3-sim: cannot bind the control port " + std::to_string(port));
    if (fd >= 0) ::close(fd);
    return;
  }
  // A 200 ms receive timeout lets the loop test `stop` about five times a second; a timeout
  // returns -1 and is skipped by the test below.
  timeval tv{0, 200000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  // At most 511 bytes of a datagram are read; the rest of a longer one is lost.
  char buf[512];
  while (!stop.load()) {
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const auto n = ::recvfrom(fd, buf, sizeof buf - 1, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n <= 0) continue;
    std::string line(buf, static_cast<std::size_t>(n));
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // The reply ends with a newline, which is removed again for the printed log.
    const std::string answer = ApplyControlLine(sim, line) + "\n";
    print("control: " + line + " -> " + answer.substr(0, answer.size() - 1));
    ::sendto(fd, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
  }
  ::close(fd);
}

}  // namespace kt3sim
