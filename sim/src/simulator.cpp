// SPDX-License-Identifier: Apache-2.0
// The public face of the simulator: checks what callers give it and takes the
// one lock around the receivers (receivers.h) and their sockets and event
// thread (socket_loop.h).
#include "kt3sim/simulator.h"

#include <sys/resource.h>

#include <stdexcept>

#include "receivers.h"
#include "socket_loop.h"

namespace kt3sim {

using Ms = std::chrono::milliseconds;

// Member order matters. config is built first because loop and receivers keep references to it,
// and receivers keeps a reference to loop.
struct Simulator::Impl {
  const SimulatorConfig config;
  mutable std::mutex mu;
  mutable std::condition_variable changed;
  SocketLoop loop;
  Receivers receivers;
  // Report times are whole 50 ms steps from here, so that receivers share wake-ups.
  const TimePoint epoch = SteadyClock::now();

  explicit Impl(SimulatorConfig c)
      : config(std::move(c)), loop(config, mu, changed), receivers(config, loop) {}
};

namespace {

// Raises the soft descriptor limit to the hard one. A failure is ignored, and binding later
// reports it.
void RaiseFileLimit() {
  // 256 receivers bind about 14 ports each.
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

std::unique_ptr<Receiver> MakeReceiver(const ReceiverConfig& config) {
  auto r = std::make_unique<Receiver>();
  auto& s = r->state;
  s.kind = config.kind;
  s.mac = config.mac;
  s.password = PasswordFromText(config.password);
  s.versionByte = config.versionByte;
  s.microVersion = config.microVersion;
  // versionByte 0x23 gives "2.3".
  s.applicationVersion =
      std::to_string(config.versionByte >> 4) + "." + std::to_string(config.versionByte & 0x0F);
  s.network.ip = config.ip;
  s.network.statusDestinationIp = config.statusDestinationIp;
  s.network.statusDestinationPort = config.statusDestinationPort;
  s.network.listenPort = config.statusDestinationPort;
  s.network.defaultGateway = {config.ip[0], config.ip[1], config.ip[2], 1};
  s.drift = config.drift;
  s.statusIdentifier = config.statusIdentifier;
  // Runs after all defaults are set, so it can override any of them.
  if (config.customize) config.customize(s);
  r->faults = config.faults;
  r->dice.Restart(config.faults.seed);
  // The drift generator is seeded from the last two MAC bytes, so receivers with different MACs
  // drift differently but repeatably.
  r->driftRng.seed(static_cast<std::uint32_t>(config.mac[5] * 131 + config.mac[4]));
  r->intervalMs = config.statusIntervalMs;
  return r;
}

}  // namespace

Simulator::Simulator(SimulatorConfig config) {
  if (config.raiseFileLimit) RaiseFileLimit();
  impl_ = std::make_unique<Impl>(std::move(config));
}

Simulator::~Simulator() {
  // The event thread calls into the receivers: it must end before they go.
  Stop();
}

ReceiverId Simulator::AddReceiver(const ReceiverConfig& config) {
  // Validation and MakeReceiver run before the lock is taken.
  if (!KindSupported(config.kind)) throw std::invalid_argument("kind must be 3 to 15");
  if (config.password.size() > 8) throw std::invalid_argument("password longer than 8 characters");
  if (!impl_->loop.AddressAllowed(config.ip) || !impl_->loop.AddressAllowed(config.statusDestinationIp)) {
    throw std::invalid_argument("address outside 127.0.0.0/8 needs allowLan");
  }
  auto r = MakeReceiver(config);

  std::lock_guard lock(impl_->mu);
  const ReceiverId id = impl_->receivers.Count();
  const auto now = SteadyClock::now();
  // Spread the first reports so that many receivers do not all speak at once,
  // but in 50 ms slots, so that one wake-up of the loop serves a group of them
  // (each wake-up polls every socket).
  const auto spread =
      config.statusIntervalMs > 0 ? (id * 37) % std::min<std::size_t>(config.statusIntervalMs, 1000) : 0;
  const auto sinceEpoch = std::chrono::duration_cast<Ms>(now - impl_->epoch).count();
  // sinceEpoch 1234 ms gives the next whole step, 1250 ms, plus the slot.
  r->nextStatus = impl_->epoch + Ms((sinceEpoch / 50 + 1) * 50 + static_cast<long>(spread / 50 * 50));
  if (config.startInBootloader) {
    r->state.mode = Mode::Bootloader;
    r->modeUntil = now + Ms(impl_->config.bootloaderWindowMs);
    r->nextAnnounce = now;
  }
  // The id read from Count under the same lock equals Add's result. If Add throws, lock_guard
  // releases the lock.
  impl_->receivers.Add(std::move(r));
  // Wakes the loop so it rebuilds its socket set and recomputes its timeout.
  impl_->loop.Wake();
  return id;
}

std::size_t Simulator::ReceiverCount() const {
  std::lock_guard lock(impl_->mu);
  return impl_->receivers.Count();
}

void Simulator::Start() { impl_->loop.Start(impl_->receivers); }

void Simulator::Stop() { impl_->loop.Stop(); }

ReceiverState Simulator::State(ReceiverId id) const {
  std::lock_guard lock(impl_->mu);
  return impl_->receivers.At(id).state;
}

void Simulator::Modify(ReceiverId id, const std::function<void(ReceiverState&)>& change) {
  std::lock_guard lock(impl_->mu);
  auto& receivers = impl_->receivers;
  Receiver& r = receivers.At(id);
  const Mode before = r.state.mode;
  change(r.state);
  // A kind the simulator does not support is put back to the kind the sockets were bound for.
  if (!KindSupported(r.state.kind)) r.state.kind = impl_->loop.BoundKind(id);
  receivers.Rebind(id);
  if (r.state.mode != before) {
    const auto now = SteadyClock::now();
    const Mode wanted = r.state.mode;
    if (wanted == Mode::Silent) {
      // The old mode is put back first; EnterSilent then sets Silent again, counts the reboot and
      // sets the silence deadline.
      r.state.mode = before;
      receivers.EnterSilent(id, now);
    } else if (wanted == Mode::Bootloader) {
      receivers.EnterBootloader(id, now);
    } else {
      receivers.EnterApplication(id, now);
    }
  }
  impl_->loop.Wake();
  impl_->changed.notify_all();
}

ReceiverFaults Simulator::Faults(ReceiverId id) const {
  std::lock_guard lock(impl_->mu);
  return impl_->receivers.At(id).faults;
}

void Simulator::SetFaults(ReceiverId id, const ReceiverFaults& faults) {
  std::lock_guard lock(impl_->mu);
  Receiver& r = impl_->receivers.At(id);
  r.faults = faults;
  // Restarting the dice makes the same seed drop the same replies again.
  r.dice.Restart(faults.seed);
  impl_->loop.Wake();
}

ReceiverCounters Simulator::Counters(ReceiverId id) const {
  std::lock_guard lock(impl_->mu);
  return impl_->receivers.At(id).counters;
}

bool Simulator::WaitForReceived(ReceiverId id, std::uint16_t port, std::uint64_t count,
                                std::chrono::milliseconds timeout) const {
  return WaitForCounters(
      id, [&](const ReceiverCounters& c) { return c.Received(port) >= count; }, timeout);
}

bool Simulator::WaitForCounters(ReceiverId id, const std::function<bool(const ReceiverCounters&)>& done,
                                std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mu);
  const Receiver& r = impl_->receivers.At(id);
  // The predicate is checked under the lock each time the loop notifies after a round. The
  // reference stays valid because receivers are never removed.
  return impl_->changed.wait_for(lock, timeout, [&] { return done(r.counters); });
}

bool Simulator::WaitForMode(ReceiverId id, Mode mode, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mu);
  const Receiver& r = impl_->receivers.At(id);
  return impl_->changed.wait_for(lock, timeout, [&] { return r.state.mode == mode; });
}

