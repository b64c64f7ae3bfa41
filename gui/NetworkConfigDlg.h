// SPDX-License-Identifier: Apache-2.0
// The network editor's window: binds its fields to NetworkConfigModel.
#pragma once

#include "ModelDialog.h"
#include "kt3editors/NetworkConfigModel.h"

class QCheckBox;
class QComboBox;

namespace kt3gui {

class IpAddressField;

class CNetworkConfigDlg : public ModelDialog<kt3editors::NetworkConfigModel> {
  Q_OBJECT

 public:
  CNetworkConfigDlg(kt3editors::NetworkConfigModel& model, const kt3editors::EditorContext& context,
                    QWidget* parent);

 private:
  void showForm();

  IpAddressField* receiverIp_;
  IpAddressField* subnetMask_;
  IpAddressField* gateway_;
  IpAddressField* statusIp_;
  QCheckBox* igmp_;
  QComboBox* port_;
};

}  // namespace kt3gui
