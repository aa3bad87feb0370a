// The starter application the program ships: what the builder makes in a new folder opens in local
// mode, holds the desktop form with its label, and lets the built-in users log in; a second making keeps
// everything and remakes only what is missing; a store that cannot be made stops it with its error.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "app/starter_app.h"
#include "app/startup.h"
#include "designer/design_forms.h"
#include "engine/data_engine.h"
#include "engine/data_starter.h"
#include "engine/om_users.h"
#include "engine/quick_actions.h"
#include "engine/session_context.h"
#include "engine/struct_val.h"
#include "engine/transaction_engine.h"
#include "foundation/cells.h"
#include "foundation/errors.h"
#include "foundation/global_settings.h"
#include "objmodel/om_addresses.h"
#include "objmodel/om_entities.h"
#include "objmodel/declaration.h"
#include "objmodel/om_forms.h"
#include "objmodel/types.h"
#include "objmodel/value_views.h"
#include "scenario/image_type_plugin.h"
#include "plugins/blob_attr.h"
#include "foundation/obj_maker.h"
#include "values/path_atoms.h"
#include "platform/codepage.h"
#include "platform/tests/temp_folder.h"
#include "platform/ui/application.h"
#include "platform/ui/headless.h"
#include "scenario/entity_addresses.h"

