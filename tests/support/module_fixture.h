// Test support: a reference host session with the module's internals
// started on it.
//
// ModuleContext creates a refhost::Session and calls the module's mcn_main
// (the copy linked into the test program from dorvalme_core) with the
// session's context record, so that everything the module calls through
// its host services lands in that session. ModuleTest is the same as a
// GoogleTest fixture.
//
// At its end the session goes first (its registry destructors still call
// into the module), then the module's state is put back as it was before
// (cleared, or an enclosing context's), so that no later call sees a dead
// context record.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "host/services/session.h"
#include "module/frame/module_entry.h"

namespace ivltest {

class ModuleContext {
 public:
  explicit ModuleContext(uint32_t module_handle = refhost::MODULE_HANDLE_VALUE);
  ~ModuleContext();
  ModuleContext(const ModuleContext&) = delete;
  ModuleContext& operator=(const ModuleContext&) = delete;

  refhost::Session& session() { return *session_; }
  ivl::host_context* context() { return session_->context(); }
  // What mcn_main returned.
  const ivl::image_information* image() const { return image_; }

 private:
  std::unique_ptr<refhost::Session> session_;
  const ivl::image_information* image_ = nullptr;
  ivl::module_state previous_;
};

class ModuleTest : public ::testing::Test {
 protected:
  refhost::Session& session() { return module_.session(); }
  ivl::host_context* context() { return module_.context(); }
  // How many lines of the session's log give the message of status.
  size_t logged(int32_t status);

 private:
  ModuleContext module_;
};

}  // namespace ivltest
