// Evaluating interval functions through the embedding interface of the host
// (host/ivl_host.h), the one way in every front end uses: one session for
// the process, the module loaded through it, each evaluation a call of one
// row.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "host/ivl_host.h"

namespace cli {

// The result codes of the interval functions.
inline constexpr int32_t CODE_MISSING_ARGUMENT = IVL_STATUS_MISSING_ARGUMENT;
inline constexpr int32_t CODE_INVALID_ARGUMENT = IVL_STATUS_INVALID_ARGUMENT;

enum class function_id { count, advance };
enum class argument_type { text, number };

// What each function takes. Arguments are numbered from 1.
struct function_info {
  const char* name;
  function_id id;
  int min_args;
  int max_args;
  argument_type types[5];
  const char* argument_names[5];
};

// The function of that name ("count" or "advance"), or null.
const function_info* find_function(std::string_view name);

// Settings every command takes.
struct host_settings {
  std::vector<std::pair<std::string, std::string>> options;    // --option, --intervalds
  std::vector<std::pair<std::string, std::string>> libraries;  // --library
};

// What the command knows of an interval text.
struct interval_lookup {
  bool known = false;
  ivl_interval_info facts{};
  std::string error;  // why it is not known
};

struct call_result {
  double value;
  int32_t code;
  int flagged;  // the argument whose invalid flag the call set, 0 when none
};

class evaluator {
 public:
  evaluator();
  ~evaluator();
  evaluator(const evaluator&) = delete;
  evaluator& operator=(const evaluator&) = delete;

  // Starts the session, applies the settings and loads the module. On
  // failure returns false with a message in error.
  bool start(const host_settings& settings, std::string& error);

  // Arguments of the next call. Texts must stay alive until call() returns.
  // A text longer than 65535 bytes does not fit the argument block: the call
  // answers the missing value, STATUS_INVALID_ARGUMENT and its number.
  void text(int i, std::string_view value);
  void number(int i, double value);

  // Calls the function with arguments 1..count as set.
  call_result call(function_id id, int count);

  // Calls between begin_request and end_request are one request: each
  // calendar file is checked once for a change (ivl_begin_request).
  void begin_request() { ivl_begin_request(session_); }
  void end_request() { ivl_end_request(session_); }

  // What an interval text takes; looked up once per text and kept for the
  // rest of the run.
  const interval_lookup& interval(std::string_view text);

  // The module's version record, decoded.
  bool version(ivl_version_info& info);

  // The session, for the judgments of host/ivl_host.h.
  ivl_session* session() const { return session_; }

 private:
  static void show_log_line(void* self, const char* line, size_t size);

  ivl_session* session_ = nullptr;
  double numbers_[6] = {};
  ivl_text texts_[6] = {};
  std::unordered_map<std::string, interval_lookup> intervals_;  // node-based: entries stay put
  std::string last_text_;
  const interval_lookup* last_interval_ = nullptr;
  std::unordered_set<std::string> log_lines_;  // lines already shown
};

// One request for the length of a scope (evaluator::begin_request).
class request_scope {
 public:
  explicit request_scope(evaluator& ev) : ev_(ev) { ev_.begin_request(); }
  ~request_scope() { ev_.end_request(); }
  request_scope(const request_scope&) = delete;
  request_scope& operator=(const request_scope&) = delete;

 private:
  evaluator& ev_;
};

// A value as the command's messages show it: in single quotes, cut to a
// readable length, control bytes as '?'.
std::string quoted(std::string_view value);

}  // namespace cli
