// Placeholder until this file is written; replaced by its owner.
#include "module/interval/parser.h"
namespace ivl {
int32_t parse_interval(const char*, int32_t, parsed_interval*) { return PARSE_UNKNOWN_NAME; }
}  // namespace ivl
