// The upgrade of declarations of versions 0 to 14: which versions are touched, which steps each version
// gate lets run (seen by their repairs), the steps one by one, the roll back of a failing upgrade, and
// the system entities of an old declaration found by their old names before the upgrade.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "construction/connection.h"
#include "construction/meta_constructor.h"
#include "construction/tests/constructor_test_support.h"
#include "construction/tests/decl_fixture.h"
#include "construction/tests/error_utf8.h"
#include "construction/virtual_attr.h"
#include "engine/dobj_trash.h"
#include "foundation/sys_log.h"
#include "foundation/tests/log_capture.h"
#include "functionals/functionals_library.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/func_decl.h"
#include "objmodel/func_manager.h"
#include "objmodel/func_point.h"
#include "objmodel/meta_files.h"
#include "objmodel/meta_obj.h"
#include "objmodel/types.h"

namespace kx::testing {

// An incoming functional with one parameter "значение" that takes any value from any source.
class TInFunc_UpgradeProbe : public TIncomingFunc {
  KX_CLASS(TInFunc_UpgradeProbe, TIncomingFunc)
 public:
  void FillDecl(TFuncDecl& decl) const override {
    TIncomingFunc::FillDecl(decl);
    dynamic_cast<TInFuncDecl&>(decl).Params.AddParam("значение"_cp, "", true, false);
  }
  TType* GetParamType(int32_t, const TFuncPnt& point) const override { return point.GetAType(); }
  uint8_t GetParamKindMask(int32_t, const TFuncPnt&) const override { return 128 | 32 | 16 | 8 | 4; }
  bool ParamAllowsSoleLink(int32_t) const override { return true; }
};

namespace {

constexpr const char* kVeryOldLine = "метаданные сильно устарели! посмотреть можно, использовать не рекомендуется";
constexpr const char* kCorrectionLine = "Осуществлена коррекция соединения: ";

int CountLines(const std::vector<std::string>& lines, std::string_view part) {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                        [&](const std::string& l) { return l.find(part) != std::string::npos; }));
}

// Relation ends laid by the fixture builder get the default triggers of their kind and direction, as a
// relation made by the constructor has them.
void DefaultRelationTriggers(TDeclFixture& fixture) {
  TDeclaration& d = fixture.Decl();
  for (int32_t idt = 1; idt <= d.Types().GetCount(); ++idt) {
    const TAttrs& attrs = d.GetType(idt)->Attrs();
    for (int32_t ida = 1; ida <= attrs.GetCount(); ++ida) {
      TAttr* a = attrs.GetState(ida) == amrsBase ? attrs.GetAttr(ida) : nullptr;
      if (!a || (a->X1 >> 24 & 0xFF) != 1) continue;
      const uint8_t kind = a->X1 >> 8 & 0xFF, direction = a->X1 >> 16 & 0xFF;
      a->DelTrigger = GetDelTriggerDefault(kind, direction);
      a->RstrDelTrgr = GetRstrDelTrgrDefault(kind, direction);
      a->RstrLackTrgr = GetRstrLackTrgrDefault(kind, direction);
    }
  }
}

// A constructor over the metadata file of a temporary folder, with parameters of the test's choice.
class Upgrade : public ConstructorBench {
 protected:
  // Saves the described declaration (after `change`, when given) as the metadata file and loads it into a
  // new constructor with the parameters.
  void LoadWith(std::string_view description, bool idvlock = false, bool idvSavePosition = true,
                const std::function<void(TDeclFixture&)>& change = {}) {
    signals.reset();
    constructor.reset();
    TDeclFixture fixture(description);
    if (change) change(fixture);
    TFileMetaDeclKeeper::SaveDeclarationToFile(fixture.Decl(), FileName());
    keeper = std::make_unique<TFileMetaDeclKeeper>(FileName());
    constructor = std::make_unique<TMetaConstructor>(std::make_unique<TMetaConstructorParams>(idvlock, idvSavePosition));
    constructor->SetKeeper(keeper.get());
    signals = std::make_unique<TSignalRecorder>(*constructor);
    constructor->Reload(false);
    signals->Events.clear();
  }

  // The described declaration (after `change`) handed to a new constructor without a keeper: its sessions
  // roll back to an in-memory copy. Relations laid by hand keep their links only in memory.
  void UseInMemory(std::string_view description, bool idvlock = false,
                   const std::function<void(TDeclFixture&)>& change = {}) {
    signals.reset();
    constructor.reset();
    TDeclFixture fixture(description);
    if (change) change(fixture);
    constructor = std::make_unique<TMetaConstructor>(std::make_unique<TMetaConstructorParams>(idvlock, true));
    constructor->SetMetaRef(TMetaObjectRef::CreateWithDeclaration(fixture.Take().release(), true, true));
    constructor->Alteration().InitCIDCounter();
    signals = std::make_unique<TSignalRecorder>(*constructor);
  }

