// SPDX-License-Identifier: Apache-2.0
// A locale with a decimal comma for the length of a scope, for the tests that
// prove numbers are read and written the same in every locale. A test that
// cannot set it must fail, not pass without having tried.
#pragma once

#include <clocale>
#include <cstring>

namespace kt3test {

class DecimalCommaLocale {
 public:
  DecimalCommaLocale() {
    ok_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr &&
          std::strcmp(std::localeconv()->decimal_point, ",") == 0;
  }
  ~DecimalCommaLocale() { std::setlocale(LC_ALL, "C"); }
  DecimalCommaLocale(const DecimalCommaLocale&) = delete;
  DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;

  bool ok() const { return ok_; }
  static constexpr const char* kMissing = "de_DE.UTF-8 is not installed; scripts/install-deps generates it";

 private:
  bool ok_ = false;
};

}  // namespace kt3test
