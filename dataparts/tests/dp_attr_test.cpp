// The attribute data part over real data sources: reading by the selection counter, the edit road
// (unchanged text, rows not followed, auto-apply), reference edits that clear or open a selection, the
// running selection released on every path, the derived edited reference, the action rules, the saved
// form with its older and damaged keys, the "*" search filter and Go.
#include "dataparts/dp_attr.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "controls/check_box.h"
#include "controls/combo_box.h"
#include "controls/template_field.h"
#include "controls/controls_init.h"
#include "dataparts/data_fields.h"
#include "dataparts/tests/attr_part_world.h"
#include "foundation/errors.h"
#include "foundation/tests/log_capture.h"
#include "functionals/out_list_funcs.h"
#include "objmodel/func_manager.h"
#include "platform/tests/error_text.h"
#include "scenario/data_value_formula.h"
#include "scenario/ds_commands.h"
#include "scenario/setting_structs.h"
#include "values/component_saver.h"
#include "values/path_atoms.h"

namespace kx::testing {
namespace {

class AttrPartTest : public AttrPartWorld {
 protected:
  std::unique_ptr<TOMAttrAddr> ClientName() { return std::make_unique<TOMAttrAddr>(m.d.Client->IDT, kClientName, 0); }
  std::unique_ptr<TOMAttrAddr> OrderBuyer() { return std::make_unique<TOMAttrAddr>(m.d.Order->IDT, kOrderBuyer, 0); }
  // "Заказ.Покупатель.Имя": the buyer's name shown, the buyer edited.
  std::unique_ptr<TOMAttrAddr> BuyerName() {
    auto address = std::make_unique<TOMAttrAddr>(m.d.Order->IDT, kClientName, 0);
    address->AddStep(kOrderBuyer, 0);
    return address;
  }
  // The options of one step choosing a client for the order's buyer.
  std::unique_ptr<TSettingOptions> BuyerOptions() { return DefaultSettingOptions(*OrderBuyer()); }
  TAttrTestPart* PartOn(TClDataSource* ds, std::unique_ptr<TOMAttrAddr> address = nullptr) {
    return Part(ds, address ? std::move(address) : ClientName());
  }
  // Saves the part and reads the record into a new one (loading as a form does).
  std::unique_ptr<TDPAttr> Reloaded(const TCell* record) {
    auto part = std::make_unique<TDPAttr>(nullptr);
    part->SetLoading(true);
    part->LoadFromRecord(record);
    part->SetLoading(false);
    part->AfterLoad();
    return part;
  }
};

TEST_F(AttrPartTest, ReadsTheCurrentRowOncePerSelectionAndWritesOnlyChangedText) {
  TClDataSource* ds = Source(m.d.Client, kClient1);
  TAttrTestPart* part = PartOn(ds);
  EXPECT_EQ(Shown(*part), "Иванов"_cp);
  ASSERT_NE(part->UneditedValue(), nullptr);
  // The same text: nothing written, no modification opened.
  part->SetText("Иванов"_cp);
  EXPECT_FALSE(ds->IsModifying());
  EXPECT_EQ(Twin(ds)->GetModifyType(), dmtNone);
  // A new text without auto-apply: written, the modification stays open and the form refreshes.
  const int32_t before = ds->SelectionsReceived();
  part->SetText("Сидоров"_cp);
  EXPECT_TRUE(ds->IsModifying());
  EXPECT_GT(ds->SelectionsReceived(), before);
  EXPECT_EQ(Shown(*part), "Сидоров"_cp);  // the server's value of the open modification
  ds->Apply();
  EXPECT_EQ(StoredName(kClient1), "Сидоров"_cp);
}

TEST_F(AttrPartTest, AutoApplyAppliesAtOnce) {
  TClDataSource* ds = Source(m.d.Client, kClient1);
  TAttrTestPart* part = PartOn(ds);
  part->SetAutoApply(true);
  Shown(*part);
  part->SetText("Кузнецов"_cp);
  EXPECT_FALSE(ds->IsModifying());
  EXPECT_EQ(StoredName(kClient1), "Кузнецов"_cp);
}

TEST_F(AttrPartTest, APartNotFollowingTheCurrentRowAlwaysWrites) {
  TClDataSource* ds = Source(m.d.Client, kClient1);
  TAttrTestPart* part = PartOn(ds);
  part->SetFollowCurrentRow(false);
  part->SetRowIndex(0);
  part->SetAutoApply(true);
  EXPECT_EQ(Shown(*part), "Иванов"_cp);
  EXPECT_EQ(part->UneditedValue(), nullptr);  // no copy kept for another row
  const int32_t before = ds->SelectionsReceived();
  part->SetText("Иванов"_cp);  // the same text is still written
  EXPECT_GT(ds->SelectionsReceived(), before);
  EXPECT_FALSE(ds->IsModifying());
}

TEST_F(AttrPartTest, OutsideRunModeWritingIsRefused) {
  TClDataSource* ds = Source(m.d.Client, kClient1);
  TAttrTestPart* part = PartOn(ds);
  Shown(*part);
  session.RunMode = false;
  EXPECT_EQ(MessageOf([&] { part->SetText("Сидоров"_cp); }), kModificationNotAllowed);
  EXPECT_EQ(StoredName(kClient1), "Иванов"_cp);
}

TEST_F(AttrPartTest, AnEmptiedRequiredReferenceOpensTheSelectionAnOptionalOneClears) {
  SetBuyer(kClient1);
  TClDataSource* ds = Source(m.d.Order, kOrder);
  TAttrTestPart* part = PartOn(ds, BuyerName());
  part->SetEditMethod(dpaeFindAndSelect);
  ASSERT_NE(part->GetEditRefAddr(), nullptr);
  ASSERT_NE(StoredBuyer(), 0u);
  Shown(*part);
  // No option for the reference: required, so emptying it opens the selection.
  EXPECT_THROW(part->SetText(""), EAbort);
  platform::Application->ProcessMessages();
  EXPECT_EQ(part->Starts, 1);
  EXPECT_EQ(part->SearchText, "");
  part->SelectionDone(nullptr);  // cancelled
  EXPECT_EQ(part->RunningSelection(), nullptr);
  // An option without the must-be-initialised flag: the reference clears.
  auto option = std::make_unique<TDSAttrOption>(OrderBuyer());
  option->SetFirstFlag(false);
  ds->AttrOptions().Add(std::move(option));
  Shown(*part);
  part->SetText("");
  EXPECT_EQ(part->Starts, 1);
  // The cleared reference is held in the open modification until it is applied.
  ASSERT_TRUE(ds->IsModifying());
  EXPECT_NE(StoredBuyer(), 0u);
  ds->EndModify(true, false);
  EXPECT_EQ(StoredBuyer(), 0u);
}

TEST_F(AttrPartTest, TypingIntoAFindAndSelectFieldSearchesWithTheDirectScenarioElseTheFirstOption) {
  SetBuyer(kClient1);
  TClDataSource* ds = Source(m.d.Order, kOrder);
  TAttrTestPart* part = PartOn(ds, BuyerName());
  part->SetEditMethod(dpaeFindAndSelect);
  Shown(*part);
  struct TCase {
    bool Direct, Plain;
  };
  for (const TCase& c : {TCase{true, true}, TCase{false, true}, TCase{false, false}}) {
    SCOPED_TRACE(::testing::Message() << c.Direct << c.Plain);
    part->SetSelectDirectOptions(c.Direct ? BuyerOptions() : nullptr);
    part->SetSelectOptions(c.Plain ? BuyerOptions() : nullptr);
    const int starts = part->Starts;
    EXPECT_THROW(part->SetText("Пет"_cp), EAbort);  // ends silently: the selection finishes the edit
    platform::Application->ProcessMessages();  // the start reaches the recording handler
    EXPECT_EQ(part->Starts, starts + 1);
    EXPECT_EQ(part->SearchText, "Пет"_cp);
    EXPECT_EQ(part->StartOptions, c.Direct || c.Plain);
    part->SelectionDone(nullptr);
  }
}

TEST_F(AttrPartTest, APickedObjectIsWrittenIntoTheReference) {
  SetBuyer(kClient1);
  TClDataSource* ds = Source(m.d.Order, kOrder);
  TAttrTestPart* part = PartOn(ds, OrderBuyer());
  part->SetEditMethod(dpaeSelect);
  part->SetAutoApply(true);
  ds->RequestRefresh();  // the new selection shows the actions of the new method
  EXPECT_FALSE(part->AcceptsText());
  ASSERT_EQ(part->DefaultAction(), part->SelectAction());
  bool finished = false, succeeded = false;
  part->OnActionFinished = [&](TDPAction& action, bool success) {
    finished = &action == part->SelectAction();
    succeeded = success;
  };
  part->SelectAction()->Execute();
  ASSERT_NE(part->RunningSelection(), nullptr);
  std::unique_ptr<TOMDObjAddr> chosen = TOMDObjAddr::Create(kClient3);
  TSettingResult result{chosen.get(), part->GetEditRefAddr()};
  part->SelectionDone(&result);
  EXPECT_TRUE(finished && succeeded);
  EXPECT_EQ(part->RunningSelection(), nullptr);
  EXPECT_EQ(StoredBuyer(), kClient3);
}

TEST_F(AttrPartTest, AFailedSelectionIsReleasedSoTheNextSelectRuns) {
  SetBuyer(kClient1);
  TClDataSource* ds = Source(m.d.Order, kOrder);
  TAttrTestPart* part = PartOn(ds, OrderBuyer());
  part->SetEditMethod(dpaeSelect);
  std::vector<bool> results;
  part->OnActionFinished = [&](TDPAction&, bool success) { results.push_back(success); };
  // The start fails after the setting was made.
  part->FailStart = true;
  EXPECT_ANY_THROW(part->StartSelection(*part->GetEditRefAddr(), nullptr, nullptr));
  EXPECT_EQ(part->RunningSelection(), nullptr);
  EXPECT_EQ(part->Released, 1);
  // A direct-edit part's result without an open modification.
  part->FailStart = false;
  part->StartSelection(*part->GetEditRefAddr(), nullptr, nullptr);
  ds->EndModify(false, false);
  part->SetDirectEdit(true);
  std::unique_ptr<TOMDObjAddr> chosen = TOMDObjAddr::Create(kClient2);
  TSettingResult result{chosen.get(), part->GetEditRefAddr()};
  EXPECT_EQ(MessageOf([&] { part->SelectionDone(&result); }), kDirectSettingNotBuilt);
  EXPECT_EQ(part->RunningSelection(), nullptr);
  EXPECT_EQ(part->Released, 2);
  // Select runs again.
  part->SetDirectEdit(false);
  EXPECT_NO_THROW(part->StartSelection(*part->GetEditRefAddr(), nullptr, nullptr));
  EXPECT_NE(part->RunningSelection(), nullptr);
  EXPECT_EQ(MessageOf([&] { part->StartSelection(*part->GetEditRefAddr(), nullptr, nullptr); }), kSelectionRunning);
  EXPECT_NE(part->RunningSelection(), nullptr);  // the running one stays
  EXPECT_EQ(results, (std::vector<bool>{false, false, false}));
}

TEST_F(AttrPartTest, TheEditedReferenceIsDerivedFromTheShownAttribute) {
  TClDataSource* ds = Source(m.d.Order, kOrder);
  TAttrTestPart* part = PartOn(ds, OrderBuyer());
  struct TCase {
    const char* What;
    std::unique_ptr<TOMAttrAddr> Shown;
    std::unique_ptr<TOMAttrAddr> Expected;  // none: nil
  };
  std::vector<TCase> cases;
  cases.push_back({"a reference without a path", OrderBuyer(), OrderBuyer()});
  cases.push_back({"a string", std::make_unique<TOMAttrAddr>(m.d.Order->IDT, kOrderNumber, 0), nullptr});
  cases.push_back({"through the reference", BuyerName(), OrderBuyer()});
  cases.push_back({"no address", std::make_unique<TOMAttrAddr>(), nullptr});
  for (TCase& c : cases) {
    SCOPED_TRACE(c.What);
    part->SetAttrAddr(std::move(c.Shown));
    std::unique_ptr<TOMAttrAddr> got = part->ComputeEditRefAddr();
    ASSERT_EQ(got == nullptr, c.Expected == nullptr);
    if (got) {
      EXPECT_TRUE(got->IsEqualData(*c.Expected));
      EXPECT_TRUE(part->GetEditRefAddr() && part->GetEditRefAddr()->IsEqualData(*c.Expected));
    }
  }
}

TEST_F(AttrPartTest, ActionsFollowModeEditabilityAndTheValueType) {
  SetBuyer(kClient1);
  TClDataSource* ds = Source(m.d.Order, kOrder);
  TAttrTestPart* part = PartOn(ds, OrderBuyer());
  part->SetEditMethod(dpaeSelect);
  Shown(*part);
  struct TCase {
    bool Run;
    TDPEditMode Mode;
    bool Select, Clear, CalcRef;
  };
  for (const TCase& c : {TCase{true, dpemAuto, true, true, true}, TCase{true, dpemAlwaysOff, false, false, true},
                         TCase{true, dpemAlwaysOn, false, false, true}, TCase{false, dpemAuto, true, false, false}}) {
    SCOPED_TRACE(::testing::Message() << c.Run << c.Mode);
    session.RunMode = c.Run;
    part->SetEditMode(c.Mode);
    part->EditModeChanged();
    EXPECT_EQ(part->SelectAction()->Visible(), c.Select);
    EXPECT_EQ(part->ClearAction()->Visible(), c.Clear);
    EXPECT_EQ(part->CalcAction()->Visible(), c.Clear);
    EXPECT_EQ(part->CalcRefAction()->Visible(), c.CalcRef);
    EXPECT_TRUE(part->GoAction()->Visible());
    EXPECT_FALSE(part->SelectDateAction()->Visible());  // no date is shown
  }
  // dpemAlwaysOn registers no edit attribute: the part reports no editing.
  session.RunMode = true;
  part->SetEditMode(dpemAlwaysOn);
  part->EditModeChanged();
  EXPECT_FALSE(part->CanModify());
  part->SetEditMode(dpemAuto);
  part->EditModeChanged();
  EXPECT_TRUE(part->CanModify());
  // The actions in list order, Select shown and focusing the field after it.
  std::vector<std::string> names;
  for (int i = 0; i < part->Actions().GetCount(); ++i) names.push_back(part->Actions().GetAction(i)->Name());
  EXPECT_EQ(names, (std::vector<std::string>{"Select", "Go", "Clear", "Calc", "CalcRef", "SelectDate"}));
  EXPECT_TRUE(part->SelectAction()->Selected);
  EXPECT_TRUE(part->SelectAction()->FocusAfter);
}

TEST_F(AttrPartTest, TheSavedFormRoundTripsAndOlderOrDamagedKeysStillLoad) {
  SetBuyer(kClient1);
  TClDataSource* ds = Source(m.d.Order, kOrder);
  TAttrTestPart* part = PartOn(ds, BuyerName());
  part->SetEditMethod(dpaeSelect);
  part->SetAutoApply(true);
  part->SetSelectOptions(BuyerOptions());
  part->SetOutFuncNearParam(std::make_unique<TAtomString>("x"));
  TCellPtr saved(part->SaveToRecord());
  std::unique_ptr<TDPAttr> loaded = Reloaded(saved.get());
  ASSERT_NE(loaded->GetAttrAddr(), nullptr);
  EXPECT_TRUE(loaded->GetAttrAddr()->IsEqualData(*BuyerName()));
  EXPECT_TRUE(loaded->GetEditRefAddr()->IsEqualData(*OrderBuyer()));
  EXPECT_EQ(loaded->GetEditMethod(), dpaeSelect);
  EXPECT_TRUE(loaded->GetAutoApply());
  ASSERT_NE(loaded->SelectOptions(), nullptr);
  EXPECT_EQ(loaded->SelectOptions()->GetCount(), 1);
  ASSERT_NE(loaded->OutFuncNearParam(), nullptr);
  EXPECT_EQ(loaded->OutFuncNearParam()->GetText(), "x");
  EXPECT_FALSE(loaded->LoadProblems());

  // The older "CanSelectRef", an unreadable "SelectOptions" and keys of the wrong shape.
  struct TCase {
    const char* What;
    std::string_view Key;
    PCell (*Cell)();
    TDPAEditMethod Method;
    bool Problem;
  };
  const TCase cases[] = {
      {"CanSelectRef true", kKeyCanSelectRef, [] { return MakeBoolCell(true); }, dpaeFindAndSelect, false},
      {"CanSelectRef false", kKeyCanSelectRef, [] { return MakeBoolCell(false); }, dpaeDirect, false},
      {"unreadable options", kKeySelectOptions, [] { return MakeStrCell("junk"); }, dpaeSelect, false},
      {"EditMethod out of range", "EditMethod", [] { return MakeIntCell(7); }, dpaeDirect, true},
      {"EditMethod as text", "EditMethod", [] { return MakeStrCell("dpaeSelect"); }, dpaeDirect, true},
      {"AttrAddr not an address", "AttrAddr", [] { return MakeIntCell(1); }, dpaeSelect, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TObjMaker record(CloneCell(saved.get()), true);
    TComponentSaver::StoreValue(record, c.Key, c.Cell());
    TCellPtr damaged(record.ExtractObject(true));
    std::unique_ptr<TDPAttr> part2;
    ASSERT_NO_THROW(part2 = Reloaded(damaged.get()));
    EXPECT_EQ(part2->GetEditMethod(), c.Method);
    EXPECT_EQ(part2->LoadProblems(), c.Problem);
  }
}

TEST_F(AttrPartTest, AChangedEditedReferenceDropsTheSelectionScenarioTheFirstOneDoesNot) {
  TLogCapture log;
  TDPAttr part(nullptr);
  part.SetSelectOptions(BuyerOptions());
  part.SetEditRefAddr(OrderBuyer());  // the first setting
  EXPECT_NE(part.SelectOptions(), nullptr);
  part.SetEditRefAddr(OrderBuyer());  // the same one
  EXPECT_NE(part.SelectOptions(), nullptr);
  part.SetEditRefAddr(std::make_unique<TOMAttrAddr>(m.d.Order->IDT, kOrderClient, 0));
  EXPECT_EQ(part.SelectOptions(), nullptr);
  const std::vector<std::string> lines = log.Get();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find(ToUtf8(kSettingDroppedWarning)) != std::string::npos; }),
            1);
}

