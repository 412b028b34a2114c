/*
 * Compiles against a module header and pins open_request at 732 bytes.
 */
#include <gtest/gtest.h>
#include "module/frame/host_services.h"
TEST(Skeleton, Builds) { EXPECT_EQ(sizeof(ivl::open_request), 732u); }