  TAttr& AttrOf(std::string_view typeDotAttr) const {
    const std::string text(typeDotAttr);
    const size_t dot = text.find('.');
    const TType* type = Decl().Types().FindByName(FromUtf8(text.substr(0, dot)));
    if (!type) throw std::invalid_argument("no type " + text);
    return AttrOfType(Decl(), type->IDT, text.substr(dot + 1));
  }
  TType& TypeNamed(std::string_view name) const {
    TType* type = Decl().Types().FindByName(FromUtf8(name));
    if (!type) throw std::invalid_argument("no type " + std::string(name));
    return *type;
  }
};

// ---- which versions are upgraded ----

TEST_F(Upgrade, VersionFifteenIsLeftAloneAndSixteenIsRefusedBeforeAnySession) {
  LoadWith(kSmallModel, true);  // version 15 (Idvlock: the fixture's attributes have no IDV)
  const int32_t metaVersion = Decl().MetaVersion;
  constructor->UpgradeMetadata();
  EXPECT_EQ(Decl().MetaVersion, metaVersion);
  EXPECT_TRUE(signals->Events.empty());

  UseInMemory(std::string("version 16\n") + kSmallModel, true);
  signals->Events.clear();
  EXPECT_EQ(ErrorOf([&] { constructor->UpgradeMetadata(); }), "конструктор метаданных младше метаданных");
  EXPECT_EQ(Decl().ConstructorVersion, 16);
  EXPECT_EQ(Decl().MetaVersion, metaVersion);
  EXPECT_EQ(constructor->Alteration().AlterationDeep, 0);
  EXPECT_TRUE(signals->Events.empty());

  // A negative version is no constructor's and is refused the same way.
  UseInMemory(std::string("version -1\n") + kSmallModel);
  signals->Events.clear();
  EXPECT_EQ(ErrorOf([&] { constructor->UpgradeMetadata(); }), "Недопустимая версия конструктора метаданных: -1");
  EXPECT_TRUE(signals->Events.empty());
}

TEST_F(Upgrade, VersionFourteenGetsOnlyTheIDVAndVersionZeroEveryStepWithItsWarning) {
  for (int32_t version : {14, 0}) {
    SCOPED_TRACE(version);
    LoadWith("version " + std::to_string(version) + "\n" + kSmallModel);
    const int32_t metaVersion = Decl().MetaVersion;
    TLogCapture log;
    constructor->UpgradeMetadata();
    EXPECT_EQ(CountLines(log.Get(), kVeryOldLine), version == 0 ? 1 : 0);
    EXPECT_EQ(Decl().ConstructorVersion, 15);
    EXPECT_EQ(TypeNamed("Персона").Attrs().GetOrder(6), 6);
    // One session: stamped once and saved with the new version.
    EXPECT_EQ(Decl().MetaVersion, metaVersion + 1);
    const std::unique_ptr<TDeclaration> saved = Saved();
    EXPECT_EQ(saved->ConstructorVersion, 15);
    EXPECT_EQ(saved->GetType(32)->Attrs().GetOrder(5), 5);
  }
}

// ---- the version gates ----

// One declaration with something for each of the cheaply seen steps to repair.
constexpr const char* kGateModel =
    "type _____user : 31 cid=16777217\n"
    "type Марк2 : 31\n"
    "type Марк : 31\n"
    "in Марк2\n"
    "  attr Связи : Марк physic=40 rel=1,1,3,1\n"
    "  attr Тры : Марк physic=40 rel=1,1,1,1\n"
    "  socket Связи main in fk=2 param=1 get=Марк2.Связи.2\n"
    "  socket Связи get get=Марк.Объект.1\n"
    "  socket Тры main in fk=2 param=1 get=Марк2.Тры.2\n"
    "  socket Тры get get=Марк.Объект.2\n"
    "in Марк\n"
    "  attr Биты : строка physic=3\n"
    "  attr Связь : Марк2 rel=1,0,3,1\n"
    "  attr Тр : Марк2 rel=1,0,1,1\n"
    "  redefine Объект\n"
    "  socket Связь get get=Марк2.Объект set=Марк2.Связи\n"
    "  socket Объект main set=Марк.Связь\n"
    "  socket Тр get get=Марк2.Объект set=Марк2.Тры\n"
    "  socket Объект main set=Марк.Тр\n"
    "type Старый : 31 deleted\n"  // a deleted class: the steps pass it by instead of failing on it
    "  attr Поле : строка\n"
    "in Суперкласс\n"
    "  attr _____dobjtrash : Класс physic=40 guid={E8E19616-FE21-442E-A2DD-0387C4F96712}\n"
    "  attr \"текущий пользователь\" : _____user physic=8 guid={445D15E0-EB5B-4602-BB8C-BE4CDEA23F10}\n";

