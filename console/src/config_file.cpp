// SPDX-License-Identifier: Apache-2.0
#include "kt3console/config_file.h"

#include <tinyxml2.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "kt3comm/address_text.h"
#include "kt3comm/api.h"
#include "kt3comm/validators.h"
#include "kt3console/file_io.h"
#include "kt3console/session.h"
#include "kt3console/table_descriptors.h"

namespace kt3console {

namespace {

using tinyxml2::XMLElement;

// Element and attribute names of the file, case-sensitive.
constexpr const char* kRoot = "KT3_CONFIG";
// Section element names as the file writes them, compared exactly on load.
constexpr const char* kNetwork = "NETWORK";
constexpr const char* kSatellite = "SATELLITE";
constexpr const char* kSignal = "SIGNAL";
constexpr const char* kLnb = "LNB";
constexpr const char* kLnbSpec = "LNBSpec";
constexpr const char* kLnbControl = "LNBControl";
constexpr const char* kContent = "CONTENT";
constexpr const char* kPidElement = "PID";
constexpr const char* kDestination = "DESTINATION";
constexpr const char* kPatElement = "PAT";
constexpr const char* kProgram = "Program";
constexpr const char* kRemapRule = "IP_Remap_Rule";

// Attribute names, also compared exactly.
constexpr const char* kReceiverIp = "ReceiverIP";
constexpr const char* kSubnetMask = "SubnetMask";
constexpr const char* kDefaultGateway = "DefaultGateway";
constexpr const char* kStatusDestinationIp = "StatusDestinationIP";
constexpr const char* kStatusDestinationPort = "StatusDestinationPort";
constexpr const char* kIgmpFilter = "IGMPFilter";
constexpr const char* kRf = "RF";
constexpr const char* kSymbolRate = "SymbolRate";
constexpr const char* kLoFrequency = "LOFrequency";
constexpr const char* kVoltages = "PolaritySwitchingVoltages";
constexpr const char* kTone = "HiLowBandTone";
constexpr const char* kPower = "Power";
constexpr const char* kPolarization = "Polarization";
constexpr const char* kBand = "Band";
constexpr const char* kLongLine = "LongLineCompensation";
constexpr const char* kHiVoltageMode = "HiVoltageMode";
constexpr const char* kPids = "PIDS";
constexpr const char* kNumber = "Number";
constexpr const char* kProcessing = "Processing";
constexpr const char* kIpAddress = "IPAddress";
constexpr const char* kPort = "Port";
constexpr const char* kProgramNumber = "ProgramNumber";
constexpr const char* kPmtPid = "PMTPID";
constexpr const char* kWatchdogTimeout = "WatchdogTimeout";
constexpr const char* kEnabled = "Enabled";
constexpr const char* kOriginalIp = "Original_IP";
constexpr const char* kNewIp = "New_IP";
constexpr const char* kMask = "Mask";
constexpr const char* kTtl = "TTL";
constexpr const char* kAction = "Action";

// Attribute words; Word accepts only these exact spellings.
constexpr const char* kOn = "ON";
constexpr const char* kOff = "OFF";
constexpr const char* kHorizontal = "Horizontal/Left";
constexpr const char* kVertical = "Vertical/Right";
constexpr const char* kHigh = "High";
constexpr const char* kLow = "Low";
constexpr const char* kTone22 = "22";
constexpr const char* kTone44 = "44";
constexpr const char* kVolts11And15 = "11 & 15";
constexpr const char* kVolts13And18 = "13 & 18";
constexpr const char* kVolts12And20 = "12 & 20";
constexpr const char* kAll = "ALL";
constexpr const char* kAllMinusNull = "ALL Minus NULL";
constexpr const char* kSelected = "Selected";
constexpr const char* kMpe = "MPE";
constexpr const char* kRaw = "RAW";
constexpr const char* kTrue = "true";
constexpr const char* kFalse = "false";
// A rule's action code is its index here, so 0 is "No Rule" and 3 is "Discard".
constexpr const char* kActionNames[] = {"No Rule", "Normal", "Forward", "Discard"};

// Values of `pidTypes`. In entry 0 of the mask layout, 3 and 4 stand for forwarding the whole
// stream, with or without null packets.
constexpr std::uint8_t kTypeRaw = 0;
constexpr std::uint8_t kTypeMpe = 1;
constexpr std::uint8_t kTypeWholeStream = 3;
constexpr std::uint8_t kTypeStreamWithoutNull = 4;
constexpr std::size_t kListEntries = 16;  // PAT, CAM programs, remap rules, destinations

// Fixed notation with six decimals, so 1200.5f gives "1200.500000". A value too long for the
// 80-byte buffer is written as "0.000000".
std::string Fixed6(float value) {
  // "%f" without the locale: Qt sets the user's locale at start-up.
  char text[80];
  const auto end =
      std::to_chars(text, text + sizeof text, static_cast<double>(value), std::chars_format::fixed, 6);
  return end.ec == std::errc{} ? std::string(text, end.ptr) : std::string("0.000000");
}

// Any nonzero flag is written as "ON".
const char* OnOff(unsigned value) { return value != 0 ? kOn : kOff; }

// ---------------------------------------------------------------- saving

XMLElement* Add(tinyxml2::XMLDocument& doc, XMLElement* parent, const char* name) {
  // Each new element goes after its siblings, so the file keeps the order of the calls.
  XMLElement* element = doc.NewElement(name);
  parent->InsertEndChild(element);
  return element;
}

void SetAddress(XMLElement* e, const char* name, const kt3::Ipv4& ip) {
  e->SetAttribute(name, kt3::FormatIpv4(ip).c_str());
}

// Decimal text from std::to_string, with no locale grouping.
void SetNumber(XMLElement* e, const char* name, long value) {
  e->SetAttribute(name, std::to_string(value).c_str());
}

void AddDestination(tinyxml2::XMLDocument& doc, XMLElement* parent, const kt3::DestinationEntry& d) {
  XMLElement* e = Add(doc, parent, kDestination);
  SetAddress(e, kIpAddress, d.ip);
  SetNumber(e, kPort, d.port);
}

// Every type other than raw is written as MPE. The loader reads MPE back as type 1.
void AddPidElement(tinyxml2::XMLDocument& doc, XMLElement* stream, std::uint16_t pid, std::uint8_t type) {
  XMLElement* e = Add(doc, stream, kPidElement);
  SetNumber(e, kNumber, pid);
  e->SetAttribute(kProcessing, type != kTypeRaw ? kMpe : kRaw);
}

// A PID element's DESTINATION children are added by the caller.
void WriteTransportStream(tinyxml2::XMLDocument& doc, XMLElement* stream, unsigned kind,
                          const kt3::PidTable& table) {
  // Newer kinds with the mask layout either forward the whole stream to destination entry 0, or
  // list each PID with its destinations.
  if (const auto* t = std::get_if<kt3::PidTableMasks>(&table); t != nullptr && !IsOlderKind(kind)) {
    if (t->pidTypes[0] == kTypeWholeStream || t->pidTypes[0] == kTypeStreamWithoutNull) {
      stream->SetAttribute(kPids, t->pidTypes[0] == kTypeWholeStream ? kAll : kAllMinusNull);
      AddDestination(doc, stream, t->destinations[0]);
      return;
    }
    stream->SetAttribute(kPids, kSelected);
    for (std::size_t i = 0; i < t->pids.size(); ++i) {
      if (t->pids[i] == kt3::kEmptyPid) continue;
      AddPidElement(doc, stream, t->pids[i], t->pidTypes[i]);
      XMLElement* pid = stream->LastChildElement(kPidElement);
      // Bit 15 of a mask stands for destination entry 0 and bit 0 for entry 15. For example, mask
      // 0x8001 adds destinations 0 and 15 under the PID.
      for (std::size_t j = 0; j < kListEntries; ++j) {
        if ((t->destinationMasks[i] & (0x8000U >> j)) != 0) AddDestination(doc, pid, t->destinations[j]);
      }
    }
  } else if (const auto* list = std::get_if<kt3::PidTableList>(&table);
             list != nullptr && kind == kt3::kKindGamma) {
    stream->SetAttribute(kPids, kSelected);
    for (std::size_t i = 0; i < 16; ++i) {
      if (list->pids[i] != kt3::kEmptyPid) AddPidElement(doc, stream, list->pids[i], list->pidTypes[i]);
    }
  } else if (const auto* per = std::get_if<kt3::PidTablePerPid>(&table);
             per != nullptr && kind == kt3::kKindDelta) {
    stream->SetAttribute(kPids, kSelected);
    for (std::size_t i = 0; i < per->pids.size(); ++i) {
      if (per->pids[i] == kt3::kEmptyPid) continue;
      AddPidElement(doc, stream, per->pids[i], per->pidTypes[i]);
      // MPE PIDs of this layout get no DESTINATION child.
      if (per->pidTypes[i] == kTypeRaw)
        AddDestination(doc, stream->LastChildElement(kPidElement), per->pidDestinations[i]);
    }
  }
}

}  // namespace

// These are the only kinds the save and load commands act on.
bool HasConfigFile(unsigned kind) {
  switch (kind) {
    case kt3::kKindGamma:
    case kt3::kKindDelta:
    case kt3::kKindTheta:
    case kt3::kKindEpsilon:
    case kt3::kKindIota:
    case kt3::kKindZeta:
    case kt3::kKindSigma:
      return true;
    default:
      return false;
  }
}

// The readable name of the library call behind each load step. A value outside the listed cases
// gets an empty name.
const char* LoadCallName(LoadCall call) {
  switch (call) {
    case LoadCall::Tuning:
      return "SetTuning";
    case LoadCall::CamWatchdog:
      return kCamWatchdogTable.setName;
    case LoadCall::CamPrograms:
      return kCamProgramsTable.setName;
    case LoadCall::Pat:
      return kPatTable.setName;
    case LoadCall::PidTable:
      return kPidTableTable.setName;
    case LoadCall::IpRemap:
      return kIpRemapTable.setName;
    case LoadCall::Network:
      return "SetNetworkSettings";
  }
  return "";
}

// NETWORK and SATELLITE come from the status report, and CONTENT from the tables that were read. A
// table section of the kind is still written, as an empty element, when its table is absent.
std::string BuildConfigDocument(unsigned kind, const kt3::ReceiverStatus& s, const ConfigTables& tables) {
  tinyxml2::XMLDocument doc;
  XMLElement* root = doc.NewElement(kRoot);
  doc.InsertEndChild(root);

  XMLElement* network = Add(doc, root, kNetwork);
  SetAddress(network, kReceiverIp, s.receiverIp);
  SetAddress(network, kSubnetMask, s.subnetMask);
  SetAddress(network, kDefaultGateway, s.defaultGateway);
  SetAddress(network, kStatusDestinationIp, s.statusDestinationIp);
  SetNumber(network, kStatusDestinationPort, s.statusDestinationPort);
  network->SetAttribute(kIgmpFilter, OnOff(s.igmpFilter));

  XMLElement* satellite = Add(doc, root, kSatellite);
  XMLElement* signal = Add(doc, satellite, kSignal);
  signal->SetAttribute(kRf, Fixed6(s.lbandFrequency).c_str());
  signal->SetAttribute(kSymbolRate, Fixed6(s.symbolRate).c_str());
  XMLElement* lnb = Add(doc, satellite, kLnb);
  XMLElement* spec = Add(doc, lnb, kLnbSpec);
  // Newer kinds keep the LO frequency, voltage pair and tone under LNBSpec. Older kinds keep only
  // HiVoltageMode, under LNBControl.
  if (!IsOlderKind(kind)) {
    SetNumber(spec, kLoFrequency, s.loFrequency);
    const bool high = s.highVoltage != 0;
    const bool low = s.lowVoltage != 0;
    // Both flags at once name no voltage pair; the attribute is left out.
    if (!(high && low))
      spec->SetAttribute(kVoltages, high ? kVolts12And20 : (low ? kVolts11And15 : kVolts13And18));
    spec->SetAttribute(kTone, s.tone44kHz != 0 ? kTone44 : kTone22);
  }
  XMLElement* control = Add(doc, lnb, kLnbControl);
  control->SetAttribute(kPower, OnOff(s.lnbPower));
  control->SetAttribute(kPolarization, s.polarizationHorizontal != 0 ? kHorizontal : kVertical);
  control->SetAttribute(kBand, s.bandHigh != 0 ? kHigh : kLow);
  control->SetAttribute(kLongLine, OnOff(s.longLineCompensation));
  if (IsOlderKind(kind)) control->SetAttribute(kHiVoltageMode, OnOff(s.highVoltage));

  XMLElement* content = Add(doc, root, kContent);
  // The transport stream element is always written, because Parse requires it. It may be empty.
  XMLElement* stream = Add(doc, content, kPidTableTable.xmlElement);
  if (tables.pidTable) WriteTransportStream(doc, stream, kind, *tables.pidTable);

  if (kPatTable.kinds.has(kind)) {
    XMLElement* pats = Add(doc, content, kPatTable.xmlElement);
    if (tables.pat) {
      for (std::size_t i = 0; i < kListEntries; ++i) {
        // A program number of 0 marks an unused PAT entry.
        if (tables.pat->programNumbers[i] == 0) continue;
        XMLElement* pat = Add(doc, pats, kPatElement);
        SetNumber(pat, kProgramNumber, tables.pat->programNumbers[i]);
        SetNumber(pat, kPmtPid, tables.pat->pmtPids[i]);
      }
    }
  }
  if (kCamProgramsTable.kinds.has(kind)) {
    XMLElement* cam = Add(doc, content, kCamProgramsTable.xmlElement);
    if (tables.camWatchdog) SetNumber(cam, kWatchdogTimeout, *tables.camWatchdog);
    if (tables.camPrograms) {
      for (std::uint16_t program : tables.camPrograms->camPrograms) {
        // A program number of 0 marks an unused entry here as well.
        if (program != 0) SetNumber(Add(doc, cam, kProgram), kNumber, program);
      }
    }
  }
  if (kIpRemapTable.kinds.has(kind)) {
    XMLElement* remap = Add(doc, content, kIpRemapTable.xmlElement);
    if (tables.ipRemap) {
      remap->SetAttribute(kEnabled, tables.ipRemap->remapEnabled != 0 ? kTrue : kFalse);
      for (const kt3::IpRemapRule& r : tables.ipRemap->rules) {
        // A first octet of 0 marks an unused rule.
        if (r.originalIp[0] == 0) continue;
        XMLElement* rule = Add(doc, remap, kRemapRule);
        SetAddress(rule, kOriginalIp, r.originalIp);
        SetAddress(rule, kNewIp, r.newIp);
        SetAddress(rule, kMask, r.mask);
        SetNumber(rule, kTtl, r.ttl);
        // An action code with no name is written as "". ReadRemap accepts "" and reads it as code
        // 0.
        rule->SetAttribute(kAction, r.action < std::size(kActionNames) ? kActionNames[r.action] : "");
      }
    }
  }

  tinyxml2::XMLPrinter printer;
  doc.Print(&printer);
  return printer.CStr();
}

// ---------------------------------------------------------------- loading

namespace {

// Ends the parse with the message shown to the operator; nothing is sent.
struct Refused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Every refusal goes through this throw, which ParseConfigDocument catches and turns into the
// load's error text.
[[noreturn]] void Refuse(const std::string& message) { throw Refused(message); }

// A missing attribute reads as an empty string.
std::string Text(const XMLElement* e, const char* name) {
  // An attribute that is present but empty reads the same as a missing one.
  const char* value = e->Attribute(name);
  return value != nullptr ? value : "";
}

// The refused text as the message shows it: an attribute may hold megabytes,
// and a message box as tall as the text would run off the screen. The cut
// never splits a UTF-8 character.
std::string ShownValue(const std::string& value) {
  // For example, a 100-byte value shows as its first 60 bytes followed by `"...`. A value of 60
  // bytes or fewer is shown whole.
  constexpr std::size_t kMaxShown = 60;
  if (value.size() <= kMaxShown) return "\"" + value + "\"";
  std::size_t cut = kMaxShown;
  while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;
  return "\"" + value.substr(0, cut) + "\"...";
}

[[noreturn]] void RefuseValue(const char* name, const std::string& value) {
  Refuse(std::string("Value out of range: ") + name + "=" + ShownValue(value));
}

// A value that is there but is no number would otherwise send 0, or the
// number's first part ("1200,5" as 1200), and report success.
[[noreturn]] void RefuseNotNumber(const char* name, const std::string& value) {
  Refuse(std::string("Not a number: ") + name + "=" + ShownValue(value));
}

// The six characters that isspace takes in the C locale, tested directly so that the user's locale
// plays no part.
bool IsCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// A position past the end is clamped, and the empty range counts as blank.
bool OnlyBlanksFrom(const std::string& text, std::size_t pos) {
  return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(std::min(pos, text.size())), text.end(),
                     IsCSpace);
}

// "%d" at `pos`: blanks, a sign, digits. Nothing when there are no digits
// (the field keeps its value); a number beyond 64 bits reads as out of range.
std::optional<long long> ScanInt(const std::string& text, std::size_t& pos, bool& overflow) {
  // After an overflow the digits are still consumed, so `pos` ends after the whole number. A lone
  // sign or blanks leave `pos` where it was.
  std::size_t p = pos;
  while (p < text.size() && IsCSpace(text[p])) ++p;
  bool negative = false;
  if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
  const std::size_t digits = p;
  long long value = 0;
  while (p < text.size() && text[p] >= '0' && text[p] <= '9') {
    const int digit = text[p] - '0';
    // value*10+digit fits exactly when value <= (max-digit)/10. For example, with value
    // 922337203685477580, digit 7 still fits and digit 8 overflows.
    if (value > (std::numeric_limits<long long>::max() - digit) / 10) overflow = true;
    if (!overflow) value = value * 10 + digit;
    ++p;
  }
  if (p == digits) return std::nullopt;
  pos = p;
  // Negative results are passed up; each caller refuses anything below 0, while "-0" reads as 0.
  return negative ? -value : value;
}

// A "%d" attribute within [0, max]. A missing attribute leaves 0 (a file of
// another kind lacks some); one that is present must be a whole number.
long long ReadNumber(const XMLElement* e, const char* name, long long max) {
  // For example, " 42 " reads as 42, "070" as 70, "42x" is refused as not a number, and "-1" is
  // refused as out of range.
  const char* raw = e->Attribute(name);
  if (raw == nullptr) return 0;
  const std::string text = raw;
  std::size_t pos = 0;
  bool overflow = false;
  const std::optional<long long> value = ScanInt(text, pos, overflow);
  if (!value || !OnlyBlanksFrom(text, pos)) RefuseNotNumber(name, text);
  if (overflow || *value < 0 || *value > max) RefuseValue(name, text);
  return *value;
}

// "%d%c%d%c%d%c%d": four numbers separated by any single characters. A
// missing attribute leaves 0.0.0.0; one that is present must be a whole
// address.
kt3::Ipv4 ReadAddress(const XMLElement* e, const char* name) {
  const char* raw = e->Attribute(name);
  kt3::Ipv4 ip{};
  if (raw == nullptr) return ip;
  const std::string text = raw;
  std::size_t pos = 0;
  for (std::size_t i = 0; i < ip.size(); ++i) {
    if (i != 0) {
      // The text ended where a separator should stand.
      if (pos >= text.size()) RefuseNotNumber(name, text);
      ++pos;  // any one character
    }
    bool overflow = false;
    const std::optional<long long> octet = ScanInt(text, pos, overflow);
    if (!octet) RefuseNotNumber(name, text);
    if (overflow || *octet < 0 || *octet > 255) RefuseValue(name, text);
    ip[i] = static_cast<std::uint8_t>(*octet);
  }
  if (!OnlyBlanksFrom(text, pos)) RefuseNotNumber(name, text);
  return ip;
}

// "%f" without the locale, for a value the tuning command carries in 16 bits
// after scaling (MHz in 100 kHz units, Msps in ksps).
float ReadScaled(const XMLElement* e, const char* name, double scale) {
  // A missing attribute reads as 0.
  const char* raw = e->Attribute(name);
  if (raw == nullptr) return 0;
  const std::string text = raw;
  std::size_t p = 0;
  while (p < text.size() && IsCSpace(text[p])) ++p;
  // from_chars takes no '+', so one is skipped here, except before a '-', which leaves "+-5"
  // unreadable.
  if (p < text.size() && text[p] == '+' && p + 1 < text.size() && text[p + 1] != '-') ++p;
  double value = 0;
  const auto result = std::from_chars(text.data() + p, text.data() + text.size(), value);
  // invalid_argument means no number at the start. Text after the number makes the value not a
  // number either.
  if (result.ec == std::errc::invalid_argument ||
      !OnlyBlanksFrom(text, static_cast<std::size_t>(result.ptr - text.data()))) {
    RefuseNotNumber(name, text);
  }
  // This refuses too large for double, "inf" or "nan", negatives, and values that round to 65536
  // or more after scaling. RF with scale 10 accepts 6553.5 (65535.5 + 0.5 < 65536) and refuses
  // 6553.6.
  if (result.ec != std::errc{} || !std::isfinite(value) || value < 0 || value * scale + 0.5 >= 65536.0) {
    RefuseValue(name, text);
  }
  return static_cast<float>(value);
}

// A word attribute takes only the words the file's writer uses. A missing one
// reads as the format's default; any other word would otherwise read as the
// other state ("on" switching the LNB off) and the load would report success.
std::string Word(const XMLElement* e, const char* name, std::initializer_list<const char*> words) {
  // Callers compare the result with one word, so a missing attribute takes the other branch. For
  // example, a missing Power reads as off, and a missing HiLowBandTone reads as 44, because only
  // "22" gives 0.
  const char* raw = e->Attribute(name);
  if (raw == nullptr) return "";
  for (const char* word : words) {
    if (std::string_view(raw) == word) return raw;
  }
  // Lists the accepted words for the message, e.g. `"ON" or "OFF"`.
  std::string taken;
  std::size_t i = 0;
  for (const char* word : words) {
    taken += i == 0 ? "" : i + 1 == words.size() ? " or " : ", ";
    taken += std::string("\"") + word + "\"";
    ++i;
  }
  Refuse(std::string("Unknown word: ") + name + "=" + ShownValue(raw) + "; it takes " + taken);
}

bool IsOn(const XMLElement* e, const char* name) { return Word(e, name, {kOn, kOff}) == kOn; }

// Each section appears once: with two, which one counts would be a guess.
const XMLElement* Single(const tinyxml2::XMLNode* parent, const char* name) {
  // Only the first two children of the name are looked at.
  const XMLElement* child = parent->FirstChildElement(name);
  if (child != nullptr && child->NextSiblingElement(name) != nullptr)
    Refuse(std::string("More than one ") + name + " tag!");
  return child;
}

const XMLElement* Require(const tinyxml2::XMLNode* parent, const char* name) {
  const XMLElement* child = Single(parent, name);
  if (child == nullptr) Refuse(std::string("Couldn't find ") + name + " tag!");
  return child;
}

// The largest file a receiver needs has some 600 elements of at most six
// attributes, five levels deep. The XML parser's work grows with the square
// of an element's attributes, so a file far beyond that is refused from a
// quick look at its markup before it is parsed.
constexpr std::size_t kMaxElements = 4096;
// A file beyond any of these limits is refused by CheckMarkupBounds before tinyxml2 parses it.
constexpr std::size_t kMaxAttributesPerElement = 32;
constexpr std::size_t kMaxDepth = 32;

// A rough count over the raw text. Comments, CDATA, processing instructions and declarations are
// skipped whole, closing tags lower the depth, and every other '<' counts as an opening tag.
void CheckMarkupBounds(std::string_view text) {
  // An unterminated construct skips to the end of the text.
  const auto skipPast = [&](std::size_t from, std::string_view end) {
    const std::size_t at = text.find(end, from);
    return at == std::string_view::npos ? text.size() : at + end.size();
  };
  std::size_t elements = 0;
  std::size_t depth = 0;
  std::size_t p = 0;
  while ((p = text.find('<', p)) != std::string_view::npos) {
    const std::string_view rest = text.substr(p);
    if (rest.rfind("<!--", 0) == 0) {
      p = skipPast(p + 4, "-->");
    } else if (rest.rfind("<![CDATA[", 0) == 0) {
      p = skipPast(p + 9, "]]>");
    } else if (rest.rfind("<?", 0) == 0) {
      p = skipPast(p + 2, "?>");
    } else if (rest.rfind("<!", 0) == 0 || rest.rfind("</", 0) == 0) {
      // The check for depth above 0 keeps a stray closing tag from wrapping the unsigned depth.
      if (rest.rfind("</", 0) == 0 && depth > 0) --depth;
      p = skipPast(p + 2, ">");
    } else {
      if (++elements > kMaxElements) {
        Refuse("Too many elements: a configuration file holds at most " + std::to_string(kMaxElements));
      }
      if (++depth > kMaxDepth) {
        Refuse("Elements nested too deeply: a configuration file needs at most " + std::to_string(kMaxDepth) +
               " levels");
      }
      // The tag runs to the first '>' outside quotes; each '=' outside
      // quotes starts an attribute's value.
      std::size_t attributes = 0;
      char quote = 0;
      char last = 0;
      ++p;
      // While inside quotes, '=' and '>' are text, so an attribute value holding them neither adds
      // attributes nor ends the tag.
      for (; p < text.size(); ++p) {
        const char c = text[p];
        if (quote != 0) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '=') {
          if (++attributes > kMaxAttributesPerElement) {
            Refuse("Too many attributes in one element: a configuration file needs at most " +
                   std::to_string(kMaxAttributesPerElement));
          }
        } else if (c == '>') {
          // A tag ending in "/>" closes itself. For example, `<PID Number="5" Processing="MPE"/>`
          // counts one element and two attributes and leaves the depth unchanged.
          if (last == '/') --depth;
          ++p;
          break;
        }
        last = c;
      }
    }
  }
}

