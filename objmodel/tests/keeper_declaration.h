#pragma once
// A declaration holding every kind of record the declaration keeper writes, for the keeper's tests,
// fuzz seeds and benchmarks: the test declaration (objmodel/tests/test_declaration.h) plus
//   - header values, OMData and type GUIDs, NameAttr, PrimaryAttr and default forms;
//   - resources in every state ("Персона": base, hole; "Сотрудник": inherited, redefined);
//   - on "Персона" an attribute "Код" with every block field set, hidden, with element names, GUID,
//     allowed and forbidden types and functionals (a registered one with parameters and an unknown
//     one with parameter lines);
//   - sockets of every kind with links: "Имя".1 main incoming -> "Возраст".1, "Имя".2 transport get
//     with context -> "Возраст".2, "Имя".3 main outgoing with second context -> "Код".1 (priority 5),
//     "Код".2 parameter with a link type, "Код".3 deleted, "Код".4 a hole, "Код".5 constant.
// HandBuiltKeeper gives a record of format version 0, 1 or 2 built value by value.
// RegisterKeeperTestFunctionals puts the functional classes into the registry (tests clear it after).
#include <memory>
#include <utility>

#include "foundation/index_keeper.h"

#include "objmodel/func_manager.h"
#include "objmodel/tests/test_declaration.h"
#include "values/atoms.h"

namespace kx::testing {

class TInFunc_KeeperParams : public TIncomingFunc {
  KX_CLASS(TInFunc_KeeperParams, TIncomingFunc)
 public:
  TInFunc_KeeperParams() {
    for (auto& p : params_) p = std::make_unique<TAtomString>();
  }
  int32_t GetParamCount() const override { return 2; }
  TAtomValue* GetParamValue(int32_t n) const override { return n >= 1 && n <= 2 ? params_[n - 1].get() : nullptr; }
  void SetParamValue(int32_t n, std::unique_ptr<TAtomValue> value) override {
    if (n >= 1 && n <= 2) params_[n - 1] = std::move(value);
  }
  std::unique_ptr<TAtomValue> GetDefaultParamValue(int32_t) const override {
    return std::make_unique<TAtomString>();
  }

 private:
  std::unique_ptr<TAtomValue> params_[2];
};

class TOutFunc_KeeperPlain : public TOutgoingFunc {
  KX_CLASS(TOutFunc_KeeperPlain, TOutgoingFunc)
};

inline void RegisterKeeperTestFunctionals() {
  TFuncManager& m = TFuncManager::Instance();
  m.Clear();
  m.RegisterClass(kFuncKindIncoming, TInFunc_KeeperParams::StaticClass());
  m.RegisterClass(kFuncKindIncoming, TIncomingFunc::StaticClass());
  m.RegisterClass(kFuncKindOutgoing, TOutFunc_KeeperPlain::StaticClass());
  m.RegisterClass(kFuncKindSource, TSourceFunc::StaticClass());
}

inline void AddTestResource(TType& type, uint8_t state, TResource* resource) {
  TResourceRec rec;
  rec.State = state;
  rec.Resource = resource;
  type.Resources().Add(rec);
}

struct TKeeperDeclaration : TTestDeclaration {
  TAttr* Name = nullptr;
  TAttr* Age = nullptr;
  TAttr* Code = nullptr;

