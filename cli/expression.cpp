// Reading the column definitions of ivl apply.
#include "cli/expression.h"


namespace cli {

namespace {

// Column names compare by the host's own name rule, so this file keeps no case folding of its own;
// a nonzero result means the names match.
bool same_ignoring_case(std::string_view a, std::string_view b) {
  return ivl_same_name(ivl_text{a.data(), a.size()}, ivl_text{b.data(), b.size()}) != 0;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Returns a view into the same characters, so the result lives only as long as the text behind s.
// A text of blanks alone becomes empty, which callers test for.
std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// The text of a definition as it is read, from left to right.
struct cursor {
  std::string_view text;
  size_t at = 0;
  void skip_blanks() {
    while (at < text.size() && is_blank(text[at])) ++at;
  }
  bool done() const { return at >= text.size(); }
  // Does not check the end: call it only when done() is false.
  char peek() const { return text[at]; }
};

std::string arity(const function_info& f) {
  return std::string(f.name) + " takes " + std::to_string(f.min_args) + " to " +
         std::to_string(f.max_args) + " arguments";
}

// NAME= ...: the new column's name, which the file may not have already.
bool read_name(std::string_view spec, const std::vector<std::string>& columns,
               column_definition& out, std::string_view& rest, std::string& error) {
  // The first '=' splits the definition, so a later one inside a quoted literal stays in rest.
  const size_t eq = spec.find('=');
  if (eq == std::string_view::npos || trim(spec.substr(0, eq)).empty()) {
    error = "write NAME=count(...) or NAME=advance(...)";
    return false;
  }
  out.name = std::string(trim(spec.substr(0, eq)));
  // The comparison is exact, so a name differing only in case is accepted; find_column then tells
  // the two apart by their exact spelling.
  for (const std::string& c : columns) {
    if (c == out.name) {
      error = "the file already has a column " + quoted(out.name);
      return false;
    }
  }
  rest = trim(spec.substr(eq + 1));
  return true;
}

// FUNCTION( : the function, leaving the cursor after the parenthesis.
bool read_function(cursor& c, column_definition& out, std::string& error) {
  const size_t open = c.text.find('(');
  if (open == std::string_view::npos) {
    error = "write NAME=count(...) or NAME=advance(...)";
    return false;
  }
  const std::string_view name = trim(c.text.substr(0, open));
  // The result points into the constant function table, so out neither owns nor frees it.
  out.function = find_function(name);
  if (out.function == nullptr) {
    error = "unknown function " + quoted(name) + " (count or advance)";
    return false;
  }
  c.at = open + 1;
  return true;
}

// 'text' or "text" with doubled quotes inside.
bool read_quoted(cursor& c, std::string& text, std::string& error) {
  // Whichever quote opens the text must close it; the other kind is an ordinary character inside.
  const char q = c.text[c.at++];
  while (!c.done()) {
    if (c.peek() == q) {
      // A doubled quote stands for one: 'it''s' is read as it's. The size test keeps the look
      // ahead inside the text when the quote is its last character.
      if (c.at + 1 < c.text.size() && c.text[c.at + 1] == q) {
        text += q;
        c.at += 2;
        continue;
      }
      ++c.at;
      c.skip_blanks();
      return true;
    }
    text += c.text[c.at++];
  }
  error = "a quoted text is not closed";
  return false;
}

// One argument, quoted or a bare token up to the next ',' or ')'.
bool read_operand(cursor& c, const std::vector<std::string>& columns, const function_info& f,
                  int index, operand& o, std::string& error) {
  const std::string which = "argument " + std::to_string(index);
  // index may be one past max_args, because parse_add checks the upper limit only after reading
  // the operand; the range test keeps the types lookup in bounds.
  const bool text_argument = index <= f.max_args && f.types[index - 1] == argument_type::text;
  if (c.peek() == '\'' || c.peek() == '"') {
    o.what = operand::kind::literal;
    return read_quoted(c, o.text, error);
  }
  // Only ',' and ')' end a bare token, so 2024-05-03 10:30 stays one argument despite its blank.
  // The cursor is left on the delimiter for parse_add.
  const size_t stop = c.text.find_first_of(",)", c.at);
  if (stop == std::string_view::npos) {
    error = "the argument list is not closed with ')'";
    return false;
  }
  const std::string_view token = trim(c.text.substr(c.at, stop - c.at));
  c.at = stop;
  if (token.empty()) {
    error = which + " is empty";
    return false;
  }
  // Columns come before values: a column named 2024 wins over the number 2024.
  if (find_column(columns, token, o.column)) {
    o.what = operand::kind::column;
    return true;
  }
  double v = 0;
  const char* why = nullptr;
  if (text_argument) {
    error =
        quoted(token) + " is not a column of the file; write a text in quotes, " + quoted(token);
    // This message replaces the one above when the token reads as a value, since quotes are then
    // what it lacks.
    if (ivl_parse_value(token.data(), token.size(), &v, nullptr, &why) == 0)
      error = which + " (" + f.argument_names[index - 1] + ") is a text: write it in quotes";
    return false;
  }
  // The parse only validates here: v is dropped and the operand keeps the token's text.
  if (ivl_parse_value(token.data(), token.size(), &v, nullptr, &why) != 0) {
    error = quoted(token) + " is not a column of the file nor a value (" + why + ")";
    return false;
  }
  o.what = operand::kind::literal;
  o.text = std::string(token);
  return true;
}

}  // namespace

// An exact match wins, the first one if names repeat. Otherwise exactly one match ignoring case is
// needed: with Date and DATE, "date" finds nothing. index is left untouched on failure.
bool find_column(const std::vector<std::string>& names, std::string_view name, size_t& index) {
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) {
      index = i;
      return true;
    }
  }
  size_t found = 0, matches = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    if (same_ignoring_case(names[i], name)) {
      found = i;
      ++matches;
    }
  }
  if (matches != 1) return false;
  index = found;
  return true;
}