std::string TooMany(const char* what, std::size_t limit) {
  return "Too many " + std::string(what) + " elements: this receiver takes at most " + std::to_string(limit);
}

void ReadNetwork(const XMLElement* n, kt3::NetworkSettings& s) {
  s.receiverIp = ReadAddress(n, kReceiverIp);
  s.subnetMask = ReadAddress(n, kSubnetMask);
  s.defaultGateway = ReadAddress(n, kDefaultGateway);
  s.statusDestinationIp = ReadAddress(n, kStatusDestinationIp);
  s.statusDestinationPort = static_cast<std::uint16_t>(ReadNumber(n, kStatusDestinationPort, 65535));
  s.igmpFilter = IsOn(n, kIgmpFilter) ? 1 : 0;
  // 0 when the file's port is not one of the ten: CheckNetwork refuses that.
  s.listenPort = kt3::StatusPortToFollow(s).value_or(0);
}

// A missing attribute leaves both voltage flags as they were.
void ReadVoltages(const XMLElement* spec, kt3::TuningSettings& t) {
  const std::string v = Word(spec, kVoltages, {kVolts11And15, kVolts13And18, kVolts12And20});
  if (v == kVolts11And15) {
    t.highVoltage = 0, t.lowVoltage = 1;
  } else if (v == kVolts13And18) {
    t.highVoltage = 0, t.lowVoltage = 0;
  } else if (v == kVolts12And20) {
    t.highVoltage = 1, t.lowVoltage = 0;
  }
}

