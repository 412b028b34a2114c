// One host session per process: the module is loaded through the reference
// host and every evaluation goes through its function vector.
#include "cli/evaluate.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "host/data_set_services.h"
#include "host/interval_kinds.h"
#include "host/library_paths.h"
#include "host/session.h"

namespace cli {

namespace {

constexpr function_info FUNCTIONS[] = {
    {"count", function_id::count, 3, 4,
     {argument_type::text, argument_type::number, argument_type::number, argument_type::text,
      argument_type::text},
     {"interval", "start", "end", "method", ""}},
    {"advance", function_id::advance, 3, 5,
     {argument_type::text, argument_type::number, argument_type::number, argument_type::text,
      argument_type::text},
     {"interval", "start", "n", "alignment", "base"}},
};

// The folder of the running executable's sibling lib/ when it holds the
// module; else the host's default.
std::string module_folder_next_to_executable() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  std::string exe(path, static_cast<size_t>(n));
  const size_t slash = exe.rfind('/');
  if (slash == std::string::npos) return {};
  std::string dir = exe.substr(0, slash) + "/../lib";
  if (::access((dir + "/libdorvalme.so").c_str(), R_OK) != 0) return {};
  return dir;
}

}  // namespace

const function_info* find_function(std::string_view name) {
  for (const function_info& f : FUNCTIONS)
    if (name == f.name) return &f;
  return nullptr;
}

evaluator::evaluator() = default;
evaluator::~evaluator() = default;

bool evaluator::start(const host_settings& settings, std::string& error) {
  session_ = std::make_unique<refhost::Session>();
  const std::string dir = module_folder_next_to_executable();
  if (!dir.empty()) session_->set_module_dir(dir);
  // The module reports a failure of a custom interval on every call that
  // meets it (batch and apply make many): each distinct line is shown once.
  session_->set_log_sink([this](const std::string& line) {
    if (log_lines_.size() < 1000 && !log_lines_.insert(line).second) return;
    std::fwrite(line.data(), 1, line.size(), stderr);
    if (line.empty() || line.back() != '\n') std::fputc('\n', stderr);
  });
  for (const auto& [name, value] : settings.options) session_->set_option(name, value);
  for (const auto& [name, folder] : settings.libraries) {
    // A folder of CSV files, or a database file (.db, .sqlite, .sqlite3).
    if (!refhost::assign_library_path(session_->data_sets(), name, folder, &error)) return false;
  }
  module_ = session_->load_module();
  if (module_ == nullptr || module_->vector == nullptr) {
    error = "cannot load the interval module from " + session_->module_dir() + ": " +
            session_->last_error();
    module_ = nullptr;
    return false;
  }
  return true;
}

bool evaluator::text(int i, std::string_view value) {
  if (value.size() > UINT16_MAX) return false;
  texts_[i].reserved = 0;
  texts_[i].length = static_cast<uint16_t>(value.size());
  // Never a null pointer, even for an empty text.
  texts_[i].bytes = value.empty() ? "" : value.data();
  block_.arg[i].value = &texts_[i];
  return true;
}

void evaluator::number(int i, double value) {
  numbers_[i] = value;
  block_.arg[i].value = &numbers_[i];
}

call_result evaluator::call(function_id id, int count) {
  block_.arg[0].count = count;
  for (int i = 1; i < ivl::ARGUMENT_SLOTS; ++i) std::memset(block_.arg[i].slot, 0, 4);
  double result = 0;
  const ivl::function_vector* v = module_->vector;
  const int32_t code = id == function_id::count ? v->count(&block_, &result) : v->advance(&block_, &result);
  int flagged = 0;
  for (int i = 1; i <= count && i < ivl::ARGUMENT_SLOTS; ++i) {
    if (block_.arg[i].slot[1] & ivl::ARGUMENT_INVALID) {
      flagged = i;
      break;
    }
  }
  return {result, code, flagged};
}

const interval_lookup& evaluator::interval(std::string_view text) {
  const std::string key(text);
  const auto found = intervals_.find(key);
  if (found != intervals_.end()) return found->second;
  // Requests may name any number of different texts: the memory stays bounded.
  if (intervals_.size() >= 4096) intervals_.clear();
  interval_lookup& lookup = intervals_[key];
  lookup.known = refhost::interval_kind(*session_, text, lookup.facts, lookup.error);
  return lookup;
}

bool evaluator::version(std::vector<uintptr_t>& words) {
  if (module_ == nullptr || module_->version == nullptr) return false;
  words.assign(ivl::VERSION_WORDS, 0);
  return module_->version(words.data()) == 0;
}

}  // namespace cli
