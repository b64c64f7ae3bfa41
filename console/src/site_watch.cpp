// SPDX-License-Identifier: Apache-2.0
#include "kt3console/site_watch.h"

#include <algorithm>

#include "kt3comm/kinds.h"

namespace kt3console {
namespace {

// How long one wait lasts; a stop ends it at once anyway.
constexpr int kWaitMs = 1000;
// After a socket error, before the next wait, so a broken socket cannot spin.
constexpr auto kErrorPause = std::chrono::milliseconds(100);
// Silent receivers are kept until the console ends.
constexpr auto kNoTimeout = std::chrono::hours(24 * 365);

}  // namespace

// With a timeout of about a year, silent receivers stay in the table, and the receiver limit is
// what bounds its size.
SiteWatch::SiteWatch(ReceiverLibrary& library, std::size_t maxReceivers)
    : library_(library), table_(TableLimits{maxReceivers, kNoTimeout}) {}

SiteWatch::~SiteWatch() { stop(); }

// stop_ is created before any thread starts because each listener reads it at once. Ports the
// library cannot tap are skipped, and one thread listens on each tap that opened.
void SiteWatch::start() {
  if (running()) return;
  stop_ = std::make_unique<CancelSignal>();
  for (std::uint16_t port : kt3::kStatusPorts) {
    if (std::unique_ptr<kt3::StatusPortTap> tap = library_.TapStatusPort(port))
      taps_.push_back(std::move(tap));
  }
  for (const auto& tap : taps_) threads_.emplace_back([this, t = tap.get()] { listen(*t); });
}

// Each listener loop ends once the signal is raised. The threads are joined before the taps they
// read from are destroyed, and stop_ is reset last, so start can run again.
void SiteWatch::stop() {
  if (stop_) stop_->raise();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
  taps_.clear();
  stop_.reset();
}

std::vector<std::uint16_t> SiteWatch::ports() const {
  std::vector<std::uint16_t> ports;
  for (const auto& tap : taps_) ports.push_back(tap->port());
  return ports;
}

// Waits at most kWaitMs at a time, so the raised flag is checked at least that often even without
// the cancel descriptor.
void SiteWatch::listen(kt3::StatusPortTap& tap) {
  const int cancelFd = stop_->fd();
  while (!stop_->raised()) {
    kt3::StatusPortTap::Datagram got;
    switch (tap.Receive(kWaitMs, cancelFd, got)) {
      case kt3::StatusPortTap::Outcome::Datagram:
        // A datagram longer than was kept is no report of any kind.
        if (got.fullLength == static_cast<int>(got.bytes.size()))
          hear(got.bytes, got.source, tap.port(),
               Arrival{std::chrono::steady_clock::now(), std::chrono::system_clock::now()});
        break;
      case kt3::StatusPortTap::Outcome::Error:
        std::this_thread::sleep_for(kErrorPause);
        break;
      case kt3::StatusPortTap::Outcome::Timeout:
      case kt3::StatusPortTap::Outcome::Cancelled:
        break;
    }
  }
}

void SiteWatch::hear(std::span<const std::uint8_t> datagram, const kt3::Ipv4& sender, std::uint16_t port,
                     const Arrival& arrival) {
  std::lock_guard<std::mutex> guard(mutex_);
  // Accept returns a refusal when it turns the datagram away, so a refused datagram changes
  // nothing here.
  if (table_.Accept(datagram, sender, port, arrival)) return;
  // Nothing leaves the table (no timeout), so a new entry shows as one more.
  if (firstHeard_.size() == table_.receivers().size()) return;
  // try_emplace leaves the stamps of receivers already seen alone and stamps only the new key. A
  // kind change or an eviction keeps the size the same, so the replacement gets no stamp.
  for (const auto& entry : table_.receivers()) firstHeard_.try_emplace(entry.first, arrival.steady);
}

// Copies everything under the mutex, so callers get a snapshot while listener threads keep adding.
// silent is judged against now using the table's learnt pace.
std::vector<HeardReceiver> SiteWatch::receivers(SteadyTime now) const {
  std::lock_guard<std::mutex> guard(mutex_);
  std::vector<HeardReceiver> out;
  out.reserve(table_.receivers().size());
  for (const auto& [key, tracked] : table_.receivers()) {
    HeardReceiver r;
    r.info.ip = tracked.ip;
    r.info.mac = tracked.mac;
    r.info.statusPort = tracked.statusPort;
    r.info.kind = tracked.kind;
    r.latest = tracked.latest;
    r.uncorrectables = tracked.uncorrectableBlocks;
    r.lastReport = tracked.lastReport.steady;
    const auto first = firstHeard_.find(key);
    // A receiver with no first-heard stamp shows its last report time instead.
    r.firstHeard = first != firstHeard_.end() ? first->second : r.lastReport;
    r.silent = !table_.Up(tracked, now);
    out.push_back(r);
  }
  return out;
}

// Passing since as now affects only the silent flag, which this result drops. Receivers last heard
// before since are removed, and the rest are ordered by first hearing; the sort is stable, so
// equal times keep the table's order.
std::vector<kt3::DeviceInfo> SiteWatch::heardSince(SteadyTime since) const {
  std::vector<HeardReceiver> all = receivers(since);
  std::erase_if(all, [&](const HeardReceiver& r) { return r.lastReport < since; });
  std::stable_sort(all.begin(), all.end(), [](const HeardReceiver& a, const HeardReceiver& b) {
    return a.firstHeard < b.firstHeard;
  });
  std::vector<kt3::DeviceInfo> out;
  out.reserve(all.size());
  for (const HeardReceiver& r : all) out.push_back(r.info);
  return out;
}

}  // namespace kt3console
