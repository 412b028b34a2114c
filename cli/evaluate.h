// Evaluating interval functions the way the host does: one reference host
// session, the module loaded through it, and calls through the function
// vector with an argument block that is built once and reused.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "host/interval_kinds.h"
#include "host/value_forms.h"
#include "module/frame/argument_block.h"

namespace refhost {
class Session;
struct LoadedModule;
}  // namespace refhost

namespace cli {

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
  refhost::interval_facts facts;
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
  // A text longer than 65535 bytes does not fit the descriptor: text()
  // returns false.
  bool text(int i, std::string_view value);
  void number(int i, double value);

  // Calls the function with arguments 1..count as set.
  call_result call(function_id id, int count);

  // What an interval text takes; looked up once per text and kept for the
  // rest of the run.
  const interval_lookup& interval(std::string_view text);

  // The module's 26-word version record, through hqvercn1.
  bool version(std::vector<uintptr_t>& words);

 private:
  std::unique_ptr<refhost::Session> session_;
  const refhost::LoadedModule* module_ = nullptr;
  ivl::argument_block block_{};
  double numbers_[ivl::ARGUMENT_SLOTS] = {};
  ivl::text_descriptor texts_[ivl::ARGUMENT_SLOTS] = {};
  std::unordered_map<std::string, interval_lookup> intervals_;
  std::unordered_set<std::string> log_lines_;  // lines already shown
};

using refhost::result_code_name;

}  // namespace cli
