/*
 * Builds a zeroed argument block whose arguments count from 1, while entry 0 carries their number.
 * Added values stay in the builder and the block only points at them, so the builder must outlive
 * every use of the block.
 */
#include "tests/support/argument_builder.h"

#include <cassert>
#include <cstring>

namespace ivltest {

argument_builder::argument_builder() : block_(std::make_unique<ivl::argument_block>()) {
  std::memset(block_.get(), 0, sizeof(ivl::argument_block));
}

argument_builder& argument_builder::text(std::string_view value, int width) {
  assert(added_ < MAX_ARGUMENTS);
  const int i = ++added_;
  // A negative width adds three blanks, so "AB" takes 5 bytes. Otherwise the larger size wins:
  // width 8 gives 8, width 1 gives 2, and text is never cut.
  const size_t size =
      width < 0
          ? value.size() + 3
          : (static_cast<size_t>(width) > value.size() ? static_cast<size_t>(width) : value.size());
  texts_[i].assign(value);
  texts_[i].resize(size, ' ');
  descriptors_[i].reserved = 0;
  descriptors_[i].length = static_cast<uint16_t>(size);
  descriptors_[i].bytes = texts_[i].data();
  block_->arg[i].value = &descriptors_[i];
  block_->arg[0].count = added_;
  return *this;
}

argument_builder& argument_builder::number(double value) {
  assert(added_ < MAX_ARGUMENTS);
  const int i = ++added_;
  numbers_[i] = value;
  block_->arg[i].value = &numbers_[i];
  block_->arg[0].count = added_;
  return *this;
}

// Call this last, as adding an argument overwrites the claimed count.
argument_builder& argument_builder::claim_count(int32_t count) {
  block_->arg[0].count = count;
  return *this;
}

argument_builder& argument_builder::preset_slot(int i, std::array<uint8_t, 4> bytes) {
  std::memcpy(block_->arg[i].slot, bytes.data(), 4);
  return *this;
}

std::array<uint8_t, 4> argument_builder::slot(int i) const {
  std::array<uint8_t, 4> bytes;
  std::memcpy(bytes.data(), block_->arg[i].slot, 4);
  return bytes;
}

// Bit i stands for argument i: arguments 1 and 3 give 2 + 8 = 10.
unsigned argument_builder::flagged() const {
  unsigned mask = 0;
  for (int i = 1; i <= MAX_ARGUMENTS; ++i) {
    if (block_->arg[i].slot[1] & ivl::ARGUMENT_INVALID) mask |= 1u << i;
  }
  return mask;
}

}  // namespace ivltest
