// SPDX-License-Identifier: Apache-2.0
// kt3-exporter: every KT3 receiver that reports to this host, served to
// Prometheus. It listens on the ten status ports, keeps the latest report of
// each receiver and answers scrapes with their figures.
#include <fcntl.h>
#include <prometheus/text_serializer.h>
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "kt3comm/address_text.h"
#include "kt3comm/tables.h"
#include "landing_page.h"
#include "log.h"
#include "metrics.h"
#include "option_values.h"
#include "process_metrics.h"
#include "status_sockets.h"
#include "web_config.h"
#include "web_server.h"

namespace {

// Exit statuses other than 0. kExitFailure covers a failed pipe, no bindable status port and a web
// server that will not start. kExitUsage covers every refused option, and also a --receivers file
// that cannot be read at start.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// A timeout beyond this is a typo, and would overflow the clock's arithmetic.
constexpr std::chrono::hours kLongestTimeout{100 * 365 * 24};
// A scrape must be served within Prometheus's timeout (10 s by default), also
// while a flood keeps the exporter busy. A page of 20,000 receivers is about
// 34 MB and took 3.5 s to write in a debug build on a busy machine
// (bench_exporter_core), 100,000 took 25 s; under a flood of forged reports,
// a scrape of 25,000 took up to 17 s.
constexpr std::size_t kMostReceivers = 10'000;

// Built when the program starts, from the port table's own text. The list is put in two pieces
// with a line break between them, so the help text keeps its width.
const std::string kDescription =
    "kt3-exporter: the status of every KT3 receiver that reports to this host, for\n"
    "Prometheus. Listens for status reports on the ten status ports (UDP\n" +
    kt3::StatusPortsText(0, 7) + ",\n" + kt3::StatusPortsText(7) +
    ") and serves the latest figures of each receiver, by\nMAC address, over HTTP.";

// CLI11 prints this below the option list in --help. The exit statuses it names are the ones main
// and Serve return.
constexpr const char* kFooter =
    "Receivers must send their status reports to this host, or to the subnet's\n"
    "broadcast address so that a console on another host hears them too. A receiver\n"
    "that sends no report for 2.5 of its report intervals shows kt3_receiver_up 0;\n"
    "after --receiver.timeout it is no longer served. Datagrams that are not reports\n"
    "are counted in kt3_exporter_reports_refused_total by reason.\n"
    "SIGHUP rereads the --receivers file and the users of --web.config.file.\n"
    "Exit status: 0 after SIGINT, SIGTERM or SIGQUIT; 1 when no status port or a\n"
    "web address cannot be bound; 2 for a bad option.";

// Raw option text as CLI11 fills it in; main checks and converts each field after parsing. The
// defaults here are what --help shows through capture_default_str. An empty listenAddresses gets
// the default port in main. An empty receiversFile or webConfigFile means no such file, and Reread
// tests for that.
struct Options {
  std::string bindAddress = "0.0.0.0";
  std::vector<std::string> listenAddresses;
  std::string webConfigFile;
  std::string logLevel = "info";
  std::string logFormat = "logfmt";
  std::string telemetryPath = "/metrics";
  std::string receiverTimeout = "5m";
  std::size_t receiverLimit = 4096;
  std::string receiversFile;
};

// The self-pipe the signals write to, which wakes the socket loop: a stop
// (SIGINT, SIGTERM, SIGQUIT) or a reread of the files (SIGHUP).
std::atomic<int> gWakeFd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may only touch lock-free atomics");
// One byte per signal. The wake lambda reads them all: any stop byte ends the loop, and any number
// of reread bytes lead to a single Reread.
constexpr char kWakeStop = 'S';
constexpr char kWakeReread = 'H';

// Touches only the lock-free atomic and write(), because a handler may run at any point in the
// main loop. errno is saved and restored because write can change it under the interrupted code.
// The pipe is non-blocking, so when it is full the write fails at once and the byte is lost. The
// loop then still has earlier bytes to read.
extern "C" void OnSignal(int signal) {
  const int savedErrno = errno;
  const char byte = signal == SIGHUP ? kWakeReread : kWakeStop;
  const int fd = gWakeFd.load();
  if (fd >= 0) (void)!::write(fd, &byte, 1);
  errno = savedErrno;
}

// Prints the message and returns status 2, so each check in main can end with return Usage(...).
int Usage(const std::string& message) {
  std::cerr << "kt3-exporter: " << message << '\n';
  return kExitUsage;
}

// Comma-separated numbers of the ports whose listening flag equals the argument, in the order of
// ports. It is empty when none match. For example, ports 5 (listening) and 6 (not) give "6" for
// false and "5" for true.
std::string PortList(const std::vector<kt3exporter::StatusPortState>& ports, bool listening) {
  std::string list;
  for (const auto& p : ports) {
    if (p.listening != listening) continue;
    if (!list.empty()) list += ',';
    list += std::to_string(p.port);
  }
  return list;
}

// SIGHUP: the files again. A file that no longer reads keeps what was read
// before, and the log says why.
void Reread(const Options& options, kt3exporter::ReceiverTable& table, std::mutex& tableLock,
            kt3exporter::WebServer& web, kt3exporter::Logger& log) {
  using kt3exporter::LogLevel;
  // The two files are handled independently: a refused receivers file still lets the web
  // configuration be reread, and the other way round.
  if (options.receiversFile.empty() && options.webConfigFile.empty()) {
    log.Log(LogLevel::Info, "SIGHUP: no file to reread");
    return;
  }
  if (!options.receiversFile.empty()) {
    // The file is read and parsed outside the table lock. The lock is taken only for the
    // SetExpected swap, so datagrams and scrapes are not held up by file I/O.
    kt3console::InventoryResult listed = kt3console::ReadInventory(options.receiversFile);
    if (!listed.error.empty()) {
      log.Log(LogLevel::Error, "SIGHUP: the receivers file is refused; the list stays as it was",
              {{"error", listed.error}});
    } else {
      // The count is taken before the list is moved into the table.
      const std::size_t count = listed.receivers.size();
      {
        const std::lock_guard<std::mutex> guard(tableLock);
        table.SetExpected(std::move(listed.receivers));
      }
      log.Log(LogLevel::Info, "SIGHUP: receivers file reread",
              {{"file", kt3console::Printable(options.receiversFile)}, {"receivers", std::to_string(count)}});
    }
  }
  if (!options.webConfigFile.empty()) {
    kt3exporter::WebConfigResult config = kt3exporter::ReadWebConfig(options.webConfigFile);
    if (!config.error.empty()) {
      log.Log(LogLevel::Error, "SIGHUP: the web configuration is refused; it stays as it was",
              {{"error", config.error}});
    } else {
      // Counted before the move, for the log line.
      const std::size_t users = config.config.users.size();
      web.SetUsers(std::move(config.config.users));
      // The certificate and key are loaded when the web server starts.
      log.Log(LogLevel::Info, "SIGHUP: web configuration reread (users; TLS files take effect on restart)",
              {{"file", kt3console::Printable(options.webConfigFile)}, {"users", std::to_string(users)}});
    }
  }
}

// Port events log and return early. Every other kind starts as "receiver appeared" and is renamed
// if it matches a later test. Only Moved adds the previous sender address and port.
void LogEvent(kt3exporter::Logger& log, const kt3exporter::TableEvent& event) {
  using kt3exporter::LogLevel;
  using What = kt3exporter::TableEvent::What;
  const std::string port = std::to_string(event.port);
  switch (event.what) {
    case What::PortQuiet:
      log.Log(LogLevel::Warn, "status port went quiet while its receivers were reporting; another program on this "
              "host may have taken it", {{"port", port}});
      return;
    case What::PortHeard:
      log.Log(LogLevel::Info, "status port hears reports again", {{"port", port}});
      return;
    // Receiver events fall through to the message selection below.
    default:
      break;
  }
  const char* message = "receiver appeared";
  if (event.what == What::Moved) message = "receiver moved";
  if (event.what == What::Silent) message = "receiver went silent";
  if (event.what == What::Back) message = "receiver reports again";
  if (event.what == What::Forgotten) message = "receiver forgotten after its timeout";
  if (event.what == What::Moved) {
    log.Log(LogLevel::Info, message,
            {{"mac", kt3::FormatMac(event.mac)}, {"ip", kt3::FormatIpv4(event.ip)}, {"port", port},
             {"previous_ip", kt3::FormatIpv4(event.previousIp)}, {"previous_port", std::to_string(event.previousPort)}});
  } else {
    log.Log(LogLevel::Info, message, {{"mac", kt3::FormatMac(event.mac)}, {"ip", kt3::FormatIpv4(event.ip)}, {"port", port}});
  }
}

// Refusals are logged one by one at debug only; at info, a sum at most once
// a minute, so that a flood cannot flood the journal.
class RefusalSummary {
 public:
  // Called on every tick, but does nothing until a minute has passed since last_. The counts are
  // running totals, and told_ holds the totals last logged, so each difference is what is new
  // since then. For example, 130 now against 100 told logs that reason as =30. told_ is updated
  // even when nothing new came, and a minute with no refusals writes no line.
  void Tick(kt3exporter::Logger& log, std::chrono::steady_clock::time_point now,
            const std::array<std::uint64_t, kt3exporter::kRefusalCount>& counts) {
    if (now - last_ < std::chrono::minutes(1)) return;
    last_ = now;
    std::string parts;
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
      const std::uint64_t added = counts[i] - told_[i];
      if (added == 0) continue;
      total += added;
      if (!parts.empty()) parts += ' ';
      parts += std::string(kt3exporter::RefusalReason(static_cast<kt3exporter::Refusal>(i))) + "=" + std::to_string(added);
    }
    told_ = counts;
    if (total > 0) {
      log.Log(kt3exporter::LogLevel::Info, "datagrams refused in the last minute",
              {{"count", std::to_string(total)}, {"reasons", parts}});
    }
  }