void ReadTuning(unsigned kind, const XMLElement* signal, const XMLElement* spec, const XMLElement* control,
                kt3::TuningSettings& t) {
  t.lbandFrequency = ReadScaled(signal, kRf, 10.0);
  t.symbolRate = ReadScaled(signal, kSymbolRate, 1000.0);
  // Older kinds have no LO frequency in the file.
  if (!IsOlderKind(kind)) t.loFrequency = static_cast<std::uint16_t>(ReadNumber(spec, kLoFrequency, 65535));
  t.lnbPower = IsOn(control, kPower) ? 1 : 0;
  t.bandHigh = Word(control, kBand, {kHigh, kLow}) == kHigh ? 1 : 0;
  t.polarizationHorizontal = Word(control, kPolarization, {kHorizontal, kVertical}) == kHorizontal ? 1 : 0;
  t.longLineCompensation = IsOn(control, kLongLine) ? 1 : 0;
  if (!IsOlderKind(kind)) {
    // Any value but "22", including a missing one, selects 44 kHz.
    t.tone44kHz = Word(spec, kTone, {kTone22, kTone44}) == kTone22 ? 0 : 1;
    ReadVoltages(spec, t);
  } else if (!Text(control, kHiVoltageMode).empty()) {
    t.highVoltage = IsOn(control, kHiVoltageMode) ? 1 : 0;
  } else {
    ReadVoltages(spec, t);
  }
}

