// SPDX-License-Identifier: Apache-2.0
// The fixed keys shared by the PID editors: reading the PID field, the
// commit of typed keys into the working table, the fixed key dialog and the
// key management dialog, and the key button's order of checks.
#include <gtest/gtest.h>

#include <deque>

#include "editor_fixture.h"
#include "key_dialogs_script.h"
#include "kt3console/testing/scripted_ui.h"
#include "kt3editors/key_dialogs.h"

namespace kt3editors {
namespace {

using kt3console::testing::ScriptedUi;

// Two keys of 16 hex digits, which is 8 bytes each. The bytes of kKeyB appear in the check after
// the commit steps.
constexpr const char* kKeyA = "0011223344556677";
constexpr const char* kKeyB = "8899aabbccddeeff";

// Builds a 32-entry PID list with the given PIDs in order from entry 0. Every later entry is
// kFreeKeyPid.
std::array<std::uint16_t, 32> PidsOf(std::initializer_list<std::uint16_t> used) {
  std::array<std::uint16_t, 32> pids{};
  pids.fill(kFreeKeyPid);
  std::size_t i = 0;
  for (std::uint16_t pid : used) pids[i++] = pid;
  return pids;
}

// Fills one key-table entry: its PID, parity 1 for odd and 0 for even, and all 8 key bytes set to
// fill.
void Put(kt3::FixedKeyTable& keys, std::size_t entry, std::uint16_t pid, bool odd, std::uint8_t fill) {
  keys.keyPids[entry] = pid;
  keys.keyParities[entry] = odd ? 1 : 0;
  keys.keys[entry].fill(fill);
}

// Under HexWhenPrefixed, text is decimal unless it starts with a lowercase "0x". Decimal must be
// whole ("12a" and "10x5" are refused), while hex stops at the first non-hex character ("0x1x2"
// gives 1). A bare prefix, "0X", a sign, a leading space, empty text or an overflowing number give
// no value.
TEST(PidText, EachRuleReadsTheFieldAsTheEditorsDo) {
  struct Case {
    const char* text;
    PidTextRule rule;
    std::optional<std::uint64_t> value;
  };
  constexpr auto P = PidTextRule::HexWhenPrefixed;
  const Case cases[] = {
      {"", P, std::nullopt},
      {"100", P, 100},
      {"0", P, 0},
      {"0x0", P, 0},
      {"0x10", P, 16},
      {"0x1fFF", P, 8191},
      {"0x", P, std::nullopt},
      {"0X10", P, std::nullopt},
      {"12a", P, std::nullopt},
      {"-1", P, std::nullopt},
      {" 1", P, std::nullopt},
      {"0x1x2", P, 1},
      {"0xg", P, std::nullopt},
      {"99999999999999999999999", P, std::nullopt},
      {"10x5", P, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParsePidText(c.text, c.rule), c.value) << c.text;
}

// Loading sets currentKeyPid, or 0 when the text is unreadable. Each parity the PID has a key for
// shows kKeyMask; a missing parity shows empty. PID 100 has odd entry 5 and even entry 9, so it
// shows both; PID 200 has only even entry 10.
TEST(KeyEntry, LoadShowsMasksOfThePidsKeysOnly) {
  kt3::FixedKeyTable keys = EmptyKeyTable();
  Put(keys, 5, 100, true, 1);
  Put(keys, 9, 100, false, 2);
  Put(keys, 10, 200, false, 3);
  struct Case {
    const char* text;
    int pid;
    const char* odd;
    const char* even;
  };
  const Case cases[] = {{"100", 100, kKeyMask, kKeyMask},
                        {"0x64", 100, kKeyMask, kKeyMask},
                        {"200", 200, "", kKeyMask},
                        {"300", 300, "", ""},
                        {"abc", 0, "", ""},
                        {"", 0, "", ""}};
  KeyEntryState state;
  for (const Case& c : cases) {
    // Made stale on each round to prove that loading overwrites the pending keys with what is
    // displayed.
    state.pendingOddKey = "stale";
    LoadKeyEntryForPid(state, c.text, keys, PidTextRule::HexWhenPrefixed);
    EXPECT_EQ(state.currentKeyPid, c.pid) << c.text;
    EXPECT_EQ(state.displayedOddKey, c.odd) << c.text;
    EXPECT_EQ(state.displayedEvenKey, c.even) << c.text;
    EXPECT_EQ(state.pendingOddKey, c.odd) << c.text;
    EXPECT_EQ(state.pendingEvenKey, c.even) << c.text;
  }
}

// Sequences of pending strings committed one after another into one table.
TEST(KeyEntry, CommitStoresDeletesAndRefuses) {
  struct Step {
    int pid;
    const char* odd;
    const char* even;
    const char* message;  // nullptr: none
    int oddEntry;         // entry holding the PID's odd key afterwards, -1 none
    int evenEntry;
  };
  // The steps run in order on one table with one state, so each step sees what the steps before it
  // stored or deleted.
  const Step steps[] = {
      {100, kKeyA, kKeyB, nullptr, 0, 1},
      // Committing again stores the same keys in the same entries.
      {100, kKeyA, kKeyB, nullptr, 0, 1},
      {100, kKeyMask, kKeyMask, nullptr, 0, 1},
      // An empty odd field deletes the odd key and keeps the even one.
      {100, "", kKeyMask, nullptr, -1, 1},
      {100, "001122334455667", kKeyMask, "The odd key is not the correct length", -1, 1},
      {100, "0x11223344556677", kKeyMask, "The odd key is invalid!", -1, 1},
      // A refused even key leaves the odd key stored before it.
      {100, "AABBCCDDEEFF0011", "zz", "The even key is invalid!", 0, 1},
      {100, kKeyMask, "0011", "The even key is not the correct length", 0, 1},
      // PID 300 is not in the PID table yet: nothing is stored.
      {300, kKeyA, kKeyB, nullptr, -1, -1},
      // With an empty PID field the current PID is 0: PID 0's keys stay.
      {0, "", "", nullptr, 3, -1},
  };
  // Entry 3 starts with an odd key for PID 0. The PID list holds 100, 0 and 200, but not 300.
  kt3::FixedKeyTable keys = EmptyKeyTable();
  Put(keys, 3, 0, true, 9);
  const auto pids = PidsOf({100, 0, 200});
  KeyEntryState state;
  for (const Step& s : steps) {
    state.currentKeyPid = s.pid;
    state.pendingOddKey = s.odd;
    state.pendingEvenKey = s.even;
    // With TestWords::Ignore, words such as "PLUMB" count as invalid keys, as the test words case
    // below shows.
    const Refusal refusal = CommitPendingKeys(state, pids, keys, TestWords::Ignore);
    const std::string where = std::to_string(s.pid) + " " + s.odd + " / " + s.even;
    EXPECT_EQ(refusal ? refusal->text : "", s.message ? s.message : "") << where;
    if (refusal) {
      EXPECT_EQ(refusal->title, "Error");
    }
    for (bool odd : {true, false}) {
      // Scans every entry for this PID with this parity and keeps the last index found, or -1 when
      // there is none.
      int found = -1;
      for (std::size_t i = 0; i < kKeyEntries; ++i)
        if (keys.keyPids[i] == s.pid && (keys.keyParities[i] != 0) == odd) found = static_cast<int>(i);
      EXPECT_EQ(found, odd ? s.oddEntry : s.evenEntry) << where << (odd ? " odd" : " even");
    }
  }
  // Upper- and lower-case digits, bytes in the order typed.
  EXPECT_EQ(keys.keys[0], (std::array<std::uint8_t, 8>{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00, 0x11}));
  // Entry 1 still holds kKeyB from the first step. Every later even field for PID 100 was either
  // kKeyMask, which keeps the key, or refused.
  EXPECT_EQ(keys.keys[1], (std::array<std::uint8_t, 8>{0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}));
}

TEST(KeyEntry, FullTableRefusesNewKeysButReplacesExistingOnes) {
  kt3::FixedKeyTable keys = EmptyKeyTable();
  // All kKeyEntries entries are taken: PID 1000 + i/2, with even indexes odd. So PID 1000 owns
  // entry 0 (odd) and entry 1 (even).
  for (std::size_t i = 0; i < kKeyEntries; ++i)
    Put(keys, i, static_cast<std::uint16_t>(1000 + i / 2), i % 2 == 0, 0);
  const auto pids = PidsOf({1000, 50});
  KeyEntryState state;
  state.currentKeyPid = 50;
  state.pendingOddKey = kKeyA;
  const Refusal full = CommitPendingKeys(state, pids, keys, TestWords::Ignore);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->text, "The Fixed Key Table is Full!");

  // The odd field still holds kKeyA from the refused commit. For PID 1000 it overwrites entry 0 in
  // place, whose second byte becomes 0x11.
  state.currentKeyPid = 1000;
  state.pendingEvenKey = kKeyMask;
  EXPECT_FALSE(CommitPendingKeys(state, pids, keys, TestWords::Ignore));
  EXPECT_EQ(keys.keys[0][1], 0x11);
}

TEST(KeyEntry, TestWordsFillFreeEntriesOnlyWhereChecked) {
  kt3::FixedKeyTable keys = EmptyKeyTable();
  Put(keys, 2, 100, true, 5);
  KeyEntryState state;
  state.currentKeyPid = 100;
  state.pendingOddKey = "PLUMB";
  state.pendingEvenKey = "CRATE";
  // The refused commit goes to a copy, so keys is untouched when the Check run starts.
  kt3::FixedKeyTable content = keys;
  const Refusal refusal = CommitPendingKeys(state, PidsOf({100}), content, TestWords::Ignore);
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->text, "The odd key is invalid!");

