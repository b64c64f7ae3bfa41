// SPDX-License-Identifier: Apache-2.0
// The video wizard ("Video Wizard"): forwards one television program to one
// IP:port destination in a single Apply, by entering it in the PAT, in the
// CAM list when it is scrambled, and putting its PMT, video and audio PIDs in
// the PID filter as RAW PIDs sent to the destination.
#pragma once

#include <optional>
#include <string>

#include "kt3comm/records.h"
#include "kt3comm/tables.h"
#include "kt3console/receiver_link.h"
#include "kt3editors/editor_context.h"
#include "kt3editors/editor_message.h"
#include "kt3editors/table_editor.h"

namespace kt3editors {

inline constexpr const char* kVideoTitle = "Video Wizard";
inline constexpr const char* kVideoProgramLabel = "Prog #";
inline constexpr const char* kVideoScrambledLabel = "Scrambled";
inline constexpr const char* kVideoPmtLabel = "PMT PID";
inline constexpr const char* kVideoVideoLabel = "Video PID";
inline constexpr const char* kVideoAudioLabel = "Audio PID";
inline constexpr const char* kVideoDestinationLabel = "IP : Port";

// What stops the wizard's Apply before anything is written; one handler
// shows the text.
enum OOPS {
  INVALID_PROGRAM = 0,
  INVALID_PMT_PID = 1,
  INVALID_VIDEO_PID = 2,
  INVALID_AUDIO_PID = 3,
  INVALID_PORT = 4,
  CAM_TABLE_FULL = 5,
  PAT_FULL = 6,
  DESTINATION_LIST_FULL = 7,
  PID_LIST_FULL = 8,
};
const char* OopsText(OOPS oops);

struct VideoForm {
  std::string program;
  bool scrambled = false;
  std::string pmtPid;
  std::string videoPid;
  std::string audioPid;
  std::optional<kt3::Ipv4> ip;  // nothing: blank
  std::string port;
};

// The steps of Apply, in the order they run. Reads and changes come before
// any write, so a failure before WritePat leaves the receiver untouched.
enum class VideoStep {
  Validate,
  Cam,
  Pat,
  Destination,
  Pids,
  WritePat,
  WriteCam,
  WritePidTable,
  Done,
  Failed,
};

enum class VideoText { Program, PmtPid, VideoPid, AudioPid, Port };

class VIDConfigModel {
 public:
  // Reads the receiver's kind (the "Scrambled" box is shown for receivers
  // with a CAM); the form opens blank, its address 0.0.0.0.
  bool open(const EditorContext& context);
  bool scrambledShown() const { return kt3::HasCam(kind_); }
  std::uint16_t kind() const { return kind_; }
  const VideoForm& form() const { return edit_.working(); }
  bool unsaved() const { return edit_.unsaved(); }
  bool mayClose(const EditorContext& context) const { return edit_.mayClose(context.ui); }

  // The operator's edits, each with its value. A text field or a click on
  // "Scrambled" counts as a change; the address does not.
  void textEdited(VideoText field, const std::string& text);
  void scrambledClicked(bool on);
  void ipEdited(const std::optional<kt3::Ipv4>& value) { edit_.working().ip = value; }

  // Runs every step on the form shown; true when the three tables were
  // written. The wizard stays open either way.
  bool apply(const EditorContext& context);

  // The machine itself, for tests that stop it between steps.
  void start(const VideoForm& form);
  // Runs the current step and moves to the next (or to Failed, with the
  // message in failure()).
  VideoStep step(const EditorContext& context);
  VideoStep current() const { return step_; }
  const std::optional<EditorMessage>& failure() const { return failure_; }
  const kt3::PatTable& pat() const { return pat_; }
  const kt3::CamProgramList& cam() const { return cam_; }
  const kt3::PidTableMasks& pids() const { return pids_; }

 private:
  void fail(OOPS oops);
  void failWith(EditorMessage message);
  void validate();
  void readCam(kt3console::ReceiverLink& link, kt3console::Ui& ui);
  void readPat(kt3console::ReceiverLink& link, kt3console::Ui& ui);
  void destination(kt3console::ReceiverLink& link, kt3console::Ui& ui);
  void mapPids();
  void write(const char* table, kt3::ResultCode result, VideoStep next);

  FormEditor<VideoForm> edit_;
  std::uint16_t kind_ = 0;
  VideoForm form_;  // the form the running Apply works on
  bool scrambled_ = false;
  VideoStep step_ = VideoStep::Done;
  std::optional<EditorMessage> failure_;
  std::uint16_t program_ = 0, pmt_ = 0, video_ = 0, audio_ = 0, port_ = 0;
  kt3::Ipv4 ip_{};
  kt3::PatTable pat_{};
  kt3::CamProgramList cam_{};
  kt3::PidTableMasks pids_{};
  std::size_t slot_ = 0;  // the destination
};

}  // namespace kt3editors