// A missing WatchdogTimeout reads as 0. Program elements fill the entries in file order, and a
// seventeenth is refused.
void ReadCam(const XMLElement* cam, LoadPlan& plan) {
  plan.camWatchdog = static_cast<std::uint16_t>(ReadNumber(cam, kWatchdogTimeout, 65535));
  std::size_t next = 0;
  for (const XMLElement* p = cam->FirstChildElement(kProgram); p != nullptr;
       p = p->NextSiblingElement(kProgram)) {
    if (next == kListEntries) Refuse(TooMany(kProgram, kListEntries));
    plan.camPrograms.camPrograms[next++] = static_cast<std::uint16_t>(ReadNumber(p, kNumber, 65535));
  }
}

void ReadPats(const XMLElement* pats, LoadPlan& plan) {
  std::size_t next = 0;
  for (const XMLElement* p = pats->FirstChildElement(kPatElement); p != nullptr;
       p = p->NextSiblingElement(kPatElement)) {
    if (next == kListEntries) Refuse(TooMany(kPatElement, kListEntries));
    plan.pat.programNumbers[next] = static_cast<std::uint16_t>(ReadNumber(p, kProgramNumber, 65535));
    // A PMT PID may be anything up to kEmptyPid.
    plan.pat.pmtPids[next] = static_cast<std::uint16_t>(ReadNumber(p, kPmtPid, kt3::kEmptyPid));
    ++next;
  }
}

