// SPDX-License-Identifier: Apache-2.0
// Reading and writing the pieces every record's JSON form is made of:
// addresses as "a.b.c.d", MAC addresses as "02:A7:3C:00:00:01", numbers in
// decimal, arrays at full length. Readers check everything a receiver would
// otherwise take silently (a missing field, a wrong type, a short array, a
// value too wide for its field) and name the field, index and value at fault.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

#include "kt3comm/address_text.h"
#include "kt3comm/records.h"

namespace kt3::cli {

using Json = nlohmann::ordered_json;

// A bad value in an input file; `path` is like "destinations[3].port".
class InputError : public std::runtime_error {
 public:
  InputError(std::string path, const std::string& problem);
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string FieldPath(const std::string& parent, std::string_view name);
std::string IndexPath(const std::string& parent, std::size_t index);

// Short rendering of an offending value for messages.
std::string DescribeValue(const Json& value);

void RequireObject(const Json& value, const std::string& path);
// Refuses a field whose name is not among `names`, naming it.
void RequireOnlyFields(const Json& object, const std::string& path,
                       std::initializer_list<std::string_view> names);
const Json& RequireField(const Json& object, std::string_view name, const std::string& parent);
// Checks the array type and its exact length.
const Json& RequireArray(const Json& value, std::size_t length, const std::string& path);

std::uint64_t ReadUnsigned(const Json& value, const std::string& path, std::uint64_t max);
std::int64_t ReadSigned(const Json& value, const std::string& path, std::int64_t min, std::int64_t max);
double ReadNumber(const Json& value, const std::string& path, double min, double max);
// A switch: 0, 1, false or true. The receiver packs it into one bit, so a 2
// would reach it as 0 although the write is confirmed.
std::uint8_t ReadFlag(const Json& value, const std::string& path);
Ipv4 ReadIpv4(const Json& value, const std::string& path);
MacAddress ReadMac(const Json& value, const std::string& path);

template <typename T>
T ReadField(const Json& object, std::string_view name, const std::string& parent,
            std::uint64_t max = std::numeric_limits<T>::max()) {
  return static_cast<T>(ReadUnsigned(RequireField(object, name, parent), FieldPath(parent, name), max));
}

inline std::uint8_t ReadFlagField(const Json& object, std::string_view name, const std::string& parent) {
  return ReadFlag(RequireField(object, name, parent), FieldPath(parent, name));
}

inline Ipv4 ReadIpField(const Json& object, std::string_view name, const std::string& parent) {
  return ReadIpv4(RequireField(object, name, parent), FieldPath(parent, name));
}

template <typename T, std::size_t N>
void ReadUnsignedArray(const Json& object, std::string_view name, const std::string& parent,
                       std::array<T, N>& out, std::uint64_t max = std::numeric_limits<T>::max()) {
  const std::string path = FieldPath(parent, name);
  const Json& array = RequireArray(RequireField(object, name, parent), N, path);
  for (std::size_t i = 0; i < N; ++i)
    out[i] = static_cast<T>(ReadUnsigned(array[i], IndexPath(path, i), max));
}

// A float as the shortest decimal that reads back to it (27.5, not
// 27.499999046325684), so files stay readable and round-trip exactly.
Json FloatToJson(float value);

}  // namespace kt3::cli
