#include "input_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>

namespace kt3::cli {

Json ReadJsonFile(const std::string& path) {
  std::string text;
  const std::string shownName = path == "-" ? "stdin" : path;
  if (path == "-") {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    std::ifstream file(path, std::ios::binary);
    if (!file) ThrowUsage("cannot read " + path + ": " + std::strerror(errno));
    text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  try {
    return Json::parse(text);
  } catch (const Json::exception& e) {  // a syntax error, or a number too large for any type
    ThrowUsage(shownName + ": not valid JSON: " + e.what());
  }
}

}  // namespace kt3::cli