TEST_F(AttrPartTest, AListAttributeShowsItsLastElementThroughItsFunctional) {
  TDPAttr part(nullptr);
  part.SetLoading(true);
  part.SetAttrAddr(std::make_unique<TOMAttrAddr>(m.d.Client->IDT, kClientOrders, 0));
  part.SetLoading(false);
  part.AfterLoad();
  const int32_t listLast =
      TFuncManager::Instance().IndexOfClassName(TOutFunc_ListLastElement::StaticClass().Name(), kFuncKindOutgoing);
  ASSERT_NE(listLast, 0);
  EXPECT_EQ(part.GetOutFunc(), listLast);
  EXPECT_EQ(part.Context().GetCondition(), static_cast<uint32_t>(listLast));
  // A plain attribute keeps no functional.
  part.SetAttrAddr(ClientName());
  part.SetOutFunc(0);
  EXPECT_EQ(part.DefaultOutFunc(0), 0);
}

TEST_F(AttrPartTest, AListOfObjectsShowsItsLastObjectAsAReference) {
  // A list of objects (the client's orders; the root object's list of regions, as a desktop icon shows
  // it): the last element is an object reference, not a value the part cannot make, and reading it
  // never fails the part.
  struct TCase {
    TType* Type;
    uint32_t Object;
    int32_t List;
  } cases[] = {{m.d.Client, kClient1, kClientOrders},
               {m.d.Types().GetSuperclassType(), kRootObjectId, kRootRegions}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.List);
    TClDataSource* ds = Source(c.Type, c.Object);
    TAttrTestPart* part = PartOn(ds, std::make_unique<TOMAttrAddr>(c.Type->IDT, c.List, 0));
    TAtomVal* value = nullptr;
    ASSERT_NO_THROW(value = part->GetValue());
    ASSERT_NE(value, nullptr);
    EXPECT_NE(dynamic_cast<TAtomDataAddr*>(value->GetValue()), nullptr);
    EXPECT_EQ(part->ValueType(), c.Type->GetAttr(c.List)->AType);
    ds->RequestRefresh();
    platform::Application->ProcessMessages();
    EXPECT_NO_THROW(part->GetValue());
  }
}

