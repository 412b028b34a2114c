// A fault switch for tests: make a given host operation fail with a given
// status on its next call, or on its k-th call from now.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace refhost {

class FaultSwitch {
 public:
  // The k-th call (1 = the next) of the named operation (its name in the
  // host service table, e.g. "host_open_data_set", or "host_read_next_row")
  // fails with status.
  void arm(const std::string& operation, int32_t status, int k = 1);
  void clear();

  // Called by each host operation on entry: the status to fail with, when
  // this call is the armed one. Every host call asks, so the common case
  // (nothing armed) is an inline test of one word; only an armed switch
  // looks the operation up.
  std::optional<int32_t> trip(const char* operation) {
    if (armed_.empty()) return std::nullopt;
    return trip_armed(operation);
  }

 private:
  std::optional<int32_t> trip_armed(const char* operation);

  struct Armed {
    int32_t status;
    int remaining;
  };
  std::map<std::string, Armed, std::less<>> armed_;
};

// The current session's switch (a no-op switch when there is no session).
FaultSwitch& faults();

}  // namespace refhost
