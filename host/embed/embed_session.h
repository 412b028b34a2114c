// The inside of an ivl_session (host/ivl_host.h), for the host's own source
// files that implement parts of the embedding interface.
//
// An embedding session is a reference host session with the module loaded,
// a lock, and one argument block that every call sequence fills afresh, so
// that evaluating a column allocates nothing per row. Every entry point that
// touches the host takes a SessionCall first: it holds the lock and makes the
// host session current on the calling thread until it ends (and refuses a
// call made from inside another call of the same session on that thread, and
// a call on a session that has been closed).
//
// Session objects are never given back to the allocator: ivl_close ends the
// host session inside and keeps the object, which a later ivl_open takes
// again only when many others have been closed since. A call through a
// pointer the caller kept after ivl_close so meets a closed session (and is
// refused) instead of freed memory.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "host/ivl_host.h"
#include "host/services/session.h"
#include "module/frame/argument_block.h"

struct ivl_session {
  std::mutex lock;
  // The thread inside a call of the session (none when no call runs), so that
  // a call the session's own log sink makes is refused instead of waiting for
  // itself. A thread only ever compares it with its own id, which it alone
  // stores and clears in its own program order: relaxed order is enough (and
  // spares every call two locked exchanges).
  std::atomic<std::thread::id> holder{};
  std::unique_ptr<refhost::Session> host;         // null once the session is closed
  const refhost::LoadedModule* module = nullptr;  // loaded by ivl_open, never null after it

  // The argument block of a call sequence and the values it points to.
  ivl::argument_block block{};
  double numbers[ivl::ARGUMENT_SLOTS] = {};
  ivl::text_descriptor texts[ivl::ARGUMENT_SLOTS] = {};

  ivl_log_sink sink = nullptr;
  void* sink_user = nullptr;

  // What the last catalogue interval text a value was fitted to takes: rows
  // mostly repeat it. (A custom interval's kind follows its data set, which
  // may change: it is asked every time.)
  struct {
    bool valid = false;
    std::string text;
    ivl_kind kind = IVL_KIND_DATE;
    std::string datetime_form;
  } interval_memo;

  // The judgment of the last pair of interval and base texts asked about
  // (host/embed/row_judgments.h): rows mostly repeat it.
  struct {
    bool valid = false;
    std::string interval, base;
    bool fits = true;
    std::string message;
  } base_memo;
};

namespace refhost {

// What an entry point called from its session's own log sink answers.
inline constexpr const char* kReentered =
    "a session's functions cannot be called from its own log sink";
// What an entry point called on a closed session answers.
inline constexpr const char* kClosed =
    "the session is closed (ivl_close ended it): open another one with ivl_open";

// Holds a session for one entry point. When the calling thread is already
// inside a call of the same session (a log sink that calls back), or the
// session has been closed, nothing is held and refused() is true: the entry
// point must then answer problem() without touching the session.
class SessionCall {
 public:
  explicit SessionCall(ivl_session& session)
      : session_(session),
        reentered_(session.holder.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
    if (reentered_) return;
    session.lock.lock();
    if (session.host == nullptr) {
      closed_ = true;
      session.lock.unlock();
      return;
    }
    session.holder.store(std::this_thread::get_id(), std::memory_order_relaxed);
    current_.emplace(session.host.get());
  }
  ~SessionCall() {
    if (refused()) return;
    current_.reset();
    session_.holder.store(std::thread::id(), std::memory_order_relaxed);
    session_.lock.unlock();
  }
  SessionCall(const SessionCall&) = delete;
  SessionCall& operator=(const SessionCall&) = delete;

  bool refused() const { return reentered_ || closed_; }
  // The same as refused(), under the name the entry points first used.
  bool reentered() const { return refused(); }
  const char* problem() const { return closed_ ? kClosed : kReentered; }

 private:
  ivl_session& session_;
  const bool reentered_;
  bool closed_ = false;
  std::optional<CurrentSession> current_;
};

// A session object for ivl_open: a new one, or one closed long enough ago.
ivl_session* take_session_object();
// Keeps the object of a session ivl_close has ended (or ivl_open could not
// start), for a later ivl_open.
void keep_closed_session_object(ivl_session* session);

// message -> error (NUL terminated, cut to fit) when error is not null and
// error_size > 0. Returns 1, the answer of a failed entry point.
int set_error(char* error, size_t error_size, std::string_view message);

}  // namespace refhost
