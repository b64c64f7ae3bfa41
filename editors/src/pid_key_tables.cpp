// SPDX-License-Identifier: Apache-2.0
#include "kt3editors/pid_key_tables.h"

#include "kt3comm/tables.h"
#include "kt3console/table_descriptors.h"
#include "kt3editors/key_entry.h"

namespace kt3editors {
namespace {

constexpr const char* kErrorTitle = "Error";

}  // namespace

// True when the receiver kind appears in the fixed key table's kinds.
bool HasFixedKeys(unsigned kind) { return kt3::tables::kFixedKeys.kinds.has(kind); }

bool ReadPidKeyTables(kt3console::ReceiverLink& link, kt3console::Ui& ui, unsigned kind,
                      PidKeyTables& tables) {
  kt3::PidTable table = kt3console::EmptyPidTable(kind);
  // Each attempt starts from a fresh empty table, so a failed attempt leaves no partial data
  // behind.
  const ReadOutcome read = ReadWithRetry(ui, ErrorMessage(kPidDownloadText, kErrorTitle), [&] {
    table = kt3console::EmptyPidTable(kind);
    return link.GetPidTable(table);
  });
  if (read == ReadOutcome::Abort) return false;
  // Ignoring the failure opens the editor on an empty table instead of stopping.
  if (read == ReadOutcome::Ignore) table = kt3console::EmptyPidTable(kind);
  tables.pids.opened(table);

  kt3::FixedKeyTable keys = EmptyKeyTable();
  // Keys are read only when the PID read succeeded; after an ignored PID read the key table stays
  // empty.
  if (HasFixedKeys(kind) && read == ReadOutcome::Read) {
    kt3::FixedKeyTable received;
    const ReadOutcome keyRead = ReadWithRetry(ui, ErrorMessage(kKeyDownloadText, kErrorTitle),
                                              [&] { return link.GetFixedKeys(received); });
    // By now the PID table has already been opened, so an abort here leaves it opened without its
    // keys.
    if (keyRead == ReadOutcome::Abort) return false;
    // An ignored key read keeps the empty table.
    if (keyRead == ReadOutcome::Read) keys = received;
  }
  tables.keys.opened(keys);
  return true;
}

bool WritePidKeyTables(kt3console::ConsoleSession& session, kt3console::ReceiverLink& link,
                       kt3console::Ui& ui, unsigned kind, PidKeyTables& tables) {
  const bool fixedKeys = HasFixedKeys(kind);
  // Without cipher settings the key write could not be sent; refuse the whole
  // Apply before the PID table goes out, so the two tables stay in step.
  if (fixedKeys && !session.library().Cipher()) {
    Show(ui, ErrorMessage(kNoCipherText, kErrorTitle));
    return false;
  }
  // A copy is sent, and applied() marks the working table as applied, not what the library changed
  // in the copy.
  kt3::PidTable sent = tables.pids.working();  // the library may adjust what it sends
  if (CallBusy(ui, [&] { return link.SetPidTable(sent); }) != kt3::kSuccess) {
    Show(ui, ErrorMessage(kUploadText, kErrorTitle));
    return false;
  }
  tables.pids.applied();
  if (fixedKeys) {
    // A failure here comes after the PID table has already been sent and marked applied.
    if (CallBusy(ui, [&] { return link.SetFixedKeys(tables.keys.working()); }) != kt3::kSuccess) {
      Show(ui, EditorMessage{kKeysNotWrittenText, kErrorTitle, MessageIcon::None, MessageButtons::Ok});
      return false;
    }
    tables.keys.applied();
  }
  // The success message appears only when every needed write succeeded.
  Show(ui, EditorMessage{kAppliedText, kAppliedTitle, MessageIcon::Information, MessageButtons::Ok});
  return true;
}

}  // namespace kt3editors
