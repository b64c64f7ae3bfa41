// SPDX-License-Identifier: Apache-2.0
#include "kt3editors/entry.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "kt3editors/editor_message.h"

namespace kt3editors {
namespace {

// Strips only spaces and tabs from both ends; other whitespace such as a newline stays and later
// makes the number parse fail.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

template <class T>
std::optional<T> WholeNumber(std::string_view text, int base) {
  if (text.empty()) return std::nullopt;
  T value{};
  // The range is the whole text, so leading text such as "+" or a space makes from_chars fail at
  // once rather than be skipped.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // from_chars reports result_out_of_range instead of wrapping.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> LeadingHex(std::string_view text) {
  constexpr std::string_view kAllowed = "0123456789AaBbCcDdEeFfx";
  // Any character outside hex digits and 'x' refuses the whole text, including spaces and signs.
  if (text.find_first_not_of(kAllowed) != std::string_view::npos) return std::nullopt;
  if (text.substr(0, 2) == "0x") text.remove_prefix(2);
  // Only the digits before the next 'x' count; for example "0x1Fx" becomes "1Fx", keeps "1F" and
  // yields 31.
  const std::size_t digits = std::min(text.find('x'), text.size());
  return WholeNumber<std::uint64_t>(text.substr(0, digits), 16);
}

}  // namespace

std::optional<std::uint64_t> ParseUnsigned(std::string_view text, NumberBase base) {
  text = Trim(text);
  if (base == NumberBase::HexWhenContains0x) {
    // "0x" may appear anywhere in the text, not only at its start; "120x" goes to LeadingHex,
    // which reads "12" and yields 18.
    if (text.find("0x") != std::string_view::npos) return LeadingHex(text);
    return WholeNumber<std::uint64_t>(text, 10);
  }
  // The prefix must be followed by at least one digit; "0x" alone falls through to the decimal
  // parse and fails.
  if (base == NumberBase::DecimalOrHex && text.size() > 2 && text[0] == '0' &&
      (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    // from_chars would take a second sign or prefix as a digit error anyway;
    // a leading '+'/'-' is never a hex digit.
    return WholeNumber<std::uint64_t>(text, 16);
  }
  return WholeNumber<std::uint64_t>(text, 10);
}

std::optional<std::int64_t> ParseSigned(std::string_view text) {
  return WholeNumber<std::int64_t>(Trim(text), 10);
}

// Unlike ParseUnsigned this does not trim, so a PID field with surrounding spaces is refused.
std::optional<std::uint64_t> ParsePidField(std::string_view text) {
  if (text.substr(0, 2) == "0x") return LeadingHex(text);
  return WholeNumber<std::uint64_t>(text, 10);
}

// Reads only the leading decimal digits and ignores the rest, so "42abc" gives 42; text with no
// leading digit, or a value past 64 bits, gives 0.
std::uint64_t LeadingDecimal(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  return ec == std::errc() ? value : 0;
}

std::optional<double> ParseReal(std::string_view text) {
  text = Trim(text);
  if (text.empty()) return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  // from_chars accepts "inf" and "nan", so the isfinite check is what refuses them.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> ParseNumber(std::string_view text, const NumberRule& rule) {
  const auto value = ParseUnsigned(text, rule.base);
  // Both bounds are inclusive; a value equal to rule.min or rule.max is accepted.
  if (!value || *value < rule.min || *value > rule.max) return std::nullopt;
  return value;
}

std::string FormatReal(double value) {
  char text[64];
  // Narrowing to float gives the shortest float text, so 1.23456789 is written as "1.2345679".
  auto [end, ec] = std::to_chars(text, text + sizeof text, static_cast<float>(value));
  if (ec != std::errc()) return "0";
  return std::string(text, end);
}

std::string FormatUnsigned(std::uint64_t value) { return std::to_string(value); }

std::string FormatText(const char* format, int value) {
  char text[512];
  // Output longer than 511 characters is cut off by snprintf.
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string FormatText(const char* format, double value) {
  char text[512];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string FormatText(const char* format, const std::string& value) {
  char text[512];
  std::snprintf(text, sizeof text, format, value.c_str());
  return text;
}

}  // namespace kt3editors
