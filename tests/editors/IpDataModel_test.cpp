// SPDX-License-Identifier: Apache-2.0
// The IP data editor by kind: entry cases, the shared slots of the content
// editor, kind 4's sixteen slots, kind 6's destinations, the read paths,
// Apply's outcomes and the keys of the fixed-key receivers.
#include "kt3editors/IpDataModel.h"

#include "editor_fixture.h"
#include "key_dialogs_script.h"
#include "kt3console/table_descriptors.h"

namespace kt3editors {
namespace {

using kt3console::Answer;

// One PID and its type, as placed into a table by Filled.
struct Entry {
  std::uint16_t pid;
  std::uint8_t type;
};

// Sets every PID to kEmptyPid and writes the entries into consecutive slots from 0. Slots after
// the entries keep type 0 from value-initialisation. PidTableMasks has no pidCount, so only the
// other kinds get one. That count is the number of entries given, including an entry whose PID is
// kEmptyPid.
template <class Table>
Table Filled(std::initializer_list<Entry> entries) {
  Table table{};
  table.pids.fill(kt3::kEmptyPid);
  std::size_t slot = 0;
  for (const Entry& e : entries) {
    table.pids[slot] = e.pid;
    table.pidTypes[slot] = e.type;
    ++slot;
  }
  if constexpr (!std::is_same_v<Table, kt3::PidTableMasks>) table.pidCount = static_cast<std::uint32_t>(slot);
  return table;
}

// Sets the PID and parity of one key entry. Every key byte gets the same value, because the tests
// look only at which keys exist.
void PutKey(kt3::FixedKeyTable& keys, std::size_t entry, std::uint16_t pid, bool odd) {
  keys.keyPids[entry] = pid;
  keys.keyParities[entry] = odd ? 1 : 0;
  // The byte value is arbitrary; only the key's presence matters here.
  keys.keys[entry].fill(0x5A);
}

class IpData : public testing::ModelFixture<IpDataModel> {
 protected:
  // Opens the fixture for the given receiver kind and gives the link the library's password. It
  // then puts the PID table and an empty fixed-key table where the editor will read them, so call
  // it before OpenEditor.
  void Receiver(std::uint16_t kind, const kt3::PidTable& table) {
    Open(kind);
    link().SetPassword(library.receiverPassword);
    library.tables.pidTable = table;
    library.tables.fixedKeys = EmptyKeyTable();
  }
  std::vector<std::string> Labels() const {
    std::vector<std::string> labels;
    for (const IpDataRow& row : model.rows()) labels.push_back(row.label);
    return labels;
  }
  // Types the text into the PID box and presses Add. Tell turns any refusal into a UI message,
  // which the tests then inspect.
  void Add(const std::string& text) {
    model.setPidText(text);
    Tell(model.add());
  }

  // Starts the context-menu Add and reports any refusal. It returns the row where the entry will
  // go.
  std::optional<int> BeginContextAdd() {
    const IpDataModel::ContextAdd started = model.beginContextAdd();
    Tell(started.refusal);
    return started.row;
  }

