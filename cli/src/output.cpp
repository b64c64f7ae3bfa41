#include "output.h"

#include <cstdio>
#include <iostream>
#include <set>

namespace kt3::cli {

namespace {

// Fields the console shows as "%u (0x%x)".
bool IsPidField(const std::string& name) {
  static const std::set<std::string> kPidFields = {"pids", "pmtPids", "keyPids", "pid"};
  return kPidFields.count(name) != 0;
}

std::string Scalar(const std::string& name, const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (IsPidField(name) && value.is_number_unsigned()) {
    char text[32];
    const auto number = value.get<unsigned>();
    std::snprintf(text, sizeof text, "%u (0x%x)", number, number);
    return text;
  }
  return value.dump();
}

std::string Inline(const Json& object) {
  // A destination reads as "a.b.c.d:port".
  if (object.size() == 2 && object.contains("ip") && object.contains("port")) {
    return object["ip"].get<std::string>() + ":" + object["port"].dump();
  }
  std::string text;
  for (const auto& [key, value] : object.items()) {
    text += (text.empty() ? "" : "  ") + key + " " + Scalar(key, value);
  }
  return text;
}

}  // namespace

void PrintJson(const Json& json) { std::cout << json.dump(2) << '\n' << std::flush; }

std::string RenderText(const Json& json) {
  std::string text;
  for (const auto& [key, value] : json.items()) {
    if (!value.is_array()) {
      text += key + ": " + Scalar(key, value) + "\n";
      continue;
    }
    const bool objects = !value.empty() && value[0].is_object();
    const bool pids = IsPidField(key);
    if (!objects && !pids) {
      text += key + ":";
      for (const auto& element : value) text += " " + Scalar(key, element);
      text += "\n";
      continue;
    }
    text += key + ":\n";
    for (std::size_t i = 0; i < value.size(); ++i) {
      const Json& element = value[i];
      text += "  [" + std::to_string(i) + "] " + (objects ? Inline(element) : Scalar(key, element)) + "\n";
    }
  }
  return text;
}

void Emit(const GlobalOptions& options, const Json& json) {
  if (options.json) {
    PrintJson(json);
  } else {
    std::cout << RenderText(json) << std::flush;
  }
}

void Confirm(const GlobalOptions& options, const std::string& text) {
  if (!options.json) std::cout << text << '\n' << std::flush;
}

}  // namespace kt3::cli
