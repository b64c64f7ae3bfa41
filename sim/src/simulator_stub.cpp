// Placeholder so that the public interface links while the event loop is built.
#include "kt3sim/simulator.h"

#include <stdexcept>

namespace kt3sim {

// No state is needed, since nothing below keeps any.
struct Simulator::Impl {};

Simulator::Simulator(SimulatorConfig) : impl_(std::make_unique<Impl>()) {}
Simulator::~Simulator() = default;
// With this throwing, no receiver ever exists and every accessor returns empty defaults.
ReceiverId Simulator::AddReceiver(const ReceiverConfig&) { throw std::runtime_error("not yet"); }
std::size_t Simulator::ReceiverCount() const { return 0; }
void Simulator::Start() {}
void Simulator::Stop() {}
ReceiverState Simulator::State(ReceiverId) const { return {}; }
void Simulator::Modify(ReceiverId, const std::function<void(ReceiverState&)>&) {}
ReceiverFaults Simulator::Faults(ReceiverId) const { return {}; }
void Simulator::SetFaults(ReceiverId, const ReceiverFaults&) {}
ReceiverCounters Simulator::Counters(ReceiverId) const { return {}; }
// Returns false at once without waiting out the timeout.
bool Simulator::WaitForReceived(ReceiverId, std::uint16_t, std::uint64_t, std::chrono::milliseconds) const {
  return false;
}
bool Simulator::WaitForCounters(ReceiverId, const std::function<bool(const ReceiverCounters&)>&,
                                std::chrono::milliseconds) const {
  return false;
}
bool Simulator::WaitForMode(ReceiverId, Mode, std::chrono::milliseconds) const { return false; }
std::vector<std::uint8_t> Simulator::StatusReport(ReceiverId) const { return {}; }
void Simulator::Reboot(ReceiverId) {}
void Simulator::SendStatusNow(ReceiverId) {}
void Simulator::SetStatusInterval(ReceiverId, int) {}
std::optional<ReceiverId> Simulator::FindByIp(const Ipv4&) const { return std::nullopt; }

}  // namespace kt3sim
