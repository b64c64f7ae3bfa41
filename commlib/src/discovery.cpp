// SPDX-License-Identifier: Apache-2.0
#include <algorithm>
#include <cstdio>
#include <vector>

#include "bytes.h"
#include "devices/device_classes.h"
#include "handle.h"
#include "kt3comm/address_text.h"

namespace kt3 {
namespace {

// Finds receivers on the network and turns a found or named receiver into a ReceiverHandle.
// DiscoverReceivers starts a listening probe on every status port, drains the ports one by one
// through ReadPort into a shared DeviceList, then sorts the list by address. The open paths build
// a ReceiverDevice of the reported kind and require Identify to accept the identity. They also
// need some sign of life, either a report heard on a port or a reply to a request, before Wrap
// hands the device out. ProbeReceiver sends that request itself and tries two kinds in turn. A
// handle owns its device until CloseReceiver stops the listener and deletes it.
LibrarySettings SettingsOrDefault(const LibrarySettings* settings) {
  return settings ? *settings : LibrarySettings{};
}

// The handle owns the device through ReceiverObject; CloseReceiver is what deletes it.
ReceiverHandle Wrap(std::unique_ptr<ReceiverDevice> device) { return new ReceiverObject{std::move(device)}; }

// Two entries are the same receiver only when both MAC and IP match, so one receiver heard with
// two different IPs is listed twice.
bool SameIdentity(const DeviceInfo& a, const DeviceInfo& b) { return a.mac == b.mac && a.ip == b.ip; }

// Passes repeat until one makes no swap, and only a strictly smaller ip moves forward. E.g.
// addresses ending .7 .3 .5 become .3 .5 .7 in the first pass, and a second pass with no swap ends
// the loop.
void SortByAddress(DeviceList& list) {
  // Bubble passes keep entries with equal addresses in their order.
  bool swapped = true;
  while (swapped) {
    swapped = false;
    for (int i = 0; i + 1 < list.count; ++i) {
      auto& a = list.devices[static_cast<std::size_t>(i)];
      auto& b = list.devices[static_cast<std::size_t>(i + 1)];
      if (b.ip < a.ip) {
        std::swap(a, b);
        swapped = true;
      }
    }
  }
}

// Reads one port until it falls silent, stops yielding new receivers, or the
// list is full.
void ReadPort(ProbeDevice& probe, DeviceList& list, std::uint32_t& lastNewReceiver, const Timing& timing) {
  Clock& clock = probe.clock();
  bool reading = true;
  while (reading && list.count < kMaxDevices) {
    // A listening time of -10, or one of 0 up to discoveryEarlySeconds, selects
    // discoveryFirstWaitMs. Any other negative value turns into a large unsigned number and so
    // counts as late.
    const int t = probe.SecondsListening();
    const bool early =
        t == -10 || static_cast<unsigned>(t) <= static_cast<unsigned>(timing.discoveryEarlySeconds);
    // A wait that does not return kSuccess ends this port.
    if (probe.WaitStatus(early ? timing.discoveryFirstWaitMs : timing.discoveryWaitMs) != kSuccess) {
      reading = false;
      break;
    }
    DeviceInfo info;
    probe.GetInfo(info);
    const auto end = list.devices.begin() + list.count;
    // A report whose MAC and IP are not yet listed is appended and restarts the quiet window. A
    // repeat ends the port only once more than discoveryQuietSeconds have passed since the last
    // new receiver found on any port, because lastNewReceiver is shared.
    if (std::none_of(list.devices.begin(), end, [&](const DeviceInfo& d) { return SameIdentity(d, info); })) {
      list.devices[list.count++] = info;
      lastNewReceiver = clock.NowSeconds();
    } else if (clock.NowSeconds() - lastNewReceiver >
               static_cast<std::uint32_t>(timing.discoveryQuietSeconds)) {
      reading = false;
    }
  }
  // Reached on every exit from the loop, including when the list was already full and no wait
  // happened.
  probe.StopListening();
}

}  // namespace

bool DiscoverReceivers(DeviceList& list, const LibrarySettings* settings) {
  const LibrarySettings s = SettingsOrDefault(settings);
  std::vector<std::unique_ptr<ProbeDevice>> probes;
  // Only count is reset; stale entries past it are ignored because ReadPort and SortByAddress stop
  // at count.
  list.count = 0;
  // All ten ports listen from the start, so reports that arrive while another
  // port is being read are queued rather than lost.
  for (std::uint16_t port : kStatusPorts) {
    auto probe = std::make_unique<ProbeDevice>(s);
    probe->SetStatusPort(port);
    probe->StartListening();
    probes.push_back(std::move(probe));
  }
  // Carried from one port to the next, so a port read later inherits the time of the last new
  // receiver found on an earlier one.
  std::uint32_t lastNewReceiver = 0;
  // Ports are drained one after another in kStatusPorts order; the probes live in the vector until
  // the function returns.
  for (auto& probe : probes) ReadPort(*probe, list, lastNewReceiver, s.timing);
  SortByAddress(list);
  // Always reports success; an empty list is a valid result.
  return true;
}

// Tries the status ports in kStatusPorts order on one socket and reports the first that binds to
// statusBindAddress; port is written only on success. An open failure gives kStatusSocketFailed,
// and no bindable port gives kFailure.
ResultCode FindFreeStatusPort(std::uint16_t& port, const LibrarySettings* settings) {
  const LibrarySettings s = SettingsOrDefault(settings);
  UdpSocket socket;
  if (!socket.Open()) return kStatusSocketFailed;
  for (std::uint16_t candidate : kStatusPorts) {
    if (socket.Bind(s.statusBindAddress, candidate)) {
      port = candidate;
      return kSuccess;
    }
  }
  return kFailure;
}

// Checks run in a fixed order, and error keeps the first failing code. The order is: a kind
// CreateDevice cannot build, an identity Identify refuses, a status port outside kStatusPorts (0
// is let through), a listener that will not start, and no report within timeoutMs. On success
// error ends as kSuccess from WaitStatus. Only the wait failure stops the listener before the
// device is destroyed.
ReceiverHandle OpenReceiver(const DeviceInfo& info, int timeoutMs, ResultCode& error,
                            const LibrarySettings* settings) {
  const LibrarySettings s = SettingsOrDefault(settings);
  auto device = CreateDevice(info.kind, s, ReceiverDevice::Mode::Status);
  if (!device) {
    error = kKindCannotBeOpened;
    return nullptr;
  }
  error = device->Identify(info);
  if (error != kIdentityAccepted) return nullptr;
  if (!IsStatusPort(info.statusPort) && info.statusPort != 0) {
    error = kNotAStatusPort;
    return nullptr;
  }
  error = device->StartListening();
  if (error != kSuccess) return nullptr;
  device->SetSourceFilter(true);
  error = device->WaitStatus(timeoutMs);
  if (error != kSuccess) {
    device->StopListening();
    return nullptr;
  }
  return Wrap(std::move(device));
}

// Listens for the receiver's own report on statusPort with a probe set to ip and mac, then builds
// the device from that report. statusPort and timeoutMs are only read here, and every failure
// returns nullptr without an error code.
ReceiverHandle OpenReceiverByAddress(const Ipv4& ip, const MacAddress& mac, std::uint16_t& statusPort,
                                     int& timeoutMs, const LibrarySettings* settings) {
  const LibrarySettings s = SettingsOrDefault(settings);
  ProbeDevice probe(s);
  probe.SetIp(ip);
  probe.SetMac(mac);
  probe.SetStatusPort(statusPort);
  probe.SetSourceFilter(true);
  if (probe.StartListening() != kSuccess || probe.WaitStatus(timeoutMs) != kSuccess) return nullptr;
  DeviceInfo info;
  probe.GetInfo(info);
  // The report that named the receiver came from it (its address, kind and
  // MAC address): it confirms the identity as well as the next one would,
  // without a second wait. The receiver object joins the port before the
  // probe leaves it, so nothing that arrives in between is lost.
  auto device = CreateDevice(info.kind, s, ReceiverDevice::Mode::Status);
  // The kind comes from the heard report, not from the caller.
  if (!device || device->Identify(info) != kIdentityAccepted) return nullptr;
  if (!IsStatusPort(info.statusPort) && info.statusPort != 0) return nullptr;
  if (device->StartListening() != kSuccess) return nullptr;
  device->SetSourceFilter(true);
  // The device starts from the probe's last report instead of waiting for a new one; if the device
  // refuses it, the listener just opened is stopped.
  if (!device->AdoptReport(probe.LastDatagram(), probe.LastDatagramSource())) {
    device->StopListening();
    return nullptr;
  }
  return Wrap(std::move(device));
}

// Sends one status request and infers the kind from the reply alone. The identifier byte at offset
// 32 picks the kind, and the reply length must equal StatusSizeOfKind for that kind. E.g. a
// 180-byte reply whose identifier maps to kKindTau passes, while a 180-byte reply naming a
// 426-byte kind gives kStatusRequestWrongLength. Only authenticated kinds go on.
ReceiverHandle OpenReceiverByRequest(const Ipv4& ip, const MacAddress& mac, int timeoutMs, ResultCode& error,
                                     const LibrarySettings* settings) {
  const LibrarySettings s = SettingsOrDefault(settings);
  constexpr std::size_t kIdentifierOffset = 32;
  // Any reply up to the largest report; its size and identifier name the kind.
  std::vector<std::uint8_t> reply(static_cast<std::size_t>(StatusSizeOfKind(kKindTheta)));
  const Transport transport(ip, s);
  int received = 0;
  error = transport.AnyStatusReply(reply, timeoutMs, received);
  if (error != kSuccess) return nullptr;
  const std::span<const std::uint8_t> report(reply.data(), static_cast<std::size_t>(received));
  // A reply of 32 bytes or fewer has no identifier and counts as unknown, which also fails the
  // length check.
  const DeviceKind kind =
      report.size() > kIdentifierOffset ? KindFromStatusIdentifier(report[kIdentifierOffset]) : kKindUnknown;
  if (kind == kKindUnknown || report.size() != static_cast<std::size_t>(StatusSizeOfKind(kind))) {
    error = kStatusRequestWrongLength;
    return nullptr;
  }
  if (!IsAuthenticatedKind(kind)) {
    error = kKindCannotBeOpened;
    return nullptr;
  }
  DeviceInfo info;
  info.ip = ip;
  std::copy_n(report.begin() + MacOffsetOfKind(kind), info.mac.size(), info.mac.begin());
  constexpr std::size_t kStatusDestinationPortOffset = 56;  // the same in both families that answer
  info.statusPort = getU16be(report, kStatusDestinationPortOffset);
  info.kind = kind;
  // The caller's mac is enforced only when it passes IsReceiverMac; any other value accepts
  // whichever receiver answered at ip.
  if (IsReceiverMac(mac) && info.mac != mac) {
    error = kStatusRequestOtherReceiver;
    return nullptr;
  }
  auto device = CreateDevice(kind, s, ReceiverDevice::Mode::Direct);
  // A null device gives kKindCannotBeOpened, which is not kIdentityAccepted, so the next line
  // returns before device is used.
  error = device ? device->Identify(info) : kKindCannotBeOpened;
  if (error != kIdentityAccepted) return nullptr;
  // The reply becomes the device's first report, with ip as its source.
  if (!device->AdoptReport(report, ip)) {
    error = kFailure;
    return nullptr;
  }
  error = kSuccess;
  return Wrap(std::move(device));
}

// Text that fails to parse as an address or a MAC returns nullptr before any network traffic.
ReceiverHandle OpenReceiverByText(const std::string& ipText, const std::string& macText,
                                  std::uint16_t& statusPort, int& timeoutMs,
                                  const LibrarySettings* settings) {
  Ipv4 ip{};
  MacAddress mac{};
  if (!ParseIpv4(ipText, ip) || !ParseMac(macText, mac)) return nullptr;
  return OpenReceiverByAddress(ip, mac, statusPort, timeoutMs, settings);
}

// timeoutMs is ignored, and the liveness check waits timing.statusWaitMs instead. The direct-mode
// device must answer one status request, whose record is thrown away.
ReceiverHandle OpenReceiverDirect(const DeviceInfo& info, int /*timeoutMs*/, ResultCode& error,
                                  const LibrarySettings* settings) {
  const LibrarySettings s = SettingsOrDefault(settings);
  if (!IsAuthenticatedKind(info.kind)) {
    error = kKindCannotBeOpened;
    return nullptr;
  }
  auto device = CreateDevice(info.kind, s, ReceiverDevice::Mode::Direct);
  error = device->Identify(info);
  if (error != kIdentityAccepted) return nullptr;
  StatusRecord scratch;
  if (device->RequestStatus(scratch, s.timing.statusWaitMs) != kSuccess) return nullptr;
  error = kSuccess;
  return Wrap(std::move(device));
}

// Asks ip for a report on kPortStatusRequest up to timing.attempts times. A failed send, a wait
// that is not Ready, a receive error or a length other than 180 or 426 moves on to the next
// attempt. An accepted reply's MAC and status port are read at offsets 34 and 56. The receiver is
// then opened directly as kKindTau and, failing that, as kKindEpsilon, and the first success is
// returned.
ReceiverHandle ProbeReceiver(const Ipv4& ip, int timeoutSeconds, const LibrarySettings* settings) {
  const LibrarySettings s = SettingsOrDefault(settings);
  constexpr std::size_t kTauReportSize = 180, kMainReportSize = 426;
  constexpr std::size_t kMacOffset = 34, kStatusPortOffset = 56;
  UdpSocket socket;
  if (!socket.Open()) return nullptr;
  socket.SetReuseAddress();
  if (!socket.Connect(ip, kPortStatusRequest)) return nullptr;
  std::vector<std::uint8_t> reply(kMainReportSize);
  for (int attempt = 0; attempt < s.timing.attempts; ++attempt) {
    if (socket.Send(kStatusRequest) < static_cast<long>(sizeof kStatusRequest)) continue;
    ClockOf(s).SleepMs(s.timing.sendPauseMs);
    // A day is more than any caller means; the cap keeps the product in range.
    const int waitMs = std::clamp(timeoutSeconds, 0, 86400) * 1000;
    if (socket.WaitReadable(waitMs) != WaitResult::Ready) continue;
    const ReceivedDatagram got = socket.Receive(reply);
    if (got.length < 0) continue;
    const auto length = static_cast<std::size_t>(got.fullLength);
    // The size check uses fullLength, while only length is tested for a receive error.
    if (length != kTauReportSize && length != kMainReportSize) continue;
    DeviceInfo info;
    info.ip = ip;
    getBytes(reply, kMacOffset, info.mac);
    info.statusPort = getU16be(reply, kStatusPortOffset);
    ResultCode error = kSuccess;
    for (DeviceKind kind : {kKindTau, kKindEpsilon}) {
      info.kind = kind;
      // OpenReceiverDirect ignores the 1000 passed here; error from a failed try is overwritten by
      // the next one.
      if (ReceiverHandle handle = OpenReceiverDirect(info, 1000, error, settings)) return handle;
    }
  }
  return nullptr;
}

// A null handle is ignored; otherwise the listener stops before the handle, and with it the owned
// device, is deleted.
void CloseReceiver(ReceiverHandle handle) {
  if (handle == nullptr) return;
  handle->device->StopListening();
  delete handle;
}

}  // namespace kt3
