#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Writes a help2man include file with a COMMANDS section: every command of
# PROGRAM (and every action of a command group) with its usage, description,
# arguments and options, from their own --help.
#   man-commands.sh PROGRAM > commands.h2m
set -eu
program=$1
# Help comes unwrapped, one line per paragraph, for roff to fill.
export COLUMNS=10000

# The first words of the entries of one section of a --help text.
entries() {
  awk -v title="$1" '/^[^ ]/ { inside = ($0 == title); next } inside && /^  [^ ]/ { print $1 }'
}
# Arguments and options as the help lists them, without the help option itself.
details() {
  awk '/^[^ ]/ { inside = ($0 == "Positionals:" || $0 == "Options:"); next }
       inside && NF && $1 != "-h,--help" { print }'
}
roff() {
  sed -e 's/\\/\\e/g' -e "s/^\([.']\)/\\\\\&\1/"
}
# The command's own notes after its options: unindented lines other than the
# description, the usage and the section titles, less the program's own notes.
notes() {
  awk 'NR > 1 && /^[^ ]/ && !/^Usage: / && !/^[A-Za-z]+:$/ { print }' | grep -vxF -e "$program_notes" || true
}
describe() {  # the help text: its description, arguments and options, then its notes
  help=$1
  printf '%s\n' "$help" | sed -n '1p' | roff
  options=$(printf '%s\n' "$help" | details)
  if [ -n "$options" ]; then
    printf '.nf\n'
    printf '%s\n' "$options" | roff
    printf '.fi\n'
  fi
  printf '%s\n' "$help" | notes | roff | sed 's/^/.IP\n/'
}
usage() {
  printf '%s\n' "$1" | sed -n 's/^Usage: //p' | roff
}

program_notes=$("$program" --help | awk 'NR > 1 && /^[^ ]/')
echo "[COMMANDS]"
for command in $("$program" --help | entries "Subcommands:"); do
  # "help COMMAND" prints what this section already holds.
  [ "$command" = help ] && continue
  help=$("$program" "$command" --help)
  actions=$(printf '%s\n' "$help" | entries "Subcommands:")
  printf '.TP\n.B %s\n' "$(usage "$help")"
  if [ -z "$actions" ]; then
    describe "$help"
    continue
  fi
  printf '%s\n' "$help" | sed -n '1p' | roff
  printf '%s\n' "$help" | notes | roff | sed 's/^/.IP\n/'
  for action in $actions; do
    help=$("$program" "$command" "$action" --help)
    printf '.TP\n.B %s\n' "$(usage "$help")"
    describe "$help"
  done
done
