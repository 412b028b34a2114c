/*
 * Starts the module on a session of its own, restores the module's state when that session ends,
 * and counts log lines equal to a status's message.
 */
#include "tests/support/module_fixture.h"

#include <string>

#include "host/services/host_status.h"

namespace ivltest {

ModuleContext::ModuleContext(uint32_t module_handle)
    : session_(std::make_unique<refhost::Session>()), previous_(ivl::g_module) {
  // previous_ was filled before this body runs, so it holds the state from before the start.
  image_ = mcn_main(session_->context(), module_handle);
}

ModuleContext::~ModuleContext() {
  session_.reset();
  ivl::g_module = previous_;
}

size_t ModuleTest::logged(int32_t status) {
  size_t n = 0;
  for (const std::string& line : session().log()) n += line == refhost::status_message(status);
  return n;
}

}  // namespace ivltest