struct TGateRepair {
  const char* Step;
  int32_t LastVersion;  // the step runs for versions up to this one
  std::function<bool()> Repaired;
};

// A long line of ancestors (each class the only child of the one before, the attribute at the top) is
// upgraded from version 0 in one pass whose work grows with the types, not with their square: every
// class keeps the inherited attribute.
TEST_F(Upgrade, AChainOfThreeThousandAncestorsUpgradesFromVersionZero) {
  constexpr int kChain = 3000;
  std::string description = "version 0\ntype C0 : \"Стандартный класс\"\n  attr Поле : строка store=1\n";
  for (int i = 1; i < kChain; ++i) description += "type C" + std::to_string(i) + " : C" + std::to_string(i - 1) + "\n";
  LoadWith(description);
  constructor->UpgradeMetadata();
  EXPECT_EQ(Decl().ConstructorVersion, 15);
  const TAttr& top = AttrOf("C0.Поле");
  const TAttr& bottom = AttrOf("C" + std::to_string(kChain - 1) + ".Поле");
  EXPECT_EQ(bottom.IDA, top.IDA);
  EXPECT_TRUE(TypeNamed("C" + std::to_string(kChain - 1)).Ancestors.Contains(&TypeNamed("C" + std::to_string(kChain - 2))));
  EXPECT_EQ(Saved()->ConstructorVersion, 15);
}

TEST_F(Upgrade, EachVersionRunsTheStepsOfItsGates) {
  const std::vector<TGateRepair> repairs = {
      {"CompactCIDs", 0, [this] { return TypeNamed("_____user").ChangeVersion < 16777216; }},
      {"FixEventDiscreteAncestor", 0,
       [this] { return Decl().GetType(20)->Ancestors.GetItem(1) == Decl().GetType(15); }},
      // The emptied name is made unique again by the attribute's store ("Attr" for none).
      {"ClearRelationAttrNames", 2, [this] { return TypeNamed("Марк").GetAttr(6)->Name != "Связь"_cp; }},
      {"FixCurrentUserStore", 3, [this] { return AttrOf("Суперкласс.текущий пользователь").Store == 2; }},
      {"ClearPhysicLowBits", 4, [this] { return AttrOf("Марк.Биты").Physic == 0; }},
      {"NarrowAllObjectAttrs", 5,
       [this] { return TypeNamed("Марк").GetAttr(3)->GetValueType() == &TypeNamed("Марк"); }},
      {"SetChainParamIndex", 7, [this] { return TypeNamed("Марк2").GetAttr(5)->Sockets().GetSocket(1)->FuncParam == 7; }},
      {"HideTrashAttr", 7, [this] { return AttrOf("Суперкласс._____dobjtrash").isHidden; }},
      {"ResetRestoreTriggers", 8,
       [this] {
         const TAttr& a = *TypeNamed("Марк").GetAttr(7);
         return a.RstrDelTrgr == GetRstrDelTrgrDefault(rkSingle, 0) && a.RstrLackTrgr == GetRstrLackTrgrDefault(rkSingle, 0);
       }},
      {"SetSystemGUIDs", 12, [this] { return TypeNamed("_____user").GUID == kUsersTypeGUID; }},
      {"ConvertIDV", 14, [this] { return TypeNamed("Марк").Attrs().GetOrder(5) == 5; }},
  };
  ASSERT_NE(GetRstrDelTrgrDefault(rkSingle, 0), 1);
  for (int32_t version = 0; version <= 14; ++version) {
    SCOPED_TRACE(version);
    UseInMemory("version " + std::to_string(version) + "\n" + kGateModel, false, [](TDeclFixture& f) {
      DefaultRelationTriggers(f);
      f.Decl().GetType(20)->Ancestors.Clear();
      f.Decl().GetType(20)->Ancestors.Add(f.Decl().GetType(9));
      f.Attr("Старый.Поле")->RstrDelTrgr = 1;
      TAttr& triggers = *f.Attr("Марк.Тр");
      triggers.RstrDelTrgr = 1;
      triggers.RstrLackTrgr = 1;
    });
    const std::string error = ErrorOf([&] { constructor->UpgradeMetadata(); });
    ASSERT_EQ(error, "(no error)");
    EXPECT_EQ(Decl().ConstructorVersion, 15);
    for (const TGateRepair& repair : repairs)
      EXPECT_EQ(repair.Repaired(), version <= repair.LastVersion) << repair.Step;
  }
}

// ---- the steps one by one ----