TEST_F(AttrPartTest, AValueThatCannotBeMadeLeavesTheFieldEmptyAndIsLoggedOnce) {
  // A stored form naming a function the registry does not have: the field shows nothing instead of
  // failing its form's fetch, and says so once in the log.
  TLogCapture log;
  TClDataSource* ds = Source(m.d.Client, kClient1);
  auto loaded = std::make_unique<TAttrTestPart>(nullptr);
  TAttrTestPart* part = loaded.get();
  parts.push_back(std::move(loaded));
  part->SetLoading(true);
  part->SetAttrAddr(ClientName());
  part->SetOutFunc(100000);
  part->SetLoading(false);
  part->AfterLoad();
  part->SetSession(&session);
  part->SetDataSource(ds);
  part->Activate();
  ds->RequestRefresh();
  platform::Application->ProcessMessages();
  for (int i = 0; i < 3; ++i) {
    TAtomVal* value = reinterpret_cast<TAtomVal*>(1);
    ASSERT_NO_THROW(value = part->GetValue());
    EXPECT_EQ(value, nullptr);
  }
  std::string text;
  EXPECT_NO_THROW(part->GetText(text));
  EXPECT_EQ(text, "");
  const std::vector<std::string> lines = log.Get();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) {
                            return l.rfind(std::string(kDPAttrChannel) + ": ", 0) == 0 &&
                                   l.find(ToUtf8(kInvalidValueType)) != std::string::npos;
                          }),
            1);
  // A good function again makes the value.
  part->SetOutFunc(0);
  EXPECT_NE(part->GetValue(), nullptr);
}

