// One host session per process, opened through the embedding interface;
// every evaluation is a call of one row through it.
#include "cli/evaluate.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

namespace cli {

namespace {

// clang-format off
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
// clang-format on

constexpr size_t MESSAGE_SIZE = 1024;

#ifndef IVL_BIN_TO_LIB
#define IVL_BIN_TO_LIB "../lib"
#endif

// The folder of the running executable's sibling lib/ (a build) or of the
// installed library folder relative to it (bin/../lib/<arch> under /usr),
// the first that holds the module; else the host's default.
std::string module_folder_next_to_executable() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  std::string exe(path, static_cast<size_t>(n));
  const size_t slash = exe.rfind('/');
  if (slash == std::string::npos) return {};
  for (const char* sibling : {"../lib", IVL_BIN_TO_LIB}) {
    std::string dir = exe.substr(0, slash + 1) + sibling;
    if (::access((dir + "/libdorvalme.so").c_str(), R_OK) == 0) return dir;
  }
  return {};
}

ivl_texts scalar(const ivl_text& t) { return {&t, 0}; }
ivl_numbers scalar(const double& v) { return {&v, 0}; }
constexpr ivl_texts ABSENT = {nullptr, 0};

}  // namespace

const function_info* find_function(std::string_view name) {
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  for (const function_info& f : FUNCTIONS) {
    const std::string_view known = f.name;
    if (name.size() != known.size()) continue;
    bool same = true;
    for (size_t i = 0; i < name.size() && same; ++i) {
      char c = name[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = c == known[i];
    }
    if (same) return &f;
  }
  return nullptr;
}

evaluator::evaluator() = default;
evaluator::~evaluator() { ivl_close(session_); }

void evaluator::show_log_line(void* self, const char* line, size_t size) {
  // The module reports a failure of a custom interval on every call that
  // meets it (batch and apply make many): each distinct line is shown once.
  auto& seen = static_cast<evaluator*>(self)->log_lines_;
  const std::string text(line, size);
  if (seen.size() < 1000 && !seen.insert(text).second) return;
  std::fwrite(line, 1, size, stderr);
  if (size == 0 || line[size - 1] != '\n') std::fputc('\n', stderr);
}

bool evaluator::start(const host_settings& settings, std::string& error) {
  char message[MESSAGE_SIZE] = "";
  const std::string dir = module_folder_next_to_executable();
  session_ = ivl_open(dir.empty() ? nullptr : dir.c_str(), message, sizeof message);
  if (session_ == nullptr) {
    error = message;
    return false;
  }
  ivl_set_log_sink(session_, &evaluator::show_log_line, this);
  for (const auto& [name, value] : settings.options) {
    if (ivl_set_option(session_, name.c_str(), value.c_str(), message, sizeof message) != 0) {
      error = "--option " + name + ": " + message;
      return false;
    }
  }
  for (const auto& [name, folder] : settings.libraries) {
    if (ivl_add_library(session_, name.c_str(), folder.c_str(), message, sizeof message) != 0) {
      error = "--library " + name + "=" + folder + ": " + message;
      return false;
    }
  }
  return true;
}

void evaluator::text(int i, std::string_view value) { texts_[i] = {value.data(), value.size()}; }

void evaluator::number(int i, double value) { numbers_[i] = value; }

call_result evaluator::call(function_id id, int count) {
  double result = 0;
  int32_t code = 0;
  uint8_t flagged = 0;
  if (id == function_id::count) {
    ivl_count(session_, 1, scalar(texts_[1]), scalar(numbers_[2]), scalar(numbers_[3]),
              count >= 4 ? scalar(texts_[4]) : ABSENT, &result, &code, &flagged);
  } else {
    ivl_advance(session_, 1, scalar(texts_[1]), scalar(numbers_[2]), scalar(numbers_[3]),
                count >= 4 ? scalar(texts_[4]) : ABSENT, count >= 5 ? scalar(texts_[5]) : ABSENT,
                &result, &code, &flagged);
  }
  return {result, code, flagged};
}

const interval_lookup& evaluator::interval(std::string_view text) {
  // Requests mostly repeat the interval of the request before.
  if (last_interval_ != nullptr && text == last_text_) return *last_interval_;
  last_text_.assign(text);
  const auto found = intervals_.find(last_text_);
  if (found != intervals_.end()) return *(last_interval_ = &found->second);
  // Requests may name any number of different texts: the memory stays bounded.
  if (intervals_.size() >= 4096) intervals_.clear();
  interval_lookup& lookup = intervals_[last_text_];
  last_interval_ = &lookup;
  char message[MESSAGE_SIZE] = "";
  lookup.known = ivl_interval_info_of(session_, {text.data(), text.size()}, &lookup.facts, message,
                                      sizeof message) == 0;
  lookup.error = message;
  return lookup;
}

bool evaluator::version(ivl_version_info& info) {
  return ivl_version_info_of(session_, &info) == 0;
}

std::string quoted(std::string_view value) {
  const ivl_text text{value.data(), value.size()};
  std::string out(ivl_quote_text(text, nullptr, 0), '\0');
  ivl_quote_text(text, out.data(), out.size() + 1);
  return out;
}

}  // namespace cli