  TKeeperDeclaration() {
    TDeclaration& d = *Decl;
    d.MetaUID = "{11111111-2222-3333-4444-555555555555}";
    d.TaskUID = "task-1";
    d.ConstructorVersion = 15;
    d.MetaVersion = 7;
    d.LastChange = "12.12.2026";
    d.SetOMData(MakeStrCell("om data"));
    Name = Person->GetAttr(5);
    Age = Person->GetAttr(6);
    Person->GUID = "{AAAAAAAA-0000-0000-0000-000000000001}";
    Person->IOMask = "mask";
    Person->Task = "task";
    Person->PriorAnc = kIdtStandardClass;
    Person->NameAttr = Name;

    auto* form = new TResource(&d);
    form->name = "Форма"_cp;
    form->Value1 = 1;
    form->Value2 = 2;
    form->Value3 = -3;
    AddTestResource(*Person, rrsBase, form);
    AddTestResource(*Person, rrsHole, nullptr);
    Person->FormModify = form;
    Person->FormList = form;
    AddTestResource(*Employee, rrsInherited, form);
    auto* redefined = new TResource(&d);
    redefined->name = "Своя форма"_cp;
    redefined->Deleted = true;
    AddTestResource(*Employee, rrsRedefined, redefined);
    Employee->FormCreate = redefined;

    Code = AddTestAttr(*Person, "Код"_cp, d.Types().GetStringType());
    Person->PrimaryAttr = Code;
    Code->Options = 0x0021;
    Code->isHidden = true;
    Code->Physic = 0x85;
    Code->Exactness = -2;
    Code->ElementCount = 3;
    Code->KeyType = d.Types().GetNumberType();
    Code->KeyComplex = 7;
    Code->KeyEtn = -5;
    Code->X1 = 0x1122334455667788ull;
    Code->ChangeVersion = 0x01020304;
    Code->DelTrigger = 1;
    Code->RstrDelTrgr = 2;
    Code->RstrLackTrgr = 3;
    Code->Store = 4;
    Code->EVisibility = 5;
    Code->IOMask = "999";
    Code->GUID = "{BBBBBBBB-0000-0000-0000-000000000002}";
    Code->AuxText = "aux";
    Code->ElementNames = {std::string("первый"_cp), std::string(), std::string("третий"_cp)};
    Code->VTL_LEGAL.Add(d.Types().GetStringType());
    Code->VTL_TABOO.Add(d.Types().GetNumberType());
    Code->VTL_TABOO.Add(Employee);
    auto init = std::make_unique<TInFunc_KeeperParams>();
    init->GetParamValue(1)->SetText("alpha");
    init->GetParamValue(2)->SetText("beta");
    Code->SetInitFunc(init.release());
    auto unknown = TFuncManager::Instance().CreateSubstitute("TInFunc_NotThere", kFuncKindIncoming);
    unknown->StoredParamTexts = "line 1\r\n\r\nline 3";
    Code->SetCalcFunc(unknown.release());

    TSocket* s1 = Name->Sockets().GetSocket(1);
    TSocket* s2 = Name->Sockets().GetSocket(2);
    TSocket* s3 = Name->Sockets().GetSocket(3);
    TSocket* a1 = Age->Sockets().GetSocket(1);
    TSocket* a2 = Age->Sockets().GetSocket(2);
    s1->Vector = svIn;
    s1->GetA = Age;
    s1->GetS = a1;
    a1->SetA = Name;
    a1->SetS = s1;
    s1->SetOutFunc(new TOutFunc_KeeperPlain);
    s1->ChangeVersion = 9;
    s1->Elem = 2;
    s1->FuncKind = 1;
    s1->FuncParam = 300;
    s1->Setting = 6;
    s2->Kind = skTrpGet;
    s2->GetCtxA = Age;
    s2->GetCtxS = a2;
    a2->SetA = Name;
    a2->SetS = s2;
    auto source = TFuncManager::Instance().CreateSubstitute("TSrcFunc_Missing", kFuncKindSource);
    source->StoredParamTexts = "p";
    s2->SetSourceFunc(source.release());
    TSocket* c1 = AddTestSocket(*Code);
    s3->Vector = svOut;
    s3->Priority = 5;
    s3->GetCtxA2 = Code;
    s3->GetCtxS2 = c1;
    c1->SetA = Name;
    c1->SetS = s3;
    TSocket* c2 = AddTestSocket(*Code);
    c2->Kind = skParam;
    c2->LinkType = Employee;
    c2->Options = 0x0005;
    AddTestSocket(*Code)->Deleted = true;
    TSocketRec hole;
    hole.State = srsHole;
    Code->Sockets().Add(hole);
    AddTestSocket(*Code)->Kind = skConstant;
    Code->Sockets().SetFlags(5, 3);
  }
};

// A hand-built record: two types, the second with one attribute (and one socket) in the numbered-value
// layout of versions 0 and 1, or the block layout of version 2.
inline std::unique_ptr<TContainerIndexKeeper> HandBuiltKeeper(int32_t version) {
  auto k = TContainerIndexKeeper::CreateNew();
  k->SetValue(6, version);
  k->SetChildMode(version != 0 ? 1 : 0);
  k->SetValue(1, "uid");
  auto type = [&](int32_t e, int32_t uid, const char* name, int32_t values) {
    k->EnterChild(1, e);
    k->SetValue(1, uid);
    k->SetValue(2, name);
    k->SetValue(3, 5);
    k->SetValue(4, 0);
    k->SetValue(5, false);
    k->SetValue(6, 0);
    k->SetValue(7, 0);
    k->SetValue(8, "");
    k->SetValue(14, "");
    k->SetValue(15, "");
    if (values >= 16) k->SetValue(16, "g");
  };
  type(1, 10, "Root", 15);
  k->LeaveChild();
  type(2, 20, "Child", 16);
  k->EnterChild(1, 1);
  k->SetValue(1, 10);
  k->LeaveChild();
  k->EnterChild(2, 1);
  if (version >= 2) {
    const std::string head("\x00\x01\x00", 3);
    k->WriteBuffer(1, head.data(), 3);
    std::string block(39, '\0');
    block[0] = 0x10;  // Deleted
    block[2] = 30;    // UID
    block[7] = 10;    // AType "Root"
    k->WriteBuffer(2, block.data(), 39);
    k->SetValue(3, "Attr");
    k->EnterChild(3, 1);
    const std::string shead("\x00\x01\x00\x00\x28\x00\x00\x00", 8);
    k->WriteBuffer(1, shead.data(), 8);
    const std::string sblock(32, '\0');
    k->WriteBuffer(2, sblock.data(), 32);
    k->LeaveChild();
  } else {
    const std::pair<int32_t, TKxVariant> values[] = {
        {1, 0}, {2, 1}, {3, 30}, {4, "Attr"}, {5, 0}, {6, 10}, {7, 0}, {8, true}, {9, false}, {10, true},
        {17, 2}, {18, "a\r\nb"}, {19, 0}, {20, 0}, {21, 0}, {22, true}, {23, ""}, {24, 5}, {25, 4},
        {26, false}, {27, 0}, {28, 0}, {29, 0}, {30, ""}};
    for (const auto& [n, v] : values) k->SetValue(n, v);
    k->EnterChild(3, 1);
    k->SetValue(1, 0);
    k->SetValue(2, true);
    k->SetValue(3, 40);
    k->SetValue(4, 1);  // skParam
    k->SetValue(16, 1);
    k->LeaveChild();
  }
  k->LeaveChild();
  k->LeaveChild();
  return k;
}

}  // namespace kx::testing