 private:
  // Starts at construction, so the first summary comes at least a minute after the exporter
  // starts.
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
  std::array<std::uint64_t, kt3exporter::kRefusalCount> told_{};
};

// Runs on every scrape, on the web server's side. The collector holds the table lock only for its
// copy. Build info and the process figures follow the table's families, and the result is the
// Prometheus text format.
std::string MetricsPage(const kt3exporter::TableCollector& collector) {
  std::vector<prometheus::MetricFamily> families = collector.Collect();
  families.push_back(kt3exporter::BuildInfo(KT3_EXPORTER_VERSION));
  for (auto& f : kt3exporter::ProcessMetrics()) families.push_back(std::move(f));
  std::ostringstream text;
  prometheus::TextSerializer().Serialize(text, families);
  return text.str();
}

// The order is: receivers file (status 2 if unreadable), wake pipe, signal handlers, status
// sockets, web server, then the socket loop until a stop byte. After the loop the web server is
// destroyed first, while the table, lock and collector its page callback uses still exist.
int Serve(const kt3::Ipv4& bindAddress, kt3exporter::WebServerSettings web, const Options& options,
          kt3exporter::TableLimits limits, kt3exporter::Logger& log) {
  using kt3exporter::LogLevel;
  kt3exporter::ReceiverTable table(limits);
  if (!options.receiversFile.empty()) {
    kt3console::InventoryResult listed = kt3console::ReadInventory(options.receiversFile);
    if (!listed.error.empty()) {
      std::cerr << "kt3-exporter: --receivers: " << listed.error << '\n';
      return kExitUsage;
    }
    table.SetExpected(std::move(listed.receivers));
  }

  // Non-blocking means the handler's write never blocks, and the wake lambda's read loop ends on
  // an empty pipe instead of waiting. Close-on-exec keeps both ends out of any child process.
  int wakePipe[2];
  if (::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    log.Log(LogLevel::Error, "cannot create the pipe that stops it");
    return kExitFailure;
  }
  // Stored before the handlers are installed, so the first signal already finds the pipe.
  gWakeFd.store(wakePipe[1]);
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGQUIT, SIGHUP}) ::sigaction(signal, &action, nullptr);
  // A scraper that hangs up mid-answer must not end the exporter.
  ::signal(SIGPIPE, SIG_IGN);

  // The sockets are bound as the object is built: anyListening is checked right after. A missing
  // port is only a warning; only no port at all ends the exporter.
  kt3exporter::StatusSockets sockets(bindAddress);
  const std::string bindText = kt3::FormatIpv4(bindAddress);
  if (!sockets.anyListening()) {
    log.Log(LogLevel::Error, "none of the status ports can be bound", {{"address", bindText}});
    return kExitFailure;
  }
  if (const std::string missing = PortList(sockets.ports(), false); !missing.empty()) {
    log.Log(LogLevel::Warn, "status ports cannot be bound; reports sent there are not heard",
            {{"address", bindText}, {"ports", missing}});
  }

  // This lock is shared by accept and tick on the socket loop, by Reread, and by the collector on
  // scrapes. Each holds it only for table work, never while logging or formatting.
  std::mutex tableLock;
  // Gets a copy of the port states as bound at start.
  const kt3exporter::TableCollector collector(table, tableLock, sockets.ports());
  web.landingPage = kt3exporter::LandingPageHtml(web.telemetryPath);
  std::string error;
  std::unique_ptr<kt3exporter::WebServer> server =
      kt3exporter::WebServer::Start(web, [&collector] { return MetricsPage(collector); }, log, error);
  if (!server) {
    log.Log(LogLevel::Error, error);
    return kExitFailure;
  }
  log.Log(LogLevel::Info, "started",
          {{"version", KT3_EXPORTER_VERSION}, {"status_address", bindText},
           {"status_ports", PortList(sockets.ports(), true)},
           {"receivers_listed", std::to_string(table.expected().size())}});
  // One line for each address the web server actually bound.
  for (const std::string& address : server->listening()) {
    log.Log(LogLevel::Info, "listening",
            {{"address", address}, {"path", web.telemetryPath}, {"tls", web.tls ? "true" : "false"},
             {"basic_auth", web.users.empty() ? "false" : "true"}});
  }

  // Read once, since the level is fixed at start. With debug off, refused datagrams cost no
  // formatting of fields.
  const bool debug = log.Enabled(LogLevel::Debug);
  // Called by the socket loop for each datagram. The arrival times are read before the lock, so
  // they are when the datagram was taken, not when a scrape's copy let go of the lock. The debug
  // line is written after the lock is released.
  const auto accept = [&](std::span<const std::uint8_t> datagram, const kt3::Ipv4& sender, std::uint16_t port) {
    const kt3exporter::Arrival arrival{std::chrono::steady_clock::now(), std::chrono::system_clock::now()};
    std::optional<kt3exporter::Refusal> refused;
    {
      const std::lock_guard<std::mutex> guard(tableLock);
      refused = table.Accept(datagram, sender, port, arrival);
    }
    if (refused && debug) {
      log.Log(LogLevel::Debug, "datagram refused",
              {{"reason", kt3exporter::RefusalReason(*refused)}, {"sender", kt3::FormatIpv4(sender)},
               {"port", std::to_string(port)}, {"bytes", std::to_string(datagram.size())}});
    }
  };
  RefusalSummary summary;
  // Sweep and Expire run under the lock, and the events and refusal totals are copied out. Logging
  // them happens after unlocking, so a slow stderr holds up neither datagrams nor scrapes.
  const auto tick = [&]() {
    const auto now = std::chrono::steady_clock::now();
    std::vector<kt3exporter::TableEvent> events;
    std::array<std::uint64_t, kt3exporter::kRefusalCount> refusals{};
    {
      const std::lock_guard<std::mutex> guard(tableLock);
      table.Sweep(now);
      table.Expire(now);
      events = table.TakeEvents();
      for (std::size_t i = 0; i < refusals.size(); ++i) refusals[i] = table.refused(static_cast<kt3exporter::Refusal>(i));
    }
    for (const kt3exporter::TableEvent& event : events) LogEvent(log, event);
    summary.Tick(log, now, refusals);
  };
  // Drains the pipe completely. A stop byte returns false at once, even if a reread byte came
  // before it. Several reread bytes lead to one Reread, which takes the table lock itself.
  // Returning true keeps the loop running.
  const auto wake = [&]() {
    bool reread = false;
    char bytes[64];
    // The loop ends when read returns 0 or fails, which on the empty non-blocking pipe is EAGAIN.
    for (ssize_t got; (got = ::read(wakePipe[0], bytes, sizeof bytes)) > 0;) {
      for (ssize_t i = 0; i < got; ++i) {
        if (bytes[i] == kWakeStop) return false;
        reread = reread || bytes[i] == kWakeReread;
      }
    }
    if (reread) Reread(options, table, tableLock, *server, log);
    return true;
  };
  sockets.Run(wakePipe[0], accept, wake, tick);
  server.reset();  // no scrape may read the table past this point
  log.Log(LogLevel::Info, "stopped");
  return 0;
}

}  // namespace