TEST_F(Upgrade, CIDsAreCompactedOnlyFromTheCounterLimitOn) {
  constexpr const char* kCIDs =
      "version 14\n"
      "type А : 31 cid=5\n"
      "  attr Имя : строка cid=%d\n"
      "  socket Имя cid=9\n"
      "type Б : 31 cid=9\n";
  for (const int32_t high : {0xFFFFFF, 0x1000001}) {
    SCOPED_TRACE(high);
    std::string text(kCIDs);
    text.replace(text.find("%d"), 2, std::to_string(high));
    Load(text);
    ASSERT_EQ(constructor->Alteration().LastCID, high);
    constructor->Alter([&] { constructor->CompactCIDs(); });
    const bool compacted = high > 0xFFFFFF;
    const TAttr& name = AttrOf("А.Имя");
    EXPECT_EQ(TypeNamed("А").ChangeVersion, compacted ? 1 : 5);
    EXPECT_EQ(TypeNamed("Б").ChangeVersion, compacted ? 2 : 9);
    EXPECT_EQ(name.Sockets().GetSocket(1)->ChangeVersion, compacted ? 2 : 9);
    EXPECT_EQ(name.ChangeVersion, compacted ? 3 : high);
    // Entities without a conglomerate keep none.
    EXPECT_EQ(Decl().GetType(10)->ChangeVersion, 0);
  }
}

// Types 32 to 76 with the members of the three shared conglomerates at their fixed places; `cidOf`
// gives the CID of a member (the group's unless a test says otherwise) and `socketsOf` the socket count
// of an attribute.
std::string SharedCIDModel(const std::function<int32_t(int32_t, int32_t, int32_t, int32_t)>& cidOf,
                           const std::function<int32_t(int32_t, int32_t)>& socketsOf) {
  std::string text = "version 14\n";
  for (int32_t idt = 32; idt <= 76; ++idt) {
    text += "type T" + std::to_string(idt) + " : 31\n";
    int32_t last = idt == 50 ? 17 : idt == 58 ? 49 : idt == 76 ? 10 : 0;
    if (idt == 76) text += "  redefine Объект\n";
    for (int32_t ida = 5; ida <= last; ++ida)
      text += "  attr a" + std::to_string(ida) + " : строка cid=" + std::to_string(cidOf(idt, ida, 0, 1)) + "\n";
    for (int32_t ida = 3; ida <= last; ++ida) {
      const std::string attrName = ida == 3 ? "Объект" : "a" + std::to_string(ida);
      if (ida == 3 && idt != 76) continue;
      for (int32_t ids = 1; ids <= socketsOf(idt, ida); ++ids)
        text += "  socket " + attrName + " cid=" + std::to_string(cidOf(idt, ida, ids, 1)) + "\n";
    }
  }
  return text;
}

TEST_F(Upgrade, SharedCIDGroupsAreRenewedOnlyWhenWholeAndUnchanged) {
  struct TMember {
    int32_t IDT, IDA, IDS, Group;
  };
  const std::vector<TMember> members = {
      {50, 6, 3, 261},  {50, 16, 7, 261}, {76, 5, 1, 261},  {76, 6, 8, 261},  {58, 49, 0, 262},
      {58, 23, 6, 262}, {58, 49, 1, 262}, {76, 3, 6, 262},  {76, 5, 2, 262},  {76, 7, 6, 262},
      {50, 16, 6, 589}, {50, 17, 5, 589}, {76, 6, 7, 589},  {76, 9, 5, 589},  {76, 10, 6, 589},
  };
  auto groupOf = [&](int32_t idt, int32_t ida, int32_t ids) {
    for (const TMember& m : members)
      if (m.IDT == idt && m.IDA == ida && m.IDS == ids) return m.Group;
    return 0;
  };
  // Group 2's member (76, 7, 6) carries another CID; group 3's member (76, 10, 6) is missing.
  const std::string model = SharedCIDModel(
      [&](int32_t idt, int32_t ida, int32_t ids, int32_t) {
        if (idt == 76 && ida == 7 && ids == 6) return 999;
        const int32_t group = groupOf(idt, ida, ids);
        return group ? group : 1;
      },
      [&](int32_t idt, int32_t ida) {
        int32_t count = 0;
        for (const TMember& m : members)
          if (m.IDT == idt && m.IDA == ida) count = std::max(count, m.IDS);
        return idt == 76 && ida == 10 ? 5 : count;
      });
  Load(model);
  const int32_t lastCID = constructor->Alteration().LastCID;
  constructor->Alter([&] { constructor->RenewSharedCIDs(); });
  auto cidOfMember = [&](const TMember& m) -> int32_t {
    const TAttr* attr = Decl().GetType(m.IDT)->GetAttr(m.IDA);
    if (m.IDS == 0) return attr->ChangeVersion;
    const TSocket* socket = attr->Sockets().HasSlot(m.IDS) ? attr->Sockets().GetSocket(m.IDS) : nullptr;
    return socket ? socket->ChangeVersion : -1;
  };
  for (const TMember& m : members) {
    SCOPED_TRACE(std::to_string(m.IDT) + "." + std::to_string(m.IDA) + "." + std::to_string(m.IDS));
    if (m.Group == 261) EXPECT_EQ(cidOfMember(m), lastCID + 1);
    else if (m.IDT == 76 && m.IDA == 7 && m.IDS == 6) EXPECT_EQ(cidOfMember(m), 999);
    else if (m.IDT == 76 && m.IDA == 10 && m.IDS == 6) EXPECT_EQ(cidOfMember(m), -1);
    else EXPECT_EQ(cidOfMember(m), m.Group);
  }
  EXPECT_EQ(Decl().GetType(50)->GetAttr(6)->Sockets().GetSocket(2)->ChangeVersion, 1);
}

