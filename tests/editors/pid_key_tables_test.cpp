// SPDX-License-Identifier: Apache-2.0
// The PID table and the key table as one unit: the order of the reads and
// writes, and what a failure or the operator's answer leaves behind, on a
// receiver without fixed keys and on both kinds with them.
#include "kt3editors/pid_key_tables.h"

#include <gtest/gtest.h>

#include <deque>
#include <variant>

#include "editor_fixture.h"
#include "kt3console/table_descriptors.h"

namespace kt3editors::testing {
namespace {

using kt3console::Answer;

// Fixture for reading and writing the PID and key tables together through the scripted library,
// with the call log cut down to the table calls.
class PidKeyTablesTest : public EditorFixture {
 protected:
  // Opens a receiver of the given kind, then gives the link the library's receiverPassword so the
  // table calls in these tests are made with the password the scripted library holds.
  void OpenSigned(std::uint16_t kind) {
    Open(kind);
    link().SetPassword(library.receiverPassword);
  }
  // Keeps only logged calls whose text contains PidTable or FixedKeys, cut at the first '(' so
  // "GetPidTable(...)" compares as "GetPidTable"; a call with no '(' is kept whole, since substr
  // with npos takes the rest.
  std::vector<std::string> TableCalls() const {
    std::vector<std::string> out;
    for (const std::string& call : library.calls())
      if (call.find("PidTable") != std::string::npos || call.find("FixedKeys") != std::string::npos)
        out.push_back(call.substr(0, call.find('(')));
    return out;
  }
};

TEST_F(PidKeyTablesTest, ReadSequence) {
  struct Case {
    std::uint16_t kind;
    std::deque<kt3::ResultCode> pidReads;
    std::deque<kt3::ResultCode> keyReads;
    std::deque<Answer> answers;
    bool opens;
    std::vector<std::string> calls;
    // keysKept is true when the editor's working keys equal the library's key table; both flags
    // are only checked when the editor opens.
    bool pidsKept;  // the receiver's PID table, not an empty one
    bool keysKept;
  };
  // Kind 12 reads only the PID table, while 13 and 10 also read keys. Each script entry is the
  // result of one call in turn, and an empty script lets calls succeed: {-1} with Retry gives two
  // PID reads and then the keys. Ignoring a failed PID read skips the keys and leaves an empty PID
  // table. Abort closes the editor.
  const Case cases[] = {
      {12, {}, {}, {}, true, {"GetPidTable"}, true, false},
      {13, {}, {}, {}, true, {"GetPidTable", "GetFixedKeys"}, true, true},
      {10, {}, {}, {}, true, {"GetPidTable", "GetFixedKeys"}, true, true},
      // A retried PID read is followed by the keys; an ignored one reads no keys.
      {13, {-1}, {}, {Answer::Retry}, true, {"GetPidTable", "GetPidTable", "GetFixedKeys"}, true, true},
      {13, {-1}, {}, {Answer::Ignore}, true, {"GetPidTable"}, false, false},
      {13, {-1}, {}, {Answer::Abort}, false, {"GetPidTable"}, false, false},
      // A failed key read: Ignore keeps the PIDs with no keys, Abort leaves.
      {13, {}, {-1}, {Answer::Ignore}, true, {"GetPidTable", "GetFixedKeys"}, true, false},
      {10,
       {},
       {-1, -1},
       {Answer::Retry, Answer::Abort},
       false,
       {"GetPidTable", "GetFixedKeys", "GetFixedKeys"},
       true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "kind " << c.kind << ", " << c.calls.size() << " calls");
    OpenSigned(c.kind);
    kt3::PidTable held = kt3console::EmptyPidTable(c.kind);
    // The PID table type varies with kind, so visit sets slot 0 in whichever table it holds; 200
    // makes it differ from an empty table, so pidsKept can tell the two apart.
    std::visit([](auto& table) { table.pids[0] = 200; }, held);
    library.tables.pidTable = held;
    library.tables.fixedKeys = EmptyKeyTable();
    // Slot 0 is set to 200 for the same reason, so keysKept fails on an empty key table.
    library.tables.fixedKeys.keyPids[0] = 200;
    library.script["GetPidTable"] = c.pidReads;
    library.script["GetFixedKeys"] = c.keyReads;
    ui.answers = c.answers;
    ui.messages.clear();
    const std::size_t before = TableCalls().size();

    PidKeyTables tables;
    EXPECT_EQ(ReadPidKeyTables(link(), ui, c.kind, tables), c.opens);
    const std::vector<std::string> calls = TableCalls();
    EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end()),
              c.calls);
    // Each failure asks the operator once, so there is one message per scripted answer.
    EXPECT_EQ(ui.messages.size(), c.answers.size());
    if (!c.opens) continue;
    EXPECT_EQ(tables.pids.working() == held, c.pidsKept);
    EXPECT_EQ(tables.keys.working() == library.tables.fixedKeys, c.keysKept);
    // A table just read matches what was loaded, so neither half counts as unsaved.
    EXPECT_FALSE(tables.unsaved());
  }
}

