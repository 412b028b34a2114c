// The fault switch: an armed operation fails on its k-th call from the
// moment it was armed, once; then it is disarmed.
#include "host/services/fault_switch.h"

#include "host/services/session.h"

namespace refhost {

void FaultSwitch::arm(const std::string& operation, int32_t status, int k) {
  armed_[operation] = Armed{status, k < 1 ? 1 : k};
}

void FaultSwitch::clear() { armed_.clear(); }

std::optional<int32_t> FaultSwitch::trip_armed(const char* operation) {
  auto it = armed_.find(operation);
  if (it == armed_.end()) return std::nullopt;
  if (--it->second.remaining > 0) return std::nullopt;
  int32_t status = it->second.status;
  armed_.erase(it);
  return status;
}

FaultSwitch& faults() {
  if (Session* session = Session::current()) return session->faults();
  // Without a session nothing can be armed for long: the switch is cleared
  // on every request.
  thread_local FaultSwitch idle;
  idle.clear();
  return idle;
}

}  // namespace refhost
