// SPDX-License-Identifier: Apache-2.0
// The content editor: entry rules, hole reuse, the whole-stream modes, the
// drag matrix, RAW -> MPE -> RAW, the trees as a function of the table, the
// read paths, Apply's outcomes and the keys of the fixed-key receivers.
#include "kt3editors/PIDConfigModel.h"

#include "editor_fixture.h"
#include "key_dialogs_script.h"
#include "kt3console/table_descriptors.h"

namespace kt3editors {
namespace {

using kt3console::Answer;

// Type codes stored in pidTypes. The trees label them RAW, MPE and PES, and Add picks RAW or MPE
// through chooseRaw.
constexpr std::uint8_t kRaw = 0, kMpe = 1, kPes = 2;

// One PID table entry for Table(). In the mask, bit (15 - j) sends the PID to destination j:
// 0x8000 is destination 0, 0x4000 is destination 1, so 0xC000 means both. The mask defaults to 0,
// meaning no destination.
struct Slot {
  std::uint16_t pid;
  std::uint8_t type;
  std::uint16_t mask = 0;
};

// Builds a receiver table from short lists. Slots and destinations fill from index 0 in the given
// order, and everything not named stays zero from the value-initialisation.
kt3::PidTableMasks Table(std::initializer_list<Slot> slots,
                         std::initializer_list<kt3::DestinationEntry> dests = {}) {
  kt3::PidTableMasks table{};
  // Every PID starts as kEmptyPid, so slots past the list, and a slot given kEmptyPid explicitly,
  // both read as holes that the trees skip.
  table.pids.fill(kt3::kEmptyPid);
  std::size_t i = 0;
  for (const Slot& s : slots) {
    table.pids[i] = s.pid;
    table.pidTypes[i] = s.type;
    table.destinationMasks[i] = s.mask;
    ++i;
  }
  std::size_t j = 0;
  for (const kt3::DestinationEntry& d : dests) table.destinations[j++] = d;
  return table;
}

const kt3::DestinationEntry kDestA{{10, 0, 0, 1}, 5000};
const kt3::DestinationEntry kDestB{{239, 1, 2, 3}, 1234};

// Flattens the first two levels below a root: each child's label, then its own children's labels
// indented by two spaces. The root's label and anything deeper are left out.
std::vector<std::string> Labels(const TreeItem& item) {
  std::vector<std::string> out;
  for (const TreeItem& child : item.children) {
    out.push_back(child.label);
    for (const TreeItem& grandchild : child.children) out.push_back("  " + grandchild.label);
  }
  return out;
}

// ItemRef fields are tree, kind, slot and destination, with -1 where a field does not apply. A
// PidItem is a top-level node of the PIDS tree, addressed by table slot rather than row position.
ItemRef PidItem(int slot) { return {ContentTree::Pids, ItemKind::Pid, slot, -1}; }
ItemRef DestItem(int destination) {
  return {ContentTree::Destinations, ItemKind::Destination, -1, destination};
}
// A PID shown as a child of a destination in the DESTINATIONS tree, carrying both its slot and its
// parent destination.
ItemRef PidUnderDest(int slot, int destination) {
  return {ContentTree::Destinations, ItemKind::Pid, slot, destination};
}
// A destination shown as a child of a PID in the PIDS tree, so a delete or drop on it can name one
// mapping.
ItemRef DestUnderPid(int slot, int destination) {
  return {ContentTree::Pids, ItemKind::Destination, slot, destination};
}
// Tree roots. Right-clicking them gives no menu, and dragging them or dropping onto them maps
// nothing.
const ItemRef kPidsRootRef{ContentTree::Pids, ItemKind::Root};
const ItemRef kDestRootRef{ContentTree::Destinations, ItemKind::Root};

// Writes one fixed-key entry: the PID, parity 1 for odd or 0 for even, and a key of one repeated
// byte. Two entries for the same PID with both parities give it both keys.
void PutKey(kt3::FixedKeyTable& keys, std::size_t entry, std::uint16_t pid, bool odd) {
  keys.keyPids[entry] = pid;
  keys.keyParities[entry] = odd ? 1 : 0;
  keys.keys[entry].fill(0x5A);
}

class Content : public testing::ModelFixture<PIDConfigModel> {
 protected:
  // Reopens the fixture for a receiver kind. Kind 12 shows no key icons; kind 13 reads and writes
  // fixed keys. It sets the link password to the library's, preloads the table the editor will
  // read, and empties the key table so every loop case starts from the same device state.
  void Receiver(std::uint16_t kind, const kt3::PidTableMasks& table) {
    Open(kind);
    link().SetPassword(library.receiverPassword);
    library.tables.pidTable = table;
    library.tables.fixedKeys = EmptyKeyTable();
  }
  // Types the PID, picks RAW (or MPE when raw is false) and presses Add. Any refusal goes to the
  // UI through Tell, so checks read ui.messages.
  void Add(const std::string& text, bool raw = true) {
    model.setPidText(text);
    model.chooseRaw(raw);
    Tell(model.addPid());
  }
  // Right-clicks first so the chosen entry acts on that item and spot, then runs the entry and
  // shows any refusal.
  void Menu(const ItemRef& item, ContentMenuItem entry, ItemSpot spot = ItemSpot::Label) {
    model.rightClick(item, spot);
    Tell(model.menu(context(), entry, dialogs));
  }
  // Returns whether the drop added a mapping. Any refusal is shown, so an MPE refusal appears in
  // LastMessage.
  bool Drop(const ItemRef& dragged, const ItemRef& target) {
    const PIDConfigModel::Dropped dropped = model.drop(dragged, target);
    Tell(dropped.refusal);
    return dropped.mapped;
  }
  // Apply writes into a variant. std::get throws if it holds another alternative, so this only
  // reads after an Apply of a PID table.
  const kt3::PidTableMasks& Sent() const { return std::get<kt3::PidTableMasks>(library.tables.pidTable); }

