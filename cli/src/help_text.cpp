// SPDX-License-Identifier: Apache-2.0
#include "help_text.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "commands/commands.h"
#include "errors.h"

namespace kt3::cli {

namespace {

// Where CLI11 starts the description of an option or command entry.
constexpr std::size_t kDescriptionColumn = 30;
constexpr std::size_t kDefaultWidth = 80;
// Narrower than this, wrapping would leave a word or two per line.
constexpr std::size_t kMinWidth = 40;

std::size_t LeadingBlanks(const std::string& line) {
  const std::size_t n = line.find_first_not_of(' ');
  return n == std::string::npos ? line.size() : n;
}

// An entry is "  --name ...   description": its continuation lines go under
// the description; any other line keeps its own indent.
std::size_t ContinuationIndent(const std::string& line, std::size_t descriptionColumn) {
  const std::size_t lead = LeadingBlanks(line);
  if (lead > 0 && lead < descriptionColumn && line.size() > descriptionColumn &&
      line[descriptionColumn - 1] == ' ') {
    return descriptionColumn;
  }
  return lead;
}

void WrapLine(const std::string& line, std::size_t width, std::size_t descriptionColumn, std::string& out) {
  const std::size_t indent = ContinuationIndent(line, descriptionColumn);
  std::string rest = line;
  bool first = true;
  while (rest.size() > width) {
    // The last blank that keeps the line within the width, past the indent.
    const std::size_t floor = first ? std::max(LeadingBlanks(rest), indent) : indent;
    std::size_t cut = rest.rfind(' ', width);
    while (cut != std::string::npos && cut > floor && rest[cut - 1] == ' ') --cut;
    if (cut == std::string::npos || cut <= floor) {
      // A word longer than the room stays whole.
      cut = rest.find(' ', width);
      if (cut == std::string::npos) break;
    }
    out += rest.substr(0, cut) + "\n";
    const std::size_t next = rest.find_first_not_of(' ', cut);
    if (next == std::string::npos) {
      rest.clear();
      break;
    }
    rest = std::string(indent, ' ') + rest.substr(next);
    first = false;
  }
  out += rest;
}

class WrappingFormatter : public CLI::Formatter {
 public:
  WrappingFormatter() { column_width(kDescriptionColumn); }
  std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override {
    std::string text =
        WrapHelp(CLI::Formatter::make_help(app, std::move(name), mode), HelpWidth(), kDescriptionColumn);
    // A help that ends in a footer would leave the shell's prompt on its last line.
    if (!text.empty() && text.back() != '\n') text += '\n';
    return text;
  }
};

std::size_t Distance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::vector<std::string> CommandNames(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
    if (!sub->get_name().empty()) names.push_back(sub->get_name());
  }
  return names;
}

// The option `word` names where `app` stands; the program's options may come
// after a command.
const CLI::Option* FindOption(const CLI::App* app, const std::string& word) {
  for (; app != nullptr; app = app->get_parent()) {
    if (const CLI::Option* option = app->get_option_no_throw(word)) return option;
  }
  return nullptr;
}

std::string CommandPath(const CLI::App* app) {
  std::string path;
  for (; app != nullptr; app = app->get_parent()) path = app->get_name() + (path.empty() ? "" : " " + path);
  return path;
}

std::string UnknownCommandMessage(const CLI::App& at, const std::string& word) {
  const std::vector<std::string> names = CommandNames(at);
  std::string text = "unknown command '" + Printable(word) + "'";
  const auto nearest = std::min_element(names.begin(), names.end(), [&](const auto& a, const auto& b) {
    return Distance(word, a) < Distance(word, b);
  });
  // A guess far from what was typed helps nobody; the list does.
  if (nearest != names.end() && Distance(word, *nearest) <= std::max<std::size_t>(2, word.size() / 2)) {
    text += "; did you mean '" + *nearest + "'?";
  } else if (!names.empty()) {
    std::string list;
    for (const auto& name : names) list += (list.empty() ? "" : ", ") + name;
    text += "; the commands are " + list + ".";
  }
  return text + " (" + CommandPath(&at) + " --help lists them)";
}

}  // namespace

std::size_t HelpWidth() {
  winsize size{};
  if (::isatty(STDOUT_FILENO) == 1 && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return std::max<std::size_t>(size.ws_col, kMinWidth);
  }
  if (const char* columns = std::getenv("COLUMNS")) {
    const long n = std::strtol(columns, nullptr, 10);
    if (n > 0) return std::max<std::size_t>(static_cast<std::size_t>(n), kMinWidth);
  }
  return kDefaultWidth;
}

std::string WrapHelp(const std::string& text, std::size_t width, std::size_t descriptionColumn) {
  std::string out;
  std::istringstream in(text);
  bool first = true;
  for (std::string line; std::getline(in, line);) {
    if (!first) out += "\n";
    first = false;
    WrapLine(line, width, descriptionColumn, out);
  }
  if (!text.empty() && text.back() == '\n') out += "\n";
  return out;
}

std::shared_ptr<CLI::Formatter> MakeHelpFormatter() { return std::make_shared<WrappingFormatter>(); }

