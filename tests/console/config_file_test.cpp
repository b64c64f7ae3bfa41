// SPDX-License-Identifier: Apache-2.0
// The configuration file's two halves without a receiver: the document a
// kind's report and tables give, and the load plan (or the message) a
// document gives.
#include "kt3console/config_file.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "kt3console/file_io.h"
#include "kt3console/table_descriptors.h"

namespace kt3console {
namespace {

using kt3::PidTableList;
using kt3::PidTableMasks;
using kt3::PidTablePerPid;

// Replaces only the first occurrence; when from is absent the test fails there and the text comes
// back unchanged, so a mistyped case cannot quietly leave a valid document.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Zero or negative times gives an empty string.
std::string Repeat(const std::string& element, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += element;
  return out;
}

// &amp; is the XML escape, so the parsed value is "13 & 18"; Report below uses other voltages and
// tone, so saving and loading tests see different values.
const std::string kSpec =
    R"(<LNBSpec LOFrequency="9750" PolaritySwitchingVoltages="13 &amp; 18" HiLowBandTone="22"/>)";

// A complete document with every section the loader requires; CONTENT and the LNBSpec element are
// parameters, so a case swaps one part and keeps the rest valid. Its values match Report() except
// for the LNB voltages, tone and polarization.
std::string Doc(const std::string& content, const std::string& spec = kSpec) {
  return R"(<KT3_CONFIG>
<NETWORK ReceiverIP="192.168.1.20" SubnetMask="255.255.255.0" DefaultGateway="192.168.1.1" )"
         R"(StatusDestinationIP="192.168.1.5" StatusDestinationPort="6516" IGMPFilter="ON"/>
<SATELLITE><SIGNAL RF="1234.560000" SymbolRate="27.500000"/><LNB>)" +
         spec +
         R"(<LNBControl Power="ON" Polarization="Horizontal/Left" Band="High" LongLineCompensation="OFF"/></LNB></SATELLITE>
<CONTENT>)" +
         content + R"(</CONTENT>
</KT3_CONFIG>)";
}

const std::string kTwoPids = R"(<TRANSPORT_STREAM PIDS="Selected">
<PID Number="100" Processing="MPE"><DESTINATION IPAddress="10.0.0.1" Port="5000"/></PID>
<PID Number="200" Processing="RAW"><DESTINATION IPAddress="10.0.0.2" Port="5001"/>
<DESTINATION IPAddress="10.0.0.1" Port="5000"/></PID>
</TRANSPORT_STREAM>)";

// On a refusal the failure records the message and a default plan is returned, so the caller's
// checks still run.
LoadPlan MustParse(const std::string& text, unsigned kind, bool withNetwork = false) {
  LoadParse parsed = ParseConfigDocument(text, kind, withNetwork);
  EXPECT_TRUE(parsed.plan.has_value()) << parsed.error;
  return parsed.plan.value_or(LoadPlan{});
}

// ---------------------------------------------------------------- saving

kt3::ReceiverStatus Report() {
  kt3::ReceiverStatus s;
  s.receiverIp = {192, 168, 1, 20};
  s.subnetMask = {255, 255, 255, 0};
  s.defaultGateway = {192, 168, 1, 1};
  s.statusDestinationIp = {192, 168, 1, 5};
  s.statusDestinationPort = 6516;
  s.igmpFilter = 1;
  s.lbandFrequency = 1234.56F;
  s.symbolRate = 27.5F;
  s.loFrequency = 9750;
  s.lowVoltage = 1;
  s.tone44kHz = 1;
  s.lnbPower = 1;
  s.polarizationHorizontal = 0;
  s.bandHigh = 1;
  s.longLineCompensation = 0;
  s.highVoltage = 0;
  return s;
}

// The saved document is compared whole, indentation included; slots holding kEmptyPid are left
// out, so only PIDs 100 and 200 are written.
TEST(ConfigSave, Kind12DocumentInOrder) {
  PidTableMasks pids;
  pids.pids.fill(kt3::kEmptyPid);
  pids.pids[3] = 100;
  // Type 1 is written as MPE; slot 7 keeps type 0 and comes out as RAW with no DESTINATION.
  pids.pidTypes[3] = 1;
  pids.destinationMasks[3] = 0x8000 | 0x0001;  // destinations 0 and 15
  pids.destinations[0] = {{10, 0, 0, 1}, 5000};
  pids.destinations[15] = {{10, 0, 0, 9}, 5015};
  pids.pids[7] = 200;  // RAW, no destination
  ConfigTables tables;
  tables.pidTable = pids;
  kt3::PatTable pat;
  pat.programNumbers[2] = 7;
  pat.pmtPids[2] = 256;
  tables.pat = pat;
  tables.camWatchdog = 30;
  kt3::CamProgramList cam;
  cam.camPrograms[1] = 11;
  tables.camPrograms = cam;
  // 1234.56F is saved as 1234.560059, the float's own value printed to six decimals, while
  // SymbolRate 27.5 is exact.
  EXPECT_EQ(BuildConfigDocument(12, Report(), tables),
            R"(<KT3_CONFIG>
    <NETWORK ReceiverIP="192.168.1.20" SubnetMask="255.255.255.0" DefaultGateway="192.168.1.1" StatusDestinationIP="192.168.1.5" StatusDestinationPort="6516" IGMPFilter="ON"/>
    <SATELLITE>
        <SIGNAL RF="1234.560059" SymbolRate="27.500000"/>
        <LNB>
            <LNBSpec LOFrequency="9750" PolaritySwitchingVoltages="11 &amp; 15" HiLowBandTone="44"/>
            <LNBControl Power="ON" Polarization="Vertical/Right" Band="High" LongLineCompensation="OFF"/>
        </LNB>
    </SATELLITE>
    <CONTENT>
        <TRANSPORT_STREAM PIDS="Selected">
            <PID Number="100" Processing="MPE">
                <DESTINATION IPAddress="10.0.0.1" Port="5000"/>
                <DESTINATION IPAddress="10.0.0.9" Port="5015"/>
            </PID>
            <PID Number="200" Processing="RAW"/>
        </TRANSPORT_STREAM>
        <PATS>
            <PAT ProgramNumber="7" PMTPID="256"/>
        </PATS>
        <CAM WatchdogTimeout="30">
            <Program Number="11"/>
        </CAM>
    </CONTENT>
</KT3_CONFIG>
)");
}

