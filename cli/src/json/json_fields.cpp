// SPDX-License-Identifier: Apache-2.0
#include "json/json_fields.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace kt3::cli {

namespace {

// An empty path stands for the document itself, so a message reads "top level: missing field"
// rather than starting with a bare colon.
std::string WhereText(const std::string& path) { return path.empty() ? "top level" : path; }

}  // namespace

// The message puts the place before the problem, e.g. "destinations[3].port: value 70000 is out of
// range 0..65535", while path() keeps the bare path, which is empty for the top level.
InputError::InputError(std::string path, const std::string& problem)
    : std::runtime_error(WhereText(path) + ": " + problem), path_(std::move(path)) {}

// FieldPath("destinations[3]", "port") gives "destinations[3].port", and FieldPath("", "pids")
// gives just "pids", with no leading dot.
std::string FieldPath(const std::string& parent, std::string_view name) {
  return parent.empty() ? std::string(name) : parent + "." + std::string(name);
}

// No separator is added, so IndexPath("pids", 4) gives "pids[4]" and an empty parent gives "[4]".
std::string IndexPath(const std::string& parent, std::size_t index) {
  return parent + "[" + std::to_string(index) + "]";
}

std::string DescribeValue(const Json& value) {
  // Never the whole of a large or deep value: only its kind and size.
  if (value.is_object()) return "an object of " + std::to_string(value.size()) + " fields";
  if (value.is_array()) return "an array of " + std::to_string(value.size()) + " elements";
  // The limit counts bytes, not characters, and strings at or under it are shown whole by the
  // final dump.
  constexpr std::size_t kMaxShown = 60;
  if (value.is_string() && value.get_ref<const std::string&>().size() > kMaxShown) {
    // Cut bytes may split a character; replace it rather than throw.
    return Json(value.get_ref<const std::string&>().substr(0, kMaxShown))
               .dump(-1, ' ', false, Json::error_handler_t::replace) +
           "...";
  }
  // Numbers, booleans, null and short strings appear exactly as JSON writes them, strings with
  // their quotes.
  return value.dump();
}

void RequireObject(const Json& value, const std::string& path) {
  if (!value.is_object()) throw InputError(path, "expected an object, got " + DescribeValue(value));
}

void RequireOnlyFields(const Json& object, const std::string& path,
                       std::initializer_list<std::string_view> names) {
  // The type is checked first, so a non-object fails with "expected an object" before any key is
  // looked at.
  RequireObject(object, path);
  // Keys are visited in the object's order, so the first unknown one is the one reported, with its
  // full path such as "destinations[0].host".
  for (const auto& [key, value] : object.items()) {
    bool known = false;
    for (std::string_view name : names) known = known || key == name;
    // A misspelt field would otherwise leave its value silently at a default.
    if (!known) throw InputError(FieldPath(path, key), "unknown field");
  }
}

const Json& RequireField(const Json& object, std::string_view name, const std::string& parent) {
  // The parent is checked too, so callers may pass a value whose type they have not yet tested;
  // the returned reference lives as long as `object`.
  RequireObject(object, parent);
  auto it = object.find(std::string(name));
  if (it == object.end()) throw InputError(FieldPath(parent, name), "missing field");
  return *it;
}

const Json& RequireArray(const Json& value, std::size_t length, const std::string& path) {
  if (!value.is_array()) {
    throw InputError(
        path, "expected an array of " + std::to_string(length) + " elements, got " + DescribeValue(value));
  }
  // A wrong type shows the value, but a wrong length shows only the count, e.g. "expected an array
  // of 32 elements, got 31".
  if (value.size() != length) {
    throw InputError(path, "expected an array of " + std::to_string(length) + " elements, got " +
                               std::to_string(value.size()));
  }
  return value;
}

