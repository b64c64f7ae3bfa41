// SPDX-License-Identifier: Apache-2.0
#include "NetworkConfigDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "widgets/IpAddressField.h"

namespace kt3gui {

using namespace kt3editors;

// Builds the "Receiver" group (three address rows, the IGMP box and a nested "Status" group) and
// the Apply/Exit row, fills the widgets from the model, and only then connects the widget signals
// to model calls.
CNetworkConfigDlg::CNetworkConfigDlg(NetworkConfigModel& editor, const EditorContext& context,
                                     QWidget* parent)
    : ModelDialog(editor, context, parent, "NetworkConfigDlg", kNetworkTitle, true) {
  auto* receiver = new QGroupBox(qs(kNetworkReceiverGroup), this);
  auto* grid = new QGridLayout(receiver);
  receiverIp_ = new IpAddressField(receiver);
  subnetMask_ = new IpAddressField(receiver);
  gateway_ = new IpAddressField(receiver);
  // Each pair gives a row's label and field. The loop puts labels in column 0 and fields in column
  // 1, so after the loop row is 3: IGMP takes row 3 across both columns and the Status group takes
  // row 4.
  const std::pair<const char*, IpAddressField*> rows[] = {{kNetworkReceiverIpLabel, receiverIp_},
                                                          {kNetworkSubnetMaskLabel, subnetMask_},
                                                          {kNetworkGatewayLabel, gateway_}};
  int row = 0;
  for (const auto& [label, field] : rows) {
    grid->addWidget(new QLabel(qs(label), receiver), row, 0);
    grid->addWidget(field, row++, 1);
  }
  igmp_ = new QCheckBox(qs(kNetworkIgmpLabel), receiver);
  grid->addWidget(igmp_, row++, 0, 1, 2);

  auto* status = new QGroupBox(qs(kNetworkStatusGroup), receiver);
  // Inside "Receiver": without its own name it is announced by that title.
  status->setAccessibleName(qs(kNetworkStatusGroup));
  auto* statusGrid = new QGridLayout(status);
  port_ = new QComboBox(status);
  // One entry per kStatusPortList element, so combo index i is the same number as the model's
  // portIndex and the index handed to portChosen.
  for (std::size_t i = 0; i < kStatusPortList.size(); ++i) port_->addItem(qs(StatusPortText(i)));
  statusIp_ = new IpAddressField(status);
  statusGrid->addWidget(new QLabel(qs(kNetworkStatusPortLabel), status), 0, 0);
  statusGrid->addWidget(port_, 0, 1);
  statusGrid->addWidget(new QLabel(qs(kNetworkStatusIpLabel), status), 1, 0);
  statusGrid->addWidget(statusIp_, 1, 1);
  grid->addWidget(status, row, 0, 1, 2);

  QPushButton* apply = button(kApplyLabel);
  QPushButton* exit = button(kExitLabel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(receiver);
  layout->addLayout(buttonRow({apply, exit}));

  // The model is opened before showForm, which reads model().form() to fill the widgets.
  openModel();
  showForm();

  // These connections come after showForm, so any signal raised while showForm sets the initial
  // values reaches no handler.
  const std::pair<IpAddressField*, NetworkIpField> fields[] = {
      {receiverIp_, NetworkIpField::ReceiverIp},
      {subnetMask_, NetworkIpField::SubnetMask},
      {gateway_, NetworkIpField::DefaultGateway},
      {statusIp_, NetworkIpField::StatusDestinationIp}};
  for (const auto& [widget, id] : fields) {
    // The widget and its field id are captured by value, so each of the four connections reports
    // its own field together with that widget's current address.
    connect(widget, &IpAddressField::edited, this,
            [this, w = widget, f = id] { model().ipEdited(f, w->address()); });
  }
  // clicked and activated fire on operator action, not on setChecked or setCurrentIndex, so the
  // values showForm writes are not sent back to the model.
  connect(igmp_, &QCheckBox::clicked, this, [this](bool on) { model().igmpClicked(on); });
  connect(port_, &QComboBox::activated, this,
          [this](int index) { model().portChosen(static_cast<std::size_t>(index)); });
  connect(apply, &QPushButton::clicked, this, [this] { ModelDialog::apply(); });
  // Exit closes the dialog through reject without calling apply.
  connect(exit, &QPushButton::clicked, this, &CNetworkConfigDlg::reject);
  // A fixed size constraint keeps the dialog at its layout's size hint, so it cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Copies the model's current form into the widgets and makes no model calls.
void CNetworkConfigDlg::showForm() {
  const NetworkForm& shown = model().form();
  receiverIp_->setAddress(shown.receiverIp);
  subnetMask_->setAddress(shown.subnetMask);
  gateway_->setAddress(shown.defaultGateway);
  statusIp_->setAddress(shown.statusDestinationIp);
  igmp_->setChecked(shown.igmp);
  port_->setCurrentIndex(static_cast<int>(shown.portIndex));
}

}  // namespace kt3gui