TEST_F(Upgrade, IDVConversionFollowsTheParameters) {
  // A structure with its own attributes at IDA 1 to 4; IDA 3 is dynamic (Store 1) and keeps its IDV
  // when only the stored attributes are numbered.
  constexpr const char* kIDVModel =
      "version 14\n"
      "type Запись : Структура\n"
      "  attr п1 : строка\n"
      "  attr п2 : строка\n"
      "  attr п3 : строка store=1 idv=7\n"
      "  attr п4 : строка\n"
      "type К : 31\n"
      "  hole\n";
  const struct {
    bool Idvlock, SavePosition, NoIDVTask;
    std::vector<int16_t> Expected;  // IDA 1 to 4 of the structure
  } cases[] = {
      {false, false, false, {1, 2, 7, 3}},
      {false, true, false, {1, 2, 3, 4}},
      {true, true, false, {0, 0, 7, 0}},
      {false, true, true, {0, 0, 7, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Idvlock) + std::to_string(c.SavePosition) + std::to_string(c.NoIDVTask));
    LoadWith(kIDVModel, c.Idvlock, c.SavePosition, [&](TDeclFixture& f) {
      if (c.NoIDVTask) f.Decl().TaskUID = std::string(kNoIDVTask);
    });
    TLogCapture log;
    constructor->UpgradeMetadata();
    EXPECT_EQ(Decl().ConstructorVersion, 15);
    const TAttrs& attrs = TypeNamed("Запись").Attrs();
    for (int32_t ida = 1; ida <= 4; ++ida) EXPECT_EQ(attrs.GetOrder(ida), c.Expected[ida - 1]) << ida;
    // The class's inherited records get their position; its hole keeps none.
    const TAttrs& classAttrs = TypeNamed("К").Attrs();
    EXPECT_EQ(classAttrs.GetOrder(5), 0);
    if (c.SavePosition && !c.Idvlock && !c.NoIDVTask) {
      EXPECT_EQ(classAttrs.GetOrder(4), 4);
    }
    // Each case that changes nothing says why, once.
    const std::vector<std::string> lines = log.Get();
    EXPECT_EQ(CountLines(lines, "Внимание! Конвертирование IDV пропускается, так как заблокированов настройке."),
              c.Idvlock ? 1 : 0);
    EXPECT_EQ(CountLines(lines, "Метаданные этого приложения не получают IDV"), c.NoIDVTask ? 1 : 0);
  }
}

// Relations laid by hand as a relation lays them: a chain А.Цепь with its list Б.Цепи, a single relation
// А.Одна with Б.Одни. The list end's incoming socket reads "Объект" of А two links on.
TEST_F(Upgrade, ChainRelationSocketsReadingTheObjectGetParameterSeven) {
  UseInMemory(
      "version 14\n"
      "type Б : 31 cid=5\n"
      "type А : 31\n"
      "in Б\n"
      "  attr Цепи : А physic=40 rel=1,1,4,1\n"
      "  attr Одни : А physic=40 rel=1,1,1,1\n"
      "  socket Цепи main in fk=2 param=1 get=Б.Цепи.2\n"
      "  socket Цепи get get=А.Объект.1\n"
      "  socket Одни main in fk=2 param=1 get=Б.Одни.2\n"
      "  socket Одни get get=А.Объект.2\n"
      "in А\n"
      "  attr Цепь : Б rel=1,0,4,1\n"
      "  attr Одна : Б rel=1,0,1,1\n"
      "  redefine Объект\n"
      "  socket Цепь get get=Б.Объект set=Б.Цепи\n"
      "  socket Объект main set=А.Цепь\n"
      "  socket Одна get get=Б.Объект set=Б.Одни\n"
      "  socket Объект main set=А.Одна\n");
  constructor->Alter([&] { constructor->SetChainParamIndex(); });
  EXPECT_EQ(AttrOf("Б.Цепи").Sockets().GetSocket(1)->FuncParam, 7);
  EXPECT_EQ(AttrOf("Б.Цепи").Sockets().GetSocket(2)->FuncParam, 0);
  EXPECT_EQ(AttrOf("Б.Одни").Sockets().GetSocket(1)->FuncParam, 1);
}