// Each case sets what one kind saves differently and lists text that must and must not appear:
// kind 4 writes an empty LNBSpec, HiVoltageMode and only its first 16 list slots; kind 6 writes
// RAW PID 10's destination but not MPE PID 11's; kind 11 drops the voltage pair when both flags
// are set; kind 15 names remap actions.
TEST(ConfigSave, PerKindSections) {
  struct Case {
    unsigned kind;
    std::function<void(kt3::ReceiverStatus&, ConfigTables&)> setup;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  } cases[] = {
      {4,
       [](kt3::ReceiverStatus& s, ConfigTables& t) {
         s.highVoltage = 1;
         PidTableList l;
         l.pids.fill(kt3::kEmptyPid);
         l.pids[0] = 300;
         l.pids[20] = 301;  // past the 16 slots of kind 4
         t.pidTable = l;
       },
       {"<LNBSpec/>", R"(LongLineCompensation="OFF" HiVoltageMode="ON"/>)",
        R"(<PID Number="300" Processing="RAW"/>)"},
       {"301", "LOFrequency", "PATS", "CAM", "IP_REMAP"}},
      {6,
       [](kt3::ReceiverStatus&, ConfigTables& t) {
         PidTablePerPid p;
         p.pids.fill(kt3::kEmptyPid);
         p.pids[0] = 10;
         p.pidDestinations[0] = {{10, 1, 1, 1}, 7000};
         p.pids[31] = 11;
         p.pidTypes[31] = 1;
         p.pidDestinations[31] = {{10, 1, 1, 2}, 7001};
         t.pidTable = p;
       },
       {R"(<PID Number="10" Processing="RAW">)", R"(<DESTINATION IPAddress="10.1.1.1" Port="7000"/>)",
        R"(<PID Number="11" Processing="MPE"/>)", R"(HiVoltageMode="OFF")"},
       {"10.1.1.2"}},
      {11,
       [](kt3::ReceiverStatus& s, ConfigTables& t) {
         s.highVoltage = 1;
         s.lowVoltage = 1;  // names no pair
         PidTableMasks m;
         m.pids.fill(kt3::kEmptyPid);
         // Type 4 is written as PIDS="ALL Minus NULL", with destination 0 as the stream's own
         // DESTINATION.
         m.pidTypes[0] = 4;
         m.destinations[0] = {{239, 1, 1, 1}, 1234};
         t.pidTable = m;
       },
       {R"(<LNBSpec LOFrequency="9750" HiLowBandTone="44"/>)", R"(<TRANSPORT_STREAM PIDS="ALL Minus NULL">)",
        R"(<DESTINATION IPAddress="239.1.1.1" Port="1234"/>)"},
       {"PolaritySwitchingVoltages", "HiVoltageMode", "PATS", "CAM"}},
      {14,
       [](kt3::ReceiverStatus& s, ConfigTables& t) {
         s.highVoltage = 1;
         s.lowVoltage = 0;
         t.pidTable = EmptyPidTable(14);
         t.pat = kt3::PatTable{};
       },
       {R"(PolaritySwitchingVoltages="12 &amp; 20")", R"(<TRANSPORT_STREAM PIDS="Selected"/>)", "<PATS/>"},
       {"CAM", "IP_REMAP"}},
      {15,
       [](kt3::ReceiverStatus&, ConfigTables& t) {
         t.pidTable = EmptyPidTable(15);
         kt3::IpRemapTable r;
         r.remapEnabled = 1;
         // Action 2 is written as "Forward"; rule 1's action 9 has no name and is written as "".
         r.rules[0] = {2, 64, {10, 0, 0, 1}, {192, 168, 0, 1}, {255, 255, 255, 255}};
         r.rules[1] = {9, 1, {10, 0, 0, 2}, {0, 0, 0, 0}, {0, 0, 0, 0}};
         r.rules[2] = {1, 1, {0, 9, 9, 9}, {0, 0, 0, 0}, {0, 0, 0, 0}};  // no first octet: not written
         t.ipRemap = r;
       },
       {R"(<IP_REMAP_TABLE Enabled="true">)",
        R"(<IP_Remap_Rule Original_IP="10.0.0.1" New_IP="192.168.0.1" Mask="255.255.255.255" TTL="64" Action="Forward"/>)",
        R"(Original_IP="10.0.0.2" New_IP="0.0.0.0" Mask="0.0.0.0" TTL="1" Action=""/>)"},
       {"0.9.9.9", "PATS", "CAM"}},
      // A table that could not be read leaves its part empty.
      {7, [](kt3::ReceiverStatus&, ConfigTables&) {}, {"<TRANSPORT_STREAM/>", "<CAM/>"}, {"PATS", "PIDS"}},
  };
  for (const Case& c : cases) {
    kt3::ReceiverStatus s = Report();
    ConfigTables t;
    c.setup(s, t);
    const std::string doc = BuildConfigDocument(c.kind, s, t);
    for (const std::string& text : c.present)
      EXPECT_NE(doc.find(text), std::string::npos) << c.kind << ": " << text << "\n" << doc;
    for (const std::string& text : c.absent)
      EXPECT_EQ(doc.find(text), std::string::npos) << c.kind << ": " << text << "\n" << doc;
  }
}

