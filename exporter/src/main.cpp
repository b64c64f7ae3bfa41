// SPDX-License-Identifier: Apache-2.0
// kt3-exporter: every KT3 receiver that reports to this host, served to
// Prometheus. It listens on the ten status ports, keeps the latest report of
// each receiver and answers scrapes with their figures.
#include <civetweb.h>
#include <fcntl.h>
#include <prometheus/exposer.h>
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>

#include "kt3comm/address_text.h"
#include "kt3comm/tables.h"
#include "landing_page.h"
#include "metrics.h"
#include "option_values.h"
#include "receiver_table.h"
#include "status_sockets.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// A timeout beyond this is a typo, and would overflow the clock's arithmetic.
constexpr std::chrono::hours kLongestTimeout{100 * 365 * 24};
constexpr std::size_t kMostReceivers = 1'000'000;
constexpr std::size_t kWebServerThreads = 2;
// mg_check_feature's bit for IPv6, which some builds of the web server lack.
constexpr unsigned kWebServerIpv6 = 8;

const std::string kDescription =
    "kt3-exporter: the status of every KT3 receiver that reports to this host, for\n"
    "Prometheus. Listens for status reports on the ten status ports (UDP\n" +
    kt3::StatusPortsText(0, 7) + ",\n" + kt3::StatusPortsText(7) +
    ") and serves the latest figures of each receiver, by\nMAC address, over HTTP.";

constexpr const char* kFooter =
    "Receivers must send their status reports to this host, or to the subnet's\n"
    "broadcast address so that a console on another host hears them too. A receiver\n"
    "that sends no report for 2.5 of its report intervals shows kt3_receiver_up 0;\n"
    "after --receiver.timeout it is no longer served. Datagrams that are not reports\n"
    "are counted in kt3_exporter_reports_refused_total by reason.\n"
    "Exit status: 0 after SIGINT or SIGTERM; 1 when no status port or the web address\n"
    "cannot be bound; 2 for a bad option.";

struct Options {
  std::string bindAddress = "0.0.0.0";
  std::string listenAddress = ":" + std::to_string(kt3exporter::kDefaultWebPort);
  std::string telemetryPath = "/metrics";
  std::string receiverTimeout = "5m";
  std::size_t receiverLimit = 4096;
};

// The self-pipe SIGINT and SIGTERM make readable, which ends the socket loop.
std::atomic<int> gStopFd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may only touch lock-free atomics");

extern "C" void OnStopSignal(int) {
  const int savedErrno = errno;
  const char byte = 0;
  const int fd = gStopFd.load();
  if (fd >= 0) (void)!::write(fd, &byte, 1);
  errno = savedErrno;
}

int Usage(const std::string& message) {
  std::cerr << "kt3-exporter: " << message << '\n';
  return kExitUsage;
}

std::string PortList(const std::vector<kt3exporter::StatusPortState>& ports, bool listening) {
  std::string list;
  for (const auto& p : ports) {
    if (p.listening != listening) continue;
    if (!list.empty()) list += ',';
    list += std::to_string(p.port);
  }
  return list;
}

