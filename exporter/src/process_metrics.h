// SPDX-License-Identifier: Apache-2.0
// What every Prometheus exporter serves about itself: its build, and the
// standard process_* metrics read from /proc.
#pragma once

#include <prometheus/metric_family.h>

#include <string>
#include <vector>

namespace kt3exporter {

// kt3_exporter_build_info{version} 1.
prometheus::MetricFamily BuildInfo(const std::string& version);

// process_cpu_seconds_total, process_resident_memory_bytes,
// process_virtual_memory_bytes, process_start_time_seconds,
// process_open_fds, process_max_fds; those /proc cannot give are left out.
std::vector<prometheus::MetricFamily> ProcessMetrics();

}  // namespace kt3exporter