  // keyEntry aliases the fixture's key state. dialogs answers key dialogs from keyEntries in order
  // and records what each was opened with in openedWith.
  KeyEntryState& keyEntry = keys;
  testing::ScriptedKeyDialogs dialogs;
};

// Decimal and lowercase-0x hex are accepted up to 8190. An uppercase 0X prefix, a bare prefix,
// trailing junk, a sign and overflowing values are refused, and a refusal leaves the editor
// unchanged.
TEST_F(Content, PidEntryCases) {
  struct Case {
    const char* text;
    const char* message;  // nullptr: added
    std::uint16_t pid;
  };
  const Case cases[] = {
      {"", "No PID has been entered!", 0},
      {"8191", "Invalid PID value", 0},
      {"0x1FFF", "Invalid PID value", 0},
      {"0x", "Invalid PID value", 0},
      {"12a", "Invalid PID value", 0},
      {"0X10", "Invalid PID value", 0},
      {"-1", "Invalid PID value", 0},
      {"18446744073709551617", "Invalid PID value", 0},  // 2^64 + 1 must not wrap to 1
      {"0x10000000000000001", "Invalid PID value", 0},
      {"0", nullptr, 0},
      {"0x0", nullptr, 0},
      {"0x1fF", nullptr, 0x1FF},
      {"8190", nullptr, 8190},
  };
  // Each case reopens an empty kind-12 table, so the accepted PID always lands in slot 0.
  for (const Case& c : cases) {
    Receiver(12, Table({}));
    ASSERT_TRUE(OpenEditor());
    // Clears the read prompts so exactly one refusal can be counted per case.
    ui.messages.clear();
    Add(c.text);
    if (c.message) {
      ASSERT_EQ(ui.messages.size(), 1u) << c.text;
      EXPECT_EQ(LastMessage(), c.message) << c.text;
      EXPECT_FALSE(model.unsaved()) << c.text;
    } else {
      EXPECT_TRUE(ui.messages.empty()) << c.text;
      EXPECT_EQ(model.working().pids[0], c.pid) << c.text;
    }
  }
  // The last case was accepted, so its table still holds 8190 when the duplicate is tried.
  EXPECT_EQ(ui.messages.empty(), true);
  Add("8190");
  EXPECT_EQ(LastMessage(), "PID is already there!");
  EXPECT_EQ(ui.messages.back().title, "PID Exists");
}

// Checks run in the order IP present, port present, IP valid, port in 1 to 65535, each with its
// own text and title. An IP whose first octet is 0 is refused, and the port keeps only its leading
// digits.
TEST_F(Content, DestinationEntryCases) {
  struct Case {
    std::optional<kt3::Ipv4> ip;
    const char* port;
    const char* message;
    const char* title;
  };
  const kt3::Ipv4 ip{192, 0, 2, 7};
  const Case cases[] = {
      {std::nullopt, "80", "No IP address has been entered!", "ERROR"},
      {ip, "", "No port number has been entered!", "ERROR"},
      {kt3::Ipv4{0, 1, 2, 3}, "80", "Invalid IP Address!", "Invalid IP"},
      {ip, "0", "Invalid Port! Must be 1-65535.", "ERROR"},
      {ip, "65536", "Invalid Port! Must be 1-65535.", "ERROR"},
      {ip, "abc", "Invalid Port! Must be 1-65535.", "ERROR"},
      {ip, "18446744073709551617", "Invalid Port! Must be 1-65535.", "ERROR"},
      {ip, "65535", nullptr, nullptr},
      {ip, "80abc", nullptr, nullptr},  // the leading digits
  };
  // Each case reopens with kDestA in slot 0, so an accepted destination lands in slot 1.
  for (const Case& c : cases) {
    Receiver(12, Table({}, {kDestA}));
    ASSERT_TRUE(OpenEditor());
    ui.messages.clear();
    Tell(model.addDestination(c.ip, c.port));
    if (c.message) {
      ASSERT_EQ(ui.messages.size(), 1u) << c.port;
      EXPECT_EQ(LastMessage(), c.message) << c.port;
      EXPECT_EQ(ui.messages.back().title, c.title) << c.port;
      EXPECT_FALSE(model.unsaved());
    } else {
      EXPECT_TRUE(ui.messages.empty()) << c.port;
      EXPECT_EQ(model.working().destinations[1].ip, ip);
    }
  }
  // Same IP and port as kDestA, which the last reopened table still holds.
  Tell(model.addDestination(kDestA.ip, "5000"));
  EXPECT_EQ(LastMessage(), "Destination is already there!");

  // Sixteen distinct destinations fill every destination slot, so the next add is refused as full.
  kt3::PidTableMasks full = Table({});
  for (std::size_t j = 0; j < 16; ++j)
    full.destinations[j] = {{10, 0, 0, static_cast<std::uint8_t>(j + 1)}, 80};
  Receiver(12, full);
  ASSERT_TRUE(OpenEditor());
  Tell(model.addDestination(ip, "80"));
  EXPECT_EQ(LastMessage(), "Unable to add Destination -- Table Full");
  EXPECT_EQ(ui.messages.back().title, "Table Full");
}

// Slot 1 is a hole and is skipped. PID labels read "decimal (hex)  TYPE" and list their
// destinations from the mask; the DESTINATIONS tree lists PIDs without their type. Here 0xC000
// puts 100 under A and B, 0x4000 puts 300 under B only, and 200 has no mapping.
TEST_F(Content, TreesShowTheTable) {
  Receiver(12, Table({{100, kRaw, 0xC000}, {kt3::kEmptyPid, kRaw}, {200, kMpe}, {300, kPes, 0x4000}},
                     {kDestA, kDestB}));
  ASSERT_TRUE(OpenEditor());
  const ContentTrees trees = model.trees();
  EXPECT_EQ(trees.pids.label, "PIDS");
  EXPECT_EQ(trees.destinations.label, "DESTINATIONS");
  EXPECT_EQ(Labels(trees.pids),
            (std::vector<std::string>{"100 (0x64)  RAW", "  10.0.0.1:5000", "  239.1.2.3:1234",
                                      "200 (0xc8)  MPE", "300 (0x12c)  PES"}));
  EXPECT_EQ(Labels(trees.destinations),
            (std::vector<std::string>{"10.0.0.1:5000", "  100 (0x64)", "239.1.2.3:1234", "  100 (0x64)",
                                      "  300 (0x12c)"}));
  // Because the hole is skipped, the second PID row refers to slot 2, not 1. Refs keep table
  // slots.
  EXPECT_EQ(trees.pids.children[0].ref, PidItem(0));
  EXPECT_EQ(trees.pids.children[1].ref, PidItem(2));
  EXPECT_EQ(trees.destinations.children[1].children[1].ref, PidUnderDest(3, 1));
  EXPECT_EQ(trees.pids.children[0].icon, -1);  // no keys on kind 12
  EXPECT_FALSE(model.controls().keyButton);
}

// Deleting slot 3 clears its mask, so A loses its only child. The next Add reuses the first free
// slot, 3, with the new type and a zero mask.
TEST_F(Content, DeletedSlotIsReusedAndHolesAreSent) {
  Receiver(12, Table({{10, kRaw}, {11, kRaw}, {12, kRaw}, {13, kRaw, 0x8000}, {14, kRaw}}, {kDestA}));
  ASSERT_TRUE(OpenEditor());
  Menu(PidItem(3), ContentMenuItem::Delete);
  EXPECT_TRUE(model.unsaved());
  EXPECT_TRUE(model.trees().destinations.children[0].children.empty());
  Add("500", false);
  EXPECT_EQ(model.working().pids[3], 500);
  EXPECT_EQ(model.working().pidTypes[3], kMpe);
  EXPECT_EQ(model.working().destinationMasks[3], 0);
  // Deleting slot 1 leaves a hole that Apply sends as it stands rather than moving later PIDs
  // down.
  Menu(PidItem(1), ContentMenuItem::Delete);
  EXPECT_TRUE(model.apply(context()));
  EXPECT_EQ(Sent().pids[1], kt3::kEmptyPid);
  EXPECT_EQ(Sent().pids[3], 500);
  for (std::size_t i = 5; i < 32; ++i) EXPECT_EQ(Sent().pids[i], kt3::kEmptyPid);

  // PIDs 1 to 32 fill all 32 slots.
  kt3::PidTableMasks full = Table({});
  for (std::size_t i = 0; i < 32; ++i) full.pids[i] = static_cast<std::uint16_t>(i + 1);
  Receiver(12, full);
  ASSERT_TRUE(OpenEditor());
  Add("700");
  EXPECT_EQ(LastMessage(), "Unable to add PID -- Table Full");
}

// Whole-stream modes replace the PID tree with one node mapped to destination 0 only, and disable
// PID entry. The table's PIDs are kept throughout.
TEST_F(Content, WholeStreamModesHideButKeepThePids) {
  const kt3::PidTableMasks table = Table({{100, kMpe}, {200, kRaw, 0x4000}}, {kDestA, kDestB});
  Receiver(12, table);
  ASSERT_TRUE(OpenEditor());

  model.toggleCompleteTs();
  EXPECT_EQ(model.streamMode(), StreamMode::CompleteTs);
  EXPECT_FALSE(model.controls().pidEntry);
  ContentTrees trees = model.trees();
  EXPECT_TRUE(trees.completeTs);
  EXPECT_EQ(Labels(trees.pids), (std::vector<std::string>{"Entire Transport Stream", "  10.0.0.1:5000"}));
  EXPECT_EQ(Labels(trees.destinations),
            (std::vector<std::string>{"10.0.0.1:5000", "  Entire Transport Stream"}));
  // In this mode a destination's right-click offers nothing.
  EXPECT_TRUE(model.rightClick(DestItem(0), ItemSpot::Label).empty());
  Add("300");  // the field is disabled
  EXPECT_EQ(model.working().pids[2], kt3::kEmptyPid);

  // A destination added now takes the first free slot, but only destination 0 shows.
  Tell(model.addDestination(kt3::Ipv4{10, 9, 9, 9}, "99"));
  // The new destination takes free slot 2, yet the tree still shows only destination 0.
  EXPECT_EQ(model.working().destinations[2].port, 99);
  EXPECT_EQ(model.trees().destinations.children.size(), 1u);

  // Switching straight to the other mode writes type 4 into slot 0 and leaves every PID as it was.
  model.toggleTsWithoutNulls();
  EXPECT_EQ(model.working().pidTypes[0], 4);
  EXPECT_EQ(model.trees().pids.children[0].label, "Entire Transport Stream Minus NULL PID");
  EXPECT_TRUE(model.trees().tsWithoutNulls);
  EXPECT_FALSE(model.trees().completeTs);
  EXPECT_EQ(model.working().pids, table.pids);

  // Toggling the active mode off returns to None. Slot 0 gets its MPE type back and all three
  // destinations show again.
  model.toggleTsWithoutNulls();
  EXPECT_EQ(model.streamMode(), StreamMode::None);
  EXPECT_TRUE(model.controls().pidEntry);
  EXPECT_EQ(model.trees().pids.children[0].label, "100 (0x64)  MPE");  // slot 0 has its own type back
  EXPECT_EQ(model.trees().destinations.children.size(), 3u);

  // A table read in a mode opens with the PID entry disabled.
  kt3::PidTableMasks inMode = table;
  // Type code 3 in slot 0 makes the read table open in a whole-stream mode. Two toggles return to
  // the read state and clear unsaved, so unsaved compares with what was read rather than counting
  // changes.
  inMode.pidTypes[0] = 3;
  Receiver(12, inMode);
  ASSERT_TRUE(OpenEditor());
  EXPECT_FALSE(model.controls().pidEntry);
  model.toggleCompleteTs();
  EXPECT_TRUE(model.unsaved());
  model.toggleCompleteTs();
  EXPECT_FALSE(model.unsaved());
}

// Only a PID paired with a destination adds a mapping, in either drag direction. A child item
// stands for its own PID or destination: dropping PID 1 on DestUnderPid(0,0) maps slot 1 to
// destination 0. Same-kind drops, roots, self drops and own-child drops change nothing and say
// nothing.
TEST_F(Content, DragMatrix) {
  // Slot 0 RAW 100, slot 1 PES 200, slot 2 MPE 300; destinations A and B;
  // 100 is already sent to A.
  const kt3::PidTableMasks table = Table({{100, kRaw, 0x8000}, {200, kPes}, {300, kMpe}}, {kDestA, kDestB});
  struct Case {
    const char* what;
    ItemRef dragged;
    ItemRef target;
    std::uint16_t mask0, mask1;
    const char* message;
  };
  const Case cases[] = {
      {"PID onto a destination", PidItem(0), DestItem(1), 0xC000, 0, nullptr},
      {"destination onto a PID", DestItem(1), PidItem(1), 0x8000, 0x4000, nullptr},
      {"PES PID onto a destination child", PidItem(1), DestUnderPid(0, 0), 0x8000, 0x8000, nullptr},
      {"PID child of a destination onto another", PidUnderDest(0, 0), DestItem(1), 0xC000, 0, nullptr},
      {"destination child onto a PID", DestUnderPid(0, 0), PidItem(1), 0x8000, 0x8000, nullptr},
      {"PID onto a PID", PidItem(0), PidItem(1), 0x8000, 0, nullptr},
      {"destination onto a destination", DestItem(0), DestItem(1), 0x8000, 0, nullptr},
      {"PID onto the root", PidItem(1), kDestRootRef, 0x8000, 0, nullptr},
      {"root onto a destination", kPidsRootRef, DestItem(1), 0x8000, 0, nullptr},
      {"PID onto itself", PidItem(0), PidItem(0), 0x8000, 0, nullptr},
      {"PID onto its own child", PidItem(0), DestUnderPid(0, 0), 0x8000, 0, nullptr},
      {"destination onto its own child", DestItem(0), PidUnderDest(0, 0), 0x8000, 0, nullptr},
      {"MPE PID", PidItem(2), DestItem(0), 0x8000, 0,
       "Can't map an MPE PID. The destination is part of the payload."},
      {"the same mapping again", PidItem(0), DestItem(0), 0x8000, 0, nullptr},
  };
  // Every case reopens the same table, so each mask result is relative to slot 0 already sent to
  // A.
  for (const Case& c : cases) {
    Receiver(12, table);
    ASSERT_TRUE(OpenEditor());
    ui.messages.clear();
    const bool added = Drop(c.dragged, c.target);
    EXPECT_EQ(model.working().destinationMasks[0], c.mask0) << c.what;
    EXPECT_EQ(model.working().destinationMasks[1], c.mask1) << c.what;
    EXPECT_EQ(model.working().destinationMasks[2], 0) << c.what;
    // A drop that maps nothing, including an existing mapping, must not mark the editor unsaved.
    EXPECT_EQ(added, model.unsaved()) << c.what;
    EXPECT_EQ(LastMessage(), c.message ? c.message : "") << c.what;
  }
}

// Switching to MPE clears the PID's mask, so both destinations lose their child. Switching back to
// RAW does not restore it.
TEST_F(Content, MpeDropsMappingsAndRawDoesNotRestoreThem) {
  Receiver(12, Table({{100, kRaw, 0xC000}}, {kDestA, kDestB}));
  ASSERT_TRUE(OpenEditor());
  EXPECT_EQ(
      model.rightClick(PidItem(0), ItemSpot::Label),
      (std::vector<ContentMenuItem>{ContentMenuItem::Raw, ContentMenuItem::Mpe, ContentMenuItem::Delete}));
  Tell(model.menu(context(), ContentMenuItem::Mpe, dialogs));
  EXPECT_EQ(Labels(model.trees().pids), (std::vector<std::string>{"100 (0x64)  MPE"}));
  EXPECT_EQ(Labels(model.trees().destinations),
            (std::vector<std::string>{"10.0.0.1:5000", "239.1.2.3:1234"}));
  Menu(PidItem(0), ContentMenuItem::Raw);
  EXPECT_EQ(model.working().destinationMasks[0], 0);
  EXPECT_EQ(model.working().pidTypes[0], kRaw);
  EXPECT_EQ(Labels(model.trees().pids), (std::vector<std::string>{"100 (0x64)  RAW"}));
}

// Bit 0x0400 maps slot 0 to destination 5, which has no entry. PidUnderDest(0,1) clears 0x4000
// from slot 0, DestUnderPid(1,0) clears slot 1's mask, and deleting destination 0 zeroes its entry
// and clears 0x8000 from every mask.
TEST_F(Content, DeleteCases) {
  kt3::PidTableMasks table = Table({{100, kRaw, 0xC000}, {200, kRaw, 0x8000}}, {kDestA, kDestB});
  table.destinationMasks[0] |= 0x0400;  // destination 5, which is free
  struct Case {
    const char* what;
    ItemRef item;
    std::uint16_t mask0, mask1;
    std::uint16_t port0;
  };
  const Case cases[] = {
      {"PID child of a destination", PidUnderDest(0, 1), 0x8000, 0x8000, 5000},
      {"destination child of a PID", DestUnderPid(1, 0), 0xC000, 0, 5000},
      {"destination", DestItem(0), 0x4000, 0, 0},
      {"mapping to a freed destination", DestUnderPid(0, 5), 0xC000, 0x8000, 5000},
  };
  for (const Case& c : cases) {
    Receiver(12, table);
    ASSERT_TRUE(OpenEditor());
    EXPECT_EQ(model.rightClick(c.item, ItemSpot::Label),
              std::vector<ContentMenuItem>{ContentMenuItem::Delete});
    Tell(model.menu(context(), ContentMenuItem::Delete, dialogs));
    // The destination-5 bit is masked off and checked separately, since only the case that deletes
    // that mapping clears it.
    EXPECT_EQ(model.working().destinationMasks[0] & ~0x0400, c.mask0) << c.what;
    EXPECT_EQ(model.working().destinationMasks[0] & 0x0400, c.item == DestUnderPid(0, 5) ? 0 : 0x0400)
        << c.what;
    EXPECT_EQ(model.working().destinationMasks[1], c.mask1) << c.what;
    EXPECT_EQ(model.working().destinations[0].port, c.port0) << c.what;
    // Deleting a mapping or a destination never removes the PID itself.
    EXPECT_EQ(model.working().pids[0], 100) << c.what;
  }
  EXPECT_TRUE(model.rightClick(kPidsRootRef, ItemSpot::Label).empty());

  // The buttons need the right kind of selection, and forget it after use.
  Receiver(12, table);
  ASSERT_TRUE(OpenEditor());
  Tell(model.deletePidButton());
  EXPECT_EQ(LastMessage(), "You need to select a PID for deletion from the PID tree.");
  model.leftClick(context(), DestItem(0), ItemSpot::Label, dialogs);
  Tell(model.deletePidButton());
  EXPECT_EQ(ui.messages.size(), 2u);
  EXPECT_FALSE(model.unsaved());
  Tell(model.deleteDestinationButton());
  EXPECT_EQ(model.working().destinations[0].port, 0);
  Tell(model.deleteDestinationButton());
  EXPECT_EQ(LastMessage(), "You need to select a destination for deletion from the destination tree.");
  model.leftClick(context(), PidItem(1), ItemSpot::Label, dialogs);
  Tell(model.deletePidButton());
  EXPECT_EQ(model.working().pids[1], kt3::kEmptyPid);

  // Deleting all destinations zeroes their entries and every mask. Deleting all PIDs empties the
  // PID tree.
  model.deleteAllDestinations();
  EXPECT_EQ(model.working().destinations[1].port, 0);
  EXPECT_EQ(model.working().destinationMasks[0], 0);
  model.deleteAllPids();
  EXPECT_TRUE(model.trees().pids.children.empty());
}

// Kind 13 reads the PID table, then the fixed keys, and each failure prompts Abort/Retry/Ignore.
// Abort on either read closes the editor. Ignore on the PID read skips the key read. Ignore on the
// key read keeps the PID table read.
TEST_F(Content, ReadPathsAbortRetryIgnore) {
  struct Case {
    std::deque<kt3::ResultCode> pidReads;
    std::deque<kt3::ResultCode> keyReads;
    std::deque<Answer> answers;
    bool opens;
    bool pidsRead;
    bool keysRead;
  };
  const Case cases[] = {
      {{-1}, {}, {Answer::Retry}, true, true, true},
      {{-1}, {}, {Answer::Abort}, false, false, false},
      {{-1}, {}, {Answer::Ignore}, true, false, false},
      {{}, {-1, -1}, {Answer::Retry, Answer::Ignore}, true, true, false},
      {{}, {-1}, {Answer::Abort}, false, true, false},
  };
  const kt3::PidTableMasks table = Table({{200, kRaw, 0x8000}}, {kDestA});
  for (const Case& c : cases) {
    Receiver(13, table);
    PutKey(library.tables.fixedKeys, 0, 200, true);
    library.script["GetPidTable"] = c.pidReads;
    library.script["GetFixedKeys"] = c.keyReads;
    ui.answers = c.answers;
    ui.messages.clear();
    EXPECT_EQ(OpenEditor(), c.opens);
    // Exactly one prompt per scripted answer, so a Retry that succeeds adds no further prompt.
    ASSERT_EQ(ui.messages.size(), c.answers.size());
    for (const auto& message : ui.messages) {
      EXPECT_EQ(message.buttons, kt3console::MessageButtons::AbortRetryIgnore);
      EXPECT_EQ(message.title, "Error");
    }
    if (!c.pidReads.empty()) {
      EXPECT_EQ(ui.messages[0].text.rfind("Error downloading PID Table from KT3.\n Please", 0), 0u);
    }
    if (!c.keyReads.empty()) {
      EXPECT_EQ(ui.messages[0].text.rfind("Error downloading the Fixed Key Table from KT3.", 0), 0u);
    }
    if (!c.opens) continue;
    // The working table equals the device's exactly when the PID read succeeded. The key icon of
    // PID 200 shows the odd key only when the keys were read.
    EXPECT_EQ(model.working() == table, c.pidsRead);
    EXPECT_EQ(model.trees().pids.children.empty(), !c.pidsRead);
    EXPECT_EQ(KeyIconOf(model.workingKeys(), 200), c.keysRead ? kOddKeyIcon : kNoKeyIcon);
    EXPECT_FALSE(model.unsaved());
    // Opening after a failed read is not a change, so closing asks nothing.
    EXPECT_TRUE(model.mayClose(context()));  // nothing changed: no prompt
    EXPECT_EQ(ui.messages.size(), c.answers.size());
  }

  // After Ignore a new list is built and applied.
  Receiver(12, table);
  library.script["GetPidTable"] = {-1};
  ui.answers = {Answer::Ignore};
  ASSERT_TRUE(OpenEditor());
  EXPECT_EQ(Labels(model.trees().pids), std::vector<std::string>{});
  Add("42");
  Tell(model.addDestination(kDestB.ip, "1234"));
  EXPECT_TRUE(Drop(PidItem(0), DestItem(0)));
  EXPECT_TRUE(model.apply(context()));
  EXPECT_EQ(Sent().pids[0], 42);
  EXPECT_EQ(Sent().destinations[0], kDestB);
  EXPECT_EQ(Sent().destinationMasks[0], 0x8000);
}

// Apply checks for cipher settings before any write, then writes the PID table, then the keys. A
// failure at any step keeps the editor unsaved.
TEST_F(Content, ApplyOutcomesOnAFixedKeyReceiver) {
  Receiver(13, Table({{200, kRaw}}));
  PutKey(library.tables.fixedKeys, 0, 200, true);
  ASSERT_TRUE(OpenEditor());
  Add("300");

  library.cipher.reset();
  EXPECT_FALSE(model.apply(context()));
  EXPECT_EQ(LastMessage().rfind("The fixed keys cannot be written: no cipher settings", 0), 0u);
  EXPECT_EQ(library.count("SetPidTable") + library.count("SetFixedKeys"), 0);
  library.cipher = kt3::CipherSettings{};

  // A failed PID table write stops before the keys are written.
  library.script["SetPidTable"] = {-1};
  EXPECT_FALSE(model.apply(context()));
  EXPECT_EQ(
      LastMessage(),
      "Unable to upload new PID table to KT3 \n Please make sure the device is accessible over the network, "
      "and that you are using the correct password ");
  EXPECT_EQ(library.count("SetFixedKeys"), 0);
  EXPECT_TRUE(model.unsaved());

  // Deleting PID 200 frees its key (Remember Keys is off); the PID table goes
  // through, the keys do not: the editor stays open with them unsaved.
  Menu(PidItem(0), ContentMenuItem::Delete);
  EXPECT_EQ(model.workingKeys().keyPids[0], kt3::kEmptyPid);
  library.script["SetFixedKeys"] = {-1};
  EXPECT_FALSE(model.apply(context()));
  EXPECT_EQ(LastMessage(), "The PID filter was successfully updated, BUT the fixed keys were not!");
  EXPECT_EQ(Sent().pids[0], kt3::kEmptyPid);
  EXPECT_TRUE(model.unsaved());
  EXPECT_TRUE(model.apply(context()));
  EXPECT_EQ(LastMessage(), "New configuration successfully applied");
  EXPECT_EQ(ui.messages.back().icon, kt3console::MessageIcon::Information);
  EXPECT_EQ(library.tables.fixedKeys.keyPids[0], kt3::kEmptyPid);
  EXPECT_FALSE(model.unsaved());

  // Exit after changing only a key asks first.
  model.setPidText("300");
  dialogs.keyEntries = {KeyFields{"0011223344556677", ""}};
  model.keyButton(context(), dialogs);
  ui.answers = {Answer::No};
  EXPECT_FALSE(model.mayClose(context()));
  EXPECT_EQ(LastMessage(), "You have made changes without committing them.  Exit anyway?");
}

// Icons are 0 for no key, 1 for odd only, 2 for even only and 3 for both, matching PIDs 100 to
// 103.
TEST_F(Content, KeysOnAFixedKeyReceiver) {
  Receiver(13, Table({{100, kRaw}, {101, kRaw}, {102, kRaw}, {103, kRaw}}));
  PutKey(library.tables.fixedKeys, 0, 101, true);
  PutKey(library.tables.fixedKeys, 1, 102, false);
  PutKey(library.tables.fixedKeys, 2, 103, true);
  PutKey(library.tables.fixedKeys, 3, 103, false);
  ASSERT_TRUE(OpenEditor());
  EXPECT_TRUE(model.controls().keyButton);
  std::vector<int> icons;
  for (const TreeItem& item : model.trees().pids.children) icons.push_back(item.icon);
  EXPECT_EQ(icons, (std::vector<int>{0, 1, 2, 3}));

  // Keys typed for a PID not yet in the table are stored when it is added.
  model.setPidText("0x1f4");
  dialogs.keyEntries = {KeyFields{"00112233445566AA", "ffeeddccbbaa9988"}};
  model.keyButton(context(), dialogs);
  EXPECT_EQ(KeyIconOf(model.workingKeys(), 500), kNoKeyIcon);
  Add("0x1f4");
  EXPECT_EQ(KeyIconOf(model.workingKeys(), 500), kBothKeysIcon);
  EXPECT_EQ(model.trees().pids.children[4].icon, kBothKeysIcon);

  // A click on the icon fills the field and opens the key dialog with masks;
  // the icon's menu deletes one key.
  model.leftClick(context(), PidItem(3), ItemSpot::Icon, dialogs);
  EXPECT_EQ(model.pidText(), "103");
  EXPECT_EQ(dialogs.openedWith, (KeyFields{kKeyMask, kKeyMask}));
  EXPECT_EQ(model.rightClick(PidItem(3), ItemSpot::Icon),
            (std::vector<ContentMenuItem>{ContentMenuItem::EditKeys, ContentMenuItem::DeleteOddKey,
                                          ContentMenuItem::DeleteEvenKey}));
  Tell(model.menu(context(), ContentMenuItem::DeleteOddKey, dialogs));
  EXPECT_EQ(KeyIconOf(model.workingKeys(), 103), kEvenKeyIcon);

  // PID 0 may be added but has no keys.
  ui.messages.clear();
  model.setPidText("0");
  model.keyButton(context(), dialogs);
  EXPECT_EQ(LastMessage(), "PID is invalid or not eligable for fixed keys!");
  model.setPidText("");
  model.keyButton(context(), dialogs);
  EXPECT_EQ(LastMessage(), "No PID has been entered!");

  // Remember Keys keeps the keys of a deleted PID; by default they go.
  model.toggleRememberKeys();
  Menu(PidItem(1), ContentMenuItem::Delete);
  EXPECT_EQ(KeyIconOf(model.workingKeys(), 101), kOddKeyIcon);
  model.toggleRememberKeys();
  model.deleteAllPids();
  EXPECT_EQ(model.workingKeys(), EmptyKeyTable());
}

// Each tree keeps its own expand state. The toggle returns true when it expands and swaps the
// caption.
TEST_F(Content, ExpandAllToggles) {
  Receiver(12, Table({}));
  ASSERT_TRUE(OpenEditor());
  EXPECT_STREQ(model.expandCaption(ContentTree::Pids), "Expand All");
  EXPECT_TRUE(model.toggleExpandAll(ContentTree::Pids));
  EXPECT_STREQ(model.expandCaption(ContentTree::Pids), "Collapse All");
  EXPECT_STREQ(model.expandCaption(ContentTree::Destinations), "Expand All");
  EXPECT_FALSE(model.toggleExpandAll(ContentTree::Pids));
}

}  // namespace
}  // namespace kt3editors