void AddHelpCommand(CLI::App& app, std::vector<std::string>& words, std::optional<Command>& command) {
  CLI::App* help = app.add_subcommand("help", "Print the help of kt3ctl, or of a command: help pids set");
  help->add_option("COMMAND", words, "The command whose help to print");
  help->callback([&app, &words, &command] {
    command = Command{.several = Several::No, .prepare = Directly([&app, &words](const Invocation&) {
      const CLI::App* target = &app;
      for (const std::string& word : words) {
        const CLI::App* next = nullptr;
        for (const CLI::App* sub : target->get_subcommands([](const CLI::App*) { return true; })) {
          if (sub->check_name(word)) next = sub;
        }
        if (next == nullptr) {
          std::cerr << "kt3ctl: " << UnknownCommandMessage(*target, word) << '\n';
          return 2;
        }
        target = next;
      }
      // Not target->help(): the program's would show this command's own, as parsed.
      std::cout << target->get_formatter()->make_help(target, CommandPath(target),
                                                      CLI::AppFormatMode::Normal);
      return 0;
    })};
  });
}

namespace {

// Every option name that can stand where `at` is: its own and its parents'.
std::vector<std::string> OptionNames(const CLI::App* at) {
  std::vector<std::string> names;
  for (; at != nullptr; at = at->get_parent()) {
    for (const CLI::Option* option : at->get_options()) {
      for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    }
  }
  return names;
}

// The command the words choose, as far as they name commands.
const CLI::App* ChosenCommand(const CLI::App& app, const std::vector<std::string>& args) {
  const CLI::App* at = &app;
  for (const std::string& word : args) {
    if (word == "--") break;
    if (word.empty() || word[0] == '-') continue;
    for (const CLI::App* sub : at->get_subcommands([](const CLI::App*) { return true; })) {
      if (sub->check_name(word)) {
        at = sub;
        break;
      }
    }
  }
  return at;
}

std::string UnknownOptionText(const CLI::App& app, const std::vector<std::string>& args, const std::string& word) {
  const CLI::App* at = ChosenCommand(app, args);
  const std::string name = word.substr(0, word.find('='));
  std::string text = "unknown option '" + Printable(name) + "'";
  const std::vector<std::string> names = OptionNames(at);
  const auto nearest = std::min_element(names.begin(), names.end(), [&](const auto& a, const auto& b) {
    return Distance(name, a) < Distance(name, b);
  });
  if (nearest != names.end() && Distance(name, *nearest) <= std::max<std::size_t>(2, name.size() / 3)) {
    text += "; did you mean '" + *nearest + "'?";
  }
  return text + " (" + CommandPath(at) + " --help lists them)";
}

}  // namespace

std::string ParseErrorText(const CLI::App& app, const std::vector<std::string>& args, const CLI::ParseError& error) {
  if (const auto unknown = UnknownCommandText(app, args)) return *unknown;
  // An option no command on the way knows, whatever the parser tripped on
  // first (a missing command, say): the likeliest mistake is a typo.
  const CLI::App* at = &app;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "--") break;
    if (word.size() > 1 && word[0] == '-') {
      const std::string name = word.substr(0, word.find('='));
      const CLI::Option* option = FindOption(at, name);
      if (option == nullptr) return UnknownOptionText(app, args, word);
      if (word.find('=') == std::string::npos && option->get_items_expected_min() > 0) ++i;
      continue;
    }
    for (const CLI::App* sub : at->get_subcommands([](const CLI::App*) { return true; })) {
      if (sub->check_name(word)) {
        at = sub;
        break;
      }
    }
  }
  if (dynamic_cast<const CLI::ConversionError*>(&error) != nullptr) {
    // "Could not convert: --opt = value": the option and the value, in words.
    const std::string what = error.what();
    const auto colon = what.find(": ");
    const auto equals = what.find(" = ");
    if (colon != std::string::npos && equals != std::string::npos && equals > colon) {
      return what.substr(colon + 2, equals - colon - 2) + ": \"" + Printable(what.substr(equals + 3)) +
             "\" is not a value it takes";
    }
  }
  // Our validators' texts already name the option and the range; the
  // parser's own (a missing value or argument) are plain enough.
  return Printable(error.what());
}

std::optional<std::string> UnknownCommandText(const CLI::App& app, const std::vector<std::string>& args) {
  const CLI::App* at = &app;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "--") return std::nullopt;
    if (word.size() > 1 && word[0] == '-') {
      if (word.find('=') != std::string::npos) continue;
      const CLI::Option* option = FindOption(at, word);
      if (option == nullptr) return std::nullopt;  // CLI11 names an unknown option itself
      if (option->get_items_expected_min() > 0) ++i;
      continue;
    }
    const std::vector<std::string> names = CommandNames(*at);
    const auto known = std::find(names.begin(), names.end(), word);
    if (known != names.end()) {
      at = at->get_subcommand(word);
      continue;
    }
    if (names.empty() || at->get_require_subcommand_min() == 0) continue;  // a FILE or a number
    return UnknownCommandMessage(*at, word);
  }
  return std::nullopt;
}

}  // namespace kt3::cli
