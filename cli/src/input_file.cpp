// SPDX-License-Identifier: Apache-2.0
#include "input_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

#include "kt3comm/address_text.h"
#include "kt3console/file_io.h"

namespace kt3::cli {

namespace {

// Used by both ReadStream and Refused, so a stream over the limit and a file that ReadRegularFile
// refuses as TooLarge get the same words, e.g. "stdin is larger than 1048576 bytes".
std::string TooLargeText(const std::string& what, std::size_t maxBytes) {
  return what + " is larger than " + std::to_string(maxBytes) + " bytes";
}

// Zeroes every byte of the buffer, including what was already read, before throwing, because the
// input may be a secret such as a password file.
void Refuse(std::string& text, const std::string& message) {
  std::memset(text.data(), 0, text.size());
  ThrowUsage(message);
}

// Reads what is left of `fd` into `text` from `length` on; false at the end
// of the file, true when `text` was filled first.
bool ReadInto(int fd, std::string& text, std::size_t& length, const std::string& what) {
  // Retries on EINTR, and any other read error refuses the whole input. A short read only advances
  // `length` and loops, so true means the buffer is full and the caller must grow it to learn
  // whether more follows.
  while (length < text.size()) {
    const ssize_t n = ::read(fd, text.data() + length, text.size() - length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Refuse(text, "cannot read " + what + ": " + std::strerror(errno));
    if (n == 0) return false;
    length += static_cast<std::size_t>(n);
  }
  return true;
}

// A pipe or terminal: read in growing steps, refusing anything beyond maxBytes.
std::string ReadStream(int fd, std::size_t maxBytes, const std::string& what) {
  constexpr std::size_t kStep = 64 * 1024;
  std::string text;
  std::size_t length = 0;
  for (;;) {
    // The buffer grows by kStep but never past maxBytes + 1, and that one extra byte tells an
    // oversized input from one exactly at the limit. With the 1 MiB default, sixteen steps reach
    // 1048576 bytes and the seventeenth stops at 1048577; filling it makes length exceed maxBytes.
    text.resize(std::min(text.size() + kStep, maxBytes + 1));
    if (!ReadInto(fd, text, length, what)) break;
    if (length > maxBytes) Refuse(text, TooLargeText(what, maxBytes));
  }
  // Drops the unused tail of the last step, so the result holds exactly the bytes read.
  text.resize(length);
  return text;
}

// The message of a refused file, in kt3ctl's words.
[[noreturn]] void Refused(const kt3console::FileContent& content, const FileRules& rules,
                          const std::string& what) {
  using kt3console::FileRefusal;
  // Each named refusal throws its own message. None, CannotOpen and CannotRead fall through to the
  // errno text kept in content.error.
  switch (content.refusal) {
    case FileRefusal::Directory:
      ThrowUsage(what + " is a directory, not a file");
    case FileRefusal::NotRegular:
      ThrowUsage(what + " is not a regular file (a device, FIFO or socket)");
    case FileRefusal::NotPrivate:
      ThrowUsage(what + " may be read or written by other users; allow its owner only (chmod 600)");
    case FileRefusal::TooLarge:
      ThrowUsage(TooLargeText(what, rules.maxBytes));
    case FileRefusal::Changed:
      ThrowUsage(what + " changed while it was read");
    case FileRefusal::None:
    case FileRefusal::CannotOpen:
    case FileRefusal::CannotRead:
      break;
  }
  ThrowUsage("cannot read " + what + ": " + std::strerror(content.error));
}

// nlohmann's texts end in "last read: '<the text there>'": that could be a key
// or a password, so only the place is kept.
std::string WithoutLastRead(std::string message) {
  // Keeps what comes before "last read" and any "; expected ..." part after it, so "... column 5:
  // syntax error; last read: '...'; expected '}'" becomes "... column 5: syntax error; expected
  // '}'".
  const auto at = message.find("; last read: ");
  if (at == std::string::npos) return message;
  const auto rest = message.find("; expected", at + 1);
  return message.substr(0, at) + (rest == std::string::npos ? "" : message.substr(rest));
}

}  // namespace

std::string ReadInputText(const std::string& path, const FileRules& rules, const std::string& what) {
  if (path == "-") {
    // A pipe or a terminal is what stdin usually is; only the size is bounded.
    return ReadStream(STDIN_FILENO, rules.maxBytes, what);
  }
  // A named file goes through ReadRegularFile with both the size limit and the owner-only rule;
  // stdin above is bounded in size only.
  kt3console::FileContent content = kt3console::ReadRegularFile(path, {rules.maxBytes, rules.ownerOnly});
  if (!content.ok()) Refused(content, rules, what);
  return std::move(content.bytes);
}

Json ParseJsonText(const std::string& text, const std::string& shownName) {
  // Keys seen so far in each object being read, innermost last.
  std::vector<std::set<std::string>> keys;
  // Counts every value plus each object and array start across the whole document, so with the
  // limit of 16384 the 16385th is refused as it arrives, before the parse finishes.
  std::size_t values = 0;
  const auto check = [&](int depth, Json::parse_event_t event, Json& parsed) {
    if ((event == Json::parse_event_t::value || event == Json::parse_event_t::object_start ||
         event == Json::parse_event_t::array_start) &&
        ++values > kMaxJsonValues) {
      ThrowUsage(shownName + ": more than " + std::to_string(kMaxJsonValues) +
                 " values; no record needs that");
    }
    switch (event) {
      case Json::parse_event_t::object_start:
      case Json::parse_event_t::array_start:
        // A container opened at a depth of kMaxJsonDepth or more is refused at its start, before
        // its contents are read.
        if (depth >= kMaxJsonDepth) {
          ThrowUsage(shownName + ": nested deeper than " + std::to_string(kMaxJsonDepth) +
                     " levels; no record needs that");
        }
        // Only objects get a key set, so the stack follows object nesting alone and each
        // object_end pops the set of the object it closes.
        if (event == Json::parse_event_t::object_start) keys.emplace_back();
        break;
      case Json::parse_event_t::object_end:
        if (!keys.empty()) keys.pop_back();
        break;
      case Json::parse_event_t::key: {
        const auto& name = parsed.get_ref<const std::string&>();
        // Checked before inserting: with 256 keys already in the set, the 257th is refused
        // whatever its name.
        if (!keys.empty() && keys.back().size() == kMaxJsonKeysPerObject) {
          ThrowUsage(shownName + ": an object with more than " + std::to_string(kMaxJsonKeysPerObject) +
                     " keys; no record needs that");
        }
        // A name already in this object's set is refused. The same name in another object is
        // allowed, since each object has its own set.
        if (!keys.empty() && !keys.back().insert(name).second) {
          ThrowUsage(shownName + ": the key " + DescribeValue(parsed) + " appears twice in one object");
        }
        break;
      }
      default:
        break;
    }
    // Returning true keeps every value, so the callback only refuses and never filters.
    return true;
  };
  try {
    return Json::parse(text, check);
  } catch (const Json::parse_error& e) {
    // Parse errors lose their "last read" text, which may be part of a key or password; other
    // library errors keep their message.
    ThrowUsage(shownName + ": not valid JSON: " + WithoutLastRead(e.what()));
  } catch (const Json::exception& e) {  // a number too large for any type
    ThrowUsage(shownName + ": not valid JSON: " + e.what());
  }
}

std::string CanonicalAddress(const std::string& text) {
  Ipv4 ip{};
  // Lets two spellings of one address that ParseIpv4 accepts meet as the same map key in
  // ReadFleetRecords and ReadRecordsFile.
  return ParseIpv4(text, ip) ? FormatIpv4(ip) : text;
}

std::optional<std::vector<FleetRecord>> ReadFleetRecords(const std::string& text, const std::string& shownName) {
  // A record of one receiver starts with an object that is no fleet line:
  // the first line decides.
  const auto firstEnd = text.find('\n');
  // Only the first line is parsed. A pretty-printed single record starts with a lone "{", which is
  // not complete JSON, so the probe fails and the text is taken as one record.
  const std::string first = text.substr(0, firstEnd);
  Json probe;
  try {
    // Through the checked parser: the line may be anything.
    probe = ParseJsonText(first, shownName);
  } catch (const CommandError&) {
    // Here a parse error means the text is no fleet file, not a usage error; ReadRecordsFile then
    // parses the whole text itself.
    return std::nullopt;
  }
  if (!probe.is_object() || !probe.contains("ip") || !probe.contains("ok")) return std::nullopt;
  std::vector<FleetRecord> records;
  std::set<std::string> seen;
  std::size_t start = 0;
  // number counts every line, blank ones included, so "name:number" in messages is the line an
  // editor shows.
  for (int number = 1; start < text.size(); ++number) {
    const auto end = text.find('\n', start);
    const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // A last line without a newline moves start to the end, which ends the loop, and a trailing
    // newline adds no empty line.
    start = end == std::string::npos ? text.size() : end + 1;
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    const std::string where = shownName + ":" + std::to_string(number);
    const Json json = ParseJsonText(line, where);
    // Every non-blank line must hold a string ip and a boolean ok, which is stricter than the
    // probe, which only checked that both keys exist.
    if (!json.is_object() || !json.contains("ip") || !json["ip"].is_string() || !json.contains("ok") ||
        !json["ok"].is_boolean()) {
      ThrowUsage(where + ": expected a line of get --json on several receivers ({\"ip\":...,\"ok\":...})");
    }
    FleetRecord record;
    record.ip = CanonicalAddress(json["ip"].get<std::string>());
    record.line = number;
    // Duplicates are found after canonicalisation, so two spellings of one address on different
    // lines are refused.
    if (!seen.insert(record.ip).second) ThrowUsage(where + ": a second line for " + Printable(record.ip));
    // A failed receiver, or an ok line without an object result, is kept with no result and a
    // reason, so ReadRecordsFile can say why when that receiver is asked for.
    if (json["ok"].get<bool>() && json.contains("result") && json["result"].is_object()) {
      record.result = json["result"];
    } else {
      record.error = "its get failed";
      if (json.contains("error") && json["error"].is_object() && json["error"].contains("message") &&
          json["error"]["message"].is_string()) {
        record.error += ": " + Printable(json["error"]["message"].get<std::string>());
      }
    }
    records.push_back(std::move(record));
  }
  return records;
}

Json ReadJsonFile(const std::string& path) {
  const std::string shownName = path == "-" ? "stdin" : path;
  // Default FileRules means the 1 MiB limit and no owner-only check; "-" is called stdin in
  // messages.
  return ParseJsonText(ReadInputText(path, FileRules{}, shownName), shownName);
}

}  // namespace kt3::cli