// out.args must arrive empty, as its size numbers the arguments. On failure out may be partly
// filled.
bool parse_add(std::string_view spec, const std::vector<std::string>& columns,
               column_definition& out, std::string& error) {
  const std::string usage = "--add " + quoted(spec) + ": ";
  std::string problem;
  std::string_view rest;
  if (!read_name(spec, columns, out, rest, problem)) {
    error = usage + problem;
    return false;
  }
  cursor c{rest};
  if (!read_function(c, out, problem)) {
    error = usage + problem;
    return false;
  }
  const function_info& f = *out.function;
  // At least one argument is read, so count() fails with "argument 1 is empty".
  for (bool closed = false; !closed;) {
    c.skip_blanks();
    if (c.done()) {
      error = usage + "the argument list is not closed with ')'";
      return false;
    }
    const int index = static_cast<int>(out.args.size()) + 1;
    operand o;
    if (!read_operand(c, columns, f, index, o, problem)) {
      error = usage + problem;
      return false;
    }
    // Matters after a quoted operand, which can be followed by anything: 'MONTH' x stops here.
    if (c.done() || (c.peek() != ',' && c.peek() != ')')) {
      error = usage + "expected ',' or ')' after argument " + std::to_string(index);
      return false;
    }
    closed = c.peek() == ')';
    ++c.at;
    // Checked before the push, so args never grows beyond max_args; the minimum can be judged only
    // after the ')'.
    if (index > f.max_args) {
      error = usage + arity(f);
      return false;
    }
    out.args.push_back(std::move(o));
  }
  if (!trim(c.text.substr(c.at)).empty()) {
    error = usage + "unexpected text after ')'";
    return false;
  }
  if (static_cast<int>(out.args.size()) < f.min_args) {
    error = usage + arity(f);
    return false;
  }
  return true;
}

}  // namespace cli
