// SPDX-License-Identifier: Apache-2.0
#include "receivers.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace kt3sim {
namespace {

using Ms = std::chrono::milliseconds;

// OnDatagram in application mode passes a datagram on the CAM-programs port to HandleApplication
// only when the receiver's kind is 7 or 12. For any other kind it counts that datagram as ignored.
bool IsCamKind(unsigned kind) { return kind == 7 || kind == 12; }

// Prefix for the receiver's log lines. Id 3 gives "receiver #3".
std::string Name(ReceiverId id) { return "receiver #" + std::to_string(id); }

// Called from SendStatus just before a report is encoded, and only when state.drift is set. Tuning
// figures take a bounded random walk. Packet counters are drawn fresh each time and do not
// accumulate.
void Drift(ReceiverState& s, std::mt19937& rng) {
  // Each call advances the receiver's own generator, so the order of the calls below fixes the
  // sequence for a seed. Reordering them changes every later value.
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto& t = s.tuning;
  // Without a carrier the gain stays near its top (a weak signal) and the
  // error figures stay as bad as the lock loss left them.
  if (!t.signalLock) {
    // The sum is clamped as an int before the cast, so it cannot wrap. Each report moves the level
    // by at most 2. A level of 120 left over from lock jumps straight to 220 on the first report
    // after lock is lost.
    t.agcLevel = static_cast<std::uint8_t>(std::clamp(t.agcLevel + pick(-2, 2), 220, 250));
  } else {
    // With lock the level stays in 90..160. The mantissa is widened to int before adding, so 110 -
    // 25 = 85 clamps to 100 instead of underflowing the unsigned.
    t.agcLevel = static_cast<std::uint8_t>(std::clamp(t.agcLevel + pick(-2, 2), 90, 160));
    t.vberMantissa =
        static_cast<std::uint32_t>(std::clamp(static_cast<int>(t.vberMantissa) + pick(-25, 25), 100, 999));
  }
  // About one report in ten (pick(0, 9) == 0) shows 1 to 3 uncorrectables, the rest show 0.
  // Without data lock the previous value is kept.
  if (t.dataLock) t.uncorrectables = static_cast<std::uint8_t>(pick(0, 9) == 0 ? pick(1, 3) : 0);
  t.frequencyOffset = static_cast<std::int16_t>(std::clamp(t.frequencyOffset + pick(-3, 3), -200, 200));
  auto& p = s.packets;
  // Fresh values each report. ethDropped is 1 with chance 1/21, and dvbBadSync is 1 with chance
  // 1/51.
  p.ethSent = static_cast<std::uint16_t>(pick(900, 1100));
  p.ethReceived = static_cast<std::uint16_t>(pick(10, 30));
  p.ethDropped = static_cast<std::uint16_t>(pick(0, 20) == 0 ? 1 : 0);
  p.ethReceiveErrors = 0;
  // About seven times ethSent: 1000 gives 7000..7050. The maximum of 1100 * 7 + 50 = 7750 fits in
  // 16 bits.
  p.dvbAccepted = static_cast<std::uint16_t>(p.ethSent * 7 + pick(0, 50));
  // Half of the accepted count, 7001 giving 3500, but only while the first CAM program slot is
  // nonzero.
  p.dvbDescrambled = static_cast<std::uint16_t>(s.cam.programs[0] != 0 ? p.dvbAccepted / 2 : 0);
  p.dvbNotDescrambled = 0;
  p.dvbBadSync = static_cast<std::uint16_t>(pick(0, 50) == 0 ? 1 : 0);
}

}  // namespace

// all_ only grows in the code shown here, so an id once returned by Add stays valid for At.
Receiver& Receivers::At(ReceiverId id) const {
  if (id >= all_.size()) throw std::out_of_range("no such receiver");
  return *all_[id];
}

// The new id is the index the receiver will take. Binding happens before push_back, so a failed
// bind throws and leaves all_ unchanged.
ReceiverId Receivers::Add(std::unique_ptr<Receiver> receiver) {
  const ReceiverId id = all_.size();
  const auto& n = receiver->state.network;
  if (auto error = loop_.Bind(id, n.ip, receiver->state.kind); !error.empty())
    throw std::runtime_error(error);
  all_.push_back(std::move(receiver));
  return id;
}

