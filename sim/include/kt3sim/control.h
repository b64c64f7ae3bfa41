// Run-time faults for a running simulator, as text lines (the kt3-sim control
// socket takes these; tests may call ApplyControlLine directly):
//
//   <receiver> <command> [arguments]
//
// <receiver> is a receiver's current address (127.0.0.2), its number (#0) or
// "all". Commands:
//   drop <fraction> [seed]     drop that share of replies (0 stops dropping)
//   duplicate <n>              send n (up to 100) extra copies of every reply
//   delay <ms>                 hold every reply that long
//   corrupt-echo <n> [offset]  change one byte of the next n echoes (-1: all)
//   wrong-length <n> <delta>   add delta bytes (+-65507) to the next n replies (-1: all)
//   other-port on|off          replies leave from another port
//   status on|off              periodic status reports
//   interval <ms>              status interval
//   lock on|off                carrier and data lock (off: weak, errored signal)
//   data-lock on|off           data lock only (off: uncorrectable blocks)
//   mac <02-A7-3C-..>          change the MAC address
//   refuse-auth on|off         ignore every authenticated command
//   boot-fail <code> [seq]     answer a data block with 8002..8006
//   reboot                     as if a reboot command had arrived
//   clear                      remove every fault
//   show                       counters of the receiver
// The answer is "ok", "ok <text>" or "error: <reason>".
#pragma once

#include <string>

#include "kt3sim/simulator.h"

namespace kt3sim {

std::string ApplyControlLine(Simulator& simulator, const std::string& line);

}  // namespace kt3sim
