// SPDX-License-Identifier: Apache-2.0
// The PID table and, on the receivers with fixed keys, the key table: what
// the editors that own PIDs read when they open and write on Apply. The key
// table is read only after the PID table was read, and written only after the
// PID table was written, so the receiver never holds keys for a table it
// refused.
#pragma once

#include "kt3comm/records.h"
#include "kt3console/receiver_link.h"
#include "kt3console/session.h"
#include "kt3console/ui.h"
#include "kt3editors/table_editor.h"

namespace kt3editors {

// The messages of these reads and writes, shared by the editors that own PIDs.
inline constexpr const char* kPidDownloadText =
    "Error downloading PID Table from KT3.\n Please make sure the device is accessible over the network, and "
    "that you are using the correct password\n\nSelect <Abort> to return to main menu.\nSelect <Retry> to "
    "attempt operation again.\nSelect <Ignore> to create a new PID List.";
inline constexpr const char* kKeyDownloadText =
    "Error downloading the Fixed Key Table from KT3.\n Please make sure the device is accessible over the "
    "network, and that you are using the correct password\n\nSelect <Abort> to return to main menu.\nSelect "
    "<Retry> to attempt operation again.\nSelect <Ignore> to create a new PID List.";
inline constexpr const char* kUploadText =
    "Unable to upload new PID table to KT3 \n Please make sure the device is accessible over the network, "
    "and "
    "that you are using the correct password ";
inline constexpr const char* kKeysNotWrittenText =
    "The PID filter was successfully updated, BUT the fixed keys were not!";
inline constexpr const char* kNoCipherText =
    "The fixed keys cannot be written: no cipher settings are configured (KT3_CIPHER_KEY and "
    "KT3_CIPHER_INCREMENT, or KT3_KEY_FILE). Nothing was sent to the receiver.";

// The kinds that descramble with fixed keys (the library's key table).
bool HasFixedKeys(unsigned kind);

struct PidKeyTables {
  TableEditor<kt3::PidTable> pids;
  TableEditor<kt3::FixedKeyTable> keys;
  bool unsaved() const { return pids.unsaved() || keys.unsaved(); }
};

// Opening: the PID table, then on the fixed-key kinds the key table, each
// with Abort/Retry/Ignore; a table whose read was ignored (or not made)
// starts empty. False when the operator chose Abort.
bool ReadPidKeyTables(kt3console::ReceiverLink& link, kt3console::Ui& ui, unsigned kind,
                      PidKeyTables& tables);

// Apply: sends the working PID table, then on the fixed-key kinds the
// working keys. A key write without cipher settings is refused before
// anything is sent. True, after the success message, when everything was
// written; a failed key write leaves the keys unsaved for another Apply.
bool WritePidKeyTables(kt3console::ConsoleSession& session, kt3console::ReceiverLink& link,
                       kt3console::Ui& ui, unsigned kind, PidKeyTables& tables);

}  // namespace kt3editors
