// Blank-padded host texts.
//
// A text is a pointer and a length in bytes, padded on the right with blanks
// and never NUL-terminated. A blank is the byte 0x20 and nothing else. A null
// text, or a negative length, counts as an empty text. Nothing here
// allocates; outputs go into the caller's storage.
//
// The comparison and the trailing-blank strip look at four bytes at a time
// while they can; their answers are exactly those of the byte-by-byte rule.
#include "module/frame/text_utils.h"

#include <cstring>

namespace ivl {

namespace {

constexpr unsigned char BLANK = 0x20;
constexpr uint32_t FOUR_BLANKS = 0x20202020u;

// Haystacks up to this length are searched byte by byte.
constexpr int32_t SHORT_HAYSTACK = 64;

inline uint32_t load4(const char* p) {
  uint32_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

inline int32_t usable_length(const char* text, int32_t length) {
  return text == nullptr || length < 0 ? 0 : length;
}

// The signed 1-based position of a difference at 0-based index i.
inline int32_t signed_position(unsigned char a, unsigned char b, int32_t i) {
  return a < b ? -(i + 1) : i + 1;
}

}  // namespace

int32_t wzstcom(const char* a, int32_t a_length, const char* b, int32_t b_length) {
  a_length = usable_length(a, a_length);
  b_length = usable_length(b, b_length);
  const int32_t common = a_length < b_length ? a_length : b_length;

  int32_t i = 0;
  while (i + 4 <= common && load4(a + i) == load4(b + i)) i += 4;
  for (; i < common; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return signed_position(x, y, i);
  }
  if (a_length == b_length) return 0;

  // The shorter text continues with blanks: find the first non-blank byte in
  // the tail of the longer one.
  const bool a_longer = a_length > b_length;
  const char* tail = a_longer ? a : b;
  const int32_t tail_end = a_longer ? a_length : b_length;
  int32_t k = common;
  while (k + 4 <= tail_end && load4(tail + k) == FOUR_BLANKS) k += 4;
  for (; k < tail_end; ++k) {
    const auto t = static_cast<unsigned char>(tail[k]);
    if (t != BLANK) return a_longer ? signed_position(t, BLANK, k) : signed_position(BLANK, t, k);
  }
  return 0;
}

int32_t wzstrip(const char* text, int32_t length) {
  int32_t n = usable_length(text, length);
  while (n >= 4 && load4(text + n - 4) == FOUR_BLANKS) n -= 4;
  while (n > 0 && static_cast<unsigned char>(text[n - 1]) == BLANK) --n;
  return n;
}

void trim_text(char* text, int32_t length, char mode, int32_t* out_content_length,
               int32_t* out_offset) {
  const int32_t n = usable_length(text, length);
  const int32_t end = wzstrip(text, n);  // one past the last non-blank byte
  int32_t start = 0;
  while (start < end && static_cast<unsigned char>(text[start]) == BLANK) ++start;
  const int32_t content = end - start;  // 0 when empty or all blank

  int32_t offset = start;
  if (content > 0) {
    int32_t target = -1;
    if (mode == 'L')
      target = 0;
    else if (mode == 'R')
      target = n - content;
    else if (mode == 'C')
      target = (n - content) / 2;  // both non-negative: floor
    if (target >= 0 && target != start) {
      std::memmove(text + target, text + start, static_cast<size_t>(content));
      std::memset(text, BLANK, static_cast<size_t>(target));
      std::memset(text + target + content, BLANK, static_cast<size_t>(n - target - content));
    }
    if (target >= 0) offset = target;
  } else {
    offset = 0;
  }
  if (out_content_length != nullptr) *out_content_length = content;
  if (out_offset != nullptr) *out_offset = offset;
}

int32_t find_text(const char* haystack, int32_t haystack_length, const char* needle,
                  int32_t needle_length) {
  if (needle_length < 0) {
    if (needle == nullptr) return 0;
    const size_t measured = std::strlen(needle);
    if (measured > static_cast<size_t>(INT32_MAX)) return -1;
    needle_length = static_cast<int32_t>(measured);
  }
  if (needle_length == 0) return 0;
  if (needle == nullptr) return -1;
  const int32_t h = usable_length(haystack, haystack_length);
  if (h == 0 || needle_length > h) return -1;

  const char first = needle[0];
  const int32_t last_start = h - needle_length;
  if (h <= SHORT_HAYSTACK) {
    // The texts searched on every call (a specification, the method and
    // alignment lists) are this short: a plain scan beats the library calls.
    for (int32_t i = 0; i <= last_start; ++i) {
      if (haystack[i] != first) continue;
      int32_t k = 1;
      while (k < needle_length && haystack[i + k] == needle[k]) ++k;
      if (k == needle_length) return i;
    }
    return -1;
  }
  for (int32_t i = 0; i <= last_start; ++i) {
    const void* hit = std::memchr(haystack + i, first, static_cast<size_t>(last_start - i + 1));
    if (hit == nullptr) return -1;
    i = static_cast<int32_t>(static_cast<const char*>(hit) - haystack);
    if (std::memcmp(haystack + i, needle, static_cast<size_t>(needle_length)) == 0) return i;
  }
  return -1;
}

int32_t find_byte(const char* text, int32_t length, char byte) {
  if (text == nullptr || length <= 0) return -1;
  const void* hit = std::memchr(text, byte, static_cast<size_t>(length));
  return hit == nullptr ? -1 : static_cast<int32_t>(static_cast<const char*>(hit) - text);
}

int32_t copy_to_field(const char* source, int32_t source_length, char* destination, int32_t size) {
  const int32_t available = usable_length(source, source_length);
  if (size >= 0) {
    const int32_t n = available < size ? available : size;
    if (n > 0) std::memmove(destination, source, static_cast<size_t>(n));
    if (size > n) std::memset(destination + n, BLANK, static_cast<size_t>(size - n));
    return n;
  }
  // A NUL-terminated buffer of -size bytes; widened so that INT32_MIN is safe.
  const int64_t capacity = -static_cast<int64_t>(size);  // >= 1
  const int64_t room = capacity - 1;
  const int32_t n = static_cast<int32_t>(available < room ? available : room);
  if (n > 0) std::memmove(destination, source, static_cast<size_t>(n));
  destination[n] = '\0';
  return n;
}

void copy_padded(const char* source, int32_t source_length, char* destination, int32_t width) {
  if (width <= 0) return;
  const int32_t available = usable_length(source, source_length);
  const int32_t n = available < width ? available : width;
  if (n > 0) std::memmove(destination, source, static_cast<size_t>(n));
  if (width > n) std::memset(destination + n, BLANK, static_cast<size_t>(width - n));
}

int32_t format_integer(int32_t value, char* destination) {
  // The magnitude in unsigned arithmetic, so the most negative value is exact.
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  char digits[10];
  int32_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10u);
    magnitude /= 10u;
  } while (magnitude != 0);

  int32_t written = 0;
  if (value < 0) destination[written++] = '-';
  while (count > 0) destination[written++] = digits[--count];
  return written;  // at most 11
}

}  // namespace ivl
