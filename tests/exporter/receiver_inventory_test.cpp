// SPDX-License-Identifier: Apache-2.0
// The receivers file: what a line may hold, and how a bad one is named.
#include "kt3console/receiver_inventory.h"

#include <gtest/gtest.h>

namespace kt3console {
namespace {

// The input mixes a comment line, a blank line, leading spaces, a trailing comment, a tab between
// fields and a CRLF ending, and only the three address lines become receivers; the MAC is read the
// same in upper and lower case hex.
TEST(ReceiverInventory, ReadsAddressesWithOptionalMacAndStatusPort) {
  const InventoryResult result = ParseInventory(
      "# the site\n"
      "10.0.0.2\n"
      "\n"
      "  10.0.0.3   02:A7:3C:00:00:03   # by MAC\n"
      "10.0.0.4\t02:a7:3c:00:00:04 8309\r\n",
      "site.txt");
  // An empty error string is how success is reported.
  ASSERT_EQ(result.error, "");
  ASSERT_EQ(result.receivers.size(), 3u);
  EXPECT_EQ(result.receivers[0].ip, (kt3::Ipv4{10, 0, 0, 2}));
  // MAC and status port are optional and test false when the line leaves them out.
  EXPECT_FALSE(result.receivers[0].mac);
  EXPECT_FALSE(result.receivers[0].statusPort);
  EXPECT_EQ(result.receivers[1].mac, (kt3::MacAddress{0x02, 0xA7, 0x3C, 0, 0, 3}));
  EXPECT_EQ(result.receivers[2].mac, (kt3::MacAddress{0x02, 0xA7, 0x3C, 0, 0, 4}));
  EXPECT_EQ(result.receivers[2].statusPort, 8309);
  // Empty text is an empty inventory, not an error.
  EXPECT_TRUE(ParseInventory("", "empty").error.empty());
}

// Each case is read as the file "f", so an error begins "f:LINE:" with the 1-based line of the
// first bad line.
TEST(ReceiverInventory, ABadLineIsNamedAndQuotedPrintably) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"10.0.0.2\n10.0.0\n", "f:2: expected an address a.b.c.d, got \"10.0.0\""},
      {"\x1b]0;owned\x07\n", "f:1: expected an address a.b.c.d, got \"\\x1B]0;owned\\x07\""},
      {"224.0.0.1\n", "f:1: 224.0.0.1 is no receiver's address (a network, multicast or broadcast address)"},
      {"127.255.255.255\n", "f:1: 127.255.255.255 is no receiver's address (a network, multicast or broadcast address)"},
      {"0.1.2.3\n", "f:1: 0.1.2.3 is no receiver's address (a network, multicast or broadcast address)"},
      {"10.0.0.2 00:11:22:33:44:55\n", "f:1: 00:11:22:33:44:55 is not a receiver's MAC address (they begin 02:A7:3C)"},
      {"10.0.0.2 02:A7:3C:00:00\n", "f:1: expected a MAC address XX:XX:XX:XX:XX:XX, got \"02:A7:3C:00:00\""},
      {"10.0.0.2 02:A7:3C:00:00:01 6517\n", "f:1: \"6517\" is not one of the status ports "},
      {"10.0.0.2 02:A7:3C:00:00:01 99999999999\n", "f:1: \"99999999999\" is not one of the status ports "},
      {"10.0.0.2 02:A7:3C:00:00:01 6516 x\n", "f:1: expected ADDRESS [MAC [STATUS-PORT]], got 4 fields"},
  };
  for (const Case& c : cases) {
    const InventoryResult result = ParseInventory(c.text, "f");
    // Only the start is compared, because the status-port messages go on after the fixed text
    // shown.
    EXPECT_TRUE(result.error.starts_with(c.error)) << result.error;
    // Any error leaves no receivers, even when earlier lines were good, as in the first case.
    EXPECT_TRUE(result.receivers.empty());
    // Every byte of the message must be printable ASCII, so control bytes from the file appear as
    // \xHH escapes.
    for (const char ch : result.error) EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << result.error;
  }
}

TEST(ReceiverInventory, AFileThatCannotBeReadSaysSo) {
  EXPECT_EQ(ReadInventory("/nonexistent/kt3-receivers").error, "cannot read /nonexistent/kt3-receivers");
  // A directory cannot be read as an inventory, so "/" also gives an error.
  EXPECT_FALSE(ReadInventory("/").error.empty());
}

}  // namespace
}  // namespace kt3console
