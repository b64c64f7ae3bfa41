// SPDX-License-Identifier: Apache-2.0
#include "kt3comm/status_tap.h"

#include "status_port_hub.h"

namespace kt3 {

// Keeps the hub and the tap's subscriber together with a copy of the settings, so the clock and
// bind address used later are those given at Open. The subscriber also holds its own shared
// pointer to the hub.
struct StatusPortTap::Impl {
  std::shared_ptr<StatusPortHub> hub;
  std::unique_ptr<StatusPortHub::Subscriber> subscriber;
  LibrarySettings settings;
};

StatusPortTap::StatusPortTap(std::uint16_t port, std::unique_ptr<Impl> impl)
    : port_(port), impl_(std::move(impl)) {}

StatusPortTap::~StatusPortTap() {
  // The subscriber leaves before its hub may go.
  if (impl_) impl_->subscriber.reset();
}

// Without settings the defaults of LibrarySettings apply. When the hub's port cannot be bound,
// Join gives null and so does Open, and no tap exists.
std::unique_ptr<StatusPortTap> StatusPortTap::Open(std::uint16_t port, const LibrarySettings* settings) {
  auto impl = std::make_unique<Impl>();
  if (settings != nullptr) impl->settings = *settings;
  impl->hub = StatusPortHub::Join(impl->settings.statusBindAddress, port);
  if (!impl->hub) return nullptr;
  impl->subscriber = impl->hub->Subscribe();
  return std::unique_ptr<StatusPortTap>(new StatusPortTap(port, std::move(impl)));
}

StatusPortTap::Outcome StatusPortTap::Receive(int timeoutMs, int cancelFd, Datagram& out) {
  // No source and no MAC address: every datagram of the port.
  const HubFilter everything;
  // A clock set in the settings takes precedence; the hub measures timeoutMs with it.
  Clock& clock = impl_->settings.clock != nullptr ? *impl_->settings.clock : SystemClock();
  HubDatagram got;
  switch (impl_->hub->Receive(*impl_->subscriber, everything, timeoutMs, cancelFd, clock, got)) {
    case StatusPortHub::Outcome::Datagram:
      // The bytes are only what fit the hub's receive buffer, while fullLength is the datagram's
      // real length; a caller finds truncation where fullLength exceeds bytes.size().
      out.bytes = std::move(got.bytes);
      out.fullLength = got.fullLength;
      out.source = got.source;
      return Outcome::Datagram;
    case StatusPortHub::Outcome::Timeout:
      return Outcome::Timeout;
    case StatusPortHub::Outcome::Cancelled:
      return Outcome::Cancelled;
    // Error leaves the switch, so it and any other value reach the final return as Error.
    case StatusPortHub::Outcome::Error:
      break;
  }
  return Outcome::Error;
}

}  // namespace kt3
