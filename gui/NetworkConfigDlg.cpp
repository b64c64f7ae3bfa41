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

CNetworkConfigDlg::CNetworkConfigDlg(NetworkConfigModel& model, kt3console::ConsoleSession& session,
                                     kt3console::ReceiverLink& link, kt3console::Ui& ui, QWidget* parent)
    : EditorDialog(parent, "NetworkConfigDlg", kNetworkTitle, true),
      model_(model),
      session_(session),
      link_(link),
      ui_(ui) {
  auto* receiver = new QGroupBox(qs(kNetworkReceiverGroup), this);
  auto* grid = new QGridLayout(receiver);
  receiverIp_ = new IpAddressField(receiver);
  subnetMask_ = new IpAddressField(receiver);
  gateway_ = new IpAddressField(receiver);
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

  const NetworkForm shown = model_.open(session_);
  receiverIp_->setAddress(shown.receiverIp);
  subnetMask_->setAddress(shown.subnetMask);
  gateway_->setAddress(shown.defaultGateway);
  statusIp_->setAddress(shown.statusDestinationIp);
  igmp_->setChecked(shown.igmp);
  port_->setCurrentIndex(static_cast<int>(shown.portIndex));

  const std::pair<IpAddressField*, NetworkIpField> fields[] = {
      {receiverIp_, NetworkIpField::ReceiverIp},
      {subnetMask_, NetworkIpField::SubnetMask},
      {gateway_, NetworkIpField::DefaultGateway},
      {statusIp_, NetworkIpField::StatusDestinationIp}};
  for (const auto& [widget, id] : fields) {
    connect(widget, &IpAddressField::edited, this,
            [this, w = widget, f = id] { model_.ipEdited(f, w->address()); });
  }
  connect(igmp_, &QCheckBox::clicked, this, [this] { model_.igmpClicked(); });
  connect(port_, &QComboBox::activated, this,
          [this](int index) { model_.portChosen(static_cast<std::size_t>(index)); });
  connect(apply, &QPushButton::clicked, this, &CNetworkConfigDlg::apply);
  connect(exit, &QPushButton::clicked, this, &CNetworkConfigDlg::reject);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

NetworkForm CNetworkConfigDlg::form() const {
  NetworkForm f;
  f.receiverIp = receiverIp_->address();
  f.subnetMask = subnetMask_->address();
  f.defaultGateway = gateway_->address();
  f.statusDestinationIp = statusIp_->address();
  f.igmp = igmp_->isChecked();
  f.portIndex = static_cast<std::size_t>(port_->currentIndex());
  return f;
}

void CNetworkConfigDlg::apply() {
  if (model_.apply(form(), session_, link_, ui_)) closeWithSuccess();
}

}  // namespace kt3gui
