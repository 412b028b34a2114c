// Argument blocks as the host builds them, for calling the entry functions.
//
// Arguments are added in order (argument 1 first): texts become blank-padded
// text descriptors, numbers host numbers. The block itself sits in its own
// heap allocation of exactly sizeof(argument_block), so that a read beyond
// argument 5 is caught by the address sanitizer. The flag bytes start at 0
// (or at a preset pattern) and are read back after the call.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "module/frame/argument_block.h"

namespace ivltest {

class argument_builder {
 public:
  static constexpr int MAX_ARGUMENTS = ivl::ARGUMENT_SLOTS - 1;  // 5

  argument_builder();
  argument_builder(const argument_builder&) = delete;
  argument_builder& operator=(const argument_builder&) = delete;

  // The next argument: a text blank padded to width bytes (by default its own
  // length plus three blanks; a width below the text's length keeps the text).
  argument_builder& text(std::string_view value, int width = -1);
  // The next argument: a host number.
  argument_builder& number(double value);

  // The argument count the host reports, when it should differ from the
  // number of arguments added.
  argument_builder& claim_count(int32_t count);
  // Presets the 4 slot bytes of argument i (1..5), flag byte included.
  argument_builder& preset_slot(int i, std::array<uint8_t, 4> bytes);

  ivl::argument_block* block() { return block_.get(); }
  int32_t count() const { return block_->count(); }

  // The flag byte of argument i, as the module left it.
  uint8_t flag_byte(int i) const { return block_->arg[i].slot[1]; }
  std::array<uint8_t, 4> slot(int i) const;
  // Bit i set for every argument whose invalid flag is set (bit 0 unused).
  unsigned flagged() const;

 private:
  std::unique_ptr<ivl::argument_block> block_;
  std::array<std::string, ivl::ARGUMENT_SLOTS> texts_;
  std::array<ivl::text_descriptor, ivl::ARGUMENT_SLOTS> descriptors_{};
  std::array<double, ivl::ARGUMENT_SLOTS> numbers_{};
  int added_ = 0;
};

}  // namespace ivltest
