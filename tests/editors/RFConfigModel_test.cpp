// SPDX-License-Identifier: Apache-2.0
// The satellite editor and its LNB Parameters dialog: frequency arithmetic,
// the range checks in order, what opening takes from the latest report.
#include "kt3editors/RFConfigModel.h"

#include "editor_fixture.h"
#include "kt3editors/LnbParametersModel.h"

namespace kt3editors {
namespace {

// Gives each satellite test a receiver report to open from and a helper that types into a field
// the way the operator does.
class SatelliteEditor : public testing::EditorFixture {
 protected:
  // A locked receiver with LNB power on, as its report shows it.
  void ReportLnbOn() {
    // Without hasReport, open() takes nothing from status, as
    // WithoutAnyReportNothingIsChosenAndApplyRefuses shows.
    session.hasReport = true;
    session.status.symbolRate = 27.5f;
    session.status.lbandFrequency = 1100;
    // LO 10600 plus L-band 1100 gives the RF 11700 that the form shows on opening.
    session.status.loFrequency = 10600;
    session.status.lnbPower = 1;
    session.status.polarizationHorizontal = 0;
    session.status.bandHigh = 1;
    session.status.lowVoltage = 1;
  }
  // setText alone only stores the text; commit is what recomputes the linked frequency, for
  // example a new RF updating the L-band.
  void Type(SatelliteField field, const std::string& text) {
    model.setText(field, text);
    model.commit(field);
  }
  // Opens the editor for a receiver of `kind`.
  void OpenAs(unsigned kind) {
    // Receiver kinds are passed as raw numbers and cast; open() chooses the layout from the kind.
    session.kind = static_cast<kt3::DeviceKind>(kind);
    model.open(context());
  }
  RFConfigModel model;
};

TEST_F(SatelliteEditor, OpensFromTheLatestReport) {
  ReportLnbOn();
  // Kind 12 offers the LNB Parameters dialog and hides the older boxes.
  OpenAs(12);
  const SatelliteForm& f = model.form();
  EXPECT_EQ(f.symbolRate, "27.5");
  EXPECT_EQ(f.rf, "11700");
  EXPECT_EQ(f.lo, "10600");
  EXPECT_EQ(f.lband, "1100");
  EXPECT_EQ(f.horizontal, false);
  EXPECT_EQ(f.bandHigh, true);
  EXPECT_TRUE(model.layout().lnbParameters);
  EXPECT_FALSE(model.layout().olderBoxesVisible);
  EXPECT_EQ(model.tuning().lowVoltage, 1);
  EXPECT_FALSE(model.unsaved());

  // LNB power off: the radios show Horizontal and High, disabled.
  session.status.lnbPower = 0;
  // Kind 4 lets the LO be edited and has no LNB Parameters dialog; with the power off the radios
  // are disabled and show Horizontal and High.
  OpenAs(4);
  EXPECT_EQ(model.form().horizontal, true);
  EXPECT_EQ(model.form().bandHigh, true);
  EXPECT_FALSE(model.layout().radiosEnabled);
  EXPECT_TRUE(model.layout().loEditable);
  EXPECT_FALSE(model.layout().lnbParameters);
}

TEST_F(SatelliteEditor, WithoutAnyReportNothingIsChosenAndApplyRefuses) {
  OpenAs(12);
  // With no report the RF reads "0" and neither radio has a value.
  EXPECT_EQ(model.form().rf, "0");
  EXPECT_FALSE(model.form().horizontal.has_value());
  EXPECT_FALSE(model.form().bandHigh.has_value());
  model.setText(SatelliteField::SymbolRate, "27.5");
  EXPECT_FALSE(model.apply(context()));
  // rfind(text, 0) == 0 checks only that the message starts with this prefix; the L-band of 0 MHz
  // is out of range.
  EXPECT_EQ(ui.messages.at(0).text.rfind("The L-Band Frequency (0 MHz)", 0), 0u);
  // Numbers typed but no polarization or band chosen: nothing is guessed.
  Type(SatelliteField::Rf, "1100");
  // The L-band is now in range, so the next refusal comes from the unset radios.
  ui.messages.clear();
  EXPECT_FALSE(model.apply(context()));
  // With the power off the radios cannot be chosen: the message says how.
  EXPECT_EQ(ui.messages.at(0).text.rfind("The polarization and the band (tone) are not known", 0), 0u);
  // Once the power is on, the radios can be chosen and the message changes to ask for a choice
  // instead.
  model.lnbPowerClicked(true);
  ui.messages.clear();
  EXPECT_FALSE(model.apply(context()));
  EXPECT_EQ(ui.messages.at(0).text, "Please choose the polarization and the band (tone) before applying.");
  EXPECT_EQ(library.count("SetTuning"), 0);
}

TEST_F(SatelliteEditor, ApplyChecksInOrder) {
  struct Case {
    const char* symbolRate;
    const char* rf;
    const char* message;  // nullptr: sent
  };
  // With the LO at 10600 from the report: 11500 gives an L-band of 900 and 12751 gives 2151, both
  // refused; 11550 and 12750 give exactly 950 and 2150, both accepted. Symbol rates must be
  // between 1 and 45.
  const Case cases[] = {
      {"0.5", "11700", "Please enter a number between 1 and 45."},
      {"46", "11700", "Please enter a number between 1 and 45."},
      {"abc", "11700", "Please enter a number."},
      {"27.5", "11500",
       "The L-Band Frequency (900 MHz) that you are trying to use is outside the operating range of the KT3 "
       "\n Your "
       "Receive frequency should by Higher than the Local oscilator by a minumum of 950 and a Maximum of "
       "2150 \n"},
      {"27.5", "12751",
       "The L-Band Frequency (2151 MHz) that you are trying to use is outside the operating range "
       "of the KT3 \n Your Receive frequency should by Higher than the Local oscilator by a "
       "minumum of 950 and a Maximum of 2150 \n"},
      {"1", "11550", nullptr},
      {"45", "12750", nullptr},
  };
  for (const Case& c : cases) {
    // Every case reopens from the same report, so an earlier case's edits cannot leak into the
    // next one.
    ReportLnbOn();
    OpenAs(12);
    ui.messages.clear();
    model.setText(SatelliteField::SymbolRate, c.symbolRate);
    Type(SatelliteField::Rf, c.rf);
    const bool closed = model.apply(context());
    ASSERT_FALSE(ui.messages.empty());
    if (c.message == nullptr) {
      EXPECT_TRUE(closed);
      EXPECT_EQ(ui.messages[0].text, "New configuration successfully applied");
      EXPECT_EQ(ui.messages[0].title, "Success");
    } else {
      EXPECT_FALSE(closed);
      EXPECT_EQ(ui.messages[0].text, c.message);
    }
  }
  // The last case that was sent, 45 and 12750, is what the fake library's tuning table holds:
  // 12750 − 10600 = 2150.
  EXPECT_EQ(library.tables.tuning.lbandFrequency, 2150.0f);
  EXPECT_EQ(library.tables.tuning.symbolRate, 45.0f);
  EXPECT_EQ(library.tables.tuning.loFrequency, 10600);
  EXPECT_EQ(library.tables.tuning.bandHigh, 1u);
  EXPECT_EQ(library.tables.tuning.polarizationHorizontal, 0u);
}

TEST_F(SatelliteEditor, ArithmeticAndUnsaved) {
  ReportLnbOn();
  OpenAs(12);
  Type(SatelliteField::Rf, "11700");
  // 11700 − 10600 = 1100, the reported L-band, so retyping the same RF does not mark the form
  // unsaved.
  EXPECT_FALSE(model.unsaved());  // same L-band as reported
  Type(SatelliteField::Rf, "11800");
  EXPECT_EQ(model.form().lband, "1200");
  EXPECT_TRUE(model.unsaved());
  EXPECT_EQ(model.nextOnEnter(SatelliteField::SymbolRate), SatelliteField::Rf);
  EXPECT_EQ(model.nextOnEnter(SatelliteField::Rf), SatelliteField::Apply);

  // Kinds 4 and 6 type LO and L-band; RF follows.
  OpenAs(6);
  // Reopening takes the L-band 1100 from the report, so typing an LO of 9750 gives an RF of 9750 +
  // 1100 = 10850.
  Type(SatelliteField::Lo, "9750");
  EXPECT_EQ(model.form().rf, "10850");
  // Power off keeps the last radio choice, which is still sent.
  model.lnbPowerClicked(false);
  // Turning the power off disables the radios but keeps their values, and apply() still sends
  // bandHigh 1 along with lnbPower 0.
  EXPECT_FALSE(model.layout().radiosEnabled);
  EXPECT_TRUE(model.apply(context()));
  EXPECT_EQ(library.tables.tuning.lnbPower, 0u);
  EXPECT_EQ(library.tables.tuning.bandHigh, 1u);
}

TEST_F(SatelliteEditor, LnbParametersDialog) {
  ReportLnbOn();
  OpenAs(12);
  model.beforeLnbParameters();
  // The dialog is built on the editor's own tuning(), so its ok() writes straight into the
  // editor's values, as the checks on model.tuning() below show.
  LnbParametersModel lnb(model.tuning());
  ASSERT_TRUE(lnb.open(context()));
  const LnbParametersModel::Form& form = lnb.form();
  EXPECT_EQ(form.voltage, 0);  // (0, 1): 11-15 Volts
  EXPECT_EQ(form.lo, "10600");
  struct Case {
    const char* lo;
    const char* message;
    std::uint16_t stored;
  };
  // 14000 and −1 are outside 1–13999 and "x" is not a number, so each leaves 10600. "13999.9" is
  // stored as 13999 with the fraction dropped, and "0" is accepted and stored as 0.
  const Case cases[] = {
      {"14000", "The L.O. value entered is out of range (1-13999) or invalid!", 10600},
      {"-1", "The L.O. value entered is out of range (1-13999) or invalid!", 10600},
      {"x", "Please enter a number.", 10600},
      {"13999.9", nullptr, 13999},
      {"0", nullptr, 0},
  };
  for (const Case& c : cases) {
    lnb.loEdited(c.lo);
    // Voltage 2 and tone on are set before ok() on every case, including the refused ones.
    lnb.voltageClicked(2);
    lnb.toneClicked(true);
    const Refusal refusal = lnb.ok();
    EXPECT_EQ(refusal ? refusal->text : std::string(), c.message ? c.message : "") << c.lo;
    // A refused LO leaves the previous stored value, so the first three cases all still read
    // 10600.
    EXPECT_EQ(model.tuning().loFrequency, c.stored) << c.lo;
  }
  // A refused LO has already stored the voltage and tone choices.
  EXPECT_EQ(model.tuning().highVoltage, 1);
  // Voltage choice 2 sets highVoltage to 1 and lowVoltage to 0, even though those rounds refused
  // the LO.
  EXPECT_EQ(model.tuning().lowVoltage, 0);
  EXPECT_EQ(model.tuning().tone44kHz, 1);
  model.setText(SatelliteField::Rf, "11700");
  // With the LO now 0, the L-band follows as 11700 − 0 = 11700, and the changed tuning marks the
  // editor unsaved.
  const SatelliteForm& after = model.afterLnbParameters();
  EXPECT_EQ(after.lo, "0");
  EXPECT_EQ(after.lband, "11700");
  EXPECT_TRUE(model.unsaved());
}

}  // namespace
}  // namespace kt3editors