// ---- a failing step ----

TEST_F(Upgrade, AFailingStepRollsTheWholeUpgradeBackAndTheNextStartTriesAgain) {
  // "Число" below "Временные дискреты": the ancestor repair would close a circle and cannot take.
  auto circle = [](TDeclFixture& f) {
    f.Decl().GetType(20)->Ancestors.Clear();
    f.Decl().GetType(20)->Ancestors.Add(f.Decl().GetType(9));
    f.Decl().GetType(15)->Ancestors.Clear();
    f.Decl().GetType(15)->Ancestors.Add(f.Decl().GetType(20));
  };
  LoadWith(std::string("version 0\n") + "type _____user : 31 cid=16777217\n" + kSmallModel, false, true, circle);
  const int32_t metaVersion = Decl().MetaVersion;
  for (int attempt = 1; attempt <= 2; ++attempt) {
    SCOPED_TRACE(attempt);
    EXPECT_EQ(ErrorOf([&] { constructor->UpgradeMetadata(); }), "not Types.EventDiscreteType.ISA[Types.NumberType]");
    EXPECT_EQ(constructor->Alteration().AlterationDeep, 0);
    // The CIDs compacted by the first step are back, and so is the version, in memory and on disk.
    EXPECT_EQ(Decl().ConstructorVersion, 0);
    EXPECT_EQ(TypeNamed("_____user").ChangeVersion, 16777217);
    EXPECT_EQ(Decl().MetaVersion, metaVersion);
    EXPECT_EQ(Saved()->ConstructorVersion, 0);
  }
}

// ---- connections ----

// Two calculated attributes fed by connections from "Свой"; their connections were built active, and
// then the attributes became dynamic, which the automatic activity corrects to passive.
class UpgradeConnections : public Upgrade {
 protected:
  UpgradeConnections() {
    TFuncManager& m = TFuncManager::Instance();
    m.Clear();
    m.RegisterClass(kFuncKindIncoming, TInFunc_UpgradeProbe::StaticClass());
  }
  ~UpgradeConnections() override {
    signals.reset();
    constructor.reset();
    TFuncManager::Instance().Clear();
  }

  void Build(std::string_view version) {
    LoadWith(std::string("version ") + std::string(version) +
             "\n"
             "type А : 31 cid=5\n"
             "  attr Цель : строка\n"
             "  attr Второй : строка\n"
             "  attr Свой : строка\n"
             "  attr Лишний : строка\n");
    for (const char* name : {"А.Цель", "А.Второй"})
      AttrOf(name).SetCalcFunc(TFuncManager::Instance().CreateFunc(kFuncKindIncoming, 1).release());
    idt = TypeNamed("А").IDT;
    for (const char* name : {"А.Цель", "А.Второй"})
      constructor->Alter([&] {
        constructor->CreateConnection(0, idt, 2, nullptr, nullptr, false, 0, 0, AttrOf("А.Свой").IDA, false, 1, 0,
                                      AttrOf(name).IDA);
      });
    for (const char* name : {"А.Цель", "А.Второй"}) AttrOf(name).Store = 1;
  }

  // The activity of the connection feeding the attribute.
  uint8_t ActivityOf(const char* name) {
    TAttr& attr = AttrOf(name);
    for (TSocket* s = nullptr; attr.NextSocket(s, 1);)
      if (s->IsIncoming() && s->IsMain())
        return TCustomSource::Create<TConnection>(constructor.get(), true,
                                                  std::make_unique<TSocketAddr>(idt, attr.IDA, s->IDS))
            ->Activity;
    return 255;
  }

  int32_t idt = 0;
};

TEST_F(UpgradeConnections, EveryCorrectionIsLoggedOnceAndTheScanEndsOnAPassWithoutAny) {
  Build("13");
  ASSERT_NE(ActivityOf("А.Цель"), 2);
  TLogCapture log;
  constructor->Alter([&] { constructor->CorrectConnections(); });
  const std::vector<std::string> lines = log.Get();
  EXPECT_EQ(CountLines(lines, kCorrectionLine), 2);
  const std::string first = "omMetaConstructor: Осуществлена коррекция соединения: " + std::to_string(idt) + "(А)." +
                            std::to_string(AttrOf("А.Цель").IDA) + "(Цель).";
  EXPECT_EQ(CountLines(lines, first), 1);
  EXPECT_EQ(CountLines(lines, "(Второй)."), 1);
  EXPECT_EQ(CountLines(lines, "Func=TInFunc_UpgradeProbe Param=значение"), 2);
  EXPECT_EQ(ActivityOf("А.Цель"), 2);
  EXPECT_EQ(ActivityOf("А.Второй"), 2);

  // Nothing is left to correct.
  TLogCapture again;
  constructor->Alter([&] { constructor->CorrectConnections(); });
  EXPECT_EQ(CountLines(again.Get(), kCorrectionLine), 0);
}

