// SPDX-License-Identifier: Apache-2.0
// The network editor's window: binds its fields to NetworkConfigModel.
#pragma once

#include "EditorDialog.h"
#include "kt3console/session.h"
#include "kt3console/ui.h"
#include "kt3editors/NetworkConfigModel.h"

class QCheckBox;
class QComboBox;

namespace kt3gui {

class IpAddressField;

class CNetworkConfigDlg : public EditorDialog {
  Q_OBJECT

 public:
  CNetworkConfigDlg(kt3editors::NetworkConfigModel& model, kt3console::ConsoleSession& session,
                    kt3console::ReceiverLink& link, kt3console::Ui& ui, QWidget* parent);

 protected:
  bool mayClose() override { return model_.mayClose(ui_); }

 private:
  kt3editors::NetworkForm form() const;
  void apply();

  kt3editors::NetworkConfigModel& model_;
  kt3console::ConsoleSession& session_;
  kt3console::ReceiverLink& link_;
  kt3console::Ui& ui_;
  IpAddressField* receiverIp_;
  IpAddressField* subnetMask_;
  IpAddressField* gateway_;
  IpAddressField* statusIp_;
  QCheckBox* igmp_;
  QComboBox* port_;
};

}  // namespace kt3gui
