// Data-part property lists and the list entity: what a list saves and skips when it loads, how a
// property reads a logic value, rebinding with the entity's data source, the entity told of new values,
// and the designer's page clearing a property.
#include "scenario/dp_prop_list.h"

#include <gtest/gtest.h>

#include "controls/kx_tree.h"
#include "foundation/format.h"
#include "platform/tests/error_text.h"
#include "scenario/dp_list_entity.h"
#include "scenario/tests/data_part_world.h"
#include "values/component_saver.h"

namespace kx {
namespace {

using kx::testing::MessageOf;
using test::TDPTestLogicPart;

// A list entity with a caption and a visibility property that records what it was told.
class TDPLTestEntity : public TDPListEntity {
  KX_CLASS(TDPLTestEntity, TDPListEntity)
 public:
  // The properties start without a data part. Their order counts: the page test finds the caption
  // at tree index 0 and visibility at index 1.
  explicit TDPLTestEntity(platform::TComponent* owner) : TDPListEntity(owner) {
    std::vector<std::unique_ptr<TDPProp>> props;
    props.push_back(TDPProp::Caption());
    props.push_back(TDPProp::Visibility());
    GetPropList()->AddProps(std::move(props));
  }
  // Keeps arrival order and repeats, so comparing the whole vector also catches a property told
  // twice or in the wrong turn.
  void DPPropChanged(TDPProp& property) override { Told.push_back(property.Id()); }
  std::vector<std::string> Told;
};

class DPPropListTest : public test::DataPartFixture {
 protected:
  void SetUp() override {
    DataPartFixture::SetUp();
    entity = std::make_unique<TDPLTestEntity>(nullptr);
  }
  // The property takes ownership of the part; the returned pointer is borrowed and dangles once
  // the property is bound again or cleared. The id must be one the entity's constructor added,
  // since the result of FindProp is dereferenced without a check.
  TDPTestLogicPart* Bind(TDPLTestEntity& e, std::string_view id) {
    auto part = std::make_unique<TDPTestLogicPart>(nullptr);
    TDPTestLogicPart* raw = part.get();
    e.GetPropList()->FindProp(id)->SetDataPart(std::move(part));
    return raw;
  }
  TCellPtr Saved(TDPLTestEntity& e) {
    TObjMaker record;
    e.SaveToMaker(record);
    return TCellPtr(record.ExtractObject(true));
  }
  // Passing false leaves the cell with the caller, so the view can be dropped without freeing it.
  // The const_cast only satisfies the constructor; the cell is read, not changed.
  static const TCell* ListOf(const TCell* saved) {
    TObjMaker view(const_cast<PCell>(saved), false);
    return TComponentSaver::FindValue(view, TDPListEntity::kKeyDPPropList);
  }
  void LoadInto(TDPLTestEntity& e, const TCell* saved) {
    TObjMaker view(const_cast<PCell>(saved), false);
    e.LoadFromMaker(view);
  }
  // A record of one entry per (id, class) pair; an empty class writes no "DataPartClass".
  static TCellPtr ListRecord(std::initializer_list<std::pair<std::string, PCell>> entries) {
    // Entries take the top-level fields 1, 2, 3 and so on; inside an entry, field 1 is the id and
    // field 2 a nested record with the class. Three pairs therefore fill fields 1 to 3 and leave 4
    // free.
    TObjMaker r;
    uint32_t i = 0;
    for (const auto& [id, classCell] : entries) {
      r.Enter(++i);
      r.SetStr(1, id);
      r.Enter(2);
      if (classCell) TComponentSaver::StoreValue(r, kKeyDataPartClass, classCell);
      // Closes both the nested record and the entry. Leaving one level only would put the next
      // entry inside the current one.
      r.LeaveLevels(2);
    }
    return TCellPtr(r.ExtractObject(true));
  }