namespace kx {
namespace {

std::string ReadFileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class StarterApp : public ::testing::Test {
 protected:
  void SetUp() override {
    StartKestrovane(startup_);
    platform::InitHeadlessApplication();
  }
  void TearDown() override {
    platform::DestroyApplication();
    startup_.EndAll();
  }
  const std::filesystem::path& Folder() const { return tmp_.Path(); }

  // In a read session of a local start: the login of the name with the password.
  bool LogsIn(std::string_view name, std::string_view password) {
    TTransactionEngine& engine = *GetTransactionEngine();
    engine.BeginRead(0);
    const bool found = CheckUserLogin(name, password).Found;
    engine.EndRead();
    return found;
  }

  // In a read session: the texts of the stored objects of the class, by identifier.
  std::vector<std::string> ObjectTexts(std::string_view className) {
    std::vector<std::string> texts;
    TTransactionEngine& engine = *GetTransactionEngine();
    engine.BeginRead(0);
    const TType* type = SessionDeclaration().Types().FindByName(className);
    EXPECT_NE(type, nullptr) << "no class " << className;
    for (uint32_t ido = 1; type && ido < 200; ++ido) {
      if (!SessionHoldsObject(ido)) continue;
      std::unique_ptr<TStructValEx> object = TStructValEx::CreateById(ido);
      if (object->GetIDT() == type->IDT) texts.push_back(object->GetText());
    }
    engine.EndRead();
    return texts;
  }

  testing::TempFolder tmp_;
  TStartup startup_;
};

bool TextHas(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

TEST_F(StarterApp, NewFolderGetsEverythingAndItOpensWithTheDesktopAndTheBuiltInUsers) {
  TStarterReport report = MakeStarterApplication();
  EXPECT_EQ(report.Made.size(), 8u);
  EXPECT_TRUE(report.Kept.empty());
  EXPECT_TRUE(std::filesystem::exists(Folder() / "meta" / "MetaLocal.xml"));
  // The ini: Windows-1251, the login section and the photo's capture folder, no password anywhere.
  EXPECT_EQ(ReadFileBytes(Folder() / "kestrovane.ini"), "[Login]\r\nLocalLogin=1\r\nDesktop=" + std::string(kStarterDesktopName) +
                                                          "\r\n[common]\r\nImageCaptureFolder=" +
                                                          std::string(kStarterCaptureFolder) + "\r\nhelpfile1=" +
                                                          std::string(kStarterHelpFile) + "\r\n");
  // The goods' help: a page with the anchor the good's form opens it at.
  const std::string help = ReadFileBytes(Folder() / "help" / std::filesystem::u8path("товары.htm"));
  EXPECT_TRUE(TextHas(help, "id=\"price\"")) << help;

  // A user's start: local mode, not the designer.
  DataStarter()->Start(kStarterModeLocal, 1, 0);
  EXPECT_TRUE(LogsIn("user", ""));
  EXPECT_TRUE(LogsIn("USER", ""));
  EXPECT_FALSE(LogsIn("user", "x"));
  EXPECT_TRUE(LogsIn("designer", GetGlobalInfo().BuiltInPassword()));
  EXPECT_FALSE(LogsIn("designer", ""));
  EXPECT_FALSE(LogsIn("nobody", ""));

  GetOMGlobal().Init(1);
  TOMType* superclass = GetOMGlobal().GetSuperclass();
  ASSERT_NE(superclass, nullptr);
  TOMForm* desktop = FindFirstClassForm(superclass->GetAddr(), ftDesktop, 0);
  ASSERT_NE(desktop, nullptr);
  ASSERT_NE(desktop->GetFormDecl(), nullptr);
  EXPECT_EQ(desktop->GetFormDecl()->Name, kStarterDesktopName);
  EXPECT_NE(desktop->GetFormResource(), nullptr);
  // The sample's data forms: the good's and the supplier's object forms, the suppliers' list, each with
  // its layout; the list is what the choice of a supplier opens.
  struct TFormCase {
    std::string_view Class;
    TFormKind Kind;
    std::string_view Caption;
  };
  for (const TFormCase& c : {TFormCase{kSampleGoodsClass, fkObject, kStarterGoodsFormCaption},
                             TFormCase{kSampleSupplierClass, fkObject, kStarterSupplierFormCaption},
                             TFormCase{kSampleSupplierClass, fkList, kStarterSuppliersFormCaption}}) {
    const TType* type = GetOMGlobal().Declaration()->Types().FindByName(c.Class);
    ASSERT_NE(type, nullptr);
    TOMForm* form = FindFirstClassForm(GetOMGlobal().GetType(type->IDT)->GetAddr(), ftClass, c.Kind);
    ASSERT_NE(form, nullptr) << c.Caption;
    EXPECT_EQ(form->GetFormDecl()->Name, c.Caption);
    EXPECT_NE(form->GetFormResource(), nullptr) << c.Caption;
    if (c.Kind == fkList) {
      EXPECT_EQ(FindClassForm(GetOMGlobal().GetType(type->IDT)->GetAddr(), 3), form);
    }
  }
  GetOMGlobal().Done();
  DataStarter()->Stop();
}

// More goods than one session's journal record holds (about 9,000 at ten actions a good) go in sessions
// of their own; the report says how many were made, and a second making how many the store holds.
TEST_F(StarterApp, GoodsBeyondOneSessionAreAllMadeAndTheReportSaysWhatTheStoreHolds) {
  TStarterReport report = MakeStarterApplication(12000);
  EXPECT_NE(std::find(report.Made.begin(), report.Made.end(), "sample objects: 12000 goods"), report.Made.end());
  TStarterReport again = MakeStarterApplication(12000);
  EXPECT_NE(std::find(again.Kept.begin(), again.Kept.end(), "sample objects: the store holds 12000 goods"),
            again.Kept.end());
  DataStarter()->Start(kStarterModeLocal, kDesignerSubmode, 0);
  EXPECT_EQ(StarterGoodsLines().size(), 12000u);
  DataStarter()->Stop();
}

TEST_F(StarterApp, SecondMakingKeepsWhatExistsAndRemakesOnlyWhatIsMissing) {
  MakeStarterApplication();
  std::ofstream(Folder() / "kestrovane.ini", std::ios::binary | std::ios::trunc) << "[Login]\r\nLocalLogin=0\r\n";
  const std::string meta = ReadFileBytes(Folder() / "meta" / "MetaLocal.xml");
  TStarterReport again = MakeStarterApplication();
  EXPECT_TRUE(again.Made.empty());
  EXPECT_EQ(again.Kept.size(), 8u);
  EXPECT_EQ(ReadFileBytes(Folder() / "kestrovane.ini"), "[Login]\r\nLocalLogin=0\r\n");  // the user's own
  EXPECT_EQ(ReadFileBytes(Folder() / "meta" / "MetaLocal.xml"), meta);

  std::filesystem::remove(Folder() / "kestrovane.ini");
  TStarterReport third = MakeStarterApplication();
  ASSERT_EQ(third.Made.size(), 1u);
  EXPECT_EQ(third.Made[0], kStarterIniFile);
  // Still one desktop form on the superclass.
  DataStarter()->Start(kStarterModeLocal, 1, 0);
  GetOMGlobal().Init(1);
  int desktops = 0;
  TOMType* superclass = GetOMGlobal().GetSuperclass();
  for (int32_t i = 1; i <= superclass->GetFormCount(); ++i)
    if (const TFormDecl* decl = superclass->GetForm(i)->GetFormDecl(); decl && decl->Type == ftDesktop) ++desktops;
  EXPECT_EQ(desktops, 1);
  GetOMGlobal().Done();
  DataStarter()->Stop();
}

TEST_F(StarterApp, NewFolderShipsTheSampleClassesObjectsAndTheDesktopsListOfGoods) {
  MakeStarterApplication();
  DataStarter()->Start(kStarterModeLocal, 1, 0);
  // The classes with their attributes; the price has its two-decimal template, the supplier is a
  // reference to the suppliers' class.
  TTransactionEngine& engine = *GetTransactionEngine();
  engine.BeginRead(0);
  const TTypes& types = SessionDeclaration().Types();
  const TType* goods = types.FindByName(kSampleGoodsClass);
  const TType* supplier = types.FindByName(kSampleSupplierClass);
  ASSERT_NE(goods, nullptr);
  ASSERT_NE(supplier, nullptr);
  EXPECT_TRUE(goods->IsClass());
  const struct {
    const TType* Owner;
    std::string_view Name;
    int32_t ValueIDT;
  } attrs[] = {{goods, kSampleGoodsName, kIdtString},     {goods, kSampleGoodsPrice, kIdtNumber},
               {goods, kSampleGoodsQuantity, kIdtNumber}, {goods, kSampleGoodsArrival, kIdtDate},
               {goods, kSampleGoodsMonth, 8},             {goods, kSampleGoodsInStock, kIdtLogic},
               {goods, kSampleGoodsSupplier, supplier->IDT}, {supplier, kSampleSupplierName, kIdtString},
               {supplier, kSampleSupplierCity, kIdtString}};
  for (const auto& row : attrs) {
    const TAttr* attr = row.Owner->FindAttrByName(row.Name);
    ASSERT_NE(attr, nullptr) << row.Name;
    ASSERT_NE(attr->GetValueType(), nullptr) << row.Name;
    EXPECT_EQ(attr->GetValueType()->IDT, row.ValueIDT) << row.Name;
  }
  EXPECT_EQ(goods->FindAttrByName(kSampleGoodsPrice)->IOMask, kSamplePriceTemplate);
  // The photo holds a picture: the image type.
  const TAttr* photo = goods->FindAttrByName(kSampleGoodsPhoto);
  ASSERT_NE(photo, nullptr);
  const TType* image = types.FindByGUID(kImageTypeGUID);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(photo->GetValueType(), image);
  // The passport holds a document: the document type, made by its type plugin.
  const TAttr* passport = goods->FindAttrByName(kSampleGoodsPassport);
  ASSERT_NE(passport, nullptr);
  ASSERT_NE(passport->GetValueType(), nullptr);
  EXPECT_EQ(passport->GetValueType()->GUID, kDocumentTypeGUID);
  EXPECT_EQ(passport->GetValueType()->name, kDocumentTypeName);
  engine.EndRead();

  const std::vector<std::string> goodsTexts = ObjectTexts(kSampleGoodsClass);
  ASSERT_EQ(goodsTexts.size(), static_cast<size_t>(kStarterSampleGoodsCount));
  EXPECT_EQ(kStarterSampleGoodsCount, 25);
  EXPECT_TRUE(TextHas(goodsTexts[0], "Карандаш"_cp)) << goodsTexts[0];
  const std::vector<std::string> suppliers = ObjectTexts(kSampleSupplierClass);
  ASSERT_EQ(suppliers.size(), 3u);
  EXPECT_TRUE(TextHas(suppliers[0], "Архангельск"_cp)) << suppliers[0];

  DataStarter()->Stop();

  // A second making keeps the objects as they are: no second set.
  TStarterReport again = MakeStarterApplication();
  EXPECT_TRUE(again.Made.empty());
  DataStarter()->Start(kStarterModeLocal, 1, 0);
  EXPECT_EQ(ObjectTexts(kSampleGoodsClass), goodsTexts);
  EXPECT_EQ(ObjectTexts(kSampleSupplierClass).size(), 3u);
  DataStarter()->Stop();
}

// The builder asked for more goods makes the sample's 25 first and then generated ones, in the store
// as the listing reads them back; the model's discount variable comes with the declaration.
TEST_F(StarterApp, BuilderMakesTheGoodsCountAskedForAndTheDiscountVariable) {
  MakeStarterApplication(250);
  DataStarter()->Start(kStarterModeLocal, 1, 0);
  const std::vector<std::string> lines = StarterGoodsLines();
  ASSERT_EQ(lines.size(), 250u);
  EXPECT_TRUE(TextHas(lines[0], "Карандаш | 12,5 | 100 | 1.12.2026 | Декабрь | true | Северный склад"_cp)) << lines[0];
  // The sample's own goods have names of their own, and some have no arrival date.
  EXPECT_TRUE(TextHas(lines[3], "Ластик | 8,9 | 30 | 12.11.2026 | Ноябрь | true | Северный склад"_cp)) << lines[3];
  EXPECT_TRUE(TextHas(lines[5], "Маркер текстовый | 56 | 60 |  | Декабрь | true | Южная торговля"_cp)) << lines[5];
  std::set<std::string> names;
  int undated = 0;
  for (int i = 0; i < kStarterSampleGoodsCount; ++i) {
    names.insert(lines[static_cast<size_t>(i)].substr(0, lines[static_cast<size_t>(i)].find(" | ")));
    if (TextHas(lines[static_cast<size_t>(i)], " |  | ")) ++undated;
  }
  EXPECT_EQ(names.size(), static_cast<size_t>(kStarterSampleGoodsCount));
  EXPECT_GE(undated, 2);
  EXPECT_TRUE(TextHas(lines[25], "Товар 26 | "_cp)) << lines[25];
  EXPECT_TRUE(TextHas(lines[249], "Товар 250 | "_cp)) << lines[249];
  GetOMGlobal().Init(1);
  int discounts = 0;
  for (TOMCustomVar* var = nullptr; GetOMGlobal().NextVar(var);)
    if (var->GetName() == kSampleDiscountVar) {
      ++discounts;
      ASSERT_NE(var->GetVarType(), nullptr);
      EXPECT_EQ(var->GetVarType()->Index, kIdtNumber);
    }
  EXPECT_EQ(discounts, 1);
  GetOMGlobal().Done();
  DataStarter()->Stop();
}

TEST_F(StarterApp, StoreThatCannotBeMadeStopsTheMakingWithItsErrorAndWritesNoIni) {
  std::ofstream(Folder() / "kxs", std::ios::binary) << "not a folder";
  EXPECT_THROW(MakeStarterApplication(), EKxException);
  EXPECT_FALSE(DataStarter()->IsStarted());
  EXPECT_FALSE(std::filesystem::exists(Folder() / "kestrovane.ini"));
  EXPECT_EQ(ReadFileBytes(Folder() / "kxs"), "not a folder");
}

}  // namespace
}  // namespace kx
