#include "tests/support/module_fixture.h"

namespace ivltest {

ModuleContext::ModuleContext(uint32_t module_handle)
    : session_(std::make_unique<refhost::Session>()), previous_(ivl::g_module) {
  image_ = mcn_main(session_->context(), module_handle);
}

ModuleContext::~ModuleContext() {
  session_.reset();
  ivl::g_module = previous_;
}

}  // namespace ivltest