  std::unique_ptr<TDPLTestEntity> entity;
};

TEST_F(DPPropListTest, AListWithoutBoundPropertiesWritesNothingAndABoundOneRoundTrips) {
  // The list answers with a null cell, not an empty record, and the entity in turn stores no key
  // for it.
  EXPECT_EQ(entity->GetPropList()->SaveToRecord(), nullptr);
  EXPECT_EQ(ListOf(Saved(*entity).get()), nullptr);

  TDPTestLogicPart* part = Bind(*entity, kVisibilityPropId);
  part->SetEditMode(dpemAlwaysOff);
  part->SetName("visible");
  TCellPtr saved = Saved(*entity);
  ASSERT_NE(ListOf(saved.get()), nullptr);

  // Loading into a second entity proves that the values come from the record and not from the part
  // still bound to the first one.
  TDPLTestEntity reread(nullptr);
  LoadInto(reread, saved.get());
  // The caption had no part when the record was saved, so loading must not invent one.
  EXPECT_EQ(reread.GetPropList()->FindProp(kCaptionPropId)->GetDataPart(), nullptr);
  auto* loaded = dynamic_cast<TDPTestLogicPart*>(reread.GetPropList()->FindProp(kVisibilityPropId)->GetDataPart());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GetEditMode(), dpemAlwaysOff);
  EXPECT_EQ(loaded->Name(), "visible");
  EXPECT_FALSE(loaded->Loading());
  // Exactly one call: 0 would mean the part never finished loading, 2 that the step was repeated.
  EXPECT_EQ(loaded->AfterLoads, 1);
}

TEST_F(DPPropListTest, LoadingSkipsEntriesTheListCannotPlaceAndRefusesWrongCells) {
  // An id the entity no longer has, an entry without a class, a field that is no record: skipped.
  TCellPtr list = ListRecord({{"00000000000000000000000000000000", MakeStrCell("TDPTestLogicPart")},
                              {std::string(kCaptionPropId), nullptr},
                              {std::string(kVisibilityPropId), MakeStrCell("TDPTestLogicPart")}});
  TObjMaker withInt(CloneCell(list.get()), true);
  // Field 4 follows the three entries and holds a bare integer where the loader looks for a nested
  // record.
  withInt.SetInt(4, 7);
  TCellPtr mixed(withInt.ExtractObject(true));
  // The only entry that can be placed comes after two that cannot, so a bound visibility part
  // shows that the loader passes over bad entries instead of stopping at the first.
  entity->GetPropList()->LoadFromRecord(mixed.get());
  EXPECT_EQ(entity->GetPropList()->FindProp(kCaptionPropId)->GetDataPart(), nullptr);
  EXPECT_NE(entity->GetPropList()->FindProp(kVisibilityPropId)->GetDataPart(), nullptr);

  // An empty Message means that the full text is not fixed here; the error then only has to name
  // the class that was not found.
  struct TCase {
    const char* Name;
    TCellPtr Record;
    std::string Message;
  };
  TCase cases[] = {
      {"class is no text", ListRecord({{std::string(kCaptionPropId), MakeIntCell(5)}}),
       std::string(Format(kDPPropListDamagedFmt, {std::string(kKeyDataPartClass)}))},
      {"class not registered", ListRecord({{std::string(kCaptionPropId), MakeStrCell("TNoSuchPart")}}), ""},
      {"list is no record", TCellPtr(MakeStrCell("x")), std::string(Format(kDPPropListDamagedFmt, {"DPPropList"}))},
  };
  for (const TCase& c : cases) {
    // The loader gets a bare pointer and the case keeps the record. All cases run on the entity
    // loaded above, one after another.
    const std::string message = MessageOf([&] { entity->GetPropList()->LoadFromRecord(c.Record.get()); });
    if (c.Message.empty())
      EXPECT_NE(message.find("TNoSuchPart"), std::string::npos) << c.Name << ": " << message;
    else
      EXPECT_EQ(message, c.Message) << c.Name;
  }
}

TEST_F(DPPropListTest, APropertyReadsTrueOnlyFromALogicValueItCanRead) {
  TDPProp& visibility = *entity->GetPropList()->FindProp(kVisibilityPropId);
  EXPECT_FALSE(visibility.GetBool());  // no part
  EXPECT_EQ(visibility.GetText(), "");
  TDPTestLogicPart* part = Bind(*entity, kVisibilityPropId);
  part->Value = true;
  EXPECT_TRUE(visibility.GetBool());
  // Value is still true, so the false answer below comes from the failed read alone, and the
  // failure does not escape from GetBool as an exception.
  part->FailRead = true;
  EXPECT_FALSE(visibility.GetBool());
  TDPTestLogicPart* text = Bind(*entity, kVisibilityPropId);  // the old part is freed
  // The text reads "true", yet GetBool stays false: a property does not convert text to a logic
  // value.
  text->AsText = true;
  EXPECT_FALSE(visibility.GetBool());
  EXPECT_EQ(visibility.GetText(), "true");
}

TEST_F(DPPropListTest, RebindingTheEntityMovesEveryBoundPartAndNewValuesReachTheEntity) {
  TDPTestLogicPart* caption = Bind(*entity, kCaptionPropId);
  TDPTestLogicPart* visibility = Bind(*entity, kVisibilityPropId);
  // The call goes to the entity only; the parts bound before it must be reached through the
  // property list.
  entity->SetDataSource(ds);
  EXPECT_EQ(caption->GetDataSource(), ds);
  EXPECT_EQ(visibility->GetDataSource(), ds);
  // Moving to a second data source checks that parts already bound to one are moved too, not just
  // those that had none.
  TClDataSource* other = group->CreateClientDataSource();
  entity->SetDataSource(other);
  EXPECT_EQ(caption->GetDataSource(), other);
  EXPECT_EQ(visibility->GetDataSource(), other);
  // A part bound later is bound at once.
  TDPTestLogicPart* late = Bind(*entity, kCaptionPropId);
  // The new part replaced the one behind the caption pointer, which must not be used from here on.
  EXPECT_EQ(late->GetDataSource(), other);

  // Visibility reports first, against the order of the list, so the expected ids follow the
  // reports. The exact comparison also shows that binding and rebinding told the entity nothing.
  visibility->Report(true);
  late->Report(false);
  EXPECT_EQ(entity->Told, (std::vector<std::string>{std::string(kVisibilityPropId), std::string(kCaptionPropId)}));
  // The list must drop its reference when the data source dies; otherwise the entity would keep a
  // dangling pointer.
  delete other;
  EXPECT_EQ(entity->GetPropList()->GetDataSource(), nullptr);
}

TEST_F(DPPropListTest, ThePageListsThePropertiesAndClearingFreesThePartAtOnce) {
  entity->SetSession(&entities);
  auto* page = new TDPListPropPanel(form);
  TDPTestLogicPart* part = Bind(*entity, kVisibilityPropId);
  bool freed = false;
  // A component owned by the part is destroyed with it, so the flag reveals the part's end without
  // touching freed memory.
  struct TFreedMark : platform::TComponent {
    explicit TFreedMark(platform::TComponent* owner, bool* flag) : platform::TComponent(owner), Flag(flag) {}
    ~TFreedMark() override { *Flag = true; }
    bool* Flag;
  };
  new TFreedMark(part, &freed);
  page->SetEntity(entity.get());
  // Stops the test here on a wrong count, because the items at 0 and 1 are fetched next.
  ASSERT_EQ(page->Tree()->Items().Count(), 2);
  auto* captionItem = dynamic_cast<TKxTreeItem*>(page->Tree()->Items().GetItem(0));
  auto* visibilityItem = dynamic_cast<TKxTreeItem*>(page->Tree()->Items().GetItem(1));
  EXPECT_EQ(captionItem->Text(), std::string(kCaptionPropCaption));
  EXPECT_EQ(captionItem->GetItemValue(1).Text().Text(), "");
  EXPECT_EQ(visibilityItem->GetItemValue(1).Text().Text(), std::string(kDPPropAssigned));
  // Nothing is selected yet, so there is no property to edit.
  EXPECT_FALSE(page->EditAction()->Enabled());

  page->Tree()->SelectItem(captionItem);
  EXPECT_TRUE(page->EditAction()->Enabled());
  // An unbound property can be edited, but it has no part to clear.
  EXPECT_FALSE(page->ClearAction()->Enabled());
  page->Tree()->SelectItem(visibilityItem);
  EXPECT_TRUE(page->ClearAction()->Enabled());
  page->ClearSelected();
  // No messages are processed between the clearing and this check, so a part merely queued for
  // later release would fail it. The part pointer is dead from here on.
  EXPECT_TRUE(freed);
  EXPECT_FALSE(entity->GetPropList()->FindProp(kVisibilityPropId)->IsAssigned());
  // The page goes while the entity it shows still exists; the fixture releases the entity later.
  page->Free();
}

}  // namespace
}  // namespace kx
