// SPDX-License-Identifier: Apache-2.0
// kt3-sim: simulated KT3 receivers on loopback addresses, for the console,
// kt3ctl, test scripts and training without hardware.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>

#include "kt3sim/control.h"
#include "kt3sim/simulator.h"
#include "launch_config.h"

namespace {

using kt3sim::ReceiverConfig;
using Failure = kt3sim::LaunchError;

// A bad command line or receiver description, as kt3ctl reports its own.
constexpr int kExitUsage = 2;

// Help lines fit 80 columns: the option texts start at column 30, and the
// parser indents each of their lines there.
constexpr const char* kReceiverHelp =
    "A receiver as key=value pairs separated by\n"
    "commas (repeatable): kind=3..15, ip=127.0.0.2,\n"
    "mac=02:A7:3C:00:00:01, status-to=127.0.0.1:6516,\n"
    "interval=1000 (ms, 0 = no periodic reports),\n"
    "version=0x23, micro=0x0100, drift=1 (figures\n"
    "wander), boot=1 (start in the bootloader),\n"
    "letter=v (status identifier), password-env=NAME\n"
    "(password from that environment variable) or\n"
    "password-file=PATH (first line of that file).\n"
    "A password is never given on the command line\n"
    "itself.";

// The footer joins this text with the control-port help, so it describes only the environment, the
// JSON form, signals and exit codes.
constexpr const char* kFooter =
    "The cipher key of the password change and fixed keys comes from KT3_CIPHER_KEY\n"
    "(32 hex digits) and KT3_CIPHER_INCREMENT (8 hex digits), or the key file named\n"
    "by KT3_KEY_FILE.\n"
    "JSON configuration (--config; an unknown key is refused): {\"receivers\": [{\n"
    "  \"kind\": 12, \"ip\": \"127.0.0.2\", \"mac\": \"02:A7:3C:00:00:01\",\n"
    "  \"password\": \"...\" or \"passwordEnv\": \"NAME\", \"statusTo\": \"127.0.0.1:6516\",\n"
    "  \"interval\": 1000, \"version\": 35, \"drift\": true, \"boot\": false,\n"
    "  \"letter\": \"f\"}], \"rebootSilenceMs\": 1000, \"bootloaderWindowMs\": 5000,\n"
    "  \"announceIntervalMs\": 500}\n"
    "SIGUSR1 stops or resumes every status report.\n"
    "Exit status: 0 after SIGINT or SIGTERM; 1 when the receivers cannot be started\n"
    "(an address or port in use); 2 for a usage error or a bad --receiver or\n"
    "--config.\n";

// Print is handed to the control thread and used as the log and trace callbacks, so this lock
// keeps lines from different threads from interleaving.
std::mutex printMutex;

void Print(const std::string& line) {
  std::lock_guard lock(printMutex);
  // endl flushes every line, so output piped to a script appears at once.
  std::cout << line << std::endl;
}

// The receivers' passwords and the cipher key are in this process's memory:
// no core file may carry them off, not even one a crash collector would take.
void DisableCoreDumps() {
  // Sets both the soft and the hard core-size limit to 0. PR_SET_DUMPABLE also covers dumps that
  // ignore that limit. Both return values are ignored.
  const rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

}  // namespace

int main(int argc, char** argv) {
  // This runs first, before any password, key file or environment secret is read.
  DisableCoreDumps();
  CLI::App app{"kt3-sim: simulated KT3 receivers on loopback addresses", "kt3-sim"};
  app.footer(std::string(kFooter) + kt3sim::kControlHelp);
  app.set_version_flag("--version", std::string("kt3-sim ") + KT3_VERSION,
                       "Print kt3-sim's version and exit");
  std::vector<std::string> receiverSpecs;
  std::string configPath;
  bool verbose = false, allowLan = false;
  int controlPort = 0;
  std::string selectListen = "127.255.255.255";
  kt3sim::SimulatorConfig config;
  app.add_option("--receiver", receiverSpecs, kReceiverHelp);
  app.add_option("--config", configPath, "JSON file with the receivers (see below)")
      ->check(CLI::ExistingFile);
  app.add_flag("--verbose", verbose,
               "One line per datagram received and sent (never\npayloads or passwords)");
  app.add_flag("--allow-lan", allowLan, "Allow addresses outside 127.0.0.0/8 (never used\nby tests)");
  app.add_option("--control-port", controlPort,
                 "UDP port on 127.0.0.1 for run-time fault commands\n(0: none)")
      ->check(CLI::Range(0, 65535));
  app.add_option("--select-listen", selectListen,
                 "Address that also takes broadcast bootloader\nselects on port 6490 ('none' to skip)")
      ->capture_default_str();
  app.add_option("--reboot-silence-ms", config.rebootSilenceMs, "Silence after a reboot")
      ->capture_default_str();
  app.add_option("--bootloader-window-ms", config.bootloaderWindowMs, "Bootloader time without a select")
      ->capture_default_str();
  app.add_option("--announce-interval-ms", config.announceIntervalMs, "Between bootloader announcements")
      ->capture_default_str();
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // app.exit prints help, the version or the parse error. Help and version return 0, and every
    // other parse failure becomes exit status 2.
    return app.exit(e) == 0 ? 0 : kExitUsage;
  }