TEST_F(PidKeyTablesTest, WriteSequence) {
  struct Case {
    std::uint16_t kind;
    bool cipher;
    std::deque<kt3::ResultCode> pidWrites;
    std::deque<kt3::ResultCode> keyWrites;
    bool written;
    std::vector<std::string> calls;
    bool pidsUnsaved;
    bool keysUnsaved;
  };
  // Kind 10 has keys but no cipher set and is refused with nothing sent, so both halves stay
  // unsaved. A failed PID write stops before the keys. A failed key write leaves the PIDs saved
  // and only the keys unsaved.
  const Case cases[] = {
      {12, false, {}, {}, true, {"SetPidTable"}, false, false},  // no keys, no cipher needed
      {13, true, {}, {}, true, {"SetPidTable", "SetFixedKeys"}, false, false},
      {10, false, {}, {}, false, {}, true, true},  // refused before anything is sent
      {13, true, {-1}, {}, false, {"SetPidTable"}, true, true},
      {13, true, {}, {-1}, false, {"SetPidTable", "SetFixedKeys"}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "kind " << c.kind << ", " << c.calls.size() << " calls");
    OpenSigned(c.kind);
    // The cipher is set or cleared per case, since cases share one library.
    if (c.cipher)
      library.cipher = kt3::CipherSettings{};
    else
      library.cipher.reset();
    library.tables.pidTable = kt3console::EmptyPidTable(c.kind);
    library.tables.fixedKeys = EmptyKeyTable();
    library.script["SetPidTable"] = c.pidWrites;
    library.script["SetFixedKeys"] = c.keyWrites;
    PidKeyTables tables;
    ASSERT_TRUE(ReadPidKeyTables(link(), ui, c.kind, tables));
    // Slot 0 is changed to 300 so the PID half is unsaved before the write.
    std::visit([](auto& table) { table.pids[0] = 300; }, tables.pids.working());
    // Only kinds with fixed keys get a key edit; on kind 12 the keys stay equal to what was
    // loaded, so keysUnsaved is false.
    if (HasFixedKeys(c.kind)) tables.keys.working().keyPids[0] = 300;
    ui.messages.clear();
    const std::size_t before = TableCalls().size();

    EXPECT_EQ(WritePidKeyTables(session, link(), ui, c.kind, tables), c.written);
    const std::vector<std::string> calls = TableCalls();
    EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end()),
              c.calls);
    EXPECT_EQ(tables.pids.unsaved(), c.pidsUnsaved);
    EXPECT_EQ(tables.keys.unsaved(), c.keysUnsaved);
    // Success and failure each end with exactly one message: the applied title, or "Error".
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].title, c.written ? kAppliedTitle : "Error");
  }
}

}  // namespace
}  // namespace kt3editors::testing