// Unlike Add this logs instead of throwing. SocketLoop::Bind returns at once when the address and
// kind are unchanged, so calling this after every Modify costs little.
void Receivers::Rebind(ReceiverId id) {
  Receiver& r = At(id);
  if (auto error = loop_.Bind(id, r.state.network.ip, r.state.kind); !error.empty())
    Log(Name(id) + ": " + error);
}

// ------------------------------------------------------------------ sending

void Receivers::Reply(ReceiverId id, std::uint16_t port, const sockaddr_in& to,
                      std::vector<std::uint8_t> bytes, bool echo, const char* what) {
  // Indexes all_ without a check; every caller already holds a valid id.
  Receiver& r = *all_[id];
  // This call may use up counted faults, so each reply and each repeat of it consumes one.
  auto out = ApplyReplyFaults(r.faults, r.dice, port, std::move(bytes), echo);
  if (out.dropped) {
    ++r.counters.repliesDropped;
    return;
  }
  // Each copy counts on its own. A delayed copy counts in repliesSent only when it actually leaves
  // (OnDelayedReplySent), or in delayedRepliesDropped when the queue is full. A failed immediate
  // send changes no counter.
  for (int i = 0; i < out.copies; ++i) {
    if (out.delayMs > 0) {
      if (!loop_.SendLater(SteadyClock::now() + Ms(out.delayMs), id, out.fromPort, to, out.bytes, what)) {
        ++r.counters.delayedRepliesDropped;
      }
    } else if (loop_.Send(id, out.fromPort, to, out.bytes, what)) {
      ++r.counters.repliesSent;
    }
  }
}

// Ignores an id the receivers do not know.
void Receivers::OnDelayedReplySent(ReceiverId id) {
  if (id < all_.size()) ++all_[id]->counters.repliesSent;
}

void Receivers::SendStatus(ReceiverId id) {
  Receiver& r = At(id);
  const auto& n = r.state.network;
  // Warns once, then stays quiet until an allowed destination clears the flag on a later call.
  if (!loop_.AddressAllowed(n.statusDestinationIp)) {
    if (!r.warnedDestination)
      Log(Name(id) + ": status destination " + FormatIpv4(n.statusDestinationIp) +
          " is not loopback; not sending");
    r.warnedDestination = true;
    return;
  }
  r.warnedDestination = false;
  // Drift runs only when a report is actually attempted, so a blocked destination does not advance
  // the walk.
  if (r.state.drift) Drift(r.state, r.driftRng);
  const auto report = EncodeStatusReport(r.state);
  // Reports leave from the receiver's status-request port socket.
  if (loop_.Send(id, kPortStatusRequest, SocketAddress(n.statusDestinationIp, n.statusDestinationPort),
                 report, "status report")) {
    ++r.counters.statusReportsSent;
    r.warnedSendFailure = false;
  } else if (!r.warnedSendFailure) {
    r.warnedSendFailure = true;
    Log(Name(id) + ": status report to " + FormatIpv4(n.statusDestinationIp) + ":" +
        std::to_string(n.statusDestinationPort) + " not sent: " + std::strerror(errno));
  }
}

// ------------------------------------------------------------------ modes

void Receivers::EnterSilent(ReceiverId id, TimePoint now) {
  // After rebootSilenceMs, OnTimers moves the receiver into its bootloader.
  Receiver& r = At(id);
  r.state.mode = Mode::Silent;
  ++r.state.reboots;
  r.modeUntil = now + Ms(config_.rebootSilenceMs);
  Log(Name(id) + " reboots");
}

// A fresh BootSession discards any earlier transfer. With nextAnnounce set to now, the first
// announcement goes out on the next timer pass. If no select arrives before modeUntil, OnTimers
// returns the receiver to its application.
void Receivers::EnterBootloader(ReceiverId id, TimePoint now) {
  Receiver& r = At(id);
  r.state.mode = Mode::Bootloader;
  r.boot = BootSession{};
  r.modeUntil = now + Ms(config_.bootloaderWindowMs);
  r.nextAnnounce = now;
  Log(Name(id) + " in its bootloader");
}

void Receivers::EnterApplication(ReceiverId id, TimePoint now) {
  Receiver& r = At(id);
  r.state.mode = Mode::Application;
  // The first report comes on the next timer pass rather than a full interval later.
  r.nextStatus = now;
  Log(Name(id) + " application " + r.state.applicationVersion + " running");
}

