// Status codes of the reference host and the messages host_log_status writes
// for them.
//
// The codes the module itself knows (out of memory, invalid status object,
// no observations, unknown key, store failure, reader failure) come from
// module/frame/host_services.h; the codes below are the host's own. All are
// negative as signed 32-bit values.
#pragma once

#include <cstdint>
#include <string>

namespace refhost {

constexpr int32_t status_code(uint32_t bits) { return static_cast<int32_t>(bits); }

// General.
inline constexpr int32_t HOST_BAD_ARGUMENT =
    status_code(0x80000801);  // null or out-of-range argument
inline constexpr int32_t HOST_CONVERSION_FAILED =
    status_code(0x80000810);  // text not representable
inline constexpr int32_t HOST_DATE_NOT_CONVERTIBLE =
    status_code(0x80000811);  // NaN, infinity, year beyond int32
inline constexpr int32_t HOST_FORMAT_UNKNOWN = status_code(0x80000812);

// Session object registry.
inline constexpr int32_t HOST_BAD_HANDLE = status_code(0x80008027);  // no object under that handle
inline constexpr int32_t HOST_UNKNOWN_KIND = status_code(0x80008028);
inline constexpr int32_t HOST_WRONG_REGISTRY = status_code(0x80008029);

// Extension loader.
inline constexpr int32_t EXTENSION_BAD_NAME =
    status_code(0x80000820);  // not letters, digits, underscore
inline constexpr int32_t EXTENSION_NOT_FOUND = status_code(0x80000821);  // no library lib<name>.so
inline constexpr int32_t EXTENSION_NO_ENTRY =
    status_code(0x80000822);  // library without the create symbol
inline constexpr int32_t EXTENSION_REFUSED = status_code(0x80000823);  // create answered null

// Data sets (host/datasets/data_set_services.cpp).
inline constexpr int32_t DATA_SET_LIBRARY_UNKNOWN = status_code(0x80000830);
inline constexpr int32_t DATA_SET_NOT_FOUND = status_code(0x80000831);
inline constexpr int32_t DATA_SET_BAD_FILE =
    status_code(0x80000832);  // not a readable CSV data set
inline constexpr int32_t DATA_SET_VARIABLE_UNKNOWN = status_code(0x80000833);
inline constexpr int32_t DATA_SET_READ_FAILED = status_code(0x80000834);
inline constexpr int32_t DATA_SET_BAD_REQUEST =
    status_code(0x80000835);  // malformed open request or context
inline constexpr int32_t DATA_SET_NOT_OPEN = status_code(0x80000836);
inline constexpr int32_t DATA_SET_ACCESS_DENIED =
    status_code(0x80000837);  // the file may not be read
inline constexpr int32_t DATA_SET_CHANGING =
    status_code(0x80000838);  // the file kept changing while it was read

// The host's message for a status code: a fixed text for the codes above and
// those of the module, "ERROR: status 0x%08X." for any other.
std::string status_message(int32_t status);

}  // namespace refhost