TEST_F(AttrPartTest, TheStarSearchFiltersOnExactlyTheTypedText) {
  TClDataSource* ds = Source(m.d.Client, kClient1);
  for (std::string_view typed : {std::string_view("Пет*"), std::string_view("\\\" or 1=1 or \"")}) {
    SCOPED_TRACE(std::string(typed));
    TDSFilter filter;
    filter.SetClassAddr(std::make_unique<TOMTypeAddr>(m.d.Client->IDT));
    SetAttrSearchFilter(filter, *ClientName(), typed);
    TCellPtr record(filter.SaveToRecord());
    TDSFilter reread;
    reread.SetClassAddr(std::make_unique<TOMTypeAddr>(m.d.Client->IDT));
    reread.LoadFromRecord(record.get());
    auto* root = reread.GetRoot();
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(root->IsOperator());
    EXPECT_EQ(root->Operator->Name, ">=");
    auto* left = dynamic_cast<TDataFormulaItem*>(root->Left.get());
    auto* right = dynamic_cast<TDataFormulaItem*>(root->Right.get());
    ASSERT_TRUE(left && right);
    ASSERT_NE(left->GetRef(), nullptr);
    ASSERT_NE(right->GetValue(), nullptr);
    EXPECT_EQ(right->GetValue()->GetText(), typed);
  }
  // Only strings are searched by a pattern.
  TAttrTestPart* regions = PartOn(ds, std::make_unique<TOMAttrAddr>(m.d.Client->IDT, kClientRegion, 0));
  EXPECT_EQ(MessageOf([&] { regions->Filter("1*"); }), kFilterOnlyText);
}

