// Placeholder until this file is written; replaced by its owner.
#include "module/interval/format_category.h"
namespace ivl {
int32_t format_category(const char*, int32_t) { return 0; }
void default_format(const parsed_interval*, char*, int16_t* l, int16_t* w, int16_t* w2) {
  *l = 0; *w = 0; *w2 = 0;
}
}  // namespace ivl
