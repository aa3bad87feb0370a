// The bridge from the entries of the libraries below the designer to the designer's properties: a report
// Gantt band's entries become properties of their kinds with the entries' ids, a change through a property
// reaches the band, two selected bands share their entries, and a text entry and an entry of an unknown
// kind from a lower adapter of the test's own.
#include "designer/lower_props_adapter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "designer/std_props.h"
#include "objmodel/signals.h"
#include "reports/rep_gantt_adapters.h"
#include "reports/rep_gantt_fields.h"
#include "reports/rep_gantt_items.h"
#include "reports/tests/report_session_fixture.h"

namespace kx::testing {
namespace lower_props_test {

using props::FindProp;
using props::PropAt;
using props::TCPropBoolean;
using props::TCPropColor;
using props::TCPropEnum;
using props::TCPropInteger;
using props::TCPropString;
using props::TLowerPropsAdapter;
using props::TPropList;

class TSignalCounter : public TObject {
  KX_CLASS(TSignalCounter, TObject)
 public:
  int count = 0;
  void Fired(platform::TComponent*, void*) { ++count; }
};

// ---- a lower adapter of the test's own: a text entry and an entry of a kind nobody knows ------------

class TNotedThing : public TObject {
  KX_CLASS(TNotedThing, TObject)
 public:
  std::string Note = "заметка";
};

constexpr std::string_view kNoteEntryId = "0A0A0A0A0A0A0A0A0A0A0A0A0A0A0A0A";
constexpr std::string_view kOddEntryId = "0B0B0B0B0B0B0B0B0B0B0B0B0B0B0B0B";

class TNotedThingAdapter : public ::kx::TComPropAdapter {
  KX_CLASS(TNotedThingAdapter, ::kx::TComPropAdapter)
 public:
  bool Serves(const TObject& object) const override { return dynamic_cast<const TNotedThing*>(&object) != nullptr; }
  std::vector<::kx::TComPropCustom> Entries() const override {
    return {MakeComPropEntry(kNoteEntryId, "Заметка"_cp, "Текст"_cp, "caption", cpkText),
            MakeComPropEntry(kOddEntryId, "Странное"_cp, "Текст"_cp, "", static_cast<TComPropKind>(9))};
  }
  int64_t GetValue(TObject&, std::string_view id) const override { RaiseUnknownEntry(id); }
  void SetValue(TObject&, std::string_view id, int64_t) const override { RaiseUnknownEntry(id); }
  std::string GetTextValue(TObject& object, std::string_view) const override {
    return dynamic_cast<TNotedThing&>(object).Note;
  }
  void SetTextValue(TObject& object, std::string_view, std::string_view value) const override {
    dynamic_cast<TNotedThing&>(object).Note = value;
  }
};

TEST(LowerPropsAdapterTest, ATextEntryIsAStringPropertyAndAnEntryOfAnUnknownKindIsLeftOut) {
  if (!PropAdapterClasses().FindClassOrNil(TNotedThingAdapter::StaticClass().Name()))
    PropAdapterClasses().RegisterClass(TNotedThingAdapter::StaticClass());
  props::TPropMan man;
  man.RegisterAdapter<TLowerPropsAdapter>();
  TNotedThing thing;
  TObject stranger;
  EXPECT_FALSE(TLowerPropsAdapter::Supports(&stranger));
  std::unique_ptr<TPropList> none(man.GetProperties(&stranger));
  EXPECT_EQ(none->GetCount(), 0);

  std::unique_ptr<TPropList> list(man.GetProperties(&thing));
  ASSERT_EQ(list->GetCount(), 1);
  auto* note = dynamic_cast<TCPropString*>(FindProp(*list, kNoteEntryId));
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->GetCaption(), "Заметка"_cp);
  EXPECT_EQ(note->Category, "Текст"_cp);
  EXPECT_EQ(note->Image, "caption");
  note->RequestRead();
  EXPECT_EQ(note->Value, "заметка");
  note->Value = "новая";
  note->Changed();
  EXPECT_EQ(thing.Note, "новая");
  std::unique_ptr<TPropList> all(man.GetAllProperties());
  EXPECT_EQ(all->GetCount(), 0) << "unbound, the entries are unknown";
}

// ---- the report Gantt band --------------------------------------------------------------------

class LowerPropsGanttTest : public ReportSessionFixture {
 protected:
  void SetUp() override {
    ReportSessionFixture::SetUp();
    RegisterReportGanttClasses();
    form = NewReport();
    ASSERT_NE(form, nullptr);
    TReportPage* page = form->NewReportPage();
    auto* main = Place<TReportPanel>(page, [](TReportPanel* p) { p->SetPanelType(rptMain); });
    row = Place<TReportGanttItemField>(main);
    man.RegisterAdapter<TLowerPropsAdapter>();
  }
  void TearDown() override {
    lists.clear();
    ReportSessionFixture::TearDown();
  }
  TReportGanttBand* PlaceBand() {
    auto* band = new TReportGanttBand(row);
    row->AddBand(*band);
    band->BuildControl();
    return band;
  }
  TPropList& PropsOf(TReportGanttBand* band) {
    lists.emplace_back(man.GetProperties(band));
    return *lists.back();
  }

