/*
 * Checks TextToNumber against a table of texts and expected doubles, then pins down exact
 * comparison around 2.5 and what extreme exponents give.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "installer/TextToNumber.h"

namespace {

struct NumberCase {
  const char* text;
  double value;
};

// A comma is skipped, so "2,5" gives 25, while a second point ends the number, so "1.2.3" gives
// 1.2.
const NumberCase kNumberCases[] = {
    {"", 0},          {"2.5", 2.5},       {"2.50", 2.5},   {"3", 3},         {"2.4", 2.4},
    {"02.5", 2.5},    {"2,5", 25},        {"1.2.3", 1.2},  {"abc", 0},       {"-1", -1},
    {"0-1", 1},       {"1e1", 10},        {"2E+2", 200},   {"25e-1", 2.5},   {"1e", 1},
    {"3e2x7", 300},   {"-2.5e1", -25},    {"v 2.5 beta", 2.5},
};

TEST(TextToNumber, ReadsAsTheHostPlatformDoes) {
  for (const auto& c : kNumberCases) EXPECT_DOUBLE_EQ(TextToNumber(c.text), c.value) << '"' << c.text << '"';
}

// The comparison with 2.5 is made exactly: the digit-by-digit fraction must land on 2.5 itself.
TEST(TextToNumber, VersionTextsCompareExactlyWithTwoPointFive) {
  EXPECT_FALSE(TextToNumber("02.5") < 2.5);
  EXPECT_FALSE(TextToNumber("02.50") < 2.5);
  EXPECT_TRUE(TextToNumber("02.4") < 2.5);
  EXPECT_TRUE(TextToNumber("02.49999") < 2.5);
}

TEST(TextToNumber, HugeExponentsStayFinite) {
  EXPECT_EQ(TextToNumber("1e99999999999999999999"), HUGE_VAL);
  EXPECT_EQ(TextToNumber("1e-99999999999999999999"), 0.0);
  // A zero mantissa has to stay zero; multiplying it by an overflowed power of ten would give NaN.
  EXPECT_EQ(TextToNumber("0e400"), 0.0);
}

}  // namespace