// ------------------------------------------------------------------ receiving

const char* Receivers::HandleBoot(ReceiverId id, std::uint16_t port, const sockaddr_in& from,
                                  std::span<const std::uint8_t> d, TimePoint now) {
  // Returns the text that OnDatagram traces for this datagram.
  Receiver& r = *all_[id];
  if (port == kPortBootData) {
    ++r.counters.blocksReceived;
    auto reply = HandleDataBlock(r.boot, r.state, r.faults, d);
    // An empty reply means HandleDataBlock rejected the block.
    if (reply.empty()) {
      ++r.counters.badDatagrams;
      return "bad data block";
    }
    // Block and finish replies meet the same faults as every other reply.
    Reply(id, kPortBootData, from, std::move(reply), false, "block reply");
    return "data block";
  }
  if (port == kPortCamPrograms && IsFinish(d)) {
    // The finish datagram is echoed back through the reply faults before the image is installed. A
    // dropped finish reply therefore still leaves the new image running.
    Reply(id, kPortCamPrograms, from, {d.begin(), d.end()}, false, "finish reply");
    InstallImage(r.boot, r.state);
    EnterApplication(id, now);
    return "finish";
  }
  if (port == kPortBootSelect) {
    // A select naming another receiver changes nothing and counts nowhere.
    if (!SelectNamesReceiver(r.state, d)) return "select for another receiver";
    r.boot.selected = true;
    return "select";
  }
  // Any other bootloader traffic shares the ignoredWhileSilent counter.
  ++r.counters.ignoredWhileSilent;
  return "ignored (bootloader)";
}

void Receivers::HandleApplication(ReceiverId id, std::uint16_t port, const sockaddr_in& from,
                                  std::span<const std::uint8_t> d, TimePoint now) {
  Receiver& r = *all_[id];
  CommandContext context;
  // Built afresh for each datagram. The cipher pointer is null when the configuration holds none.
  context.cipher = config_.cipher ? &*config_.cipher : nullptr;
  context.refuseAuthenticated = r.faults.refuseAuthenticated;
  context.keyCache = &r.keys;
  auto outcome = HandleCommand(r.state, port, d, context);
  // This function traces the datagram itself, which is why OnDatagram returns before its own Trace
  // on this path.
  loop_.Trace(Direction::Received, id, port, from, d.size(), outcome.what);
  switch (outcome.verdict) {
    case Verdict::Echo:
    case Verdict::Answer:
      if (port == kPortStatusRequest) {
        ++r.counters.statusRequestsAnswered;
      } else {
        ++r.counters.commandsObeyed;
      }
      // The echo flag is what lets the corruptEchoes fault touch echoes and nothing else.
      Reply(id, port, from, std::move(outcome.reply), outcome.verdict == Verdict::Echo,
            outcome.verdict == Verdict::Echo ? "echo" : "reply");
      break;
    case Verdict::Bad:
      ++r.counters.badDatagrams;
      break;
    case Verdict::DigestFailure:
      ++r.counters.digestFailures;
      break;
    case Verdict::Refused:
      ++r.counters.refusedAuthenticated;
      break;
    case Verdict::NoCipher:
      ++r.counters.badDatagrams;
      Log(Name(id) + ": " + outcome.what);
      break;
  }
  // Rebinding happens after the reply, so the reply leaves from the old address. If the bind
  // fails, the receiver keeps its old sockets and BoundIp still reports the old address.
  if (outcome.networkChanged) {
    if (auto error = loop_.Bind(id, r.state.network.ip, r.state.kind); !error.empty()) {
      Log(Name(id) + " cannot move: " + error);
    } else {
      Log(Name(id) + " now at " + FormatIpv4(loop_.BoundIp(id)) + ", status to " +
          FormatIpv4(r.state.network.statusDestinationIp) + ":" +
          std::to_string(r.state.network.statusDestinationPort));
    }
  }
  // Reboot comes last so that the reply and any move happen first.
  if (outcome.reboot) EnterSilent(id, now);
}

