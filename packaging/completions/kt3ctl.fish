# fish completion for kt3ctl
# SPDX-License-Identifier: Apache-2.0

set -l commands version discover status request-status watch pids pat cam keys remap traps network tuning password reboot config firmware help
set -l tables pids pat keys remap traps network tuning

# The shared options may come before or after the command.
complete -c kt3ctl -l json -d 'JSON output'
complete -c kt3ctl -l trace -d 'Print every datagram on stderr'
complete -c kt3ctl -l ip -x -d 'Receiver address, or A,B,C'
complete -c kt3ctl -l mac -x -d 'Receiver MAC address'
complete -c kt3ctl -l status-port -x -a '6516 8309 8565 8821 9077 9333 13429 17525 17781 18037' -d 'Local status port'
complete -c kt3ctl -l timeout-ms -x -d 'Budget of the opening'
complete -c kt3ctl -l password-file -r -F -d 'File whose first line is the password'
complete -c kt3ctl -l bind-address -x -d 'Local address of the status listeners'
complete -c kt3ctl -l receivers -r -F -d 'File of receivers (- for stdin)'
complete -c kt3ctl -l jobs -x -d 'Receivers worked on at the same time'
complete -c kt3ctl -l help -d 'Print the help'
complete -c kt3ctl -l version -d 'Print the version'

complete -c kt3ctl -f -n "not __fish_seen_subcommand_from $commands" -a "$commands"
complete -c kt3ctl -f -n "__fish_seen_subcommand_from $tables; and not __fish_seen_subcommand_from get set" -a 'get set'
complete -c kt3ctl -f -n "__fish_seen_subcommand_from cam; and not __fish_seen_subcommand_from get set watchdog reset" -a 'get set watchdog reset'
complete -c kt3ctl -f -n "__fish_seen_subcommand_from password; and not __fish_seen_subcommand_from change" -a change
complete -c kt3ctl -f -n "__fish_seen_subcommand_from config; and not __fish_seen_subcommand_from save load" -a 'save load'
complete -c kt3ctl -f -n "__fish_seen_subcommand_from help" -a "$commands"
complete -c kt3ctl -n "__fish_seen_subcommand_from set load firmware" -F

complete -c kt3ctl -n '__fish_seen_subcommand_from status' -l next -d 'Wait for the next report'
complete -c kt3ctl -n '__fish_seen_subcommand_from status' -l output -x -d 'Columns of the table of several receivers'
complete -c kt3ctl -n '__fish_seen_subcommand_from watch' -l interval-ms -x -d 'Status interval'
complete -c kt3ctl -n '__fish_seen_subcommand_from watch' -l count -x -d 'Stop after N lines'
complete -c kt3ctl -n '__fish_seen_subcommand_from watch' -l csv -d 'CSV instead of JSON lines'
complete -c kt3ctl -n '__fish_seen_subcommand_from save' -l output-dir -x -a '(__fish_complete_directories)' -d 'One file per receiver in DIR'
complete -c kt3ctl -n '__fish_seen_subcommand_from save' -l mkdir -d 'Make the --output-dir folder'
complete -c kt3ctl -n '__fish_seen_subcommand_from load' -l with-network -d 'Also apply the network settings'
complete -c kt3ctl -n '__fish_seen_subcommand_from firmware' -l broadcast -x -d 'Where the select goes'
complete -c kt3ctl -n '__fish_seen_subcommand_from firmware' -l bootloader-ip -x -d 'Take the bootloader from this address'
complete -c kt3ctl -n '__fish_seen_subcommand_from firmware' -l announce-timeout-ms -x -d 'Wait for the bootloader'
complete -c kt3ctl -n '__fish_seen_subcommand_from firmware' -l keep-going -d 'Go on after a failed download'