  TReportForm* form = nullptr;
  TReportGanttItemField* row = nullptr;
  props::TPropMan man;
  std::vector<std::unique_ptr<TPropList>> lists;
};

TEST_F(LowerPropsGanttTest, ABandsEntriesArePropertiesOfTheirKindsWithTheAdaptersIds) {
  TReportGanttBand* band = PlaceBand();
  band->BandItem()->SetColor(0x4080C0);
  TPropList& list = PropsOf(band);
  TReportGanttBandPropAdapter lower;
  ASSERT_EQ(list.GetCount(), static_cast<int32_t>(lower.Entries().size()));
  for (const ::kx::TComPropCustom& entry : lower.Entries()) {
    props::TComPropCustom* prop = FindProp(list, entry.Id);
    ASSERT_NE(prop, nullptr) << entry.Id;
    EXPECT_EQ(prop->Caption, entry.Caption);
    EXPECT_EQ(prop->Category, entry.Category);
    const TClassInfo* expected = entry.Kind == cpkColor     ? &TCPropColor::StaticClass()
                                 : entry.Kind == cpkBoolean ? &TCPropBoolean::StaticClass()
                                 : entry.Kind == cpkChoice  ? &TCPropEnum::StaticClass()
                                                            : &TCPropInteger::StaticClass();
    EXPECT_EQ(&prop->ClassType(), expected) << entry.Id;
  }
  auto* position = dynamic_cast<TCPropEnum*>(FindProp(list, kGanttLabelPosEntryId));
  ASSERT_NE(position, nullptr);
  ASSERT_EQ(position->Items.size(), 3u);
  EXPECT_EQ(position->Items[1].Caption, "Внутри"_cp);
  EXPECT_EQ(position->Image, "format-up-left");

  auto* color = dynamic_cast<TCPropColor*>(FindProp(list, kGanttColorEntryId));
  auto* shown = dynamic_cast<TCPropBoolean*>(FindProp(list, kGanttShowBandEntryId));
  ASSERT_NE(color, nullptr);
  ASSERT_NE(shown, nullptr);
  color->RequestRead();
  shown->RequestRead();
  EXPECT_EQ(color->Value, 0x4080C0);
  EXPECT_TRUE(shown->Value);
}

TEST_F(LowerPropsGanttTest, AChangeThroughThePropertyReachesTheBandAndTheBandsSignalFires) {
  TReportGanttBand* band = PlaceBand();
  TPropList& list = PropsOf(band);
  TSignalCounter bounds;
  band->BandItem()->BoundsChangedSignal().Connect(SignalMethod<&TSignalCounter::Fired>(&bounds));
  auto* top = dynamic_cast<TCPropInteger*>(FindProp(list, kGanttTopEntryId));
  ASSERT_NE(top, nullptr);
  top->Value = 40;  // as an editor commits
  top->Changed();
  EXPECT_EQ(band->BandItem()->BandTop(), 40);
  EXPECT_GT(bounds.count, 0);
  band->BandItem()->BoundsChangedSignal().Disconnect(SignalMethod<&TSignalCounter::Fired>(&bounds));

  auto* shown = dynamic_cast<TCPropBoolean*>(FindProp(list, kGanttShowLabelEntryId));
  ASSERT_NE(shown, nullptr);
  shown->Value = false;
  shown->Changed();
  EXPECT_EQ(TReportGanttBandPropAdapter().GetValue(*band, kGanttShowLabelEntryId), 0);
}

TEST_F(LowerPropsGanttTest, TwoSelectedBandsShareTheirEntriesAndAChangeReachesBoth) {
  TReportGanttBand* first = PlaceBand();
  TReportGanttBand* second = PlaceBand();
  std::unique_ptr<props::TSelectionProps> selection(man.GetSelectionProps({first, second}));
  ASSERT_NE(selection->CommonProps(), nullptr);
  EXPECT_EQ(selection->CommonProps()->GetCount(), static_cast<int32_t>(TReportGanttBandPropAdapter().Entries().size()));
  auto* color = dynamic_cast<TCPropColor*>(FindProp(*selection->CommonProps(), kGanttColorEntryId));
  ASSERT_NE(color, nullptr);
  color->Value = 0x00FF00;
  color->Changed();
  EXPECT_EQ(first->BandItem()->Color(), 0x00FF00);
  EXPECT_EQ(second->BandItem()->Color(), 0x00FF00);
}

}  // namespace lower_props_test
}  // namespace kx::testing