std::uint64_t ReadUnsigned(const Json& value, const std::string& path, std::uint64_t max) {
  // A float fails here even when it holds a whole number such as 5.0.
  if (!value.is_number_integer()) {
    throw InputError(path,
                     "expected an integer in 0.." + std::to_string(max) + ", got " + DescribeValue(value));
  }
  // Non-negative numbers may be stored signed, depending on who built the value.
  const bool negative = !value.is_number_unsigned() && value.get<std::int64_t>() < 0;
  // A negative value and one above `max` both reach the same error, so -1 and 256 with max 255
  // each report "out of range 0..255".
  if (!negative) {
    const auto number = value.get<std::uint64_t>();
    if (number <= max) return number;
  }
  throw InputError(path, "value " + DescribeValue(value) + " is out of range 0.." + std::to_string(max));
}

std::int64_t ReadSigned(const Json& value, const std::string& path, std::int64_t min, std::int64_t max) {
  const std::string range = std::to_string(min) + ".." + std::to_string(max);
  if (!value.is_number_integer()) {
    throw InputError(path, "expected an integer in " + range + ", got " + DescribeValue(value));
  }
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    // An unsigned-stored value is compared as unsigned, so a number above the int64 range is
    // refused instead of wrapping to a negative one.
    if (number <= static_cast<std::uint64_t>(max)) return static_cast<std::int64_t>(number);
  } else {
    const auto number = value.get<std::int64_t>();
    if (number >= min && number <= max) return number;
  }
  throw InputError(path, "value " + DescribeValue(value) + " is out of range " + range);
}

double ReadNumber(const Json& value, const std::string& path, double min, double max) {
  // Integers are accepted as well as floats and are converted to double.
  if (!value.is_number()) throw InputError(path, "expected a number, got " + DescribeValue(value));
  const double number = value.get<double>();
  // The finiteness test also catches NaN, which would pass both comparisons; the range is printed
  // with %g, e.g. "0..6553.5".
  if (!std::isfinite(number) || number < min || number > max) {
    char range[64];
    std::snprintf(range, sizeof range, "%g..%g", min, max);
    throw InputError(path, "value " + DescribeValue(value) + " is out of range " + range);
  }
  return number;
}

std::uint8_t ReadFlag(const Json& value, const std::string& path) {
  // Booleans map to 1 and 0; of the numbers, only the integers 0 and 1 pass, so 2, -1, 0.5 and the
  // string "1" are all refused.
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_number_integer() && !value.is_number_float()) {
    const bool negative = !value.is_number_unsigned() && value.get<std::int64_t>() < 0;
    if (!negative && value.get<std::uint64_t>() <= 1)
      return static_cast<std::uint8_t>(value.get<std::uint64_t>());
  }
  throw InputError(path, "expected 0, 1, false or true, got " + DescribeValue(value));
}

Ipv4 ReadIpv4(const Json& value, const std::string& path) {
  Ipv4 ip{};
  // The string check comes first, so get<std::string> never meets another type; ParseIpv4 alone
  // decides whether the text is an address.
  if (!value.is_string() || !ParseIpv4(value.get<std::string>(), ip)) {
    throw InputError(path, "expected an address \"a.b.c.d\", got " + DescribeValue(value));
  }
  return ip;
}

MacAddress ReadMac(const Json& value, const std::string& path) {
  MacAddress mac{};
  if (!value.is_string() || !ParseMac(value.get<std::string>(), mac)) {
    throw InputError(path, "expected a MAC address \"02:A7:3C:00:00:01\", got " + DescribeValue(value));
  }
  return mac;
}

Json FloatToJson(float value) {
  // JSON has no NaN or infinity, so these become null.
  if (!std::isfinite(value)) return nullptr;
  char text[32];
  // to_chars without a precision writes the shortest text that reads back to the same float;
  // reading that text as a double gives, e.g., 27.5f, then "27.5", then 27.5.
  auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  // If the text does not fit, the float is only widened, giving the long decimal form.
  if (ec != std::errc()) return static_cast<double>(value);
  double wide = 0;
  std::from_chars(text, end, wide);
  return wide;
}

}  // namespace kt3::cli