// What a kind saves, it loads back into the same records.
TEST(ConfigRoundTrip, EveryKindLoadsWhatItSaved) {
  // For each kind, a saved report and tables must come back through the parser as the same values
  // and the same ordered call list.
  for (unsigned kind : {4U, 6U, 7U, 11U, 12U, 14U, 15U}) {
    kt3::ReceiverStatus s = Report();
    ConfigTables t;
    kt3::PidTable pids = EmptyPidTable(kind);
    std::visit(
        [&](auto& table) {
          table.pids[0] = 100;
          table.pidTypes[0] = 1;
          table.pids[1] = 101;
          // Slot 1 is MPE on kinds 4, 7, 11 and 15 and RAW elsewhere, so the saved table is one
          // each kind loads back whole; kinds 4 and 11 are shown dropping RAW PIDs in the values
          // test below.
          table.pidTypes[1] = kind == 4 || kind == 7 || kind == 11 || kind == 15 ? 1 : 0;
          using T = std::decay_t<decltype(table)>;
          if constexpr (std::is_same_v<T, PidTableMasks>) {
            table.destinations[0] = {{10, 0, 0, 1}, 5000};
            table.destinations[1] = {{10, 0, 0, 2}, 5001};
            // 0xC000 sets bits 15 and 14, so PID 100 goes to destinations 0 and 1; 0x8000 sends
            // PID 101 to destination 0 alone.
            table.destinationMasks[0] = 0xC000;
            table.destinationMasks[1] = 0x8000;
          } else if constexpr (std::is_same_v<T, PidTablePerPid>) {
            table.pidDestinations[1] = {{10, 0, 0, 3}, 5003};
            table.pidCount = 2;
          } else {
            table.pidCount = 2;
          }
        },
        pids);
    t.pidTable = pids;
    kt3::PatTable pat;
    pat.programNumbers = {1, 2, 3};
    // 8191, the top PID value, must survive as a PMT PID.
    pat.pmtPids = {8191, 32, 48};
    if (kPatTable.kinds.has(kind)) t.pat = pat;
    kt3::CamProgramList cam;
    cam.camPrograms = {5, 6};
    // 65535 is the top of a 16-bit watchdog value.
    if (kCamProgramsTable.kinds.has(kind)) t.camWatchdog = 65535, t.camPrograms = cam;
    kt3::IpRemapTable remap;
    remap.remapEnabled = 1;
    remap.rules[0] = {3, 255, {10, 0, 0, 1}, {192, 168, 0, 1}, {255, 255, 0, 0}};
    if (kind == 15) t.ipRemap = remap;

    // withNetwork is true, so the plan includes the network call, which comes last.
    const LoadPlan plan = MustParse(BuildConfigDocument(kind, s, t), kind, true);
    SCOPED_TRACE(kind);
    EXPECT_EQ(plan.tuning.lbandFrequency, 1234.56F);
    EXPECT_EQ(plan.tuning.symbolRate, 27.5F);
    EXPECT_EQ(plan.tuning.lnbPower, 1u);
    EXPECT_EQ(plan.tuning.bandHigh, 1u);
    EXPECT_EQ(plan.tuning.polarizationHorizontal, 0u);
    // Kinds 4 and 6 load no LO frequency, voltage pair or tone, so those fields stay 0.
    const bool older = kind == 4 || kind == 6;
    EXPECT_EQ(plan.tuning.loFrequency, older ? 0 : 9750);
    EXPECT_EQ(plan.tuning.lowVoltage, older ? 0 : 1);
    EXPECT_EQ(plan.tuning.tone44kHz, older ? 0 : 1);
    EXPECT_EQ(plan.network.receiverIp, s.receiverIp);
    EXPECT_EQ(plan.network.statusDestinationPort, 6516);
    // The receiver reports to the file's port once it takes the settings: the
    // library follows it there, whatever port it reported to before.
    EXPECT_EQ(plan.network.listenPort, 6516);
    EXPECT_EQ(plan.network.igmpFilter, 1);
    if (kind == 4) {
      EXPECT_EQ(std::get<PidTableList>(plan.pidTable).pidCount, 2u);
    }
    std::visit(
        [&](const auto& got) {
          // The parsed table must hold the same layout as the saved one; std::get throws
          // otherwise.
          const auto& want = std::get<std::decay_t<decltype(got)>>(pids);
          EXPECT_EQ(got.pids, want.pids);
          EXPECT_EQ(got.pidTypes, want.pidTypes);
          using T = std::decay_t<decltype(got)>;
          if constexpr (std::is_same_v<T, PidTableMasks>) {
            EXPECT_EQ(got.destinationMasks, want.destinationMasks);
            EXPECT_EQ(got.destinations, want.destinations);
          } else if constexpr (std::is_same_v<T, PidTablePerPid>) {
            EXPECT_EQ(got.pidDestinations, want.pidDestinations);
            EXPECT_EQ(got.pidCount, 2u);
          }
        },
        plan.pidTable);
    // The expected order: tuning, CAM watchdog and programs, PAT, PID table, IP remap for kind 15,
    // then network.
    std::vector<LoadCall> calls = {LoadCall::Tuning};
    if (t.camPrograms) {
      EXPECT_EQ(plan.camWatchdog, 65535);
      EXPECT_EQ(plan.camPrograms.camPrograms, cam.camPrograms);
      calls.insert(calls.end(), {LoadCall::CamWatchdog, LoadCall::CamPrograms});
    }
    if (t.pat) {
      EXPECT_EQ(plan.pat.programNumbers, pat.programNumbers);
      EXPECT_EQ(plan.pat.pmtPids, pat.pmtPids);
      calls.push_back(LoadCall::Pat);
    }
    calls.push_back(LoadCall::PidTable);
    if (kind == 15) {
      EXPECT_EQ(plan.ipRemap.remapEnabled, 1);
      EXPECT_EQ(plan.ipRemap.rules[0].action, 3);
      EXPECT_EQ(plan.ipRemap.rules[0].ttl, 255);
      EXPECT_EQ(plan.ipRemap.rules[0].mask, remap.rules[0].mask);
      calls.push_back(LoadCall::IpRemap);
    }
    calls.push_back(LoadCall::Network);
    EXPECT_EQ(plan.calls, calls);
  }
}

// ---------------------------------------------------------------- loading: refusals

