/*
 * Shows that the test framework builds, links and runs.
 */
#include <gtest/gtest.h>
TEST(Smoke, Works) { EXPECT_EQ(2, 1 + 1); }
