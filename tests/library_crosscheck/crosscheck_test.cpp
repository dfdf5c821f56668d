#include <gtest/gtest.h>
TEST(LibraryCrosscheck, Placeholder) {}