kt3::DestinationEntry ReadDestination(const XMLElement* d) {
  return {ReadAddress(d, kIpAddress), static_cast<std::uint16_t>(ReadNumber(d, kPort, 65535))};
}

// Each distinct destination takes its own entry, the first unused one; an
// entry is used once a destination went into it, even 0.0.0.0:0, so that a
// later destination cannot take over an entry a PID already points to.
std::uint16_t DestinationBit(kt3::PidTableMasks& t, std::array<bool, kListEntries>& used,
                             const kt3::DestinationEntry& d) {
  // For example, PID A to X takes entry 0 (bit 0x8000) and PID B to Y takes entry 1 (0x4000). PID
  // C to X then reuses 0x8000.
  for (std::size_t j = 0; j < kListEntries; ++j) {
    if (used[j] && t.destinations[j] == d) return static_cast<std::uint16_t>(0x8000U >> j);
  }
  for (std::size_t j = 0; j < kListEntries; ++j) {
    if (!used[j]) {
      used[j] = true;
      t.destinations[j] = d;
      return static_cast<std::uint16_t>(0x8000U >> j);
    }
  }
  Refuse("Too many destinations: this receiver takes at most " + std::to_string(kListEntries) +
         " distinct IPAddress and Port pairs");
}

void ReadSelectedPids(const XMLElement* stream, unsigned kind, kt3::PidTable& table) {
  // The gamma kind's list layout holds 16 PIDs; the other kinds are given 32.
  const std::size_t capacity = kind == kt3::kKindGamma ? 16 : 32;
  // These kinds forward MPE only; their RAW PIDs are not taken.
  const bool mpeOnly = kind == kt3::kKindGamma || kind == kt3::kKindTheta || kind == kt3::kKindEpsilon ||
                       kind == kt3::kKindSigma;
  std::array<bool, kListEntries> used{};
  std::size_t slot = 0;
  for (const XMLElement* p = stream->FirstChildElement(kPidElement); p != nullptr;
       p = p->NextSiblingElement(kPidElement)) {
    // Only "MPE" gives MPE, so a missing Processing reads as RAW.
    const std::uint8_t type = Word(p, kProcessing, {kMpe, kRaw}) == kMpe ? kTypeMpe : kTypeRaw;
    // A skipped raw PID is dropped before its Number is read, so its value is not checked.
    if (type == kTypeRaw && mpeOnly) continue;
    const auto pid = static_cast<std::uint16_t>(ReadNumber(p, kNumber, kt3::kEmptyPid));
    // 8191 marks an empty entry; taking it would leave a hole that the
    // counted layouts end at.
    if (pid == kt3::kEmptyPid) continue;
    // Checked after the skips, so dropped and empty PIDs do not count against the capacity.
    if (slot == capacity) Refuse(TooMany(kPidElement, capacity));
    const XMLElement* first = p->FirstChildElement(kDestination);
    // Writes into whichever layout the kind's empty table holds. The per-PID layout takes only the
    // first DESTINATION, the mask layout takes them all, and the list layout ignores them.
    std::visit(
        [&](auto& t) {
          t.pids[slot] = pid;
          t.pidTypes[slot] = type;
          using Table = std::decay_t<decltype(t)>;
          if constexpr (std::is_same_v<Table, kt3::PidTablePerPid>) {
            if (first != nullptr) t.pidDestinations[slot] = ReadDestination(first);
          } else if constexpr (std::is_same_v<Table, kt3::PidTableMasks>) {
            for (const XMLElement* d = first; d != nullptr; d = d->NextSiblingElement(kDestination)) {
              t.destinationMasks[slot] |= DestinationBit(t, used, ReadDestination(d));
            }
          }
        },
        table);
    ++slot;
  }
}

