// The inside of an ivl_session (host/ivl_host.h), for the host's own source
// files that implement parts of the embedding interface.
//
// An embedding session is a reference host session with the module loaded,
// a lock, and one argument block that every call sequence fills afresh, so
// that evaluating a column allocates nothing per row. Every entry point that
// touches the host takes a SessionCall first: it holds the lock and makes the
// host session current on the calling thread until it ends.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string_view>

#include "host/ivl_host.h"
#include "host/session.h"
#include "module/frame/argument_block.h"

struct ivl_session {
  std::mutex lock;
  std::unique_ptr<refhost::Session> host;
  const refhost::LoadedModule* module = nullptr;  // loaded by ivl_open, never null after it

  // The argument block of a call sequence and the values it points to.
  ivl::argument_block block{};
  double numbers[ivl::ARGUMENT_SLOTS] = {};
  ivl::text_descriptor texts[ivl::ARGUMENT_SLOTS] = {};

  ivl_log_sink sink = nullptr;
  void* sink_user = nullptr;
};

namespace refhost {

class SessionCall {
 public:
  explicit SessionCall(ivl_session& session)
      : hold_(session.lock), current_(session.host.get()) {}

 private:
  std::lock_guard<std::mutex> hold_;
  CurrentSession current_;
};

// message -> error (NUL terminated, cut to fit) when error is not null and
// error_size > 0. Returns 1, the answer of a failed entry point.
int set_error(char* error, size_t error_size, std::string_view message);

}  // namespace refhost
