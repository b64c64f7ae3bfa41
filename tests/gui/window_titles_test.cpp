// SPDX-License-Identifier: Apache-2.0
// The titles the window system holds, read back from the X server: the
// toolkit may append the application's name to a title, and operators must
// see the console's own titles exactly. Runs under a virtual X server.
#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>
#include <QWidget>
#include <memory>

#include "AboutDlg.h"
#include "CodeDownloadDlg.h"
#include "FixedKeyDlg.h"
#include "IPRemapDlg.h"
#include "IpDataDlg.h"
#include "KT3DConfig.h"
#include "KT3DConfigDlg.h"
#include "NetworkConfigDlg.h"
#include "PATCfgDialog2.h"
#include "PIDConfigDlg.h"
#include "PasswordEntryDlg.h"
#include "Password_Change_Dialog.h"
#include "QtUi.h"
#include "RFConfigDlg.h"
#include "SignalHistoryDlg.h"
#include "TrapConfigDlg.h"
#include "VIDConfigDlg.h"
#include "camconfigdlg.h"
#include "gui_test_app.h"
#include "kt3console/testing/fake_library.h"
#include "test_receivers.h"

namespace {

// The title a window manager shows: _NET_WM_NAME as the X server has it
// (WM_NAME holds the bare title and would hide an appended name).
std::string ServerTitle(QWidget& window) {
  // The window is shown and events processed so that it is mapped and the X server holds its
  // title; winId() is the native id that xprop is asked about.
  window.show();
  QApplication::processEvents();
  QProcess xprop;
  xprop.start("xprop", {"-id", QString::number(window.winId()), "_NET_WM_NAME"});
  // If xprop is missing or does not finish within 5000 ms, the output is empty, no quote is found
  // below, and the "(none: ...)" text makes the title expectation fail with whatever xprop
  // printed.
  xprop.waitForFinished(5000);
  const QString out = QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
  // _NET_WM_NAME(UTF8_STRING) = "title"
  const int start = out.indexOf('"');
  // Each window is shown only while its own title is read, and is hidden again before the result
  // is parsed.
  window.hide();
  if (start < 0) return "(none: " + out.toStdString() + ")";
  // The result starts after the opening quote and drops the final character, the closing quote:
  // for `_NET_WM_NAME(UTF8_STRING) = "Network"` (37 characters, quote at 28) this is mid(29, 7),
  // giving "Network".
  return out.mid(start + 1, out.size() - start - 2).toStdString();
}

TEST(WindowTitles, AreExactlyTheConsolesOwn) {
  // Configured as the console, the application is not forced offscreen, so the platform comes from
  // the environment; xprop can only read titles from an X server, hence the skip on any other
  // platform.
  kt3test::TestApplication(true);
  if (QApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server";
  kt3console::testing::FakeLibrary library;
  kt3console::ConsoleSession session(library);
  kt3::ResultCode error = 0;
  // One discovered receiver is adopted so that session.link() is non-null for the editor context
  // below; the error code from OpenReceiver is not checked.
  library.discovered = {kt3console::testing::Receiver(12)};
  session.adopt(library.OpenReceiver(library.discovered[0], 2000, error));
  kt3console::StatusPoller poller;
  kt3gui::QtUi ui;
  kt3editors::KeyEntryState keys;
  // The context holds references to session, link, ui and keys; all of them are declared earlier
  // and so outlive every dialog built from it.
  const kt3editors::EditorContext context{session, *session.link(), ui, keys};

  kt3gui::CKT3DConfigDlg main(session, ui, poller);
  EXPECT_EQ(ServerTitle(main), "KT3 Epsilon Management Console");
  kt3console::PasswordPrompt prompt;
  prompt.title = "Please Enter the Password for the Device";
  kt3gui::CPasswordEntryDlg password(prompt, nullptr);
  EXPECT_EQ(ServerTitle(password), "Please Enter the Password for the Device");
  kt3gui::CAboutDlg about(kt3console::AboutLines{}, nullptr);
  EXPECT_EQ(ServerTitle(about), "About KT3 Management Console");

  kt3editors::NetworkConfigModel network;
  kt3gui::CNetworkConfigDlg networkDlg(network, context, nullptr);
  EXPECT_EQ(ServerTitle(networkDlg), "Network");
  kt3editors::RFConfigModel satellite;
  kt3gui::CRFConfigDlg satelliteDlg(satellite, context, nullptr);
  EXPECT_EQ(ServerTitle(satelliteDlg), "Satellite");
  kt3editors::TrapConfigModel traps;
  kt3gui::CTrapConfigDlg trapDlg(traps, context, nullptr);
  EXPECT_EQ(ServerTitle(trapDlg), "Traps");
  kt3editors::PasswordChangeModel passwordChange;
  kt3gui::CPasswordChangeDlg change(passwordChange, context, nullptr);
  EXPECT_EQ(ServerTitle(change), "Password Change");
  // Shown without its preparation: nothing is sent.
  kt3gui::CCodeDownloadDlg firmware(context, kt3::LibrarySettings{}, nullptr);
  EXPECT_EQ(ServerTitle(firmware), "Firmware Load");
  // The fake library's PID table and the link's password are set here, after the firmware dialog
  // and before the IP Data, Content and later editors are constructed.
  library.tables.pidTable = kt3::PidTableMasks{};
  session.link()->SetPassword(library.receiverPassword);
  kt3editors::IpDataModel ipData;
  kt3gui::CIpDataDlg ipDataDlg(ipData, context, nullptr);
  EXPECT_EQ(ServerTitle(ipDataDlg), "IP Data");
  kt3editors::PIDConfigModel content;
  kt3gui::CPIDConfigDlg contentDlg(content, context, nullptr);
  EXPECT_EQ(ServerTitle(contentDlg), "Content");
  kt3editors::FixedKeyDialogModel fixedKeysModel(keys);
  kt3gui::CFixedKeyDlg fixedKeys(fixedKeysModel, context, nullptr);
  EXPECT_EQ(ServerTitle(fixedKeys), "Fixed Keys");
  kt3editors::KeyManagementModel managementModel(kt3editors::EmptyKeyTable(), {});
  kt3gui::CKeyManagementDlg management(managementModel, context, nullptr);
  EXPECT_EQ(ServerTitle(management), "Key Management");
  kt3editors::DestinationModel destinationModel({});
  kt3gui::CDestinationDlg destination(destinationModel, context, nullptr);
  EXPECT_EQ(ServerTitle(destination), "Destination");
  kt3editors::PATCfgModel pat;
  kt3gui::CPATCfgDialog2 patDlg(pat, context, nullptr);
  EXPECT_EQ(ServerTitle(patDlg), "Talvex");
  kt3editors::CamConfigModel cam;
  kt3gui::CCamConfigDlg camDlg(cam, context, nullptr);
  EXPECT_EQ(ServerTitle(camDlg), "Conditional Access Module");
  kt3editors::IPRemapModel remap;
  kt3gui::CIPRemapDlg remapDlg(remap, context, nullptr);
  EXPECT_EQ(ServerTitle(remapDlg), "IP Remap Rules");
  kt3editors::VIDConfigModel video;
  kt3gui::CVIDConfigDlg videoDlg(video, context, nullptr);
  EXPECT_EQ(ServerTitle(videoDlg), "Video Wizard");
  kt3console::SignalHistory history;
  // Parented to the main window, which is declared earlier and so is destroyed after this dialog.
  kt3gui::CSignalHistoryDlg historyDlg(history, ui, &main);
  EXPECT_EQ(ServerTitle(historyDlg), "Signal History");
  // The device list and help windows are created by the main window on request, so their accessors
  // are checked for null only after openDeviceList() and openHelp().
  main.openDeviceList();
  ASSERT_NE(main.deviceListWindow(), nullptr);
  EXPECT_EQ(ServerTitle(*main.deviceListWindow()), "Manage Device List");
  main.openHelp();
  ASSERT_NE(main.helpWindow(), nullptr);
  EXPECT_EQ(ServerTitle(*main.helpWindow()), "KT3 Management Console Help");
  main.endProgram();
}

}  // namespace
