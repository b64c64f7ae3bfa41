// SPDX-License-Identifier: Apache-2.0
#include "process_metrics.h"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <sstream>

namespace kt3exporter {
namespace {

using prometheus::ClientMetric;
using prometheus::MetricFamily;
using prometheus::MetricType;

// Wraps one unlabelled sample in a family. Only Counter fills the counter value; every other type
// fills the gauge value.
MetricFamily One(const char* name, MetricType type, const char* help, double value) {
  ClientMetric sample;
  if (type == MetricType::Counter) {
    sample.counter.value = value;
  } else {
    sample.gauge.value = value;
  }
  return MetricFamily{name, help, type, {sample}};
}

// The fields of /proc/self/stat after the command name, which may hold
// blanks and parentheses of its own: field 3 (state) is element 0.
std::optional<std::vector<std::string>> StatFields() {
  std::ifstream file("/proc/self/stat");
  std::string line;
  if (!std::getline(file, line)) return std::nullopt;
  // The last ')' ends the command name, since the name itself may contain ')'.
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(line.substr(close + 1));
  std::vector<std::string> fields;
  for (std::string field; rest >> field;) fields.push_back(field);
  // 22 elements reach field 24 (rss), the highest field read below.
  if (fields.size() < 22) return std::nullopt;
  return fields;
}

std::optional<double> BootTime() {
  std::ifstream file("/proc/stat");
  // Reads the first word of each line and skips the rest of that line until the "btime" line,
  // which gives the boot time in seconds since the epoch.
  for (std::string key; file >> key;) {
    if (key == "btime") {
      double seconds = 0;
      if (file >> seconds) return seconds;
      return std::nullopt;
    }
    // At most 1 MiB is skipped per line.
    file.ignore(1 << 20, '\n');
  }
  return std::nullopt;
}

std::optional<double> OpenFds() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return std::nullopt;
  double count = 0;
  while (const dirent* entry = ::readdir(dir)) {
    // Skips "." and "..".
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(dir);
  return count - 1;  // the directory's own
}

}  // namespace

MetricFamily BuildInfo(const std::string& version) {
  ClientMetric sample;
  sample.label = {{"version", version}};
  sample.gauge.value = 1;
  return MetricFamily{"kt3_exporter_build_info", "The exporter's build (always 1), labelled by its version.",
                      MetricType::Gauge, {sample}};
}

std::vector<MetricFamily> ProcessMetrics() {
  std::vector<MetricFamily> families;
  // sysconf returns -1 on failure; the ticks > 0 test below keeps those cases out of the
  // divisions.
  const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
  const double page = static_cast<double>(::sysconf(_SC_PAGESIZE));
  if (const auto stat = StatFields(); stat && ticks > 0) {
    // Element i is field i + 3 of proc(5): utime 14, stime 15, starttime 22, vsize 23, rss 24.
    try {
      // 250 ticks of utime and 50 of stime at 100 ticks per second give 3.0 seconds. If std::stod
      // throws, the families already pushed stay and the rest are left out.
      const double cpu = (std::stod((*stat)[11]) + std::stod((*stat)[12])) / ticks;
      families.push_back(One("process_cpu_seconds_total", MetricType::Counter,
                             "Total user and system CPU time spent in seconds.", cpu));
      families.push_back(One("process_virtual_memory_bytes", MetricType::Gauge, "Virtual memory size in bytes.",
                             std::stod((*stat)[20])));
      // rss counts pages: 1000 pages of 4096 bytes give 4,096,000 bytes.
      families.push_back(One("process_resident_memory_bytes", MetricType::Gauge,
                             "Resident memory size in bytes.", std::stod((*stat)[21]) * page));
      if (const auto boot = BootTime()) {
        // starttime counts ticks since boot, so the start time is btime + starttime / ticks.
        families.push_back(One("process_start_time_seconds", MetricType::Gauge,
                               "Start time of the process since unix epoch in seconds.",
                               *boot + std::stod((*stat)[19]) / ticks));
      }
    } catch (const std::exception&) {
      // A /proc this code does not understand: those metrics are left out.
    }
  }
  if (const auto fds = OpenFds()) {
    families.push_back(One("process_open_fds", MetricType::Gauge, "Number of open file descriptors.", *fds));
  }
  rlimit limit{};
  // Reports the soft limit (rlim_cur), which is the one the process is held to.
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    families.push_back(One("process_max_fds", MetricType::Gauge, "Maximum number of open file descriptors.",
                           static_cast<double>(limit.rlim_cur)));
  }
  return families;
}

}  // namespace kt3exporter