void Receivers::OnDatagram(ReceiverId id, std::uint16_t port, const sockaddr_in& from,
                           std::span<const std::uint8_t> d, TimePoint now) {
  if (id >= all_.size()) return;
  Receiver& r = *all_[id];
  // Every datagram counts for its port before dispatch, ignored ones included.
  ++r.counters.received[port];
  const char* what = "ignored";
  if (r.state.mode == Mode::Silent) {
    ++r.counters.ignoredWhileSilent;
    what = "ignored (rebooting)";
  } else if (r.state.mode == Mode::Bootloader) {
    what = HandleBoot(id, port, from, d, now);
  } else if (port == kPortAnnounce || port == kPortBootData || port == kPortBootSelect ||
             (port == kPortCamPrograms && !IsCamKind(r.state.kind))) {
    ++r.counters.ignoredWhileSilent;
    what = "ignored (bootloader port)";
  } else if (port == kPortStatusRequest && r.faults.ignoreStatusRequests) {
    ++r.counters.ignoredWhileSilent;
    what = "ignored (status requests off)";
  } else if (port == kPortStatusRequest && r.faults.lostStatusAnswers > 0) {
    // Each lost request uses up one count until it reaches zero. Nothing is replied and no other
    // counter changes.
    --r.faults.lostStatusAnswers;
    what = "answer lost (fault)";
  } else {
    HandleApplication(id, port, from, d, now);
    return;
  }
  loop_.Trace(Direction::Received, id, port, from, d.size(), what);
}

void Receivers::OnSelect(const sockaddr_in& from, std::span<const std::uint8_t> d) {
  // A broadcast select from the shared listener socket may name several receivers in their
  // bootloaders; each one named is marked selected.
  for (ReceiverId id = 0; id < all_.size(); ++id) {
    Receiver& r = *all_[id];
    if (r.state.mode != Mode::Bootloader || !SelectNamesReceiver(r.state, d)) continue;
    ++r.counters.received[kPortBootSelect];
    r.boot.selected = true;
    loop_.Trace(Direction::Received, id, kPortBootSelect, from, d.size(), "select (broadcast)");
  }
}

// ------------------------------------------------------------------ timers

void Receivers::OnTimers(TimePoint now) {
  for (ReceiverId id = 0; id < all_.size(); ++id) {
    Receiver& r = *all_[id];
    switch (r.state.mode) {
      case Mode::Application:
        // An interval of zero or less stops reports.
        if (r.intervalMs > 0 && now >= r.nextStatus) {
          // The schedule advances even while reports are stopped, so switching them back on does
          // not bring a burst.
          if (!r.faults.statusStopped) SendStatus(id);
          r.nextStatus += Ms(r.intervalMs);
          // Keeps the cadence, but restarts from now after falling behind. With nextStatus 5000
          // ms, now 8500 ms and interval 1000 ms: 6000 <= 8500, so the next report is due at 9500.
          if (r.nextStatus <= now) r.nextStatus = now + Ms(r.intervalMs);
        }
        break;
      case Mode::Silent:
        if (now >= r.modeUntil) EnterBootloader(id, now);
        break;
      case Mode::Bootloader:
        if (now >= r.nextAnnounce) {
          const auto& n = r.state.network;
          if (loop_.Send(id, kPortAnnounce, SocketAddress(n.statusDestinationIp, kConsoleBootPort),
                         BuildAnnouncement(r.state), "announcement")) {
            ++r.counters.announcementsSent;
          }
          // The max keeps a zero or negative interval from announcing on every pass of the loop.
          r.nextAnnounce = now + Ms(std::max(1, config_.announceIntervalMs));
        }
        // A selected receiver stays in its bootloader until a finish arrives.
        if (!r.boot.selected && now >= r.modeUntil) EnterApplication(id, now);
        break;
    }
  }
}

// Must mirror the conditions in OnTimers. The loop sleeps until this time, so a missing case there
// would delay that timer by up to the cap given in latest.
TimePoint Receivers::NextDeadline(TimePoint latest) const {
  TimePoint next = latest;
  for (const auto& rp : all_) {
    const Receiver& r = *rp;
    switch (r.state.mode) {
      case Mode::Application:
        if (r.intervalMs > 0) next = std::min(next, r.nextStatus);
        break;
      case Mode::Silent:
        next = std::min(next, r.modeUntil);
        break;
      case Mode::Bootloader:
        next = std::min(next, r.nextAnnounce);
        if (!r.boot.selected) next = std::min(next, r.modeUntil);
        break;
    }
  }
  return next;
}

}  // namespace kt3sim