  // The fixture's key entry state under a second name. The tests read the key PID that a dialog
  // was opened for from it.
  KeyEntryState& keyEntry = keys;
  // The scripted dialogs supply the key fields to enter from keyEntries and record what a dialog
  // was opened with.
  testing::ScriptedKeyDialogs dialogs;
};

// Slots 0 through 19 are type 0, counted as A/V, and slots 20 through 31 are type 1. The list
// shows only the twelve type-1 PIDs. All 32 shared slots are in use, so Add is refused with both
// counts and nothing changes.
TEST_F(IpData, SharedSlotsTableFullCountsBothKinds) {
  kt3::PidTableMasks table = Filled<kt3::PidTableMasks>({});
  for (std::size_t slot = 0; slot < 32; ++slot) {
    table.pids[slot] = static_cast<std::uint16_t>(100 + slot);
    table.pidTypes[slot] = slot < 20 ? 0 : 1;
  }
  Receiver(12, table);
  ASSERT_TRUE(OpenEditor());
  EXPECT_EQ(model.rows().size(), 12u);
  EXPECT_STREQ(model.title(), "IP Data");
  Add("300");
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(LastMessage(), "Unable to add PID -- Table Full, 12 IP Data PIDs and 20 A/V PIDs");
  EXPECT_EQ(ui.messages.back().title, "Table Full");
  EXPECT_FALSE(model.unsaved());
}

// A PID may be decimal or take a lowercase "0x" prefix, from 0 to 8190. 8191, 0x1FFF, an uppercase
// prefix, a bare prefix and trailing letters are all refused. Empty text adds nothing and shows no
// message. A PID already present is refused with a text that depends on whether it is IP data or
// A/V.
TEST_F(IpData, PidEntryCases) {
  struct Case {
    const char* text;
    const char* message;  // nullptr: added
    const char* title;
    // kEmptyPid marks the empty-text case, where nothing is added.
    std::uint16_t added;
  };
  const Case cases[] = {
      {"", nullptr, nullptr, kt3::kEmptyPid},
      {"0x", "Invalid PID value", "Error", 0},
      {"8191", "Invalid PID value", "Error", 0},
      {"0x1FFF", "Invalid PID value", "Error", 0},
      {"0X10", "Invalid PID value", "Error", 0},
      {"12a", "Invalid PID value", "Error", 0},
      {"0", nullptr, nullptr, 0},
      {"0x10", nullptr, nullptr, 16},
      {"8190", nullptr, nullptr, 8190},
      {"200", "PID is already there!", "PID Exists", 0},
      {"100", "PID already exists as an A/V PID!", "PID Exists", 0},
  };
  // Slot 2 holds kEmptyPid, which makes it the first free slot, so an added PID goes there,
  // between 200 in slot 1 and 300 in slot 3.
  kt3::PidTableMasks table = Filled<kt3::PidTableMasks>({{100, 0}, {200, 1}, {kt3::kEmptyPid, 1}, {300, 1}});
  // The added PID must start with mask 0, not with this value.
  table.destinationMasks[2] = 0x8000;  // left by a PID deleted before
  for (const Case& c : cases) {
    // Each case reopens from the same library table, so one case's Add never affects the next.
    Receiver(12, table);
    ui.messages.clear();
    ASSERT_TRUE(OpenEditor());
    Add(c.text);
    const auto& working = std::get<kt3::PidTableMasks>(model.working());
    if (c.message) {
      ASSERT_EQ(ui.messages.size(), 1u) << c.text;
      EXPECT_EQ(LastMessage(), c.message) << c.text;
      EXPECT_EQ(ui.messages.back().title, c.title) << c.text;
      // A refused entry leaves its text in the box, while a successful Add clears it.
      EXPECT_EQ(model.pidText(), c.text) << c.text;
      EXPECT_FALSE(model.unsaved()) << c.text;
      continue;
    }
    EXPECT_TRUE(ui.messages.empty()) << c.text;
    if (c.added == kt3::kEmptyPid) {
      EXPECT_FALSE(model.unsaved());
      continue;
    }
    EXPECT_EQ(working.pids[2], c.added) << c.text;
    EXPECT_EQ(working.pidTypes[2], 1) << c.text;
    EXPECT_EQ(working.destinationMasks[2], 0) << c.text;
    // The list shows type-1 PIDs in slot order: 200, the new PID, then 300. The new PID is
    // therefore row 1.
    EXPECT_EQ(model.rows()[1].pid, c.added) << c.text;
    EXPECT_EQ(model.pidText(), "");
    EXPECT_TRUE(model.unsaved());
  }
}

// Slot 0's type 3 or 4 is the content editor's whole-stream mode: an empty
// slot 0 then is not free, or an added PID would end the mode.
TEST_F(IpData, SharedSlotsAddKeepsTheWholeStreamMode) {
  // For each case, expectedSlot is where 8190 must land. A slot 0 of type 3 or 4 is skipped, and
  // its empty PID and type stay as they were. A slot 0 of type 0 or 1 is taken.
  struct Case {
    std::uint16_t kind;
    std::uint8_t slot0Type;
    std::size_t expectedSlot;
  };
  const Case cases[] = {{12, 3, 1}, {13, 4, 1}, {14, 3, 1}, {14, 4, 1}, {12, 0, 0}, {14, 1, 0}};
  for (const Case& c : cases) {
    kt3::PidTableMasks table =
        Filled<kt3::PidTableMasks>({{kt3::kEmptyPid, c.slot0Type}, {kt3::kEmptyPid, 0}});
    Receiver(c.kind, table);
    ui.messages.clear();
    ASSERT_TRUE(OpenEditor());
    Add("8190");
    const auto& working = std::get<kt3::PidTableMasks>(model.working());
    EXPECT_TRUE(ui.messages.empty()) << c.kind << "/" << int(c.slot0Type);
    EXPECT_EQ(working.pids[c.expectedSlot], 8190) << c.kind << "/" << int(c.slot0Type);
    if (c.expectedSlot == 1) {
      EXPECT_EQ(working.pids[0], kt3::kEmptyPid);
      EXPECT_EQ(working.pidTypes[0], c.slot0Type);
    }
  }

  // Slots 1..31 used: the table is full although slot 0 holds no PID.
  kt3::PidTableMasks full = Filled<kt3::PidTableMasks>({{kt3::kEmptyPid, 3}});
  for (std::size_t slot = 1; slot < 32; ++slot) {
    full.pids[slot] = static_cast<std::uint16_t>(100 + slot);
    full.pidTypes[slot] = slot <= 10 ? 1 : 0;
  }
  Receiver(12, full);
  ui.messages.clear();
  ASSERT_TRUE(OpenEditor());
  Add("300");
  EXPECT_EQ(LastMessage(), "Unable to add PID -- Table Full, 10 IP Data PIDs and 22 A/V PIDs");
  EXPECT_FALSE(model.unsaved());
}

// Kind 13 holds A/V PID 100 with an odd key and IP data PID 200 with an even key. The list shows
// only the three IP data PIDs.
TEST_F(IpData, SharedSlotsDeleteAllLeavesTheAvPidsAndTheirKeys) {
  Receiver(13, Filled<kt3::PidTableMasks>({{100, 0}, {200, 1}, {201, 1}, {202, 1}}));
  PutKey(library.tables.fixedKeys, 0, 100, true);
  PutKey(library.tables.fixedKeys, 1, 200, false);
  ASSERT_TRUE(OpenEditor());
  EXPECT_EQ(Labels(), (std::vector<std::string>{"200 (0xc8)", "201 (0xc9)", "202 (0xca)"}));

  Tell(model.deleteSelected({}));
  EXPECT_EQ(LastMessage(), "No PIDS are selected!");
  EXPECT_EQ(ui.messages.back().title, "ERROR");
  EXPECT_FALSE(model.unsaved());

  // Delete All removes the listed PIDs and their keys. The A/V PID and its odd key stay.
  model.deleteAll();
  EXPECT_TRUE(model.rows().empty());
  EXPECT_EQ(KeyIconOf(model.workingKeys(), 100), kOddKeyIcon);
  EXPECT_EQ(KeyIconOf(model.workingKeys(), 200), kNoKeyIcon);
  ui.messages.clear();
  ASSERT_TRUE(model.apply(context()));
  EXPECT_EQ(LastMessage(), "New configuration successfully applied");
  const auto& sent = std::get<kt3::PidTableMasks>(library.tables.pidTable);
  // After Apply, 100 is the only PID left, still in slot 0. Key entry 1, which belonged to 200, is
  // freed.
  EXPECT_EQ(sent.pids[0], 100);
  EXPECT_EQ(std::count(sent.pids.begin(), sent.pids.end(), kt3::kEmptyPid), 31);
  EXPECT_EQ(library.tables.fixedKeys.keyPids[0], 100);
  EXPECT_EQ(library.tables.fixedKeys.keyPids[1], kFreeKeyPid);
}

// Kind 4 holds at most sixteen PIDs, and the full message carries no counts. Apply sends the PIDs
// packed from slot 0 in slot order, with pidCount set.
TEST_F(IpData, KindFourHoldsSixteenAndSendsThemWithoutHoles) {
  Receiver(4, Filled<kt3::PidTableList>({{10, 1}, {11, 1}, {12, 1}, {13, 1}, {14, 1}}));
  ASSERT_TRUE(OpenEditor());
  Tell(model.deleteSelected({1}));  // 11 leaves a hole in slot 1
  // 20 fills the hole left in slot 1, and 21 through 31 take slots 5 through 15. That makes
  // sixteen.
  for (std::uint16_t pid = 20; pid < 32; ++pid) Add(std::to_string(pid));
  EXPECT_TRUE(ui.messages.empty()) << LastMessage();
  EXPECT_EQ(model.rows().size(), 16u);
  Add("40");
  EXPECT_EQ(LastMessage(), "Unable to add PID -- Table Full");
  EXPECT_EQ(ui.messages.back().title, "Table Full");

  // Rows are in slot order, 10, 20, 12, 13, 14, and so on, so rows 3 and 0 free slots 3 and 0. The
  // order of the selection does not matter.
  Tell(model.deleteSelected({3, 0}));  // 13 and 10
  ui.messages.clear();
  ASSERT_TRUE(model.apply(context()));
  const auto& sent = std::get<kt3::PidTableList>(library.tables.pidTable);
  EXPECT_EQ(sent.pidCount, 14u);
  const std::vector<std::uint16_t> front(sent.pids.begin(), sent.pids.begin() + 14);
  // Packing the fourteen remaining PIDs in slot order gives 20, 12, 14 and then 21 through 31.
  EXPECT_EQ(front, (std::vector<std::uint16_t>{20, 12, 14, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31}));
  for (std::size_t slot = 14; slot < 32; ++slot) EXPECT_EQ(sent.pids[slot], kt3::kEmptyPid) << slot;
  EXPECT_FALSE(model.unsaved());
}

// Kind 6 lists both types. Type 0 is shown as RAW with its destination and type 1 as MPE, and the
// title is "Data". The RAW choice starts off.
TEST_F(IpData, KindSixDestinationsRawAndMpe) {
  kt3::PidTablePerPid table = Filled<kt3::PidTablePerPid>({{100, 0}, {200, 1}});
  table.pidDestinations[0] = {{127, 0, 0, 9}, 5000};
  Receiver(6, table);
  ASSERT_TRUE(OpenEditor());
  EXPECT_STREQ(model.title(), "Data");
  EXPECT_FALSE(model.rawChosen());
  EXPECT_EQ(Labels(), (std::vector<std::string>{"100 (0x64) RAW 127.0.0.9:5000", "200 (0xc8) MPE"}));

  using M = ListMenuItem;
  // A label click offers Add and Delete. A RAW row adds SetDestination. A row past the end, or a
  // click outside the label, gives no menu.
  EXPECT_EQ(model.rightClick(1, ListSpot::Label), (std::vector<M>{M::Add, M::Delete}));
  EXPECT_TRUE(model.rightClick(5, ListSpot::Label).empty());
  EXPECT_TRUE(model.rightClick(0, ListSpot::Elsewhere).empty());
  EXPECT_EQ(model.rightClick(0, ListSpot::Label), (std::vector<M>{M::Add, M::Delete, M::SetDestination}));
  // The last right click sets the row whose destination is read and written.
  ASSERT_EQ(model.clickedDestination(), (kt3::DestinationEntry{{127, 0, 0, 9}, 5000}));
  const CheckedDestination typed = CheckDestination(kt3::Ipv4{127, 0, 0, 10}, "6000");
  ASSERT_FALSE(typed.refusal);
  model.setClickedDestination(typed.destination);
  EXPECT_EQ(Labels()[0], "100 (0x64) RAW 127.0.0.10:6000");

  // A RAW PID added into the freed slot starts without the old destination.
  Tell(model.menu(context(), M::Delete, {0}, dialogs));
  model.chooseRaw(true);
  Add("300");
  EXPECT_EQ(Labels(), (std::vector<std::string>{"300 (0x12c) RAW 0.0.0.0:0", "200 (0xc8) MPE"}));

  // Context "Add": the entry goes where the first free slot is.
  EXPECT_EQ(BeginContextAdd(), 2);
  Tell(model.finishContextAdd(std::string("0x190")));
  // A cancelled entry (nullopt) is reported as an invalid PID, and a duplicate gets the usual
  // text. Only 400 is added, and it shows MPE although RAW was chosen for the earlier Add.
  Tell(model.finishContextAdd(std::nullopt));
  EXPECT_EQ(LastMessage(), "Invalid PID value");
  Tell(model.finishContextAdd(std::string("200")));
  EXPECT_EQ(LastMessage(), "PID is already there!");
  EXPECT_EQ(Labels().back(), "400 (0x190) MPE");

  Tell(model.deleteSelected({1}));  // 200 leaves a hole between 300 and 400
  // The right click on row 0 makes 300 the clicked row, so the new destination goes to it.
  model.rightClick(0, ListSpot::Label);
  model.setClickedDestination({{127, 0, 0, 11}, 7000});
  ui.messages.clear();
  ASSERT_TRUE(model.apply(context())) << LastMessage();
  const auto& sent = std::get<kt3::PidTablePerPid>(library.tables.pidTable);
  // Apply packs the PIDs into slots 0 and 1, and 300 keeps its type and destination through the
  // move.
  EXPECT_EQ(sent.pidCount, 2u);
  EXPECT_EQ(sent.pids[0], 300);
  EXPECT_EQ(sent.pidTypes[0], 0);
  EXPECT_EQ(sent.pidDestinations[0], (kt3::DestinationEntry{{127, 0, 0, 11}, 7000}));
  EXPECT_EQ(sent.pids[1], 400);
  EXPECT_EQ(sent.pidTypes[1], 1);
  EXPECT_EQ(sent.pids[2], kt3::kEmptyPid);
}

// On kind 6, Delete All clears RAW and MPE PIDs alike. The sent table has count 0 and all 32 slots
// empty.
TEST_F(IpData, KindSixDeleteAllEmptiesWhatTheListShows) {
  Receiver(6, Filled<kt3::PidTablePerPid>({{100, 0}, {200, 1}}));
  ASSERT_TRUE(OpenEditor());
  model.deleteAll();
  EXPECT_TRUE(model.rows().empty());
  ASSERT_TRUE(model.apply(context()));
  const auto& sent = std::get<kt3::PidTablePerPid>(library.tables.pidTable);
  EXPECT_EQ(sent.pidCount, 0u);
  EXPECT_EQ(std::count(sent.pids.begin(), sent.pids.end(), kt3::kEmptyPid), 32);
}

// The port must be decimal digits in 1 through 65535. An out-of-range number gets the range text.
// Empty text, a sign, a hex prefix, or digits beyond any integer get the integer text. A missing
// address is stored as 0.0.0.0.
TEST(DestinationDialog, PortIsAPositiveIntegerWithinSixteenBits) {
  struct Case {
    std::optional<kt3::Ipv4> ip;
    const char* port;
    const char* message;
    kt3::DestinationEntry stored;
  };
  const Case cases[] = {
      {kt3::Ipv4{127, 0, 0, 9}, "5000", nullptr, {{127, 0, 0, 9}, 5000}},
      {std::nullopt, "1", nullptr, {{0, 0, 0, 0}, 1}},
      {kt3::Ipv4{127, 0, 0, 9}, "65535", nullptr, {{127, 0, 0, 9}, 65535}},
      {kt3::Ipv4{127, 0, 0, 9}, "70000", "Invalid Port! Must be 1-65535.", {}},
      {kt3::Ipv4{127, 0, 0, 9}, "0", "Invalid Port! Must be 1-65535.", {}},
      {kt3::Ipv4{127, 0, 0, 9}, "", "Please enter a positive integer.", {}},
      {kt3::Ipv4{127, 0, 0, 9}, "-5", "Please enter a positive integer.", {}},
      {kt3::Ipv4{127, 0, 0, 9}, "0x50", "Please enter a positive integer.", {}},
      {kt3::Ipv4{127, 0, 0, 9}, "99999999999999999999999", "Please enter a positive integer.", {}},
  };
  for (const Case& c : cases) {
    const CheckedDestination checked = CheckDestination(c.ip, c.port);
    // An empty string stands for no refusal on both sides, so one comparison covers both outcomes.
    EXPECT_EQ(checked.refusal ? checked.refusal->text : "", c.message ? c.message : "") << c.port;
    if (!c.message) {
      EXPECT_EQ(checked.destination, c.stored) << c.port;
    }
  }
}

// Each -1 fails one read and asks Abort/Retry/Ignore. Retry succeeds once the script runs out.
// Abort keeps the editor closed. Ignoring a failed PID read opens an empty kind-13 table without
// reading the keys. Ignoring a failed key read keeps the PIDs and drops the keys.
TEST_F(IpData, ReadPathsAbortRetryIgnore) {
  struct Case {
    std::deque<kt3::ResultCode> pidReads;
    std::deque<kt3::ResultCode> keyReads;
    std::deque<Answer> answers;
    bool opens;
    bool keysRead;
    bool pidsRead;
  };
  const Case cases[] = {
      {{-1}, {}, {Answer::Retry}, true, true, true},
      {{-1}, {}, {Answer::Abort}, false, false, false},
      {{-1}, {}, {Answer::Ignore}, true, false, false},
      {{}, {-1, -1}, {Answer::Retry, Answer::Ignore}, true, false, true},
      {{}, {-1}, {Answer::Abort}, false, false, true},
  };
  for (const Case& c : cases) {
    kt3::PidTableMasks table = Filled<kt3::PidTableMasks>({{200, 1}});
    Receiver(13, table);
    PutKey(library.tables.fixedKeys, 0, 200, true);
    library.script["GetPidTable"] = c.pidReads;
    library.script["GetFixedKeys"] = c.keyReads;
    ui.answers = c.answers;
    ui.messages.clear();
    EXPECT_EQ(OpenEditor(), c.opens);
    // One message per scripted answer: each failure asks exactly once.
    ASSERT_EQ(ui.messages.size(), c.answers.size());
    for (const auto& message : ui.messages) {
      EXPECT_EQ(message.buttons, kt3console::MessageButtons::AbortRetryIgnore);
      EXPECT_EQ(message.title, "Error");
    }
    if (!c.pidReads.empty()) {
      // rfind at position 0 tests that the text starts with this prefix.
      EXPECT_EQ(ui.messages[0].text.rfind("Error downloading PID Table from KT3.\n Please", 0), 0u);
    }
    if (!c.keyReads.empty()) {
      EXPECT_EQ(ui.messages[0].text.rfind("Error downloading the Fixed Key Table from KT3.", 0), 0u);
    }
    if (!c.opens) continue;
    // The raw table is wrapped into the PidTable variant so the two can be compared.
    EXPECT_EQ(model.working() == kt3::PidTable(table), c.pidsRead);
    if (!c.pidsRead) {
      EXPECT_EQ(model.working(), kt3console::EmptyPidTable(13));
    }
    EXPECT_EQ(KeyIconOf(model.workingKeys(), 200), c.keysRead ? kOddKeyIcon : kNoKeyIcon);
    EXPECT_FALSE(model.unsaved());
  }
}

TEST_F(IpData, ApplyOutcomesOnAFixedKeyReceiver) {
  Receiver(13, Filled<kt3::PidTableMasks>({{200, 1}}));
  ASSERT_TRUE(OpenEditor());
  // Rows are 200 and then 300, so deleting row 0 removes 200 from slot 0, and 300 stays in slot 1.
  Add("300");
  Tell(model.deleteSelected({0}));

  // Without cipher settings, Apply stops before sending either table.
  library.cipher.reset();
  EXPECT_FALSE(model.apply(context()));
  EXPECT_EQ(LastMessage().rfind("The fixed keys cannot be written: no cipher settings", 0), 0u);
  EXPECT_EQ(library.count("SetPidTable") + library.count("SetFixedKeys"), 0);
  library.cipher = kt3::CipherSettings{};

  // A failed PID upload stops Apply before the keys are sent, and the edits stay unsaved.
  library.script["SetPidTable"] = {-1};
  EXPECT_FALSE(model.apply(context()));
  EXPECT_EQ(
      LastMessage(),
      "Unable to upload new PID table to KT3 \n Please make sure the device is accessible over the network, "
      "and that you are using the correct password ");
  EXPECT_EQ(library.count("SetFixedKeys"), 0);
  EXPECT_TRUE(model.unsaved());

  // The PID table goes through, the keys do not: the editor stays open with
  // the keys still to be sent, and a second Apply sends them.
  model.setPidText("300");
  dialogs.keyEntries = {KeyFields{"0011223344556677", ""}};
  model.keyButton(context(), dialogs);
  library.script["SetFixedKeys"] = {-1};
  EXPECT_FALSE(model.apply(context()));
  EXPECT_EQ(LastMessage(), "The PID filter was successfully updated, BUT the fixed keys were not!");
  // The new PID table was sent, since slot 0 is empty, even though the key upload failed.
  EXPECT_EQ(std::get<kt3::PidTableMasks>(library.tables.pidTable).pids[0], kt3::kEmptyPid);
  EXPECT_TRUE(model.unsaved());
  // The second Apply sends the pending keys. Key entry 0 now belongs to 300.
  EXPECT_TRUE(model.apply(context()));
  EXPECT_EQ(LastMessage(), "New configuration successfully applied");
  EXPECT_EQ(ui.messages.back().icon, kt3console::MessageIcon::Information);
  EXPECT_EQ(library.tables.fixedKeys.keyPids[0], 300);
  EXPECT_FALSE(model.unsaved());
}

// PID 200 gets both keys, 201 only an even key and 202 only an odd key. The icons 3, 2 and 1
// follow from those keys.
TEST_F(IpData, KeysFollowThePidsOnAFixedKeyReceiver) {
  Receiver(13, Filled<kt3::PidTableMasks>({{200, 1}, {201, 1}, {202, 1}}));
  PutKey(library.tables.fixedKeys, 0, 200, true);
  PutKey(library.tables.fixedKeys, 1, 200, false);
  PutKey(library.tables.fixedKeys, 2, 201, false);
  PutKey(library.tables.fixedKeys, 3, 202, true);
  ASSERT_TRUE(OpenEditor());
  std::vector<int> icons;
  for (const IpDataRow& row : model.rows()) icons.push_back(row.keyIcon);
  EXPECT_EQ(icons, (std::vector<int>{3, 2, 1}));

  // Keys typed for a PID that is not in the table yet wait for its Add.
  model.setPidText("0x12c");
  dialogs.keyEntries = {KeyFields{"0011223344556677", "8899AABBCCDDEEFF"}};
  model.keyButton(context(), dialogs);
  EXPECT_EQ(KeyIconOf(model.workingKeys(), 300), kNoKeyIcon);
  EXPECT_FALSE(model.unsaved());
  Tell(model.add());
  EXPECT_EQ(model.rows().back().label, "300 (0x12c)");
  EXPECT_EQ(model.rows().back().keyIcon, kBothKeysIcon);

  // The icon's menu; deleting the odd key of 202.
  using M = ListMenuItem;
  // The icon menu offers both key deletes, although 202 has only an odd key. The click also puts
  // the PID into the text box. On this kind, a label click offers only Delete.
  EXPECT_EQ(model.rightClick(2, ListSpot::Icon),
            (std::vector<M>{M::EditKeys, M::DeleteOddKey, M::DeleteEvenKey}));
  EXPECT_EQ(model.pidText(), "202");
  EXPECT_EQ(model.rightClick(2, ListSpot::Label), (std::vector<M>{M::Delete}));
  // With an empty selection, the key delete acts on the row last right-clicked.
  Tell(model.menu(context(), M::DeleteOddKey, {}, dialogs));
  EXPECT_EQ(model.rows()[2].keyIcon, kNoKeyIcon);

  // A click on an icon opens the fixed key dialog for that PID.
  model.leftClick(context(), 0, ListSpot::Icon, dialogs);
  EXPECT_EQ(dialogs.openedWith, (KeyFields{kKeyMask, kKeyMask}));
  EXPECT_EQ(keyEntry.currentKeyPid, 200);

  // Deleting two PIDs frees both PIDs' keys; with the flag set they stay.
  Tell(model.deleteSelected({0, 1}));
  EXPECT_EQ(KeyIconOf(model.workingKeys(), 200), kNoKeyIcon);
  EXPECT_EQ(KeyIconOf(model.workingKeys(), 201), kNoKeyIcon);
  model.toggleRememberKeys();
  Tell(model.deleteSelected({1}));  // 300
  EXPECT_EQ(KeyIconOf(model.workingKeys(), 300), kBothKeysIcon);
  EXPECT_TRUE(ui.messages.empty()) << LastMessage();

  ui.answers = {Answer::No};
  EXPECT_FALSE(model.mayClose(context()));
  EXPECT_EQ(LastMessage(), "You have made changes without committing them.  Exit anyway?");
}

TEST_F(IpData, OnlyAKeyEditLeavesSomethingUnsaved) {
  Receiver(10, Filled<kt3::PidTableMasks>({{200, 1}}));
  ASSERT_TRUE(OpenEditor());
  // Nothing changed yet, so the editor closes without a question.
  EXPECT_TRUE(model.mayClose(context()));
  model.rightClick(0, ListSpot::Icon);
  dialogs.keyEntries = {KeyFields{"", "0011223344556677"}};
  Tell(model.menu(context(), ListMenuItem::EditKeys, {}, dialogs));
  EXPECT_TRUE(model.unsaved());
  // Deleting the even key just entered makes the working keys equal to what was read again, so
  // nothing is unsaved.
  Tell(model.menu(context(), ListMenuItem::DeleteEvenKey, {}, dialogs));
  EXPECT_FALSE(model.unsaved());
  EXPECT_TRUE(ui.messages.empty()) << LastMessage();
}

}  // namespace
}  // namespace kt3editors