TEST_F(UpgradeConnections, DynamicAttributesGetPassiveConnections) {
  Build("13");
  constructor->Alter([&] { constructor->MakeDynamicConnectionsPassive(); });
  EXPECT_EQ(ActivityOf("А.Цель"), 2);
  EXPECT_EQ(ActivityOf("А.Второй"), 2);
}

// Set while a test runs: the attribute a log line of a correction marks deleted behind the
// constructor's back, as a correction that loses an attribute would.
TAttr* gUpgradeAttrToLose = nullptr;

TEST_F(UpgradeConnections, ACorrectionThatMovesTheCountsIsRefused) {
  Build("13");
  gUpgradeAttrToLose = &AttrOf("А.Лишний");
  static const TLogSinkEntries kLosingSink{
      [](int32_t, const char*, const char*) -> int32_t { return 1; },
      [](const char*, int32_t, const char* text) {
        if (gUpgradeAttrToLose && std::string_view(text).find("Осуществлена"_cp) != std::string_view::npos) {
          gUpgradeAttrToLose->Deleted = true;
          gUpgradeAttrToLose = nullptr;
        }
      },
      [] {}};
  {
    TScopedLogSink sink(&kLosingSink);
    InitSysLog(sloOption1 | sloOption2);
    EXPECT_EQ(ErrorOf([&] { constructor->UpgradeMetadata(); }), "(tc1 <> tc2) or (ac1 <> ac2)");
  }
  gUpgradeAttrToLose = nullptr;
  // Rolled back: the version and the attribute are as the file keeps them.
  EXPECT_EQ(Decl().ConstructorVersion, 13);
  EXPECT_FALSE(AttrOf("А.Лишний").Deleted);
}

// ---- with the program's functionals ----

// The registry of the program's functionals.
class UpgradeStandardFuncs : public Upgrade {
 protected:
  UpgradeStandardFuncs() {
    TFuncManager& registry = TFuncManager::Instance();
    registry.Clear();
    registry.RegisterStandardClasses();
    BindFunctionalsMembers(registry);
  }
  ~UpgradeStandardFuncs() override {
    signals.reset();
    constructor.reset();
    TFuncManager::Instance().Clear();
  }
};

TEST_F(UpgradeStandardFuncs, AnOldDeclarationKeepsItsEntitiesFoundByTheirOldNames) {
  UseInMemory(
      "version 12\n"
      "type _____user : 31 cid=5\n"
      "type \"Локальные переменные\" : 31\n"
      "in \"Локальные переменные\"\n"
      "  attr Пользователи : _____user physic=40 rel=1,1,2,1\n"
      "  socket Пользователи main in fk=2 param=1 get=\"Локальные переменные.Пользователи.2\"\n"
      "  socket Пользователи get get=_____user.Объект.1\n"
      "in _____user\n"
      "  attr _____name : строка\n"
      "  attr _____password : строка\n"
      "  attr _____localvars : \"Локальные переменные\" rel=1,0,2,1\n"
      "  redefine Объект\n"
      "  socket _____localvars get get=\"Локальные переменные.Объект\" set=\"Локальные переменные.Пользователи\"\n"
      "  socket Объект main set=_____user._____localvars\n"
      "in Суперкласс\n"
      "  attr _____dobjtrash : Класс physic=40\n"
      "  attr \"текущий пользователь\" : _____user physic=8 store=2\n",
      false, DefaultRelationTriggers);
  struct TOld {
    const char* Name;
    std::string_view GUID;
    int32_t UID;
  };
  std::vector<TOld> types = {{"_____user", kUsersTypeGUID, 0}, {"Локальные переменные", kLocalVarsTypeGUID, 0}};
  std::vector<TOld> attrs = {{"_____user._____name", kUserNameAttrGUID, 0},
                             {"_____user._____password", kUserPasswordAttrGUID, 0},
                             {"_____user._____localvars", kUserLocalVarsAttrGUID, 0},
                             {"Суперкласс._____dobjtrash", kDObjTrashAttrGUID, 0},
                             {"Суперкласс.текущий пользователь", kCurrentUserAttrGUID, 0}};
  for (TOld& t : types) t.UID = TypeNamed(t.Name).UID;
  for (TOld& a : attrs) a.UID = AttrOf(a.Name).UID;
  const int32_t typeCount = Decl().Types().GetCount();

  constructor->EnsureSystemEntities();
  constructor->UpgradeMetadata();
  EXPECT_EQ(Decl().ConstructorVersion, 15);
  auto typesWith = [&](std::string_view guid) {
    int n = 0;
    for (TType* t = nullptr; Decl().NextType(t);) n += t->GUID == guid;
    return n;
  };
  auto attrsWith = [&](std::string_view guid) {
    int n = 0;
    for (TType* t = nullptr; Decl().NextType(t);)
      for (TAttr* a = nullptr; t->NextAttr(a);) n += a->GUID == guid && t->Attrs().GetState(a->IDA) == amrsBase;
    return n;
  };
  for (const TOld& t : types) {
    SCOPED_TRACE(t.Name);
    EXPECT_EQ(typesWith(t.GUID), 1);
    ASSERT_NE(Decl().Types().FindByGUID(t.GUID), nullptr);
    EXPECT_EQ(Decl().Types().FindByGUID(t.GUID)->UID, t.UID);
  }
  const TType& users = TypeNamed("_____user");
  for (const TOld& a : attrs) {
    SCOPED_TRACE(a.Name);
    EXPECT_EQ(attrsWith(a.GUID), 1);
    const TType& owner = a.GUID == kDObjTrashAttrGUID || a.GUID == kCurrentUserAttrGUID ? *Decl().GetType(30) : users;
    ASSERT_NE(owner.FindAttrByGUID(a.GUID), nullptr);
    EXPECT_EQ(owner.FindAttrByGUID(a.GUID)->UID, a.UID);
  }
  // What the old declaration lacked is made: the desktops, the data version and the external data type.
  EXPECT_NE(users.FindAttrByGUID(kUserDesktopsAttrGUID), nullptr);
  EXPECT_NE(Decl().GetType(30)->FindAttrByGUID(kDataVersionAttrGUID), nullptr);
  EXPECT_EQ(Decl().Types().GetCount(), typeCount + 1);
  EXPECT_EQ(Decl().Types().FindByName("_____Users"), nullptr);
}

