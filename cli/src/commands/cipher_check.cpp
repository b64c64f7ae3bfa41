#include "commands/cipher_check.h"

#include "errors.h"

namespace kt3::cli {

CipherSettings RequireCipherSettings() {
  std::string reason;
  std::optional<CipherSettings> cipher = LoadCipherSettings(&reason);
  if (!cipher) {
    throw CommandError(kExitLibraryFailure,
                       LibraryErrorText(kCipherNotConfigured) + "\n" + (reason.empty() ? "" : reason + "\n") +
                           "Set KT3_CIPHER_KEY (32 hex digits) and KT3_CIPHER_INCREMENT (8 hex digits), or "
                           "KT3_KEY_FILE. Nothing was sent.");
  }
  return *cipher;
}

}  // namespace kt3::cli
