// SPDX-License-Identifier: Apache-2.0
#include "errors.h"

#include "kt3console/code_download.h"

namespace kt3::cli {

std::string Printable(const std::string& text) { return kt3console::PrintableText(text); }


// Usage errors end with exit status 2 and carry no library code, so code() stays kFailure.
void ThrowUsage(const std::string& message) { throw CommandError(kExitUsage, message); }

std::string LibraryErrorText(ResultCode code) {
  return "error " + FormatResultCode(code) + ": " + ResultCodeMeaning(code);
}

// The advice goes on a second line only when it is not empty. The result code travels with the
// error for callers that report it.
void ThrowLibraryError(ResultCode code, const std::string& advice) {
  std::string text = LibraryErrorText(code);
  if (!advice.empty()) text += "\n" + advice;
  throw CommandError(kExitLibraryFailure, text, code);
}

}  // namespace kt3::cli