// An additive analytic fed by another additive analytic (through a list of lines): from version 10 down
// the source end gets the additive outgoing functional the pair needs, and the rebuilt connection fits
// the additive's list parameter; a current declaration and an additive fed by a plain attribute keep
// theirs.
TEST_F(UpgradeStandardFuncs, AnAdditiveOverAnAdditiveGetsTheAdditiveOutgoingFunctional) {
  // Док.Сумма totals, per key, the totals Строка.Итог of the document's lines; Док.Остаток totals the
  // plain numbers Строка.Цена.
  const std::string model =
      "type Строка : 31 cid=3\n"
      "  attr Итог : Число list key=Число\n"
      "  attr Цена : Число list key=Число\n"
      "  socket Итог main\n"
      "  socket Цена main\n"
      "type Док : 31 cid=2\n"
      "  attr Строки : Строка list\n"
      "  attr Сумма : Число list key=Число\n"
      "  attr Остаток : Число list key=Число\n"
      "  socket Строки get get=Строка.Итог.1\n"
      "  socket Строки get get=Строка.Цена.1\n"
      "  socket Сумма main in fk=2 param=1 get=Док.Строки.1\n"
      "  socket Остаток main in fk=2 param=1 get=Док.Строки.2\n";
  auto additive = [](TDeclFixture& fixture) {
    for (const char* name : {"Строка.Итог", "Док.Сумма", "Док.Остаток"})
      fixture.Attr(name)->SetCalcFunc(
          TFuncManager::Instance().CreateFuncByName(kFuncKindIncoming, "TInFunc_AdditiveAnalytic").release());
  };
  auto outFuncOf = [&](const char* name) -> std::string {
    TAttr& attr = AttrOf(name);
    const TSocket* socket = attr.Sockets().GetSocket(1);
    if (!socket || !socket->GetOutFunc()) return "";
    return std::string(socket->GetOutFunc()->ClassType().Name());
  };
  struct TCase {
    int32_t Version;
    bool Fixed;
  };
  for (const TCase& c : {TCase{10, true}, TCase{5, true}, TCase{15, false}}) {
    SCOPED_TRACE("version " + std::to_string(c.Version));
    UseInMemory("version " + std::to_string(c.Version) + "\n" + model, true, additive);
    const std::string before = outFuncOf("Строка.Итог");
    ASSERT_NE(before, "TOutFunc_AdditiveAnalytic");
    const std::string plainBefore = outFuncOf("Строка.Цена");
    constructor->UpgradeMetadata();
    EXPECT_EQ(Decl().ConstructorVersion, 15);
    EXPECT_EQ(outFuncOf("Строка.Итог"), c.Fixed ? "TOutFunc_AdditiveAnalytic" : before);
    EXPECT_EQ(outFuncOf("Строка.Цена"), plainBefore);  // its reader's source is no additive
  }
}

}  // namespace
}  // namespace kx::testing