void ReadTransportStream(const XMLElement* stream, unsigned kind, kt3::PidTable& table) {
  const std::string pids = Word(stream, kPids, {kAll, kAllMinusNull, kSelected});
  // This matches both "ALL" and "ALL Minus NULL", since each begins with "ALL".
  if (pids.rfind(kAll, 0) == 0) {
    auto* t = std::get_if<kt3::PidTableMasks>(&table);
    // Whole-stream forwarding exists only in the mask layout of newer kinds; elsewhere the PID
    // table stays as it was.
    if (t == nullptr || IsOlderKind(kind)) return;
    if (pids == kAll) t->pidTypes[0] = kTypeWholeStream;
    if (pids == kAllMinusNull) t->pidTypes[0] = kTypeStreamWithoutNull;
    if (const XMLElement* d = stream->FirstChildElement(kDestination))
      t->destinations[0] = ReadDestination(d);
  } else if (pids == kSelected) {
    ReadSelectedPids(stream, kind, table);
  }
  // The counted layouts send the entries below the count.
  if (auto* list = std::get_if<kt3::PidTableList>(&table)) {
    list->pidCount = 0;
    // Selected PIDs fill slots from 0 without gaps, so the entries below the count are exactly the
    // PIDs read.
    for (std::size_t i = 0; i < 16; ++i) list->pidCount += list->pids[i] != kt3::kEmptyPid ? 1 : 0;
  } else if (auto* per = std::get_if<kt3::PidTablePerPid>(&table)) {
    per->pidCount = 0;
    for (std::uint16_t pid : per->pids) per->pidCount += pid != kt3::kEmptyPid ? 1 : 0;
  }
}