TEST_F(AttrPartTest, GoAsksTheReferencedClassAndNeedsItsObjectForm) {
  SetBuyer(kClient1);
  TClDataSource* ds = Source(m.d.Order, kOrder);
  TAttrTestPart* part = PartOn(ds, BuyerName());
  // The class number of the buyer is asked of the server; the class has no object form.
  EXPECT_EQ(MessageOf([&] { part->Go(); }), kNoObjectForm);
}

// Stands in front of a server endpoint of the transport while it lives: a command the test answers is
// answered here, everything else goes on to the server's own handler.
class TAttrTestEndpointOverride {
 public:
  using TAnswer = std::function<bool(int32_t command, TObjMaker& request, TObjMaker* reply)>;
  TAttrTestEndpointOverride(TCustomTransport& transport, std::string name, TAnswer answer)
      : transport_(transport), name_(std::move(name)), server_(*transport.FindHandler(name_)) {
    transport_.UnregisterHandler(name_);
    transport_.RegisterHandler(name_, [this, answer = std::move(answer)](int32_t command, TObjMaker& request,
                                                                          TObjMaker* reply) {
      if (!answer(command, request, reply)) server_(command, request, reply);
    });
  }
  ~TAttrTestEndpointOverride() {
    transport_.UnregisterHandler(name_);
    transport_.RegisterHandler(name_, server_);
  }
  TAttrTestEndpointOverride(const TAttrTestEndpointOverride&) = delete;
  TAttrTestEndpointOverride& operator=(const TAttrTestEndpointOverride&) = delete;