TEST(ConfigLoad, RefusedFilesAndTheirMessages) {
  // Each case breaks one thing in this otherwise valid document and expects no plan and exactly
  // the listed message.
  const std::string good = Doc(kTwoPids);
  auto dropElement = [&](const std::string& from, const std::string& to) { return Replace(good, from, to); };
  struct Case {
    const char* what;
    std::string text;
    unsigned kind;
    bool withNetwork;
    std::string message;
  } cases[] = {
      {"not XML", "<KT3_CONFIG><CONTENT>", 12, false, "Could not open config file!"},
      {"empty", "", 12, false, "Could not open config file!"},
      {"other root", "<OTHER/>", 12, false, "Couldn't find KT3_CONFIG tag!"},
      {"no CONTENT", Replace(Replace(good, "<CONTENT>", "<X>"), "</CONTENT>", "</X>"), 12, false,
       "Couldn't find CONTENT tag!"},
      {"no SATELLITE", Replace(Replace(good, "<SATELLITE>", "<X>"), "</SATELLITE>", "</X>"), 12, false,
       "Couldn't find SATELLITE tag!"},
      {"no LNB", Replace(Replace(good, "<LNB>", "<X>"), "</LNB>", "</X>"), 12, false,
       "Couldn't find LNB tag!"},
      {"no LNBSpec, kind 4", dropElement(kSpec, ""), 4, false, "Couldn't find LNBSpec tag!"},
      {"no LNBControl", dropElement("<LNBControl ", "<X "), 12, false, "Couldn't find LNBControl tag!"},
      {"no SIGNAL", dropElement("<SIGNAL ", "<X "), 12, false, "Couldn't find SIGNAL tag!"},
      {"no NETWORK", dropElement("<NETWORK ", "<X "), 12, true, "Couldn't find NETWORK tag!"},
      {"no TRANSPORT_STREAM after CAM and PATS",
       Doc(R"(<CAM WatchdogTimeout="3"><Program Number="1"/></CAM><PATS><PAT ProgramNumber="1" PMTPID="2"/></PATS>)"),
       12, false, "Couldn't find TRANSPORT_STREAM tag!"},
      {"17 PIDs on kind 4",
       Doc(R"(<TRANSPORT_STREAM PIDS="Selected">)" + Repeat(R"(<PID Number="1" Processing="MPE"/>)", 17) +
           "</TRANSPORT_STREAM>"),
       4, false, "Too many PID elements: this receiver takes at most 16"},
      {"33 PIDs on kind 12",
       Doc(R"(<TRANSPORT_STREAM PIDS="Selected">)" + Repeat(R"(<PID Number="1" Processing="RAW"/>)", 33) +
           "</TRANSPORT_STREAM>"),
       12, false, "Too many PID elements: this receiver takes at most 32"},
      {"17 PATs", Doc(kTwoPids + "<PATS>" + Repeat(R"(<PAT ProgramNumber="0"/>)", 17) + "</PATS>"), 14, false,
       "Too many PAT elements: this receiver takes at most 16"},
      {"17 Programs", Doc(kTwoPids + "<CAM>" + Repeat("<Program/>", 17) + "</CAM>"), 7, false,
       "Too many Program elements: this receiver takes at most 16"},
      {"17 rules", Doc(kTwoPids + "<IP_REMAP_TABLE>" + Repeat("<IP_Remap_Rule/>", 17) + "</IP_REMAP_TABLE>"),
       15, false, "Too many IP_Remap_Rule elements: this receiver takes at most 16"},
      {"17 destinations", Doc([] {
         // Seventeen PIDs with ports 0 to 16 give seventeen distinct address and port pairs, one
         // more than the 16 destination slots.
         std::string pids = R"(<TRANSPORT_STREAM PIDS="Selected">)";
         for (int i = 0; i < 17; ++i) {
           pids += "<PID Number=\"" + std::to_string(i) +
                   "\" Processing=\"MPE\"><DESTINATION IPAddress=\"10.0.0.1\" Port=\"" + std::to_string(i) +
                   "\"/></PID>";
         }
         return pids + "</TRANSPORT_STREAM>";
       }()),
       12, false, "Too many destinations: this receiver takes at most 16 distinct IPAddress and Port pairs"},
      {"port above 65535", Replace(good, R"(Port="5001")", R"(Port="65536")"), 12, false,
       R"(Value out of range: Port="65536")"},
      {"octet above 255", Replace(good, "10.0.0.2", "10.0.256.2"), 12, false,
       R"(Value out of range: IPAddress="10.0.256.2")"},
      {"PID above 8191", Replace(good, R"(Number="100")", R"(Number="8192")"), 12, false,
       R"(Value out of range: Number="8192")"},
      {"negative", Replace(good, R"(LOFrequency="9750")", R"(LOFrequency="-1")"), 12, false,
       R"(Value out of range: LOFrequency="-1")"},
      {"beyond 64 bits", Replace(good, R"(Port="5000")", R"(Port="99999999999999999999")"), 12, false,
       R"(Value out of range: Port="99999999999999999999")"},
      // A message box as tall as a huge value would run off the screen.
      {"a half-megabyte value", Replace(good, R"(Port="5001")", "Port=\"" + std::string(1 << 19, '9') + "\""),
       12, false, "Value out of range: Port=\"" + std::string(60, '9') + "\"..."},
      {"a long value cut before a whole character",
       Replace(good, R"(RF="1234.560000")", "RF=\"9e9" + Repeat("\u00e9", 100) + "\""), 12, false,
       "Not a number: RF=\"9e9" + Repeat("\u00e9", 28) + "\"..."},
      {"not finite", Replace(good, R"(RF="1234.560000")", R"(RF="nan")"), 12, false,
       R"(Value out of range: RF="nan")"},
      {"infinite", Replace(good, R"(SymbolRate="27.500000")", R"(SymbolRate="inf")"), 12, false,
       R"(Value out of range: SymbolRate="inf")"},
      {"beyond the command's 16 bits", Replace(good, R"(SymbolRate="27.500000")", R"(SymbolRate="65.6")"), 12,
       false, R"(Value out of range: SymbolRate="65.6")"},
      {"TTL above 255", Doc(kTwoPids + R"(<IP_REMAP_TABLE><IP_Remap_Rule TTL="256"/></IP_REMAP_TABLE>)"), 15,
       false, R"(Value out of range: TTL="256")"},
      {"same PID twice", Replace(good, R"(Number="200")", R"(Number="100")"), 12, false,
       R"(The receiver refuses a PID used twice: Number="100")"},
      {"same PAT program twice",
       Doc(kTwoPids +
           R"(<PATS><PAT ProgramNumber="5"/><PAT ProgramNumber="6"/><PAT ProgramNumber="5"/></PATS>)"),
       12, false, R"(The receiver refuses a program number used twice in PATS: ProgramNumber="5")"},
      {"same CAM program twice", Doc(kTwoPids + R"(<CAM><Program Number="9"/><Program Number="9"/></CAM>)"),
       7, false, R"(The receiver refuses a program number used twice in CAM: Number="9")"},
      {"remap address starting with 0",
       Doc(kTwoPids +
           R"(<IP_REMAP_TABLE><IP_Remap_Rule/><IP_Remap_Rule Original_IP="0.0.0.5"/></IP_REMAP_TABLE>)"),
       15, false,
       R"(The receiver refuses IP_Remap_Rule 2: Original_IP="0.0.0.5" New_IP="0.0.0.0" Mask="0.0.0.0")"},
      {"remap mask with a gap",
       Doc(kTwoPids +
           R"(<IP_REMAP_TABLE><IP_Remap_Rule Original_IP="10.0.0.1" Mask="255.0.255.0"/></IP_REMAP_TABLE>)"),
       15, false,
       R"(The receiver refuses IP_Remap_Rule 1: Original_IP="10.0.0.1" New_IP="0.0.0.0" Mask="255.0.255.0")"},
      {"remap rule twice",
       Doc(kTwoPids + R"(<IP_REMAP_TABLE>)" +
           Repeat(R"(<IP_Remap_Rule Original_IP="10.0.0.1" New_IP="10.0.0.2" Mask="255.255.255.255"/>)", 2) +
           "</IP_REMAP_TABLE>"),
       15, false,
       R"(The receiver refuses IP_Remap_Rule 2, the same as rule 1: Original_IP="10.0.0.1" New_IP="10.0.0.2" Mask="255.255.255.255")"},
      {"receiver address with a zero host part", Replace(good, "192.168.1.20", "192.168.1.0"), 12, true,
       R"(The receiver refuses the address ReceiverIP="192.168.1.0" under SubnetMask="255.255.255.0")"},
      // sscanf would read these as 0 or as their first number, and the load
      // would report success.
      {"not a number", Replace(good, R"(RF="1234.560000")", R"(RF="abc")"), 12, false,
       R"(Not a number: RF="abc")"},
      {"empty", Replace(good, R"(RF="1234.560000")", R"(RF="")"), 12, false, R"(Not a number: RF="")"},
      {"an entity", Replace(good, R"(RF="1234.560000")", R"(RF="&amp;")"), 12, false,
       R"(Not a number: RF="&")"},
      {"decimal comma", Replace(good, R"(RF="1234.560000")", R"(RF="1200,5")"), 12, false,
       R"(Not a number: RF="1200,5")"},
      {"text after a number", Replace(good, R"(Port="5001")", R"(Port="5001 extra")"), 12, false,
       R"(Not a number: Port="5001 extra")"},
      {"a fraction where a whole number belongs", Replace(good, R"(Number="200")", R"(Number="200.5")"), 12,
       false, R"(Not a number: Number="200.5")"},
      {"empty number", Replace(good, R"(LOFrequency="9750")", R"(LOFrequency="")"), 12, false,
       R"(Not a number: LOFrequency="")"},
      {"address with three numbers", Replace(good, R"("10.0.0.2")", R"("10.0.2")"), 12, false,
       R"(Not a number: IPAddress="10.0.2")"},
      {"address with text after it", Replace(good, R"("192.168.1.20")", R"("192.168.1.20x")"), 12, true,
       R"(Not a number: ReceiverIP="192.168.1.20x")"},
      {"second PATS", Doc(kTwoPids + "<PATS/><PATS/>"), 12, false, "More than one PATS tag!"},
      {"second CAM where the kind has none", Doc(kTwoPids + "<CAM/><CAM/>"), 15, false,
       "More than one CAM tag!"},
      {"second TRANSPORT_STREAM", Doc(kTwoPids + kTwoPids), 12, false, "More than one TRANSPORT_STREAM tag!"},
      {"second SIGNAL", Replace(good, "<SIGNAL ", R"(<SIGNAL RF="1"/><SIGNAL )"), 12, false,
       "More than one SIGNAL tag!"},
      {"second NETWORK without network settings", Replace(good, "<NETWORK ", "<NETWORK/><NETWORK "), 12,
       false, "More than one NETWORK tag!"},
      {"second root", good + "<KT3_CONFIG/>", 12, false, "More than one KT3_CONFIG tag!"},
      // Work that no receiver's file needs is refused before the XML is parsed.
      {"attributes beyond any record",
       Replace(good, "<CONTENT>",
               [] {
                 // 33 attributes, one over the limit of 32; each value holds = and > inside
                 // quotes, and the count still finds all 33.
                 std::string tag = "<CONTENT";
                 for (int i = 0; i < 33; ++i) tag += " a" + std::to_string(i) + "='=>'";
                 return tag + ">";
               }()),
       12, false, "Too many attributes in one element: a configuration file needs at most 32"},
      {"elements beyond any record", Doc(kTwoPids + "<X>" + Repeat("<Y/>", 4096) + "</X>"), 12, false,
       "Too many elements: a configuration file holds at most 4096"},
      {"nested beyond any record", Doc(kTwoPids + Repeat("<X>", 40) + Repeat("</X>", 40)), 12, false,
       "Elements nested too deeply: a configuration file needs at most 32 levels"},
      {"status port that is none of the ten",
       Replace(good, R"(StatusDestinationPort="6516")", R"(StatusDestinationPort="6517")"), 12, true,
       R"(The receiver refuses StatusDestinationPort="6517": not one of the ten status ports)"},
      // A word the file's writer never uses would read as the other state
      // (the LNB off, the PID table emptied) and the load would report success.
      {"Power in lower case", Replace(good, R"(Power="ON")", R"(Power="on")"), 12, false,
       R"(Unknown word: Power="on"; it takes "ON" or "OFF")"},
      {"PIDS in lower case", Replace(good, R"(PIDS="Selected")", R"(PIDS="selected")"), 12, false,
       R"(Unknown word: PIDS="selected"; it takes "ALL", "ALL Minus NULL" or "Selected")"},
      {"PIDS beginning with ALL", Replace(good, R"(PIDS="Selected")", R"(PIDS="ALLx")"), 12, false,
       R"(Unknown word: PIDS="ALLx"; it takes "ALL", "ALL Minus NULL" or "Selected")"},
      {"Processing in lower case", Replace(good, R"(Processing="MPE")", R"(Processing="mpe")"), 12, false,
       R"(Unknown word: Processing="mpe"; it takes "MPE" or "RAW")"},
      {"Band", Replace(good, R"(Band="High")", R"(Band="Medium")"), 12, false,
       R"(Unknown word: Band="Medium"; it takes "High" or "Low")"},
      {"Polarization", Replace(good, "Horizontal/Left", "Circular"), 12, false,
       R"(Unknown word: Polarization="Circular"; it takes "Horizontal/Left" or "Vertical/Right")"},
      {"IGMPFilter", Replace(good, R"(IGMPFilter="ON")", R"(IGMPFilter="MAYBE")"), 12, true,
       R"(Unknown word: IGMPFilter="MAYBE"; it takes "ON" or "OFF")"},
      {"voltages", Replace(good, "13 &amp; 18", "99 &amp; 99"), 12, false,
       R"(Unknown word: PolaritySwitchingVoltages="99 & 99"; it takes "11 & 15", "13 & 18" or "12 & 20")"},
      {"tone", Replace(good, R"(HiLowBandTone="22")", R"(HiLowBandTone="x")"), 12, false,
       R"(Unknown word: HiLowBandTone="x"; it takes "22" or "44")"},
      {"HiVoltageMode on kind 4",
       Replace(good, R"(LongLineCompensation="OFF")", R"(LongLineCompensation="OFF" HiVoltageMode="1")"), 4,
       false, R"(Unknown word: HiVoltageMode="1"; it takes "ON" or "OFF")"},
      {"Enabled", Doc(kTwoPids + R"(<IP_REMAP_TABLE Enabled="yes"/>)"), 15, false,
       R"(Unknown word: Enabled="yes"; it takes "true" or "false")"},
      {"Action", Doc(kTwoPids + R"(<IP_REMAP_TABLE><IP_Remap_Rule Action="Drop"/></IP_REMAP_TABLE>)"), 15,
       false, R"(Unknown word: Action="Drop"; it takes "No Rule", "Normal", "Forward", "Discard" or "")"},
  };
  for (const Case& c : cases) {
    const LoadParse parsed = ParseConfigDocument(c.text, c.kind, c.withNetwork);
    EXPECT_FALSE(parsed.plan.has_value()) << c.what;
    EXPECT_EQ(parsed.error, c.message) << c.what;
  }
  // The same records pass where the kind does not load them, or without network settings.
  EXPECT_TRUE(
      ParseConfigDocument(Doc(kTwoPids + "<PATS>" + Repeat("<PAT/>", 17) + "</PATS>"), 7, false).plan);
  // A receiver address with a zero host part is only checked when network settings are loaded.
  EXPECT_TRUE(ParseConfigDocument(Replace(good, "192.168.1.20", "192.168.1.0"), 12, false).plan);
  // The largest file a receiver needs stays within the bounds on elements:
  // 32 PIDs each sent to all 16 destinations, PAT, CAM and remap full.
  std::string full = R"(<TRANSPORT_STREAM PIDS="Selected">)";
  // 32 PIDs times 16 destinations is 512 DESTINATION elements; with the 32 PIDs, 16 PATs, 16
  // Programs and the wrapping elements the total stays well under 4096.
  for (int pid = 1; pid <= 32; ++pid) {
    full += "<PID Number=\"" + std::to_string(pid) + "\" Processing=\"MPE\">";
    for (int d = 1; d <= 16; ++d)
      full += "<DESTINATION IPAddress=\"10.0.0." + std::to_string(d) + "\" Port=\"5000\"/>";
    full += "</PID>";
  }
  full += "</TRANSPORT_STREAM><PATS>";
  for (int i = 1; i <= 16; ++i) full += "<PAT ProgramNumber=\"" + std::to_string(i) + "\" PMTPID=\"32\"/>";
  full += "</PATS><CAM WatchdogTimeout=\"5\">";
  for (int i = 1; i <= 16; ++i) full += "<Program Number=\"" + std::to_string(i) + "\"/>";
  // The 5000 tags inside the XML comment are not counted as elements.
  full += "</CAM><!--" + Repeat("<a b=c>", 5000) + "-->";
  // Six calls: tuning, CAM watchdog, CAM programs, PAT, PID table and network.
  EXPECT_EQ(MustParse(Doc(full), 12, true).calls.size(), 6u);
  // A file over the size limit is refused before parsing.
  const std::string huge = Doc(kTwoPids + "<!--" + std::string(kMaxConfigFileSize, 'x') + "-->");
  // The x's alone fill kMaxConfigFileSize, so the whole text is over the limit, and the refusal
  // reads like an unreadable file.
  EXPECT_EQ(ParseConfigDocument(huge, 12, false).error, "Could not open config file!");
}

