// SPDX-License-Identifier: Apache-2.0
#include "kt3editors/VIDConfigModel.h"

#include <algorithm>
#include <array>
#include <string>

#include "kt3editors/entry.h"
#include "kt3editors/table_editor.h"

namespace kt3editors {
namespace {

// Type code written for every PID this editor maps.
constexpr std::uint8_t kRawType = 0;
// Bounds handed to ParseNumber: 1 to 65535 for program numbers and ports, and 1 to 8190 for PIDs.
constexpr NumberRule kProgramRule{NumberBase::HexWhenContains0x, 1, 65535};
constexpr NumberRule kPidRule{NumberBase::HexWhenContains0x, 1, 8190};
constexpr NumberRule kPortRule{NumberBase::HexWhenContains0x, 1, 65535};

constexpr const char* kFailedTitle = "Operation Failed";
constexpr const char* kInvalidIpText = "Invalid IP Address!";
constexpr const char* kInvalidIpTitle = "Invalid IP";
constexpr const char* kDoneWithCamText = "Updates to the PAT, CAM, and Content tables have been applied.";
constexpr const char* kDoneText = "Updates to the PAT and Content tables have been applied.";
constexpr const char* kDoneTitle = "INFO";
constexpr const char* kReadFailedText =
    "The %s could not be read from the receiver. Nothing has been written; the receiver is unchanged.";
constexpr const char* kWriteFailedText =
    "The %s could not be written to the receiver. The receiver may be in an intermediate state: the tables "
    "before it were written, the ones after it were not.";
constexpr const char* kLayoutText =
    "The receiver's PID table has an unexpected layout. Nothing has been written; the receiver is unchanged.";
constexpr const char* kCamName = "CAM program list";
constexpr const char* kPatName = "PAT";
constexpr const char* kPidTableName = "PID table";

// Indexed by the OOPS value, so this order must match the enum.
constexpr std::array<const char*, 9> kOopsTexts = {
    "Invalid Program Number", "Invalid PMT PID",           "Invalid Video PID", "Invalid Audio PID",
    "Invalid Port",           "CAM Program Table is Full", "PAT is Full",       "Destination List is Full",
    "PID List is Full"};

// The 16-bit cast relies on each rule's upper bound fitting in 16 bits.
std::optional<std::uint16_t> Parse(const std::string& text, const NumberRule& rule) {
  const auto value = ParseNumber(text, rule);
  if (!value) return std::nullopt;
  return static_cast<std::uint16_t>(*value);
}

}  // namespace

// .at throws std::out_of_range for any value past the nine texts.
const char* OopsText(OOPS oops) { return kOopsTexts.at(static_cast<std::size_t>(oops)); }

bool VIDConfigModel::open(const EditorContext& context) {
  // kind_ falls back to 0 when it cannot be read. The form opens with an all-zero IP, which
  // validate() refuses until one is entered.
  kind_ = 0;
  if (context.link.GetDeviceKind(kind_) != kt3::kSuccess) kind_ = 0;
  VideoForm blank;
  blank.ip = kt3::Ipv4{};
  edit_.opened(blank);
  return true;
}

void VIDConfigModel::textEdited(VideoText field, const std::string& text) {
  VideoForm& form = edit_.working();
  switch (field) {
    case VideoText::Program:
      form.program = text;
      break;
    case VideoText::PmtPid:
      form.pmtPid = text;
      break;
    case VideoText::VideoPid:
      form.videoPid = text;
      break;
    case VideoText::AudioPid:
      form.audioPid = text;
      break;
    case VideoText::Port:
      form.port = text;
      break;
  }
  edit_.mark();
}

void VIDConfigModel::scrambledClicked(bool on) {
  edit_.working().scrambled = on;
  edit_.mark();
}

// Takes a snapshot of the form for the run and resets the pipeline to Validate. scrambled_ is set
// only when the scrambled box is both ticked and shown.
void VIDConfigModel::start(const VideoForm& form) {
  // Apply clears the unsaved flag whatever its outcome.
  edit_.opened(form);
  form_ = form;
  scrambled_ = form.scrambled && scrambledShown();
  failure_.reset();
  step_ = VideoStep::Validate;
}

void VIDConfigModel::fail(OOPS oops) { failWith(ErrorMessage(OopsText(oops), kFailedTitle)); }

void VIDConfigModel::failWith(EditorMessage message) {
  failure_ = std::move(message);
  step_ = VideoStep::Failed;
}

// Members are set only after every field parses, so a failure leaves them as they were. The next
// step is Cam when scrambled, otherwise Pat.
void VIDConfigModel::validate() {
  const auto program = Parse(form_.program, kProgramRule);
  if (!program) return fail(INVALID_PROGRAM);
  const auto pmt = Parse(form_.pmtPid, kPidRule);
  if (!pmt) return fail(INVALID_PMT_PID);
  const auto video = Parse(form_.videoPid, kPidRule);
  if (!video) return fail(INVALID_VIDEO_PID);
  const auto audio = Parse(form_.audioPid, kPidRule);
  if (!audio) return fail(INVALID_AUDIO_PID);
  const kt3::Ipv4 ip = form_.ip.value_or(kt3::Ipv4{});
  // An address whose first octet is 0, including the unset default, is refused.
  if (ip[0] == 0) return failWith(ErrorMessage(kInvalidIpText, kInvalidIpTitle));
  const auto port = Parse(form_.port, kPortRule);
  if (!port) return fail(INVALID_PORT);
  program_ = *program;
  pmt_ = *pmt;
  video_ = *video;
  audio_ = *audio;
  ip_ = ip;
  port_ = *port;
  step_ = scrambled_ ? VideoStep::Cam : VideoStep::Pat;
}

// Adds the program to the first zero slot of the CAM list unless it is already listed. The change
// stays local until WriteCam.
void VIDConfigModel::readCam(kt3console::ReceiverLink& link, kt3console::Ui& ui) {
  if (CallBusy(ui, [&] { return link.GetCamPrograms(cam_); }) != kt3::kSuccess)
    return failWith(ErrorMessage(FormatText(kReadFailedText, std::string(kCamName)), kFailedTitle));
  auto& programs = cam_.camPrograms;
  if (std::find(programs.begin(), programs.end(), program_) == programs.end()) {
    const auto free = std::find(programs.begin(), programs.end(), 0);
    if (free == programs.end()) return fail(CAM_TABLE_FULL);
    *free = program_;
  }
  step_ = VideoStep::Pat;
}

// The program's PAT slot, or else the first zero slot, receives the PMT PID at the same index; for
// example, a program at index 3 sets pmtPids[3], replacing any earlier value.
void VIDConfigModel::readPat(kt3console::ReceiverLink& link, kt3console::Ui& ui) {
  if (CallBusy(ui, [&] { return link.GetPat(pat_); }) != kt3::kSuccess)
    return failWith(ErrorMessage(FormatText(kReadFailedText, std::string(kPatName)), kFailedTitle));
  auto& programs = pat_.programNumbers;
  auto slot = std::find(programs.begin(), programs.end(), program_);
  if (slot == programs.end()) {
    slot = std::find(programs.begin(), programs.end(), 0);
    if (slot == programs.end()) return fail(PAT_FULL);
    *slot = program_;
  }
  pat_.pmtPids[static_cast<std::size_t>(slot - programs.begin())] = pmt_;
  step_ = VideoStep::Destination;
}

void VIDConfigModel::destination(kt3console::ReceiverLink& link, kt3console::Ui& ui) {
  // The table is read expecting the mask layout; any other layout is refused before anything is
  // written.
  kt3::PidTable table{kt3::PidTableMasks{}};
  if (CallBusy(ui, [&] { return link.GetPidTable(table); }) != kt3::kSuccess)
    return failWith(ErrorMessage(FormatText(kReadFailedText, std::string(kPidTableName)), kFailedTitle));
  const auto* masks = std::get_if<kt3::PidTableMasks>(&table);
  if (masks == nullptr) return failWith(ErrorMessage(kLayoutText, kFailedTitle));
  pids_ = *masks;
  auto& slots = pids_.destinations;
  const kt3::DestinationEntry wanted{ip_, port_};
  auto found = std::find(slots.begin(), slots.end(), wanted);
  if (found != slots.end()) {
    // The destination now belongs to this program alone.
    const auto bit = static_cast<std::uint16_t>(0x8000U >> (found - slots.begin()));
    for (std::uint16_t& mask : pids_.destinationMasks) mask = static_cast<std::uint16_t>(mask & ~bit);
  } else {
    // A destination whose port is 0 counts as a free slot.
    found = std::find_if(slots.begin(), slots.end(), [](const auto& d) { return d.port == 0; });
    if (found == slots.end()) return fail(DESTINATION_LIST_FULL);
    *found = wanted;
  }
  // slot_ selects the bit that mapPids sets.
  slot_ = static_cast<std::size_t>(found - slots.begin());
  step_ = VideoStep::Pids;
}

// A PID already listed gains this destination's bit next to its others. A new PID takes the first
// kEmptyPid slot with only this bit. Either way it is retyped as raw. Running out of slots fails
// partway through, but only pids_ has changed, not the receiver.
void VIDConfigModel::mapPids() {
  const auto bit = static_cast<std::uint16_t>(0x8000U >> slot_);
  for (std::uint16_t pid : {pmt_, video_, audio_}) {
    auto& all = pids_.pids;
    auto at = std::find(all.begin(), all.end(), pid);
    const bool present = at != all.end();
    if (!present) at = std::find(all.begin(), all.end(), kt3::kEmptyPid);
    if (at == all.end()) return fail(PID_LIST_FULL);
    const auto i = static_cast<std::size_t>(at - all.begin());
    *at = pid;
    pids_.pidTypes[i] = kRawType;
    pids_.destinationMasks[i] = present ? static_cast<std::uint16_t>(pids_.destinationMasks[i] | bit) : bit;
  }
  step_ = VideoStep::WritePat;
}

// Advances to `next` only on kSuccess; otherwise the failure text names the table that failed.
void VIDConfigModel::write(const char* table, kt3::ResultCode result, VideoStep next) {
  if (result != kt3::kSuccess)
    return failWith(ErrorMessage(FormatText(kWriteFailedText, std::string(table)), kFailedTitle));
  step_ = next;
}

// Runs one step and returns the step reached. Every read and check comes before the first write,
// so any failure before WritePat leaves the receiver unchanged.
VideoStep VIDConfigModel::step(const EditorContext& context) {
  kt3console::ReceiverLink& link = context.link;
  kt3console::Ui& ui = context.ui;
  switch (step_) {
    case VideoStep::Validate:
      validate();
      break;
    case VideoStep::Cam:
      readCam(link, ui);
      break;
    case VideoStep::Pat:
      readPat(link, ui);
      break;
    case VideoStep::Destination:
      destination(link, ui);
      break;
    case VideoStep::Pids:
      mapPids();
      break;
    case VideoStep::WritePat:
      write(kPatName, CallBusy(ui, [&] { return link.SetPat(pat_); }),
            scrambled_ ? VideoStep::WriteCam : VideoStep::WritePidTable);
      break;
    case VideoStep::WriteCam:
      write(kCamName, CallBusy(ui, [&] { return link.SetCamPrograms(cam_); }), VideoStep::WritePidTable);
      break;
    case VideoStep::WritePidTable: {
      // The masks are wrapped back into the table variant for writing.
      kt3::PidTable table{pids_};
      write(kPidTableName, CallBusy(ui, [&] { return link.SetPidTable(table); }), VideoStep::Done);
      break;
    }
    case VideoStep::Done:
    case VideoStep::Failed:
      break;
  }
  return step_;
}

bool VIDConfigModel::apply(const EditorContext& context) {
  start(form());
  while (step_ != VideoStep::Done && step_ != VideoStep::Failed) step(context);
  if (step_ == VideoStep::Failed) {
    Show(context.ui, *failure_);
    return false;
  }
  // The success text mentions the CAM table only when it was written.
  Show(context.ui, EditorMessage{scrambled_ ? kDoneWithCamText : kDoneText, kDoneTitle});
  return true;
}

}  // namespace kt3editors