std::vector<std::uint8_t> Simulator::StatusReport(ReceiverId id) const {
  std::lock_guard lock(impl_->mu);
  return EncodeStatusReport(impl_->receivers.At(id).state);
}

void Simulator::Reboot(ReceiverId id) {
  std::lock_guard lock(impl_->mu);
  impl_->receivers.EnterSilent(id, SteadyClock::now());
  impl_->loop.Wake();
}

void Simulator::SendStatusNow(ReceiverId id) {
  std::lock_guard lock(impl_->mu);
  // Sends at once, whatever the mode or the statusStopped fault.
  impl_->receivers.SendStatus(id);
  impl_->changed.notify_all();
}

void Simulator::SetStatusInterval(ReceiverId id, int intervalMs) {
  std::lock_guard lock(impl_->mu);
  Receiver& r = impl_->receivers.At(id);
  r.intervalMs = intervalMs;
  // The next report comes on the next pass, and the new interval counts from then.
  r.nextStatus = SteadyClock::now();
  impl_->loop.Wake();
}

std::optional<ReceiverId> Simulator::FindByIp(const Ipv4& ip) const {
  std::lock_guard lock(impl_->mu);
  // A linear scan that returns the lowest id with that address.
  for (ReceiverId id = 0; id < impl_->receivers.Count(); ++id) {
    if (impl_->receivers.At(id).state.network.ip == ip) return id;
  }
  return std::nullopt;
}

}  // namespace kt3sim
