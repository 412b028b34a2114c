// The objects behind ivl_session pointers (host/embed/embed_session.h).
//
// A closed session's object waits in a queue until QUARANTINE others have
// been closed after it, and only then serves a new session: a pointer kept
// after ivl_close meets a closed session (every call refused) for at least
// that long, never freed memory. The queue lives as long as the process (it
// is never destroyed, so that a session closed while the process ends still
// finds it), and the objects in it stay reachable.
#include <cstddef>
#include <deque>
#include <mutex>

#include "host/embed/embed_session.h"

namespace refhost {

namespace {

constexpr size_t QUARANTINE = 256;

std::mutex g_closed_mutex;
std::deque<ivl_session*>& closed_objects() {
  static auto* closed = new std::deque<ivl_session*>;
  return *closed;
}

}  // namespace

ivl_session* take_session_object() {
  ivl_session* again = nullptr;
  {
    std::lock_guard<std::mutex> hold(g_closed_mutex);
    std::deque<ivl_session*>& closed = closed_objects();
    if (closed.size() <= QUARANTINE) return new ivl_session;
    again = closed.front();
    closed.pop_front();
  }
  // What the new session must not inherit (ivl_close has ended the host
  // session and cleared the module and the sink).
  std::lock_guard<std::mutex> hold(again->lock);
  again->block = ivl::argument_block{};
  for (double& n : again->numbers) n = 0;
  for (ivl::text_descriptor& t : again->texts) t = ivl::text_descriptor{};
  return again;
}

void keep_closed_session_object(ivl_session* session) {
  std::lock_guard<std::mutex> hold(g_closed_mutex);
  closed_objects().push_back(session);
}

}  // namespace refhost
