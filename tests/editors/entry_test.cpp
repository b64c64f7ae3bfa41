// SPDX-License-Identifier: Apache-2.0
// Numbers as operators type them: every editor's entry rules go through here.
#include "kt3editors/entry.h"

#include <gtest/gtest.h>

#include <clocale>

#include "decimal_comma_locale.h"

namespace kt3editors {
namespace {

TEST(Entry, UnsignedNumbers) {
  struct Case {
    const char* text;
    NumberBase base;
    std::optional<std::uint64_t> value;
  };
  const Case cases[] = {
      {"8191", NumberBase::Decimal, 8191},
      {" 42\t", NumberBase::Decimal, 42},
      {"0x1FFF", NumberBase::DecimalOrHex, 0x1FFF},
      {"0X1fff", NumberBase::DecimalOrHex, 0x1FFF},
      {"0x1FFF", NumberBase::Decimal, std::nullopt},
      {"0x", NumberBase::DecimalOrHex, std::nullopt},
      {"", NumberBase::Decimal, std::nullopt},
      {"-1", NumberBase::Decimal, std::nullopt},
      {"+1", NumberBase::Decimal, std::nullopt},
      {"1 2", NumberBase::Decimal, std::nullopt},
      {"12a", NumberBase::Decimal, std::nullopt},
      {"0x-1", NumberBase::DecimalOrHex, std::nullopt},
      // The largest 64-bit value passes; one more is refused, never wrapped.
      {"18446744073709551615", NumberBase::Decimal, UINT64_MAX},
      {"18446744073709551616", NumberBase::Decimal, std::nullopt},
      {"0x10000000000000000", NumberBase::DecimalOrHex, std::nullopt},
      // Program fields: "0x" anywhere makes the text hex, read up to the next 'x'.
      {"0x10", NumberBase::HexWhenContains0x, 0x10},
      {"10x5", NumberBase::HexWhenContains0x, 0x10},
      {"1x0", NumberBase::HexWhenContains0x, std::nullopt},
      {"1F", NumberBase::HexWhenContains0x, std::nullopt},
      {"0x1g", NumberBase::HexWhenContains0x, std::nullopt},
      {"0x", NumberBase::HexWhenContains0x, std::nullopt},
      {"31", NumberBase::HexWhenContains0x, 31},
      {"0x10000000000000000", NumberBase::HexWhenContains0x, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseUnsigned(c.text, c.base), c.value) << "'" << c.text << "'";
}

TEST(Entry, RangesAndSignedNumbers) {
  const NumberRule pid{NumberBase::DecimalOrHex, 0, 8191};
  EXPECT_EQ(ParseNumber("8191", pid), 8191u);
  EXPECT_EQ(ParseNumber("8192", pid), std::nullopt);
  EXPECT_EQ(ParseNumber("0x2000", pid), std::nullopt);
  EXPECT_EQ(ParseSigned("-1"), -1);
  EXPECT_EQ(ParseSigned("65536"), 65536);
  EXPECT_EQ(ParseSigned("99999999999999999999"), std::nullopt);
}

TEST(Entry, RealNumbersIgnoreTheUsersLocale) {
  // A locale with a decimal comma must not change what "27.5" means.
  const kt3test::DecimalCommaLocale german;
  ASSERT_TRUE(german.ok()) << german.kMissing;
  EXPECT_EQ(ParseReal("27.5"), 27.5);
  EXPECT_EQ(ParseReal("27,5"), std::nullopt);
  EXPECT_EQ(ParseReal("1e3"), 1000.0);
  EXPECT_EQ(ParseReal("inf"), std::nullopt);
  EXPECT_EQ(ParseReal("nan"), std::nullopt);
  EXPECT_EQ(ParseReal("abc"), std::nullopt);
  EXPECT_EQ(FormatReal(27.5), "27.5");
  EXPECT_EQ(FormatReal(11700), "11700");
  EXPECT_EQ(FormatReal(1100.4f), "1100.4");
}

}  // namespace
}  // namespace kt3editors