int Serve(const kt3::Ipv4& bindAddress, const std::string& serverAddress, const Options& options,
          kt3exporter::TableLimits limits) {
  int stopPipe[2];
  if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::cerr << "kt3-exporter: cannot create the pipe that stops it\n";
    return kExitFailure;
  }
  gStopFd.store(stopPipe[1]);
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  // A scraper that hangs up mid-answer must not end the exporter.
  ::signal(SIGPIPE, SIG_IGN);

  kt3exporter::StatusSockets sockets(bindAddress);
  const std::string bindText = kt3::FormatIpv4(bindAddress);
  if (!sockets.anyListening()) {
    std::cerr << "kt3-exporter: none of the status ports can be bound on " << bindText << '\n';
    return kExitFailure;
  }
  if (const std::string missing = PortList(sockets.ports(), false); !missing.empty()) {
    std::cerr << "kt3-exporter: warning: status ports " << missing << " cannot be bound on " << bindText
              << "; reports sent there are not heard\n";
  }

  kt3exporter::ReceiverTable table(limits);
  std::mutex tableLock;
  auto collector = std::make_shared<kt3exporter::TableCollector>(table, tableLock, sockets.ports());
  const std::string page = kt3exporter::LandingPageHtml(options.telemetryPath);
  const CivetCallbacks callbacks = kt3exporter::LandingPageCallbacks(page);
  std::unique_ptr<prometheus::Exposer> exposer;
  try {
    exposer = std::make_unique<prometheus::Exposer>(serverAddress, kWebServerThreads, &callbacks);
  } catch (const std::exception& e) {
    std::cerr << "kt3-exporter: cannot serve on " << options.listenAddress << ": " << e.what() << '\n';
    return kExitFailure;
  }
  exposer->RegisterCollectable(collector, options.telemetryPath);
  std::cerr << "kt3-exporter " << KT3_EXPORTER_VERSION << ": status reports on " << bindText << " ports "
            << PortList(sockets.ports(), true) << "; metrics on " << options.listenAddress
            << options.telemetryPath << std::endl;

  sockets.Run(stopPipe[0], [&](std::span<const std::uint8_t> datagram, const kt3::Ipv4& sender,
                               std::uint16_t port) {
    const kt3exporter::Arrival arrival{std::chrono::steady_clock::now(), std::chrono::system_clock::now()};
    const std::lock_guard<std::mutex> guard(tableLock);
    table.Accept(datagram, sender, port, arrival);
  });
  exposer.reset();  // no scrape may read the table past this point
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  bool version = false;
  CLI::App app(kDescription, "kt3-exporter");
  app.footer(kFooter);
  app.add_option("--bind-address", options.bindAddress, "Local address of the status port listeners")
      ->envname("KT3_BIND_ADDRESS")
      ->capture_default_str();
  app.add_option("--web.listen-address", options.listenAddress,
                 "Address of the web server, [host]:port: an IPv4\naddress, or none for every address")
      ->capture_default_str();
  app.add_option("--web.telemetry-path", options.telemetryPath, "Path of the metrics")->capture_default_str();
  app.add_option("--receiver.timeout", options.receiverTimeout,
                 "A receiver silent this long is no longer served\n(a duration such as 90s, 5m or 1h30m)")
      ->capture_default_str();
  app.add_option("--receiver.limit", options.receiverLimit,
                 "Receivers tracked at most; reports of further\nones are refused and counted")
      ->capture_default_str();
  app.add_flag("--version", version, "Print the version and exit");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int status = app.exit(e);
    return status == 0 ? 0 : kExitUsage;
  }
  if (version) {
    std::cout << "kt3-exporter " << KT3_EXPORTER_VERSION << '\n';
    return 0;
  }

  kt3::Ipv4 bindAddress{};
  if (!kt3::ParseIpv4(options.bindAddress, bindAddress)) {
    return Usage("--bind-address: \"" + options.bindAddress + "\" is not an IPv4 address such as 127.0.0.1");
  }
  std::string why;
  const std::optional<std::string> serverAddress =
      kt3exporter::ServerListenAddress(options.listenAddress, why);
  if (!serverAddress) return Usage("--web.listen-address: \"" + options.listenAddress + "\": " + why);
  if (serverAddress->starts_with("[") && mg_check_feature(kWebServerIpv6) == 0) {
    return Usage("--web.listen-address: \"" + options.listenAddress +
                 "\": the web server of this system serves IPv4 only");
  }
  if (!kt3exporter::ValidTelemetryPath(options.telemetryPath)) {
    return Usage("--web.telemetry-path: \"" + options.telemetryPath +
                 "\" must start with / and be a path of its own, of letters, digits and - _ . ~ /");
  }
  const auto timeout = kt3exporter::ParsePrometheusDuration(options.receiverTimeout);
  if (!timeout || timeout->count() <= 0 || *timeout > kLongestTimeout) {
    return Usage("--receiver.timeout: \"" + options.receiverTimeout +
                 "\" is not a duration such as 90s, 5m or 1h30m (more than 0, at most 100y)");
  }
  if (options.receiverLimit < 1 || options.receiverLimit > kMostReceivers) {
    return Usage("--receiver.limit: must be from 1 to " + std::to_string(kMostReceivers));
  }
  kt3exporter::TableLimits limits;
  limits.maxReceivers = options.receiverLimit;
  limits.timeout = *timeout;
  return Serve(bindAddress, *serverAddress, options, limits);
}
