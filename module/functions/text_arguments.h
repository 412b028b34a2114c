// Reading the text arguments of the entry functions: the interval
// specification and the keyword (method or alignment) words.
#pragma once

#include <cstdint>
#include <cstring>

#include "module/frame/argument_block.h"
#include "module/frame/text_utils.h"
#include "module/interval/parser.h"

namespace ivl {

// The interval argument, trimmed and parsed -> true when it parsed. A lone
// "." after blanks is refused; without blanks it is the bare number ".".
inline bool parse_interval_argument(const text_descriptor& text, parsed_interval* record) {
  int32_t length = 0;
  int32_t offset = 0;
  trim_bounds(text.bytes, text.length, &length, &offset);
  const char* trimmed = text.bytes + offset;
  if (length == 1 && trimmed[0] == '.' && offset > 0) return false;
  return parse_interval(trimmed, length, record) == PARSE_OK;
}

// A list of keyword words, each framed by blanks.
struct keyword_list {
  const char* words;
  int32_t searched;     // bytes of the list the search covers
  int32_t max_length;   // longer trimmed texts are refused before the search
  const char* letters;  // the one-letter words of the list, NUL-terminated
};

// A keyword argument -> the first letter of its upper-cased word, or 0 when
// the text is not a word of the list. The work text is one blank, the
// trimmed text upper-cased, one blank, searched in the list.
inline char read_keyword(const text_descriptor& text, const keyword_list& list) {
  int32_t length = 0;
  int32_t offset = 0;
  trim_bounds(text.bytes, text.length, &length, &offset);
  if (length == 0 || length > list.max_length) return 0;
  if (length == 1) {
    // A single letter is a word of the list exactly when the list frames it
    // with blanks: no search.
    char letter = text.bytes[offset];
    upcase_text(&letter, 1);
    return letter != 0 && std::strchr(list.letters, letter) != nullptr ? letter : 0;
  }
  char work[64 + 2];  // blank, word, blank
  if (list.max_length > 64) return 0;
  work[0] = ' ';
  std::memcpy(work + 1, text.bytes + offset, static_cast<size_t>(length));
  upcase_text(work + 1, length);
  work[length + 1] = ' ';
  if (find_text(list.words, list.searched, work, length + 2) < 0) return 0;
  return work[1];
}

}  // namespace ivl
