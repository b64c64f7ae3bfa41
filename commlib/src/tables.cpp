// SPDX-License-Identifier: Apache-2.0
#include "kt3comm/tables.h"

#include <vector>

namespace kt3 {

// Collects the kinds 0 to 15 in the set in ascending order. For example, {3, 7, 12} with " and "
// gives "kinds 3, 7 and 12", and {5} gives "kind 5".
std::string KindsText(KindSet kinds, const char* lastSeparator) {
  std::vector<unsigned> numbers;
  for (unsigned kind = 0; kind < 16; ++kind) {
    if (kinds.has(kind)) numbers.push_back(kind);
  }
  std::string text = numbers.size() == 1 ? "kind" : "kinds";
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    text += i == 0 ? " " : (i + 1 == numbers.size() ? lastSeparator : ", ");
    text += std::to_string(numbers[i]);
  }
  return text;
}

// Joins kStatusPorts[first, last) with ", ", with last clipped to the table's size; the result is
// empty when first >= last.
std::string StatusPortsText(std::size_t first, std::size_t last) {
  std::string text;
  for (std::size_t i = first; i < last && i < kStatusPorts.size(); ++i) {
    if (!text.empty()) text += ", ";
    text += std::to_string(kStatusPorts[i]);
  }
  return text;
}

}  // namespace kt3