  EXPECT_FALSE(CommitPendingKeys(state, PidsOf({100}), keys, TestWords::Check));
  // After the Check run, entry 2 keeps PID 100 and every other entry's PID equals its own index.
  // Entry 3's bytes stay zero.
  for (std::size_t i = 0; i < kKeyEntries; ++i) EXPECT_EQ(keys.keyPids[i], i == 2 ? 100U : i) << i;
  EXPECT_EQ(keys.keys[3], (std::array<std::uint8_t, 8>{}));
}

TEST(KeyEntry, IconSaysWhichParitiesThePidHas) {
  kt3::FixedKeyTable keys = EmptyKeyTable();
  Put(keys, 0, 100, true, 0);
  // Two odd keys for one PID still give only the odd icon.
  Put(keys, 1, 100, true, 0);  // a receiver's table with two odd keys for one PID
  Put(keys, 2, 200, false, 0);
  Put(keys, 3, 300, false, 0);
  Put(keys, 4, 300, true, 0);
  EXPECT_EQ(KeyIconOf(keys, 100), kOddKeyIcon);
  EXPECT_EQ(KeyIconOf(keys, 200), kEvenKeyIcon);
  EXPECT_EQ(KeyIconOf(keys, 300), kBothKeysIcon);
  EXPECT_EQ(KeyIconOf(keys, 400), kNoKeyIcon);
}

// Each case starts from a PID with both keys masked. Ok keeps every field it accepts as pending.
// If the odd field is refused, both fields go back to the mask, so the even key is never taken. If
// only the even field is refused, the accepted odd key stays. Uppercase "PLUMB" passes here, but
// lowercase "plumb" is refused.
TEST(FixedKeyDialog, OkAcceptsWhatItCanAndKeepsTheRest) {
  struct Case {
    KeyFields fields;
    const char* message;
    KeyFields pendingAfter;
  };
  const Case cases[] = {
      {{kKeyMask, kKeyMask}, nullptr, {kKeyMask, kKeyMask}},
      {{"", kKeyMask}, nullptr, {"", kKeyMask}},
      {{"AABBCCDDEEFF0011", ""}, nullptr, {"AABBCCDDEEFF0011", ""}},
      {{"00112233445566", kKeyB}, "The odd key is not the correct length", {kKeyMask, kKeyMask}},
      {{kKeyA, "xyz"}, "The even key is invalid!", {kKeyA, kKeyMask}},
      {{kKeyMask, "0x112233445566778"}, "The even key is invalid!", {kKeyMask, kKeyMask}},
      {{"PLUMB", "CRATE"}, nullptr, {"PLUMB", "CRATE"}},
      {{"plumb", "CRATE"}, "The odd key is invalid!", {kKeyMask, kKeyMask}},
  };
  for (const Case& c : cases) {
    KeyEntryState state;
    state.currentKeyPid = 4095;
    state.pendingOddKey = kKeyMask;
    state.pendingEvenKey = kKeyMask;
    FixedKeyDialogModel dialog(state);
    EXPECT_EQ(dialog.pidText(), "4095 (0xfff)");
    EXPECT_EQ(dialog.opening(), (KeyFields{kKeyMask, kKeyMask}));
    const Refusal refusal = dialog.ok(c.fields);
    EXPECT_EQ(refusal ? refusal->text : "", c.message ? c.message : "")
        << c.fields.odd << "/" << c.fields.even;
    EXPECT_EQ(dialog.opening(), c.pendingAfter) << c.fields.odd << "/" << c.fields.even;
  }
}

// For each 8-byte key, the 4th and 8th bytes become the sum of the three before them, modulo 256.
// For example, 01+02+03 = 06 and 05+06+07 = 0x12; FF+FF+FF = 0x2FD gives fd. The output is
// lowercase. kKeyMask becomes empty and a short key is left as typed.
TEST(FixedKeyDialog, ConvertToDvbRecomputesTheCheckBytes) {
  const KeyFields converted = FixedKeyDialogModel::ConvertToDvb({"0102030405060708", "FFFFFF00FFFFFF00"});
  EXPECT_EQ(converted.odd, "0102030605060712");
  EXPECT_EQ(converted.even, "fffffffdfffffffd");
  EXPECT_EQ(FixedKeyDialogModel::ConvertToDvb({kKeyMask, "0102"}), (KeyFields{"", "0102"}));
}

// Takes context() and ui from the editor fixture for the close confirmation.
class KeyManagement : public testing::EditorFixture {};

TEST_F(KeyManagement, RowsAndTheThreeRemovals) {
  kt3::FixedKeyTable keys = EmptyKeyTable();
  Put(keys, 1, 100, true, 1);   // used, odd
  Put(keys, 4, 100, false, 1);  // used, even
  Put(keys, 6, 300, true, 1);   // unused, odd
  Put(keys, 7, 400, false, 1);  // unused, even
  // PIDs 100 and 200 are in use, so the keys of 300 and 400 are the unused ones.
  const auto pids = PidsOf({100, 200});
  {
    KeyManagementModel dialog(keys, pids);
    ASSERT_EQ(dialog.form().size(), 4u);
    EXPECT_EQ(dialog.form()[0].label, "100 (0x64)");
    std::vector<int> icons;
    for (const auto& row : dialog.form()) icons.push_back(row.icon());
    EXPECT_EQ(icons, (std::vector<int>{3, 2, 1, 0}));
    // Before any removal, ok gives nothing and closing asks nothing.
    EXPECT_FALSE(dialog.ok());
    EXPECT_TRUE(dialog.mayClose(context()));
    EXPECT_TRUE(ui.messages.empty());

    // Frees the entries of PIDs missing from the PID list (entries 6 and 7) and keeps those of PID
    // 100.
    dialog.removeUnused();
    ASSERT_EQ(dialog.form().size(), 2u);
    EXPECT_EQ(dialog.keys().keyPids[6], kFreeKeyPid);
    EXPECT_EQ(dialog.keys().keyPids[7], kFreeKeyPid);
    EXPECT_EQ(dialog.keys().keyPids[1], 100);
    ASSERT_TRUE(dialog.ok());
    EXPECT_EQ(dialog.ok()->keyPids[4], 100);

    // With changes made and the answer No, the dialog stays open after showing the warning.
    ui.answers = {kt3console::Answer::No};
    EXPECT_FALSE(dialog.mayClose(context()));
    EXPECT_EQ(ui.messages.back().text, "You have made changes without committing them.  Exit anyway?");
  }
  {
    KeyManagementModel dialog(keys, pids);
    const Refusal none = dialog.removeSelected({});
    ASSERT_TRUE(none);
    EXPECT_EQ(none->text, "No keys are selected!");
    EXPECT_EQ(none->title, "ERROR");
    // Row indexes follow the form's order. Row 1 is PID 100's even key (entry 4) and row 3 is PID
    // 400's (entry 7).
    EXPECT_FALSE(dialog.removeSelected({1, 3}));
    ASSERT_EQ(dialog.form().size(), 2u);
    EXPECT_EQ(dialog.keys().keyPids[4], kFreeKeyPid);  // 100 even
    EXPECT_EQ(dialog.keys().keyPids[1], 100);          // 100 odd stays
    EXPECT_EQ(dialog.keys().keyPids[7], kFreeKeyPid);
    dialog.removeAll();
    EXPECT_TRUE(dialog.form().empty());
    // After removing everything, ok gives back an empty table.
    EXPECT_EQ(*dialog.ok(), EmptyKeyTable());
  }
}

TEST(KeyButton, ChecksInOrderThenOpensTheDialogAndCommits) {
  const auto pids = PidsOf({100});
  KeyEntryState state;
  ScriptedUi ui;
  testing::ScriptedKeyDialogs dialogs;
  kt3::FixedKeyTable keys = EmptyKeyTable();

  // Empty PID text is refused with a wording that depends on the rule set: IP data rules also
  // mention selecting a PID.
  EXPECT_FALSE(RunKeyButton(state, "", pids, keys, kIpDataKeyRules, dialogs, ui));
  EXPECT_EQ(ui.messages.back().text, "No PID has been entered or selected!");
  EXPECT_FALSE(RunKeyButton(state, "", pids, keys, kContentKeyRules, dialogs, ui));
  EXPECT_EQ(ui.messages.back().text, "No PID has been entered!");
  // 0 and 8191 are refused under the IP data rules, and "0x" has no value at all. No dialog opens
  // for any of these refusals.
  for (const char* text : {"0", "8191", "0x"}) {
    LoadKeyEntryForPid(state, text, keys, PidTextRule::HexWhenPrefixed);
    EXPECT_FALSE(RunKeyButton(state, text, pids, keys, kIpDataKeyRules, dialogs, ui));
    EXPECT_EQ(ui.messages.back().text, "PID is invalid or not eligable for fixed keys!") << text;
  }
  EXPECT_EQ(dialogs.fixedKeyDialogs, 0);

  LoadKeyEntryForPid(state, "100", keys, PidTextRule::HexWhenPrefixed);
  dialogs.keyEntries = {KeyFields{kKeyA, kKeyB}};
  ui.messages.clear();
  EXPECT_TRUE(RunKeyButton(state, "100", pids, keys, kIpDataKeyRules, dialogs, ui));
  EXPECT_TRUE(ui.messages.empty());
  // PID 100 has no keys yet, so the dialog opens with empty fields. The keys typed into it are
  // then committed for both parities.
  EXPECT_EQ(dialogs.openedWith, (KeyFields{"", ""}));
  EXPECT_EQ(KeyIconOf(keys, 100), kBothKeysIcon);

  // A full table: the message, then the key management dialog on the table.
  for (std::size_t i = 2; i < kKeyEntries; ++i) Put(keys, i, static_cast<std::uint16_t>(500 + i), true, 0);
  // With every other entry taken, the button warns that the table is full and opens the management
  // dialog once. That dialog's script removes the unused keys, freeing PIDs such as 510, while PID
  // 100 keeps both keys.
  dialogs.management = [](KeyManagementModel& dialog) { dialog.removeUnused(); };
  EXPECT_TRUE(RunKeyButton(state, "100", pids, keys, kIpDataKeyRules, dialogs, ui));
  EXPECT_EQ(ui.messages.back().text,
            "The Fixed Key Table is Full!  Please use the following dialog to free some keys.");
  EXPECT_EQ(dialogs.managementDialogs, 1);
  EXPECT_EQ(KeyIconOf(keys, 100), kBothKeysIcon);
  EXPECT_EQ(KeyIconOf(keys, 510), kNoKeyIcon);
}

}  // namespace
}  // namespace kt3editors