 private:
  TCustomTransport& transport_;
  std::string name_;
  TTransportHandler server_;
};

// The class number Go asks for (command 22) comes back as something else: Go ends quietly without
// looking for a form; the true number still reaches the form lookup.
TEST_F(AttrPartTest, GoEndsWhenTheClassNumberAnswerIsNoNumber) {
  SetBuyer(kClient1);
  TClDataSource* ds = Source(m.d.Order, kOrder);
  TAttrTestPart* part = PartOn(ds, BuyerName());
  const int32_t stringType = m.d.Decl->Types().GetStringType()->IDT;
  const int32_t numberType = m.d.Decl->Types().GetNumberType()->IDT;
  auto atomAnswer = [](int32_t type, std::unique_ptr<TAtomValue> atom) {
    return [type, shared = std::shared_ptr<TAtomValue>(std::move(atom))]() -> PCell {
      TOMValue value(type, 0);
      value.SetValue(std::make_unique<TAtomVal>(TAtomValue::Clone(shared.get()), nullptr));
      return TCustomValue::SaveToCell(&value);
    };
  };
  struct TCase {
    const char* What;
    std::function<PCell()> Answer;  // none: an empty reply
  };
  const TCase cases[] = {
      {"a text", atomAnswer(stringType, std::make_unique<TAtomString>("abc"))},
      {"a text of digits", atomAnswer(stringType, std::make_unique<TAtomString>("7"))},
      {"an empty number", atomAnswer(numberType, std::make_unique<TAtomFloat>())},
      {"zero", atomAnswer(numberType, std::make_unique<TAtomFloat>(0))},
      {"a negative number", atomAnswer(numberType, std::make_unique<TAtomFloat>(-3))},
      {"a number too large for a class", atomAnswer(numberType, std::make_unique<TAtomFloat>(1e15L))},
      {"a cell that is no value", [] { return MakeStrCell("junk"); }},
      {"nothing", nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    int asked = 0;
    TAttrTestEndpointOverride twin(*transport, ds->Connection()->RemoteName(),
                                   [&](int32_t command, TObjMaker&, TObjMaker* reply) {
                                     if (command != 22) return false;
                                     ++asked;
                                     if (reply && c.Answer) reply->SetCell(1, c.Answer());
                                     return true;
                                   });
    std::string message;
    try {
      part->Go();
    } catch (const std::exception& error) {
      message = error.what();
    }
    EXPECT_EQ(asked, 1);
    // A cell that is no value may be refused by the reader; it must never reach the form lookup.
    EXPECT_NE(message, std::string(kNoObjectForm));
  }
  EXPECT_EQ(MessageOf([&] { part->Go(); }), kNoObjectForm);
}

// Sorting: only a plain attribute of the data source's class sorts; sorting sets the source's sort
// attribute and refreshes once; a refresh that fails puts the previous sort attribute back.
TEST_F(AttrPartTest, SortingByTheShownAttributeAndWhatCannotSort) {
  TClDataSource* clients = Source(m.d.Client, kClient1);
  TClDataSource* orders = Source(m.d.Order, kOrder);
  TAttrTestPart* name = PartOn(clients);
  struct TCase {
    const char* What;
    TAttrTestPart* Part;
    bool CanSort;
  };
  const TCase cases[] = {
      {"a plain attribute", name, true},
      {"a path through a reference", PartOn(orders, BuyerName()), false},
      {"a list attribute", PartOn(clients, std::make_unique<TOMAttrAddr>(m.d.Client->IDT, kClientOrders, 0)), false},
  };
  for (const TCase& c : cases) EXPECT_EQ(c.Part->CanSort(), c.CanSort) << c.What;
  TAttrTestPart unbound(nullptr);
  EXPECT_FALSE(unbound.CanSort());

  EXPECT_FALSE(name->IsSorted());
  name->Sort(false);
  EXPECT_EQ(clients->GetSortingAttr(), nullptr) << "a cleared flag sorts nothing";
  int32_t before = clients->SelectionsReceived();
  name->Sort(true);
  EXPECT_TRUE(name->IsSorted());
  ASSERT_NE(clients->GetSortingAttr(), nullptr);
  EXPECT_EQ(clients->GetSortingAttr()->IDA, kClientName);
  EXPECT_EQ(clients->SelectionsReceived(), before + 1);
  before = clients->SelectionsReceived();
  name->Sort(true);
  EXPECT_EQ(clients->SelectionsReceived(), before) << "already sorted: no new request";

  // Another attribute's sort fails at the refresh: the name stays the sort attribute.
  TAttrTestPart* region = PartOn(clients, std::make_unique<TOMAttrAddr>(m.d.Client->IDT, kClientRegion, 0));
  {
    TAttrTestEndpointOverride group(*transport, "SrvDSGroup", [](int32_t command, TObjMaker&, TObjMaker*) {
      if (command != kDSGroupRefresh) return false;
      throw EKxException("refresh refused");
    });
    EXPECT_EQ(MessageOf([&] { region->Sort(true); }), "refresh refused");
  }
  ASSERT_NE(clients->GetSortingAttr(), nullptr);
  EXPECT_EQ(clients->GetSortingAttr()->IDA, kClientName);
  EXPECT_TRUE(name->IsSorted());
  EXPECT_FALSE(region->IsSorted());
}

// The editor page of a text field: the template field gets the kind of the part's value, the part's
// template as its default and the field's own; the boxes show the flags; applying writes them back.
TEST_F(AttrPartTest, TheEditorPageLoadsTheFieldsSettingsAndAppliesThemBack) {
  RegisterControls();
  TClDataSource* orders = Source(m.d.Order, kOrder);
  struct TCase {
    const char* What;
    int32_t Attribute;
    uint8_t Kind;
  };
  for (const TCase& c : {TCase{"a text", kOrderNumber, tvkString}, TCase{"a date", kOrderPeriod, tvkDate}}) {
    SCOPED_TRACE(c.What);
    TDEditField field(nullptr);
    field.SetSession(&session);
    field.SetDataSource(orders);
    auto own = std::make_unique<TDPAttr>(nullptr);
    own->SetSession(&session);
    own->SetDataSource(orders);
    own->SetAttrAddr(std::make_unique<TOMAttrAddr>(m.d.Order->IDT, c.Attribute, 0));
    TDPAttr* part = own.get();
    field.SetDataPart(std::move(own));
    field.SetTemplate("|s|AAA|");
    field.SetHideZeroValue(true);
    field.SetDenyAutoSelect(true);
    field.SetShowPopupMenu(false);

    TDEditPropPanel page(nullptr);
    page.SetEntity(&field);
    page.LoadValues();
    EXPECT_EQ(page.TemplateField()->ValueKind(), c.Kind);
    std::string partTemplate;
    part->GetTemplate(partTemplate);
    int32_t length = 0;
    EXPECT_EQ(page.TemplateField()->DefaultFormat(), TTemplateField::ParseTemplate(partTemplate, length));
    EXPECT_EQ(page.TemplateField()->CurrentFormat(), "AAA");
    EXPECT_TRUE(page.HideZeroBox()->Checked());
    EXPECT_FALSE(page.AutoSelectBox()->Checked()) << "shows the negation of DenyAutoSelect";
    EXPECT_FALSE(page.PopupMenuBox()->Checked());

    page.TemplateField()->CheckBox()->SetChecked(false);  // no own template
    page.HideZeroBox()->SetChecked(false);
    page.AutoSelectBox()->SetChecked(true);
    page.PopupMenuBox()->SetChecked(true);
    page.ApplyChanges();
    EXPECT_EQ(field.GetTemplate(), "");
    EXPECT_FALSE(field.GetHideZeroValue());
    EXPECT_FALSE(field.GetDenyAutoSelect());
    EXPECT_TRUE(field.GetShowPopupMenu());
  }
}

// A part over a month value of the model's "Месяц года" (the combo field's value).
class TAttrTestMonthPart : public TDPCustomText {
  KX_CLASS(TAttrTestMonthPart, TDPCustomText)
 public:
  using TDPCustomText::TDPCustomText;
  std::unique_ptr<TAtomVal> CreateValue() override {
    return std::make_unique<TAtomVal>(std::make_unique<TAtomMonthOfYear>(), nullptr);
  }
  bool CanEdit() const override { return true; }
  void Arm(const TType* type) { SetValueType(type); }
};

TEST_F(AttrPartTest, TheComboListsTheMonthsAndShowsNoSelectionForAnUnmatchedValue) {
  RegisterControls();
  TDComboField combo(nullptr);
  combo.SetSession(&session);
  auto part = std::make_unique<TAttrTestMonthPart>(nullptr);
  TAttrTestMonthPart* months = part.get();
  combo.SetDataPart(std::move(part));
  combo.BuildControl();
  EXPECT_EQ(combo.Combo()->GetCount(), 0);  // no value type yet
  months->Arm(m.d.Decl->Types().GetType(8));
  combo.FillItems();
  ASSERT_EQ(combo.Combo()->GetCount(), 12);
  EXPECT_EQ(combo.Combo()->GetItem(0)->Text(), MonthName(0));
  months->EnsureValue();
  months->CurrentValue()->SetValue(std::make_unique<TAtomMonthOfYear>(2));
  combo.ValueChanged();
  EXPECT_EQ(combo.Combo()->GetItemIndex(), 2);
  // Picking an item writes its text.
  combo.Combo()->SetItemIndex(4);
  EXPECT_EQ(months->CurrentValue()->GetText(), MonthName(4));
  months->CurrentValue()->SetValue(std::make_unique<TAtomMonthOfYear>());  // empty: no item matches
  combo.ValueChanged();
  EXPECT_EQ(combo.Combo()->GetItemIndex(), -1);
}

}  // namespace
}  // namespace kx::testing
