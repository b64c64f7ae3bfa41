// SPDX-License-Identifier: Apache-2.0
// What kt3ctl says about itself: help wrapped to the terminal, the help
// command, and a mistyped command named as such with the nearest real one.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kt3::cli {

// The width help text is wrapped to: the terminal's when standard output is
// one, else COLUMNS, else 80.
std::size_t HelpWidth();
// Breaks the lines of a help text longer than `width` at blanks; an entry's
// continuation lines start under its description.
std::string WrapHelp(const std::string& text, std::size_t width, std::size_t descriptionColumn);

// The formatter every command's help goes through.
std::shared_ptr<CLI::Formatter> MakeHelpFormatter();

struct Command;
// "kt3ctl help [COMMAND...]": the help of the program or of a command.
void AddHelpCommand(CLI::App& app, std::vector<std::string>& words, std::optional<Command>& command);

// After a failed parse: when the first word that is not an option is not a
// command of where it stands, the message for it ("unknown command 'stauts';
// did you mean 'status'?"); nothing when the failure was something else.
std::optional<std::string> UnknownCommandText(const CLI::App& app, const std::vector<std::string>& args);

// The message for a failed parse in kt3ctl's words: an unknown command or
// option with the nearest real one, a value naming its option and range.
std::string ParseErrorText(const CLI::App& app, const std::vector<std::string>& args, const CLI::ParseError& error);

}  // namespace kt3::cli
