// SPDX-License-Identifier: Apache-2.0
// Numbers and addresses as operators type them into the editors. One module
// for every editor's entry rules: decimal, or hexadecimal after "0x" where the
// editor allows it; ranges; parsed into 64 bits so that an overflow is refused
// and never wraps. Independent of the locale: the GUI runs with the user's
// locale, but a receiver's numbers are always written with '.' and no
// grouping.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kt3comm/records.h"

namespace kt3editors {

enum class NumberBase {
  Decimal,       // digits only
  DecimalOrHex,  // digits, or "0x"/"0X" and hex digits
  // The program and PID fields of the PAT, CAM and video editors: hexadecimal
  // whenever "0x" occurs anywhere (only "0123456789AaBbCcDdEeFfx" allowed),
  // read as the hex digits up to the first other character after an
  // optional leading "0x", so "10x5" is 0x10; decimal digits otherwise.
  HexWhenContains0x,
};

// Leading and trailing blanks are ignored; anything else that is not part of
// the number (signs, a second number, grouping) refuses the entry.
std::optional<std::uint64_t> ParseUnsigned(std::string_view text, NumberBase base = NumberBase::DecimalOrHex);
// As ParseUnsigned, with an optional leading '-'.
std::optional<std::int64_t> ParseSigned(std::string_view text);
// A real number in the C locale ("27.5", "1e3"); no hex, no infinity or NaN.
std::optional<double> ParseReal(std::string_view text);

struct NumberRule {
  NumberBase base = NumberBase::DecimalOrHex;
  std::uint64_t min = 0;
  std::uint64_t max = UINT64_MAX;
};
// The value when the text is a number within the rule's range.
std::optional<std::uint64_t> ParseNumber(std::string_view text, const NumberRule& rule);

// A PID field of the content and IP data editors, exactly as typed (blanks
// refuse it): hexadecimal after a leading "0x", read as HexWhenContains0x
// reads it ("0x1fx2" is 0x1f); decimal digits otherwise. No range check.
std::optional<std::uint64_t> ParsePidField(std::string_view text);
// The leading decimal digits, as a receiver's own form reads a port: 0 when
// there are none or they do not fit 64 bits, which every range refuses.
std::uint64_t LeadingDecimal(std::string_view text);

// The shortest text that reads back to the same float ("27.5", "11700").
std::string FormatReal(double value);
std::string FormatUnsigned(std::uint64_t value);

}  // namespace kt3editors