  try {
    std::vector<ReceiverConfig> receivers;
    // The file's receivers come first and the --receiver ones follow, so both can be combined.
    // File timing values replace any given on the command line.
    if (!configPath.empty()) receivers = kt3sim::ReadConfigFile(configPath, config);
    for (const auto& spec : receiverSpecs) receivers.push_back(kt3sim::ParseReceiverSpec(spec));
    if (receivers.empty()) throw Failure("no receivers: give --receiver or --config (see --help)");
    for (const auto& rx : receivers) {
      // Derived MACs are checked too, since deriving one changes only the last byte.
      if (rx.mac[0] != 0x02 || rx.mac[1] != 0xA7 || rx.mac[2] != 0x3C) {
        throw Failure("MAC " + kt3sim::FormatMac(rx.mac) + " is not a receiver address (02:A7:3C:...)");
      }
    }

    std::string cipherError;
    config.cipher = kt3sim::CipherConfigFromEnvironment(&cipherError);
    // A non-empty error means a key was given but could not be used. A null cipher with no error
    // means none was configured, and the simulator still runs.
    if (!cipherError.empty()) throw Failure(cipherError);
    if (!config.cipher) {
      Print(
          "kt3-sim: no cipher key configured (KT3_CIPHER_KEY, KT3_CIPHER_INCREMENT or KT3_KEY_FILE); "
          "password changes and fixed keys will be ignored");
    }
    config.allowLan = allowLan;
    // "none" leaves selectListenAddress at the SimulatorConfig default.
    if (selectListen != "none") {
      auto ip = kt3sim::ParseIpv4(selectListen);
      if (!ip) throw Failure("bad --select-listen address");
      config.selectListenAddress = *ip;
    }
    config.log = [](const std::string& text) { Print("kt3-sim: " + text); };
    // The trace callback stays unset unless --verbose is given, so datagram lines cost nothing
    // otherwise.
    if (verbose) config.trace = [](const kt3sim::TraceLine& line) { Print(kt3sim::FormatTraceLine(line)); };

    // Signals are taken by sigwait below, so every thread must block them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGUSR1);
    // Threads inherit the signal mask, so this must run before the simulator and control threads
    // exist. Otherwise one of those threads could receive SIGINT and end the process by the
    // default action, skipping the shutdown below.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    kt3sim::Simulator sim(config);
    for (const auto& rx : receivers) {
      const auto id = sim.AddReceiver(rx);
      char line[200];
      std::snprintf(line, sizeof line, "#%zu kind %u %s %s status to %s:%u every %d ms%s", id, rx.kind,
                    kt3sim::FormatIpv4(rx.ip).c_str(), kt3sim::FormatMac(rx.mac).c_str(),
                    kt3sim::FormatIpv4(rx.statusDestinationIp).c_str(), rx.statusDestinationPort,
                    rx.statusIntervalMs, rx.startInBootloader ? " (bootloader)" : "");
      Print(line);
    }
    sim.Start();
    std::atomic<bool> stop{false};
    std::thread control;
    if (controlPort > 0) {
      // sim and stop are captured by reference. This is safe only because the thread is joined
      // below, before either leaves scope.
      control = std::thread([&sim, &stop, controlPort] {
        kt3sim::ServeControlPort(sim, static_cast<std::uint16_t>(controlPort), stop, Print);
      });
    }
    Print("kt3-sim ready: " + std::to_string(receivers.size()) + " receiver(s)" +
          (controlPort > 0 ? ", control on 127.0.0.1:" + std::to_string(controlPort) : ""));

    // SIGUSR1 toggles every status report. SIGINT, SIGTERM or a failing sigwait ends the loop.
    bool statusOn = true;
    for (;;) {
      int signal = 0;
      if (sigwait(&signals, &signal) != 0) break;
      if (signal != SIGUSR1) break;
      statusOn = !statusOn;
      // The toggle goes through ApplyControlLine with the same command text the control port
      // accepts, and its reply is printed with the new state.
      Print(kt3sim::ApplyControlLine(sim, std::string("all status ") + (statusOn ? "on" : "off")) +
            (statusOn ? ": status reports resumed" : ": status reports stopped"));
    }
    // The control thread is stopped and joined before sim.Stop, so no control command can reach a
    // stopped simulator.
    stop = true;
    if (control.joinable()) control.join();
    sim.Stop();
    Print("kt3-sim stopped");
    return 0;
  } catch (const Failure& e) {
    std::cerr << "kt3-sim: " << e.what() << std::endl;
    return kExitUsage;
  } catch (const std::exception& e) {
    std::cerr << "kt3-sim: " << e.what() << std::endl;
    return 1;
  }
}
