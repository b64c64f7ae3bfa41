// SPDX-License-Identifier: Apache-2.0
#include "commands/cipher_check.h"

#include "errors.h"

namespace kt3::cli {

CipherSettings RequireCipherSettings() {
  std::string reason;
  std::optional<CipherSettings> cipher = LoadCipherSettings(&reason);
  // Nothing was sent: a setting to fix, told in one line.
  if (!cipher) {
    ThrowUsage("error: " + (reason.empty() ? std::string("the cipher settings are missing") : reason) +
               " (KT3_CIPHER_KEY: 32 hex digits, KT3_CIPHER_INCREMENT: 8 hex digits, or both in the file "
               "KT3_KEY_FILE names); nothing was sent");
  }
  return *cipher;
}

}  // namespace kt3::cli