// An unknown name gives 0, but Word has already refused any name not in the list.
std::uint8_t ActionCode(const std::string& name) {
  for (std::size_t code = 0; code < std::size(kActionNames); ++code) {
    if (name == kActionNames[code]) return static_cast<std::uint8_t>(code);
  }
  return 0;
}

void ReadRemap(const XMLElement* remap, kt3::IpRemapTable& table) {
  // A missing Enabled reads as false.
  table.remapEnabled = Word(remap, kEnabled, {kTrue, kFalse}) == kTrue ? 1 : 0;
  std::size_t next = 0;
  for (const XMLElement* r = remap->FirstChildElement(kRemapRule); r != nullptr;
       r = r->NextSiblingElement(kRemapRule)) {
    if (next == kListEntries) Refuse(TooMany(kRemapRule, kListEntries));
    kt3::IpRemapRule& rule = table.rules[next++];
    rule.action = ActionCode(
        Word(r, kAction, {kActionNames[0], kActionNames[1], kActionNames[2], kActionNames[3], ""}));
    rule.ttl = static_cast<std::uint8_t>(ReadNumber(r, kTtl, 255));
    rule.originalIp = ReadAddress(r, kOriginalIp);
    rule.newIp = ReadAddress(r, kNewIp);
    rule.mask = ReadAddress(r, kMask);
  }
}

// ---- the library's own rules, with the offending value named

std::string Attr(const char* name, const std::string& value) {
  return std::string(name) + "=\"" + value + "\"";
}

// Runs the library's own check. Only on refusal does it look for a repeated PID to name, and
// otherwise it gives the library's code.
void CheckPidTable(unsigned kind, const kt3::PidTable& table) {
  const kt3::ResultCode rc = kt3::ValidatePidTable(kind, table);
  if (rc == kt3::kSuccess) return;
  std::visit(
      [&](const auto& t) {
        for (std::size_t i = 0; i < t.pids.size(); ++i) {
          for (std::size_t j = i + 1; j < t.pids.size(); ++j) {
            if (t.pids[i] != kt3::kEmptyPid && t.pids[i] == t.pids[j]) {
              Refuse("The receiver refuses a PID used twice: " + Attr(kNumber, std::to_string(t.pids[i])));
            }
          }
        }
      },
      table);
  Refuse("The receiver refuses this PID table (" + kt3::FormatResultCode(rc) + ")");
}

// Unused entries hold 0, so repeated zeros are not taken as duplicates.
void CheckPrograms(const std::array<std::uint16_t, 16>& numbers, kt3::ResultCode rc, const char* element,
                   const char* attribute) {
  if (rc == kt3::kSuccess) return;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    for (std::size_t j = i + 1; j < numbers.size(); ++j) {
      if (numbers[i] != 0 && numbers[i] == numbers[j]) {
        Refuse(std::string("The receiver refuses a program number used twice in ") + element + ": " +
               Attr(attribute, std::to_string(numbers[i])));
      }
    }
  }
  Refuse(std::string("The receiver refuses the ") + element + " programs (" + kt3::FormatResultCode(rc) +
         ")");
}

std::string RuleText(const kt3::IpRemapRule& r) {
  return Attr(kOriginalIp, kt3::FormatIpv4(r.originalIp)) + " " + Attr(kNewIp, kt3::FormatIpv4(r.newIp)) +
         " " + Attr(kMask, kt3::FormatIpv4(r.mask));
}

void CheckRemap(const kt3::IpRemapTable& table) {
  if (kt3::ValidateIpRemapTable(table) == kt3::kSuccess) return;
  // The library gives no reason: ask it about each rule alone to name the
  // one it refuses; if each passes alone, two of them are the same rule.
  for (std::size_t r = 0; r < table.rules.size(); ++r) {
    // Every other rule of the copy stays value-initialised, so only rule `r` is judged.
    kt3::IpRemapTable alone{};
    alone.rules[0] = table.rules[r];
    if (kt3::ValidateIpRemapTable(alone) != kt3::kSuccess) {
      Refuse("The receiver refuses IP_Remap_Rule " + std::to_string(r + 1) + ": " + RuleText(table.rules[r]));
    }
  }
  for (std::size_t p = 0; p < table.rules.size(); ++p) {
    for (std::size_t q = p + 1; q < table.rules.size(); ++q) {
      kt3::IpRemapTable pair{};
      pair.rules[0] = table.rules[p];
      pair.rules[1] = table.rules[q];
      if (kt3::ValidateIpRemapTable(pair) != kt3::kSuccess) {
        // The message names the later rule of the pair as the repeat.
        Refuse("The receiver refuses IP_Remap_Rule " + std::to_string(q + 1) + ", the same as rule " +
               std::to_string(p + 1) + ": " + RuleText(table.rules[q]));
      }
    }
  }
  // Reached when the library accepts every rule alone and every pair of rules.
  Refuse("The receiver refuses the IP remap table");
}

