// What a host may offer the definition store besides the module's contract:
// a way to tell whether a loaded definition still matches its data set.
//
// After the extension library is loaded, a host that knows the versions of
// its data sets calls ivl_extension_bind_host with this table (once per
// process; the functions act on the calling thread's current session). The
// store then remembers, with each definition it loads, the version of the
// data set the row reader read, and before it hands the definition out again
// asks whether that is still the data set's version: when it is not, get
// answers that nothing is loaded, and the module loads the data set again.
// Within one request of the host the question is asked once per definition.
// Without a bound host, a definition stays for the whole session.
#pragma once

#include <cstdint>

namespace ivlcache {

struct host_table {
  // The current request's number, 0 outside a request. Within one request
  // a version once confirmed is not asked again.
  uint64_t (*request)();
  // The version of the data set library.member now (UTF-16 names); 0 when
  // it cannot be had.
  uint64_t (*data_set_version)(const uint16_t* library, int32_t library_units,
                               const uint16_t* member, int32_t member_units);
  // The version the last data set open answered, when it opened
  // library.member; else 0.
  uint64_t (*opened_version)(const uint16_t* library, int32_t library_units,
                             const uint16_t* member, int32_t member_units);
};

// The symbol the host looks for.
inline constexpr const char* BIND_HOST_SYMBOL = "ivl_extension_bind_host";
using bind_host_fn = void (*)(const host_table*);

}  // namespace ivlcache
