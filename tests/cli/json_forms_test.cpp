// SPDX-License-Identifier: Apache-2.0
// The JSON forms of the records: what a get prints must come back unchanged
// through set, and every malformed value must be refused with its field,
// index and value named.
#include <gtest/gtest.h>

#include <functional>

#include "json/fixed_keys_json.h"
#include "json/ip_remap_json.h"
#include "json/network_tuning_json.h"
#include "json/pid_table_json.h"
#include "json/program_tables_json.h"
#include "json/traps_json.h"

namespace kt3::cli {
namespace {

// A valid masks table with one entry: PID 0x100 of type 2, sent by mask bit 15 to destination 0.
// Every other PID is kEmptyPid. The masks-based bad-value cases start from it so that their spoil
// is the only fault.
PidTableMasks SampleMasks() {
  PidTableMasks t;
  t.pids.fill(kEmptyPid);
  t.pids[0] = 0x100;
  t.pidTypes[0] = 2;
  t.destinationMasks[0] = 0x8000;
  t.destinations[0] = {{239, 1, 2, 3}, 5000};
  return t;
}

TEST(JsonForms, RecordsSurviveTheRoundTrip) {
  const PidTable masks = SampleMasks();
  // Comparing JSON forms checks that a parse of the printed text prints the same text again, field
  // for field.
  EXPECT_EQ(PidTableToJson(PidTableFromJson(PidTableToJson(masks))), PidTableToJson(masks));
  PidTablePerPid perPid;
  perPid.pids.fill(kEmptyPid);
  // 8191 is the highest PID accepted, index 31 the last destination and 65535 the highest port, so
  // the round trip covers the edges of each range.
  perPid.pids[1] = 8191;
  perPid.pidDestinations[31] = {{10, 0, 0, 1}, 65535};
  perPid.pidCount = 2;
  const PidTable perPidTable = perPid;
  const PidTable parsed = PidTableFromJson(PidTableToJson(perPidTable));
  // The per-PID layout must come back as the same alternative, not only with equal values.
  ASSERT_TRUE(std::holds_alternative<PidTablePerPid>(parsed));
  EXPECT_EQ(std::get<PidTablePerPid>(parsed).pidDestinations[31], perPid.pidDestinations[31]);
  // An empty list-layout table has no entries to infer from, so the JSON itself must carry the
  // layout.
  EXPECT_EQ(LayoutOf(PidTableFromJson(PidTableToJson(PidTable{PidTableList{}}))), PidLayout::List);

  FixedKeyTable keys;
  keys.keys[63] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  keys.keyParities[63] = 1;
  keys.keyPids[63] = 0x4100;  // a read may leave bits above the PID in place
  // A key prints as 16 uppercase hex digits, high byte first.
  EXPECT_EQ(FixedKeysToJson(keys)["keys"][63], "0123456789ABCDEF");
  const FixedKeyTable keysBack = FixedKeysFromJson(FixedKeysToJson(keys));
  EXPECT_EQ(keysBack.keys, keys.keys);
  // The bits above the PID in 0x4100 must survive the parse unchanged.
  EXPECT_EQ(keysBack.keyPids, keys.keyPids);

  IpRemapTable remap;
  remap.remapEnabled = 1;
  remap.rules[15] = {3, 64, {10, 0, 0, 1}, {192, 168, 0, 1}, {255, 255, 255, 0}};
  EXPECT_EQ(IpRemapToJson(IpRemapFromJson(IpRemapToJson(remap))), IpRemapToJson(remap));

  TrapSettings traps;
  traps.trapIp = {127, 0, 0, 1};
  // This threshold is above the signed 32-bit range yet fits in 32 unsigned bits. The
  // TrapThreshold case below shows 4294967296 refused.
  traps.tsUncorrectablesThreshold = 4000000000u;
  traps.vberTrap = 1;
  EXPECT_EQ(TrapsToJson(TrapsFromJson(TrapsToJson(traps))), TrapsToJson(traps));

  TuningSettings tuning;
  tuning.symbolRate = 27.5f;
  tuning.lbandFrequency = 1234.56f;
  tuning.loFrequency = 9750;
  const Json tuningJson = TuningToJson(tuning);
  // Floats are written as the shortest text that reads back to them.
  EXPECT_EQ(tuningJson["lbandFrequency"].dump(), "1234.56");
  const auto tuningBack = std::get<TuningSettings>(TuningFromJson(tuningJson));
  // Exact float equality holds only because the shortest text reads back to the same float.
  EXPECT_EQ(tuningBack.lbandFrequency, tuning.lbandFrequency);
  EXPECT_EQ(tuningBack.symbolRate, tuning.symbolRate);
  // An object holding only tuningWord parses to the TuningWord alternative. The WordWithSettings
  // case shows that mixing it with settings is refused.
  EXPECT_TRUE(std::holds_alternative<TuningWord>(TuningFromJson(Json{{"tuningWord", 7}})));
  // Flags may be written as JSON booleans as well.
  Json flags = tuningJson;
  flags["bandHigh"] = true;
  flags["polarizationHorizontal"] = false;
  // The integer 1 is accepted beside the booleans, and all three come back as 0 or 1.
  flags["lnbPower"] = 1;
  const auto flagsBack = std::get<TuningSettings>(TuningFromJson(flags));
  EXPECT_EQ(flagsBack.bandHigh, 1u);
  EXPECT_EQ(flagsBack.polarizationHorizontal, 0u);
  EXPECT_EQ(flagsBack.lnbPower, 1u);

  PatTable pat;
  pat.programNumbers[15] = 65535;
  EXPECT_EQ(PatToJson(PatFromJson(PatToJson(pat))), PatToJson(pat));
  NetworkSettings network;
  network.receiverIp = {127, 0, 0, 9};
  // Both ports must pass the status-port check; the cases below show that 6517 and 0 fail it.
  network.listenPort = 8309;
  network.statusDestinationPort = 6516;
  EXPECT_EQ(NetworkToJson(NetworkFromJson(NetworkToJson(network))), NetworkToJson(network));
}

TEST(JsonForms, CamProgramInfoIsNotNeededToWrite) {
  // camProgramInfo is erased to show that the reader treats it as optional, while camPrograms is
  // still read.
  Json json = CamProgramsToJson(CamProgramList{});
  json["camPrograms"][3] = 77;
  json.erase("camProgramInfo");
  EXPECT_EQ(CamProgramsFromJson(json).camPrograms[3], 77);
}

// Each case reads a valid sample, applies one spoil, and expects InputError. The message only has
// to appear as a substring of the error.
struct BadValueCase {
  const char* name;
  std::function<Json()> sample;      // a valid file
  std::function<void(Json&)> spoil;  // the fault
  std::function<void(const Json&)> read;
  const char* message;  // what the error must say
};

// The result is discarded; only whether it throws matters.
void ReadPid(const Json& j) { PidTableFromJson(j); }
Json MasksJson() { return PidTableToJson(SampleMasks()); }
Json PerPidJson() { return PidTableToJson(PidTable{PidTablePerPid{}}); }
Json KeysJson() { return FixedKeysToJson(FixedKeyTable{}); }
Json RemapJson() { return IpRemapToJson(IpRemapTable{}); }
Json TrapsJson() { return TrapsToJson(TrapSettings{}); }
Json TuningJson() { return TuningToJson(TuningSettings{}); }
// Both ports are set to 6516 so that the sample passes the status-port check the port cases then
// spoil.
Json NetworkJson() {
  NetworkSettings s;
  s.statusDestinationPort = 6516;
  s.listenPort = 6516;
  return NetworkToJson(s);
}
Json PatJson() { return PatToJson(PatTable{}); }
Json CamJson() { return CamProgramsToJson(CamProgramList{}); }

// Messages are matched as substrings, so some cases check only a prefix. For example, PidNegative
// omits the range, and WordWithSettings checks only "unknown field".
const BadValueCase kBadValues[] = {
    {"PidTooLarge", MasksJson, [](Json& j) { j["pids"][3] = 8192; }, ReadPid,
     "pids[3]: value 8192 is out of range 0..8191"},
    {"PidNegative", MasksJson, [](Json& j) { j["pids"][0] = -1; }, ReadPid,
     "pids[0]: value -1 is out of range"},
    {"PidNotInteger", MasksJson, [](Json& j) { j["pids"][1] = 1.5; }, ReadPid,
     "pids[1]: expected an integer in 0..8191, got 1.5"},
    {"TypeTooWide", MasksJson, [](Json& j) { j["pidTypes"][31] = 8; }, ReadPid,
     "pidTypes[31]: value 8 is out of range 0..7"},
    {"ShortArray", MasksJson, [](Json& j) { j["destinationMasks"].erase(0); }, ReadPid,
     "destinationMasks: expected an array of 32 elements, got 31"},
    {"PortTooWide", MasksJson, [](Json& j) { j["destinations"][2]["port"] = 70000; }, ReadPid,
     "destinations[2].port: value 70000 is out of range 0..65535"},
    {"BadDestinationIp", MasksJson, [](Json& j) { j["destinations"][5]["ip"] = "1.2.3.256"; }, ReadPid,
     "destinations[5].ip: expected an address \"a.b.c.d\", got \"1.2.3.256\""},
    {"MissingField", MasksJson, [](Json& j) { j.erase("pidTypes"); }, ReadPid, "pidTypes: missing field"},
    {"CountTooLarge", PerPidJson, [](Json& j) { j["pidCount"] = 33; }, ReadPid,
     "pidCount: value 33 is out of range 0..32"},
    {"NotAnObject", MasksJson, [](Json& j) { j = Json::array(); }, ReadPid, "top level: expected an object"},
    {"KeyNotHex", KeysJson, [](Json& j) { j["keys"][5] = "0123456789ABCDEG"; },
     [](const Json& j) { FixedKeysFromJson(j); }, "keys[5]: expected a key of 16 hex digits"},
    {"KeyParity", KeysJson, [](Json& j) { j["keyParities"][9] = 2; },
     [](const Json& j) { FixedKeysFromJson(j); }, "keyParities[9]: value 2 is out of range 0..1"},
    {"RemapAction", RemapJson, [](Json& j) { j["rules"][4]["action"] = 4; },
     [](const Json& j) { IpRemapFromJson(j); }, "rules[4].action: value 4 is out of range 0..3"},
    {"RemapMask", RemapJson, [](Json& j) { j["rules"][0]["mask"] = "255.255.0"; },
     [](const Json& j) { IpRemapFromJson(j); }, "rules[0].mask: expected an address"},
    {"RemapEnabled", RemapJson, [](Json& j) { j["remapEnabled"] = 2; },
     [](const Json& j) { IpRemapFromJson(j); }, "remapEnabled: value 2 is out of range 0..1"},
    {"TrapPortText", TrapsJson, [](Json& j) { j["trapPort"] = "162"; },
     [](const Json& j) { TrapsFromJson(j); }, "trapPort: expected an integer in 0..65535, got \"162\""},
    {"TrapThreshold", TrapsJson, [](Json& j) { j["tsUncorrectablesThreshold"] = 4294967296ull; },
     [](const Json& j) { TrapsFromJson(j); }, "tsUncorrectablesThreshold: value 4294967296 is out of range"},
    {"SymbolRateTooHigh", TuningJson, [](Json& j) { j["symbolRate"] = 70; },
     [](const Json& j) { TuningFromJson(j); }, "symbolRate: value 70 is out of range"},
    {"FrequencyNotNumber", TuningJson, [](Json& j) { j["lbandFrequency"] = nullptr; },
     [](const Json& j) { TuningFromJson(j); }, "lbandFrequency: expected a number, got null"},
    {"IgmpFlag", NetworkJson, [](Json& j) { j["igmpFilter"] = 4; }, [](const Json& j) { NetworkFromJson(j); },
     "igmpFilter: expected 0, 1, false or true, got 4"},
    // A flag is one bit on the wire: 2 would reach the receiver as 0 and
    // still be confirmed.
    {"BandHighTwo", TuningJson, [](Json& j) { j["bandHigh"] = 2; }, [](const Json& j) { TuningFromJson(j); },
     "bandHigh: expected 0, 1, false or true, got 2"},
    {"PolarizationText", TuningJson, [](Json& j) { j["polarizationHorizontal"] = "1"; },
     [](const Json& j) { TuningFromJson(j); },
     "polarizationHorizontal: expected 0, 1, false or true, got \"1\""},
    {"ToneFraction", TuningJson, [](Json& j) { j["tone44kHz"] = 1.0; },
     [](const Json& j) { TuningFromJson(j); }, "tone44kHz: expected 0, 1, false or true, got 1.0"},
    {"LnbPowerNegative", TuningJson, [](Json& j) { j["lnbPower"] = -1; },
     [](const Json& j) { TuningFromJson(j); }, "lnbPower: expected 0, 1, false or true, got -1"},
    {"TrapFlag", TrapsJson, [](Json& j) { j["vberTrap"] = 256; }, [](const Json& j) { TrapsFromJson(j); },
     "vberTrap: expected 0, 1, false or true, got 256"},
    {"ReceiverIpLeadingSign", NetworkJson, [](Json& j) { j["receiverIp"] = "+1.2.3.4"; },
     [](const Json& j) { NetworkFromJson(j); }, "receiverIp: expected an address"},
    // The library would refuse these ports only after the file was taken.
    {"StatusPortNotOneOfTen", NetworkJson, [](Json& j) { j["statusDestinationPort"] = 6517; },
     [](const Json& j) { NetworkFromJson(j); }, "statusDestinationPort: value 6517 is not a status port"},
    {"ListenPortNotOneOfTen", NetworkJson, [](Json& j) { j["listenPort"] = 0; },
     [](const Json& j) { NetworkFromJson(j); }, "listenPort: value 0 is not a status port"},
    {"PmtPidTooLarge", PatJson, [](Json& j) { j["pmtPids"][2] = 8192; },
     [](const Json& j) { PatFromJson(j); }, "pmtPids[2]: value 8192 is out of range 0..8191"},
    // A misspelt field must not leave the real one at a default unnoticed.
    {"MisspeltField", MasksJson, [](Json& j) { j["pidTyeps"] = j["pidTypes"]; }, ReadPid,
     "pidTyeps: unknown field"},
    {"UnknownInDestination", MasksJson, [](Json& j) { j["destinations"][1]["prot"] = 1; }, ReadPid,
     "destinations[1].prot: unknown field"},
    {"UnknownInRule", RemapJson, [](Json& j) { j["rules"][7]["tll"] = 1; },
     [](const Json& j) { IpRemapFromJson(j); }, "rules[7].tll: unknown field"},
    {"CountInMasksLayout", MasksJson, [](Json& j) { j["pidCount"] = 1; }, ReadPid, "pidCount: unknown field"},
    {"UnknownCamField", CamJson, [](Json& j) { j["camProgram"] = 1; },
     [](const Json& j) { CamProgramsFromJson(j); }, "camProgram: unknown field"},
    {"UnknownTrapField", TrapsJson, [](Json& j) { j["vberTrapp"] = 1; },
     [](const Json& j) { TrapsFromJson(j); }, "vberTrapp: unknown field"},
    {"WordWithSettings", TuningJson, [](Json& j) { j["tuningWord"] = 5; },
     [](const Json& j) { TuningFromJson(j); }, "unknown field"},
    {"UnknownNetworkField", NetworkJson, [](Json& j) { j["gateway"] = "1.2.3.4"; },
     [](const Json& j) { NetworkFromJson(j); }, "gateway: unknown field"},
    {"UnknownKeysField", KeysJson, [](Json& j) { j["key"] = 1; }, [](const Json& j) { FixedKeysFromJson(j); },
     "key: unknown field"},
};

class BadValues : public testing::TestWithParam<BadValueCase> {};

// Reading the unspoiled sample first ensures a refusal can only come from the spoil.
TEST_P(BadValues, AreRefusedWithFieldIndexAndValue) {
  Json json = GetParam().sample();
  ASSERT_NO_THROW(GetParam().read(json)) << "the sample itself must be valid";
  GetParam().spoil(json);
  try {
    GetParam().read(json);
    // An exception other than InputError is not caught here and fails the test.
    FAIL() << "accepted";
  } catch (const InputError& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
  }
}

// Each case's name becomes its test name, so names must be unique and usable as identifiers.
INSTANTIATE_TEST_SUITE_P(Table, BadValues, testing::ValuesIn(kBadValues),
                         [](const auto& info) { return std::string(info.param.name); });

// Key material never appears in a message, malformed or not.
TEST(JsonForms, AMalformedKeyIsNotShown) {
  // The three values are a key with non-hex digits, one of 18 digits, and a number. The message
  // must begin with the field prefix and show neither the value nor a run of its digits.
  for (const Json& keys : {Json("00112233445566ZZ"), Json("0011223344556677AA"), Json(12345)}) {
    Json json = FixedKeysToJson(FixedKeyTable{});
    json["keys"][7] = keys;
    try {
      FixedKeysFromJson(json);
      ADD_FAILURE() << "accepted";
    } catch (const InputError& e) {
      const std::string text = e.what();
      EXPECT_EQ(text.rfind("keys[7]: expected a key of 16 hex digits", 0), 0u) << text;
      EXPECT_EQ(text.find(keys.dump()), std::string::npos) << text;
      EXPECT_EQ(text.find("1122334455"), std::string::npos) << text;
    }
  }
  Json whole = FixedKeysToJson(FixedKeyTable{});
  // Here the whole keys field is a string instead of an array, and the digits must still not be
  // echoed.
  whole["keys"] = "00112233445566778899";
  try {
    FixedKeysFromJson(whole);
    ADD_FAILURE() << "accepted";
  } catch (const InputError& e) {
    EXPECT_EQ(std::string(e.what()).find("1122334455"), std::string::npos) << e.what();
  }
}

// A message names a value; it never dumps a whole deep or large one.
TEST(JsonForms, MessagesShowLargeValuesByTheirSizeOnly) {
  // Moving each level into the next builds 100000 levels without copying. The expected message
  // then describes the value by kind and field count instead of printing it.
  Json deep = Json::object();
  for (int i = 0; i < 100000; ++i) {
    Json outer = Json::object();
    outer["a"] = std::move(deep);
    deep = std::move(outer);
  }
  Json json = PatToJson(PatTable{});
  json["pmtPids"] = std::move(deep);
  try {
    PatFromJson(json);
    ADD_FAILURE() << "accepted";
  } catch (const InputError& e) {
    EXPECT_EQ(std::string(e.what()), "pmtPids: expected an array of 16 elements, got an object of 1 fields");
  }
  // A long string is cut to its first 60 characters, quoted and followed by "...".
  EXPECT_EQ(DescribeValue(Json(std::string(1000, 'x'))), "\"" + std::string(60, 'x') + "\"...");
  EXPECT_EQ(DescribeValue(Json::array({1, 2})), "an array of 2 elements");
}

TEST(JsonForms, AddressTexts) {
  Ipv4 ip{};
  EXPECT_TRUE(ParseIpv4("127.0.0.2", ip));
  EXPECT_EQ(ip, (Ipv4{127, 0, 0, 2}));
  // The refused texts cover a missing part, a trailing dot, a trailing space, an octet over 255,
  // an empty octet, four digits and the empty string.
  for (const char* bad : {"127.0.0", "127.0.0.2.", "1.2.3.4 ", "256.1.1.1", "1..2.3", "1.2.3.0004", ""}) {
    EXPECT_FALSE(ParseIpv4(bad, ip)) << bad;
  }
  MacAddress mac{};
  // Dashes and lowercase are accepted on input, while output uses colons and uppercase.
  EXPECT_TRUE(ParseMac("02-a7-3c-00-00-01", mac));
  EXPECT_EQ(FormatMac(mac), "02:A7:3C:00:00:01");
  EXPECT_TRUE(ParseMac("02:A7:3C:00:00:FF", mac));
  // The refused texts cover five groups, mixed separators, a non-hex digit, and a one-digit group
  // with a trailing character.
  for (const char* bad : {"02:A7:3C:00:00", "02:A7-3C:00:00:01", "02:A7:3C:00:00:0G", "2:A7:3C:00:00:01x"}) {
    EXPECT_FALSE(ParseMac(bad, mac)) << bad;
  }
}

}  // namespace
}  // namespace kt3::cli