// Options are checked in this order, and the first bad one returns status 2 through Usage. The
// Logger is built only after all checks pass, so option errors go to stderr as plain lines, not
// through the log format.
int main(int argc, char** argv) {
  Options options;
  bool version = false;
  CLI::App app(kDescription, "kt3-exporter");
  app.footer(kFooter);
  app.add_option("--bind-address", options.bindAddress, "Local address of the status port listeners")
      ->envname("KT3_BIND_ADDRESS")
      ->capture_default_str();
  // Each occurrence takes exactly one value, and TakeAll keeps every occurrence, so the option can
  // be repeated.
  app.add_option("--web.listen-address", options.listenAddresses,
                 "Address of the web server, [host]:port: an IPv4\n"
                 "address, an IPv6 address in brackets, a host\n"
                 "name, or none for every address (default\n"
                 ":9641); may be given more than once")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option("--web.config.file", options.webConfigFile,
                 "YAML file with TLS (tls_server_config:\n"
                 "cert_file, key_file) and basic authentication\n"
                 "(basic_auth_users: user: bcrypt hash); SIGHUP\n"
                 "rereads its users");
  app.add_option("--log.level", options.logLevel, "Least level logged: error, warn, info or debug")
      ->capture_default_str();
  app.add_option("--log.format", options.logFormat, "Log line format: logfmt or json")->capture_default_str();
  app.add_option("--web.telemetry-path", options.telemetryPath, "Path of the metrics")->capture_default_str();
  app.add_option("--receiver.timeout", options.receiverTimeout,
                 "A receiver silent this long is no longer served\n(a duration such as 90s, 5m or 1h30m)")
      ->capture_default_str();
  app.add_option("--receiver.limit", options.receiverLimit,
                 "Receivers tracked at most; reports of further\nones are refused and counted")
      ->capture_default_str();
  app.add_option("--receivers", options.receiversFile,
                 "File of the receivers that should report, one a\n"
                 "line: ADDRESS [MAC [STATUS-PORT]] ('#' comments).\n"
                 "Each stays served, with kt3_receiver_up 0 while\n"
                 "silent, until it leaves the file; SIGHUP rereads\n"
                 "it");
  app.add_flag("--version", version, "Print the version and exit");
  // CLI11 also reports --help this way, with app.exit giving 0. That passes through; any other
  // status becomes kExitUsage.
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
  // Must be an IPv4 literal; host names are not resolved here.
  if (!kt3::ParseIpv4(options.bindAddress, bindAddress)) {
    return Usage("--bind-address: \"" + options.bindAddress + "\" is not an IPv4 address such as 127.0.0.1");
  }
  kt3exporter::WebServerSettings web;
  // A port with no host, which the help text describes as every address.
  if (options.listenAddresses.empty()) {
    options.listenAddresses.push_back(":" + std::to_string(kt3exporter::kDefaultWebPort));
  }
  for (const std::string& text : options.listenAddresses) {
    std::string why;
    const std::optional<kt3exporter::ListenAddress> address = kt3exporter::ParseListenAddress(text, why);
    if (!address) return Usage("--web.listen-address: \"" + kt3console::Printable(text) + "\": " + why);
    web.addresses.push_back(*address);
  }
  const std::optional<kt3exporter::LogLevel> logLevel = kt3exporter::ParseLogLevel(options.logLevel);
  if (!logLevel) return Usage("--log.level: \"" + kt3console::Printable(options.logLevel) + "\" is not error, warn, info or debug");
  const std::optional<kt3exporter::LogFormat> logFormat = kt3exporter::ParseLogFormat(options.logFormat);
  if (!logFormat) return Usage("--log.format: \"" + kt3console::Printable(options.logFormat) + "\" is not logfmt or json");
  // At start a bad web configuration is a usage error. On SIGHUP, Reread instead keeps the
  // previous users.
  if (!options.webConfigFile.empty()) {
    kt3exporter::WebConfigResult config = kt3exporter::ReadWebConfig(options.webConfigFile);
    if (!config.error.empty()) return Usage("--web.config.file: " + config.error);
    web.tls = std::move(config.config.tls);
    web.users = std::move(config.config.users);
  }
  if (!kt3exporter::ValidTelemetryPath(options.telemetryPath)) {
    return Usage("--web.telemetry-path: \"" + options.telemetryPath +
                 "\" must start with / and be a path of its own, of letters, digits and - _ . ~ /");
  }
  const auto timeout = kt3exporter::ParsePrometheusDuration(options.receiverTimeout);
  // Zero, negative, unparsable or longer than 876,000 hours (100 × 365 × 24) is refused. For
  // example, "0s" fails the count test, while "1h30m" passes.
  if (!timeout || timeout->count() <= 0 || *timeout > kLongestTimeout) {
    return Usage("--receiver.timeout: \"" + options.receiverTimeout +
                 "\" is not a duration such as 90s, 5m or 1h30m (more than 0, at most 100y)");
  }
  // From 1 to kMostReceivers (10,000); the default is 4096.
  if (options.receiverLimit < 1 || options.receiverLimit > kMostReceivers) {
    return Usage("--receiver.limit: must be from 1 to " + std::to_string(kMostReceivers));
  }
  kt3exporter::TableLimits limits;
  limits.maxReceivers = options.receiverLimit;
  limits.timeout = *timeout;
  web.telemetryPath = options.telemetryPath;
  // Writes to stderr, the constructor's default.
  kt3exporter::Logger log(*logLevel, *logFormat);
  return Serve(bindAddress, std::move(web), options, limits, log);
}
