// The failure a host status object holds (failure_status.h).
#include "module/custom/failure_status.h"

namespace ivl {

int32_t read_failure_status(status_object* status) {
  if (status == nullptr || status->marker != STATUS_MARKER) return HOST_STATUS_INVALID;
  int32_t code = 0;
  const int32_t answer = status->get_status(status, &code);
  const int32_t result = answer != 0 ? answer : code;
  // A code that is not negative would pass as success to callers that only
  // pass on negative results.
  return result < 0 ? result : STORE_FAILED;
}

}  // namespace ivl