void CheckNetwork(const kt3::NetworkSettings& s) {
  if (kt3::ValidateReceiverAddress(s.receiverIp, s.subnetMask) != kt3::kSuccess) {
    Refuse("The receiver refuses the address " + Attr(kReceiverIp, kt3::FormatIpv4(s.receiverIp)) +
           " under " + Attr(kSubnetMask, kt3::FormatIpv4(s.subnetMask)));
  }
  if (kt3::ValidateStatusPort(s.statusDestinationPort) != kt3::kSuccess) {
    Refuse("The receiver refuses " + Attr(kStatusDestinationPort, std::to_string(s.statusDestinationPort)) +
           ": not one of the ten status ports");
  }
}

// Works in this order: size and markup limits, XML parse, required sections, reading, the list of
// skipped sections, the library's checks, and then the list of calls. Any refusal ends the parse
// before a plan exists.
LoadPlan Parse(std::string_view text, unsigned kind, bool withNetwork) {
  // An oversized file gets the same message as one that cannot be opened.
  if (text.size() > kMaxConfigFileSize) Refuse(kCouldNotOpenFile);
  CheckMarkupBounds(text);
  tinyxml2::XMLDocument doc;
  if (doc.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) Refuse(kCouldNotOpenFile);

  const XMLElement* root = Require(&doc, kRoot);
  const XMLElement* content = Require(root, kContent);
  const XMLElement* satellite = Require(root, kSatellite);
  const XMLElement* lnb = Require(satellite, kLnb);
  const XMLElement* spec = Require(lnb, kLnbSpec);
  const XMLElement* control = Require(lnb, kLnbControl);
  const XMLElement* signal = Require(satellite, kSignal);
  // Without the network, NETWORK may be absent, but two copies are still refused.
  const XMLElement* network = withNetwork ? Require(root, kNetwork) : Single(root, kNetwork);

  LoadPlan plan;
  plan.kind = kind;
  // The kind's empty layout decides which variant the transport stream is read into.
  plan.pidTable = EmptyPidTable(kind);
  if (withNetwork) ReadNetwork(network, plan.network);
  ReadTuning(kind, signal, spec, control, plan.tuning);

  // A second copy of a section is refused even where the kind skips it.
  const XMLElement* camElement = Single(content, kCamProgramsTable.xmlElement);
  const XMLElement* patsElement = Single(content, kPatTable.xmlElement);
  const XMLElement* remapElement = Single(content, kIpRemapTable.xmlElement);
  const XMLElement* cam = kCamProgramsTable.kinds.has(kind) ? camElement : nullptr;
  if (cam != nullptr) ReadCam(cam, plan);
  const XMLElement* pats = kPatTable.kinds.has(kind) ? patsElement : nullptr;
  if (pats != nullptr) ReadPats(pats, plan);
  // The transport stream section is required for every kind.
  ReadTransportStream(Require(content, kPidTableTable.xmlElement), kind, plan.pidTable);
  const bool remap = kIpRemapTable.kinds.has(kind);
  if (remap && remapElement != nullptr) ReadRemap(remapElement, plan.ipRemap);

  // A file saved from another kind may hold tables this receiver has not:
  // the operator hears which, and the rest loads.
  const std::pair<const char*, KindSet> optional[] = {{kPatTable.xmlElement, kPatTable.kinds},
                                                      {kCamProgramsTable.xmlElement, kCamProgramsTable.kinds},
                                                      {kIpRemapTable.xmlElement, kIpRemapTable.kinds}};
  // Each skipped section name is listed once.
  for (const XMLElement* e = content->FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
    for (const auto& [element, kinds] : optional) {
      auto& skipped = plan.sectionsNotLoaded;
      if (std::string_view(e->Name()) == element && !kinds.has(kind) &&
          std::find(skipped.begin(), skipped.end(), element) == skipped.end()) {
        skipped.emplace_back(element);
      }
    }
  }

  // Everything the library would refuse is found before the first call.
  if (cam != nullptr) {
    CheckPrograms(plan.camPrograms.camPrograms, kt3::ValidateCamPrograms(plan.camPrograms),
                  kCamProgramsTable.xmlElement, kNumber);
  }
  if (pats != nullptr) {
    CheckPrograms(plan.pat.programNumbers, kt3::ValidatePat(plan.pat), kPatTable.xmlElement, kProgramNumber);
  }
  CheckPidTable(kind, plan.pidTable);
  if (remap) CheckRemap(plan.ipRemap);
  if (withNetwork) CheckNetwork(plan.network);

  // Tuning always goes first, so the no-reply test in ApplyLoadPlan always judges SetTuning.
  // Network goes last.
  plan.calls.push_back(LoadCall::Tuning);
  if (cam != nullptr) {
    plan.calls.push_back(LoadCall::CamWatchdog);
    plan.calls.push_back(LoadCall::CamPrograms);
  }
  if (pats != nullptr) plan.calls.push_back(LoadCall::Pat);
  plan.calls.push_back(LoadCall::PidTable);
  if (remap) plan.calls.push_back(LoadCall::IpRemap);
  if (withNetwork) plan.calls.push_back(LoadCall::Network);
  return plan;
}

}  // namespace

// Only refusals are turned into `error`; any other exception reaches the caller.
LoadParse ParseConfigDocument(std::string_view text, unsigned kind, bool withNetwork) {
  LoadParse result;
  try {
    result.plan = Parse(text, kind, withNetwork);
  } catch (const Refused& refused) {
    result.error = refused.what();
  }
  return result;
}

std::optional<std::string> ReadConfigFile(const std::string& path) {
  // Any failure to read, including a file over the size limit, gives no text. RunLoadConfiguration
  // shows that as kCouldNotOpenFile.
  FileContent content = ReadRegularFile(path, {kMaxConfigFileSize});
  if (!content.ok()) return std::nullopt;
  return std::move(content.bytes);
}

bool WriteConfigFile(const std::string& path, const std::string& document) {
  return WriteFileAtomically(path, document);
}

}  // namespace kt3console