// ---------------------------------------------------------------- loading: values

TEST(ConfigLoad, ValuesAsTheFileFormatReadsThem) {
  // Each case parses a document that must pass and checks the plan's fields through its own
  // lambda.
  struct Case {
    const char* what;
    std::string text;
    unsigned kind;
    std::function<void(const LoadPlan&)> check;
  } cases[] = {
      {"a missing tone is 44 kHz; missing voltages leave the pair 0", Doc(kTwoPids, R"(<LNBSpec/>)"), 11,
       [](const LoadPlan& p) {
         // A missing HiLowBandTone reads as 44 kHz, tone44kHz 1.
         EXPECT_EQ(p.tuning.tone44kHz, 1);
         EXPECT_EQ(p.tuning.highVoltage, 0);
         EXPECT_EQ(p.tuning.lowVoltage, 0);
         EXPECT_EQ(p.tuning.loFrequency, 0);  // missing attribute
       }},
      {"12 & 20", Doc(kTwoPids, R"(<LNBSpec PolaritySwitchingVoltages="12 &amp; 20" HiLowBandTone="22"/>)"),
       14,
       [](const LoadPlan& p) {
         // "12 & 20" gives highVoltage 1 with lowVoltage 0; tone 22 gives tone44kHz 0.
         EXPECT_EQ(p.tuning.highVoltage, 1);
         EXPECT_EQ(p.tuning.lowVoltage, 0);
         EXPECT_EQ(p.tuning.tone44kHz, 0);
       }},
      {"kind 4: HiVoltageMode wins, LO and tone ignored",
       Replace(Doc(kTwoPids), R"(LongLineCompensation="OFF")",
               R"(LongLineCompensation="ON" HiVoltageMode="ON")"),
       4,
       [](const LoadPlan& p) {
         // On kind 4, HiVoltageMode="ON" sets highVoltage whatever the voltage pair says.
         EXPECT_EQ(p.tuning.highVoltage, 1);
         EXPECT_EQ(p.tuning.longLineCompensation, 1);
         EXPECT_EQ(p.tuning.loFrequency, 0);
         EXPECT_EQ(p.tuning.tone44kHz, 0);
         // The RAW PID is not taken; the MPE one is, without destinations.
         const auto& t = std::get<PidTableList>(p.pidTable);
         EXPECT_EQ(t.pids[0], 100);
         EXPECT_EQ(t.pids[1], kt3::kEmptyPid);
         EXPECT_EQ(t.pidCount, 1u);
       }},
      {"kind 6 without HiVoltageMode takes the voltage pair",
       Doc(kTwoPids, R"(<LNBSpec PolaritySwitchingVoltages="12 &amp; 20"/>)"), 6,
       [](const LoadPlan& p) {
         EXPECT_EQ(p.tuning.highVoltage, 1);
         const auto& t = std::get<PidTablePerPid>(p.pidTable);
         EXPECT_EQ(t.pids[1], 200);
         EXPECT_EQ(t.pidTypes[1], 0);
         EXPECT_EQ(t.pidDestinations[1], (kt3::DestinationEntry{{10, 0, 0, 2}, 5001}));  // the first one
         EXPECT_EQ(t.pidCount, 2u);
       }},
      {"shared destination, any single separator, blanks around numbers, character references",
       Replace(Replace(Doc(kTwoPids), "10.0.0.2\" Port=\"5001\"", "10,0;0 3 \" Port=\" 5001 \""),
               "<PID Number=\"200\"", "<PID Number=\"&#50;00\""),
       12,
       [](const LoadPlan& p) {
         const auto& t = std::get<PidTableMasks>(p.pidTable);
         EXPECT_EQ(t.pids[1], 200);
         EXPECT_EQ(t.destinations[0], (kt3::DestinationEntry{{10, 0, 0, 1}, 5000}));
         EXPECT_EQ(t.destinations[1], (kt3::DestinationEntry{{10, 0, 0, 3}, 5001}));
         EXPECT_EQ(t.destinationMasks[0], 0x8000);
         EXPECT_EQ(t.destinationMasks[1], 0xC000);
         EXPECT_EQ(t.pidTypes[1], 0);
       }},
      {"kind 11 skips RAW PIDs", Doc(kTwoPids), 11,
       [](const LoadPlan& p) {
         const auto& t = std::get<PidTableMasks>(p.pidTable);
         EXPECT_EQ(t.pids[0], 100);
         EXPECT_EQ(t.pids[1], kt3::kEmptyPid);
       }},
      {"ALL on kind 4 sends an empty table",
       Doc(R"(<TRANSPORT_STREAM PIDS="ALL"><DESTINATION IPAddress="1.2.3.4" Port="9"/></TRANSPORT_STREAM>)"),
       4,
       [](const LoadPlan& p) {
         // With PIDS="ALL", kind 4 gets every slot kEmptyPid and a count of 0.
         const auto& t = std::get<PidTableList>(p.pidTable);
         for (std::uint16_t pid : t.pids) EXPECT_EQ(pid, kt3::kEmptyPid);
         EXPECT_EQ(t.pidCount, 0u);
       }},
      {"ALL Minus NULL on kind 12",
       Doc(R"(<TRANSPORT_STREAM PIDS="ALL Minus NULL"><DESTINATION IPAddress="1.2.3.4" Port="9"/></TRANSPORT_STREAM>)"),
       12,
       [](const LoadPlan& p) {
         const auto& t = std::get<PidTableMasks>(p.pidTable);
         // On kind 12 "ALL Minus NULL" becomes type 4 in slot 0, with an empty PID there and the
         // stream's DESTINATION as destination 0.
         EXPECT_EQ(t.pidTypes[0], 4);
         EXPECT_EQ(t.pids[0], kt3::kEmptyPid);
         EXPECT_EQ(t.destinations[0], (kt3::DestinationEntry{{1, 2, 3, 4}, 9}));
       }},
      {"no PIDS leaves the table empty; no CAM element, no CAM calls",
       Doc(R"(<TRANSPORT_STREAM><PID Number="5" Processing="MPE"/></TRANSPORT_STREAM>)"), 12,
       [](const LoadPlan& p) {
         // A TRANSPORT_STREAM without PIDS ignores its PID children, and with no CAM or PATS
         // elements only the tuning and PID table calls are planned.
         EXPECT_EQ(std::get<PidTableMasks>(p.pidTable).pids[0], kt3::kEmptyPid);
         EXPECT_EQ(p.calls, (std::vector<LoadCall>{LoadCall::Tuning, LoadCall::PidTable}));
       }},
      {"an empty PID entry is not taken",
       Doc(R"(<TRANSPORT_STREAM PIDS="Selected"><PID Number="8191" Processing="MPE"/><PID Number="7" Processing="MPE"/></TRANSPORT_STREAM>)"),
       4,
       [](const LoadPlan& p) {
         // PID 8191 counts as the empty entry and is skipped, so PID 7 takes slot 0 and the count
         // is 1.
         const auto& t = std::get<PidTableList>(p.pidTable);
         EXPECT_EQ(t.pids[0], 7);
         EXPECT_EQ(t.pidCount, 1u);
       }},
      {"remap: the empty action (as a code without a name is written) is 0, no Enabled is off",
       Doc(kTwoPids +
           R"(<IP_REMAP_TABLE><IP_Remap_Rule Original_IP="10.0.0.1" Action="" TTL="7"/></IP_REMAP_TABLE>)"),
       15,
       [](const LoadPlan& p) {
         // A missing Enabled reads as 0, the empty Action as 0, and TTL as written.
         EXPECT_EQ(p.ipRemap.remapEnabled, 0);
         EXPECT_EQ(p.ipRemap.rules[0].action, 0);
         EXPECT_EQ(p.ipRemap.rules[0].ttl, 7);
         EXPECT_EQ(p.calls.back(), LoadCall::IpRemap);
       }},
      {"kind 15 without IP_REMAP_TABLE sends an empty table", Doc(kTwoPids), 15,
       [](const LoadPlan& p) {
         // Kind 15 plans the remap call even without the element, sending zeroed rules.
         EXPECT_EQ(p.ipRemap.rules[0].originalIp, (kt3::Ipv4{}));
         EXPECT_EQ(p.calls.back(), LoadCall::IpRemap);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.check(MustParse(c.text, c.kind));
  }
}

// A file one byte over kMaxConfigFileSize can be written but is refused on read; a FIFO and a
// directory are refused without blocking.
TEST(ConfigLoad, FilesOnDisk) {
  const std::string dir = ::testing::TempDir();
  const std::string path = dir + "kt3_config_file_test.xml";
  ASSERT_TRUE(WriteConfigFile(path, "<KT3_CONFIG/>"));
  EXPECT_EQ(ReadConfigFile(path), std::optional<std::string>("<KT3_CONFIG/>"));
  // Replacing goes through a temporary file: the old one stays whole until the rename.
  ASSERT_TRUE(WriteConfigFile(path, "<KT3_CONFIG><CONTENT/></KT3_CONFIG>"));
  EXPECT_EQ(ReadConfigFile(path), std::optional<std::string>("<KT3_CONFIG><CONTENT/></KT3_CONFIG>"));
  EXPECT_FALSE(WriteConfigFile(dir + "no-such-dir/x.xml", "x"));
  EXPECT_FALSE(ReadConfigFile(dir + "no-such-file.xml"));
  ASSERT_TRUE(WriteConfigFile(path, std::string(kMaxConfigFileSize + 1, ' ')));
  EXPECT_FALSE(ReadConfigFile(path));
  std::remove(path.c_str());
  // Special files are refused at once: a FIFO would otherwise wait for a writer.
  const std::string fifo = dir + "kt3_config_file_test.fifo";
  std::remove(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(ReadConfigFile(fifo));
  std::remove(fifo.c_str());
  EXPECT_FALSE(ReadConfigFile(dir));
}

// A fresh folder per test, so that what a write leaves behind can be listed.
std::string FreshFolder(const std::string& name) {
  // The process id in the name keeps parallel runs apart, and the trailing slash lets callers
  // append file names.
  std::string folder = ::testing::TempDir() + name + "-" + std::to_string(getpid());
  std::filesystem::remove_all(folder);
  EXPECT_EQ(mkdir(folder.c_str(), 0700), 0);
  return folder + "/";
}

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    // Skips "." and ".." and sorts, so comparisons do not depend on directory order.
    while (const dirent* e = readdir(dir)) {
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.emplace_back(e->d_name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  // 07777 keeps the permission, set-id and sticky bits and drops the file-type bits.
  return info.st_mode & 07777;
}

TEST(ConfigFileWrite, NewFilesFollowTheUmaskAndReplacedOnesLoseSetIdBits) {
  const std::string folder = FreshFolder("kt3_modes");
  // umask is process-wide, so it is restored before the checks. New files get 0666 less the umask:
  // 027 gives 0640 and 0 gives 0666.
  const mode_t previous = umask(027);
  EXPECT_TRUE(WriteConfigFile(folder + "a.xml", "<KT3_CONFIG/>"));
  umask(0);
  EXPECT_TRUE(WriteConfigFile(folder + "b.xml", "<KT3_CONFIG/>"));
  umask(previous);
  EXPECT_EQ(ModeOf(folder + "a.xml"), 0640u);
  EXPECT_EQ(ModeOf(folder + "b.xml"), 0666u);
  // A replaced file keeps its permissions, never a set-id or sticky bit.
  ASSERT_EQ(chmod((folder + "a.xml").c_str(), 07750), 0);
  // After chmod 07750 the replaced file has 0750: set-uid, set-gid and sticky are dropped, the
  // permissions kept.
  EXPECT_TRUE(WriteConfigFile(folder + "a.xml", "<KT3_CONFIG><CONTENT/></KT3_CONFIG>"));
  EXPECT_EQ(ModeOf(folder + "a.xml"), 0750u);
  // Only the two files remain, so no temporary file was left behind.
  EXPECT_EQ(Entries(folder), (std::vector<std::string>{"a.xml", "b.xml"}));
}

// Each case runs in a child process, as a signal or a file-size limit ends
// one; the folder must then hold only the old file, whole.
TEST(ConfigFileWrite, ALimitOrASignalDuringTheWriteLeavesNoTemporaryFile) {
  // 32 MiB makes the write last long enough for a signal to arrive during it.
  const std::string big(32 * 1024 * 1024, 'x');
  const auto run = [&](const std::string& folder, const std::function<void()>& inChild, int signalAfterMs) {
    int ready[2];
    // The child writes one byte just before calling WriteConfigFile; the parent waits for it, so
    // the signal delay counts from the start of the write, not from fork.
    EXPECT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
      inChild();
      const char go = 1;
      if (write(ready[1], &go, 1) != 1) _exit(3);
      const bool ok = WriteConfigFile(folder + "cfg.xml", big);
      // Exit codes tell the parent what happened: 0 written, 4 refused with EFBIG, 5 another
      // failure, 3 the pipe write failed. _exit skips atexit handlers and the stdio flushing the
      // child inherited from the test process.
      _exit(ok ? 0 : (errno == EFBIG ? 4 : 5));
    }
    char go = 0;
    EXPECT_EQ(read(ready[0], &go, 1), 1);
    close(ready[0]);
    // The child's copies of both ends close when it exits.
    close(ready[1]);
    // A negative delay sends no signal.
    if (signalAfterMs >= 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(signalAfterMs));
      kill(child, SIGTERM);
    }
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    return status;
  };

  {
    SCOPED_TRACE("a file-size limit");
    const std::string folder = FreshFolder("kt3_limit");
    ASSERT_TRUE(WriteConfigFile(folder + "cfg.xml", "old"));
    const int status = run(
        folder,
        [] {
          // The child is expected to survive the 4096-byte RLIMIT_FSIZE and exit 4, so writing
          // past it must fail with EFBIG rather than end the process; 4096 is far below the 32 MiB
          // written.
          IgnoreFileSizeLimitSignal();
          const rlimit small{4096, 4096};
          setrlimit(RLIMIT_FSIZE, &small);
        },
        -1);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 4) << status;  // EFBIG, reported
    EXPECT_EQ(Entries(folder), std::vector<std::string>{"cfg.xml"});
    EXPECT_EQ(ReadConfigFile(folder + "cfg.xml"), std::optional<std::string>("old"));
  }
  // Delays from 0 to 30 ms land the signal at different points of the write, or after it.
  for (int delayMs : {0, 1, 3, 10, 30}) {
    SCOPED_TRACE("SIGTERM after " + std::to_string(delayMs) + " ms");
    const std::string folder = FreshFolder("kt3_signal");
    ASSERT_TRUE(WriteConfigFile(folder + "cfg.xml", "old"));
    const int status = run(
        folder, [] {}, delayMs);
    // Held back during the write, the signal still ends the process after it
    // (unless the write was over before the signal came).
    EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) ||
                (WIFEXITED(status) && WEXITSTATUS(status) == 0))
        << status;
    EXPECT_EQ(Entries(folder), std::vector<std::string>{"cfg.xml"});
    struct stat info {};
    ASSERT_EQ(stat((folder + "cfg.xml").c_str(), &info), 0);
    // Either the 3 bytes of "old" or the whole 32 MiB, never a partial file.
    EXPECT_TRUE(info.st_size == 3 || static_cast<std::size_t>(info.st_size) == big.size()) << info.st_size;
  }
}

}  // namespace
}  // namespace kt3console

// FormatIsoTime prints UTC with three decimals and a trailing Z.
TEST(FileTimes, IsoTimeIsUtcWithMilliseconds) {
  using namespace std::chrono;
  struct Case {
    system_clock::time_point time;
    const char* text;
  };
  // -1 ms lies one millisecond before the epoch: its second is 23:59:59 of the day before and its
  // millisecond part is 999, not a negative remainder.
  const Case cases[] = {
      {system_clock::time_point{}, "1970-01-01T00:00:00.000Z"},
      {system_clock::time_point{milliseconds(1796530667123)}, "2026-12-06T04:17:47.123Z"},
      // Before the epoch the milliseconds still count forwards within their second.
      {system_clock::time_point{milliseconds(-1)}, "1969-12-31T23:59:59.999Z"},
  };
  for (const Case& c : cases) EXPECT_EQ(kt3console::FormatIsoTime(c.time), c.text);
}
