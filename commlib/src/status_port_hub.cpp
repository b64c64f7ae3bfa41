// SPDX-License-Identifier: Apache-2.0
#include "status_port_hub.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <utility>

#include "kt3comm/kinds.h"

namespace kt3 {
namespace {

// Larger than any report, so that an over-long datagram shows as one.
constexpr std::size_t kReceiveSize = 2048;
// Reports of one receiver that nobody took: more than a minute of them at the
// fastest interval a receiver is set to. The oldest go first.
constexpr std::size_t kQueueLimit = 256;
// How often a listener that another one reads for looks at its own cancel
// descriptor.
constexpr int kFollowerSliceMs = 20;
// How long a flush waits for a listener that is handing datagrams over.
constexpr int kHandOverWaitMs = 2;

struct HubKey {
  std::uint32_t address;
  std::uint16_t port;
  friend bool operator<(const HubKey& a, const HubKey& b) {
    return std::pair(a.address, a.port) < std::pair(b.address, b.port);
  }
};

std::mutex& RegistryMutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<HubKey, std::weak_ptr<StatusPortHub>>& Registry() {
  static std::map<HubKey, std::weak_ptr<StatusPortHub>> registry;
  return registry;
}

std::optional<MacAddress> MacOfDatagram(const HubDatagram& d) {
  constexpr std::size_t kIdentifierOffset = 32;
  if (d.bytes.size() <= kIdentifierOffset) return std::nullopt;
  const DeviceKind kind = KindFromStatusIdentifier(d.bytes[kIdentifierOffset]);
  if (kind == kKindUnknown) return std::nullopt;
  const auto offset = static_cast<std::size_t>(MacOffsetOfKind(kind));
  MacAddress mac{};
  if (d.bytes.size() < offset + mac.size()) return std::nullopt;
  std::copy_n(d.bytes.begin() + static_cast<std::ptrdiff_t>(offset), mac.size(), mac.begin());
  return mac;
}

bool CancelRequested(int cancelFd) {
  if (cancelFd < 0) return false;
  pollfd pfd{cancelFd, POLLIN, 0};
  return ::poll(&pfd, 1, 0) > 0 && pfd.revents != 0;
}

}  // namespace

std::shared_ptr<StatusPortHub> StatusPortHub::Join(const Ipv4& bindAddress, std::uint16_t port) {
  const HubKey key{(std::uint32_t{bindAddress[0]} << 24) | (std::uint32_t{bindAddress[1]} << 16) |
                       (std::uint32_t{bindAddress[2]} << 8) | bindAddress[3],
                   port};
  std::lock_guard lock(RegistryMutex());
  if (auto existing = Registry()[key].lock()) return existing;
  UdpSocket socket;
  if (!socket.Open() || !socket.SetReuseAddress() || !socket.Bind(bindAddress, port)) return nullptr;
  std::shared_ptr<StatusPortHub> hub(new StatusPortHub(port, std::move(socket)));
  Registry()[key] = hub;
  return hub;
}

StatusPortHub::~StatusPortHub() {
  std::lock_guard lock(RegistryMutex());
  for (auto it = Registry().begin(); it != Registry().end();) {
    it = it->second.expired() ? Registry().erase(it) : std::next(it);
  }
}

std::unique_ptr<StatusPortHub::Subscriber> StatusPortHub::Subscribe() {
  // The hub lives as long as its last subscriber.
  std::unique_ptr<Subscriber> subscriber(new Subscriber(shared_from_this()));
  std::lock_guard lock(mutex_);
  subscribers_.push_back(subscriber.get());
  return subscriber;
}

StatusPortHub::Subscriber::~Subscriber() {
  if (hub_) hub_->Leave(this);
}

void StatusPortHub::Leave(Subscriber* subscriber) {
  std::lock_guard lock(mutex_);
  subscribers_.remove(subscriber);
}

void StatusPortHub::Dispatch(HubDatagram&& datagram) {
  // Every listener of the sending address takes it; when several listen to
  // one address, the datagram's MAC address picks among them, and only a MAC
  // address none of them expects goes to all (each refuses it on its own).
  std::vector<Subscriber*> bySource;
  std::vector<Subscriber*> byMac;
  const std::optional<MacAddress> mac = MacOfDatagram(datagram);
  for (Subscriber* s : subscribers_) {
    if (s->filter_.sourceFilter && s->filter_.source != datagram.source) continue;
    bySource.push_back(s);
    if (!s->filter_.mac || (mac && *mac == *s->filter_.mac)) byMac.push_back(s);
  }
  const std::vector<Subscriber*>& takers = byMac.empty() ? bySource : byMac;
  for (std::size_t i = 0; i < takers.size(); ++i) {
    std::deque<HubDatagram>& queue = takers[i]->queue_;
    if (queue.size() >= kQueueLimit) queue.pop_front();
    if (i + 1 == takers.size()) {
      queue.push_back(std::move(datagram));
    } else {
      queue.push_back(datagram);
    }
  }
}

void StatusPortHub::ReadAvailable(std::vector<HubDatagram>& into) {
  std::vector<std::uint8_t> buffer(kReceiveSize);
  do {
    const ReceivedDatagram got = socket_.Receive(buffer);
    if (got.length < 0) break;
    HubDatagram d;
    d.bytes.assign(buffer.begin(), buffer.begin() + got.length);
    d.fullLength = got.fullLength;
    d.source = got.source;
    d.sourcePort = got.sourcePort;
    into.push_back(std::move(d));
  } while (socket_.WaitReadable(0) == WaitResult::Ready);
}

StatusPortHub::Outcome StatusPortHub::Receive(Subscriber& subscriber, const HubFilter& filter, int timeoutMs,
                                              int cancelFd, Clock& clock, HubDatagram& out) {
  const std::int64_t start = clock.MonotonicMs();
  std::unique_lock lock(mutex_);
  subscriber.filter_ = filter;
  for (;;) {
    if (!subscriber.queue_.empty()) {
      out = std::move(subscriber.queue_.front());
      subscriber.queue_.pop_front();
      return Outcome::Datagram;
    }
    const std::int64_t remaining = timeoutMs - (clock.MonotonicMs() - start);
    if (remaining <= 0) return Outcome::Timeout;
    if (reading_) {
      handedOver_.wait_for(lock,
                           std::chrono::milliseconds(std::min<std::int64_t>(remaining, kFollowerSliceMs)));
      if (subscriber.queue_.empty() && CancelRequested(cancelFd)) return Outcome::Cancelled;
      continue;
    }
    reading_ = true;
    lock.unlock();
    const WaitResult ready = socket_.WaitReadable(static_cast<int>(remaining), cancelFd);
    std::vector<HubDatagram> got;
    if (ready == WaitResult::Ready) ReadAvailable(got);
    lock.lock();
    reading_ = false;
    for (HubDatagram& d : got) Dispatch(std::move(d));
    handedOver_.notify_all();
    if (!subscriber.queue_.empty()) continue;
    if (ready == WaitResult::Cancelled) return Outcome::Cancelled;
    if (ready == WaitResult::Error) return Outcome::Error;
  }
}

void StatusPortHub::Flush(Subscriber& subscriber, const HubFilter& filter, int waitPerDatagramUs) {
  std::unique_lock lock(mutex_);
  subscriber.filter_ = filter;
  // A listener reading for all may have just taken what was queued: let it
  // hand that over first, so none of it is handed out after the flush. One
  // still waiting in poll has nothing in hand (the socket is empty).
  if (reading_) handedOver_.wait_for(lock, std::chrono::milliseconds(kHandOverWaitMs));
  if (!reading_) {
    std::vector<HubDatagram> got;
    while (socket_.WaitReadableMicroseconds(waitPerDatagramUs) == WaitResult::Ready) {
      const std::size_t before = got.size();
      ReadAvailable(got);
      if (got.size() == before) break;
    }
    for (HubDatagram& d : got) Dispatch(std::move(d));
  }
  subscriber.queue_.clear();
}

}  // namespace kt3
