// Form override files, the conversion of a resource's addresses, and form export and import: round trips
// within one application and into another, the override file's resource on export, the import's type
// question, and files that are damaged.
#include "scenario/form_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "controls/message_box.h"
#include "controls/notices.h"
#include "controls/tests/dialog_fixture.h"
#include "foundation/file_services.h"
#include "foundation/obj_maker.h"
#include "foundation/sys_log.h"
#include "objmodel/om_forms.h"
#include "platform/tests/error_text.h"
#include "scenario/addr_converter.h"
#include "scenario/entity_addresses.h"
#include "scenario/tests/om_fixture.h"

namespace kx {
namespace {

using kx::testing::MessageOf;

std::string ResourceBytes(const TCell* cell) {
  return cell ? std::string(reinterpret_cast<const char*>(cell), GetCellSize(cell)) : std::string();
}


// The cell at the route of a container (none when there is none).
const TCell* CellAt(const TCell* container, std::initializer_list<TRouteId> ids) {
  TRoutePtr route(MakeRoute(ids));
  return GetObjectCell(container, route.get());
}

// The address a value cell holds.
std::unique_ptr<TOMAddr> AddrAt(const TCell* container, std::initializer_list<TRouteId> ids) {
  const TCell* cell = CellAt(container, ids);
  if (!cell) return nullptr;
  std::unique_ptr<TCustomValue> value = CreateCustomValueFromCell(cell);
  return std::unique_ptr<TOMAddr>(dynamic_cast<TOMAddr*>(value.release()));
}

PCell ValueCell(const TCustomValue& value) { return TCustomValue::SaveToCell(&value); }

// A well-formed route cell of two ids whose first byte (its capacity word's low byte) is `capacity`.
PCell RouteCellStartingWith(uint16_t capacity) {
  std::vector<uint8_t> payload(4 + 4 * capacity + 4, 0);
  payload[0] = static_cast<uint8_t>(capacity);
  payload[2] = 2;  // count
  payload[4] = 7;  // ids 7 and 9
  payload[8] = 9;
  PCell cell = CreateCell(CELL_ROUTE, payload.data(), 4 + 4 * 2 + 4);
  EXPECT_EQ(GetRouteLength(ReadRouteCell(cell)), 2u);
  return cell;
}

class FormFilesTest : public testing::DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    fx.emplace();
    fx->td.Decl->TaskUID = "{5A1C0E7E-1111-2222-3333-444455556666}";
    TOMType& client = *fx->om.GetType(fx->Client->IDT);
    cardAddr = CreateClassForm(client, "Карточка"_cp, ftClass, fkObject);
  }
  void TearDown() override {
    fx.reset();
    DialogFixture::TearDown();
  }

  // A resource with addresses at every depth: a type address with a path (field 1), an attribute
  // address in a nested record (3.1) and a form address in a list below it (3.2.5), a nested object cell
  // with an attribute address (4.1) and an object cell inside it with a type address (4.2.1); besides
  // them a text (2), two route cells whose first bytes are address class ids (5, 6) and a value cell
  // holding an attribute address followed by one byte more (7).
  TObjectPtr MakeResource() {
    TOMTypeAddr type(fx->Order->IDT);
    type.AddStep(fx->OrderClient->IDA, 0);
    TObjMaker innermost;
    innermost.SetCell(1, ValueCell(TOMTypeAddr(fx->Client->IDT)));
    TObjMaker inner;
    inner.SetCell(1, ValueCell(TOMAttrAddr(fx->Client->IDT, fx->Phone->IDA, 2)));
    inner.Enter(2);
    inner.SetCell(1, innermost.ExtractObject(true));
    inner.Leave();
    TObjMaker r;
    r.SetCell(1, ValueCell(type));
    r.SetStr(2, "Кнопка"_cp);
    r.Enter(3);
    r.SetCell(1, ValueCell(TOMAttrAddr(fx->Order->IDT, fx->OrderName->IDA, 0)));
    r.Enter(2);
    r.SetCell(5, ValueCell(*cardAddr));
    r.LeaveLevels(2);
    r.SetCell(4, inner.ExtractObject(true));
    r.SetCell(5, RouteCellStartingWith(kOMAttrAddrId));
    r.SetCell(6, RouteCellStartingWith(kOMFormAddrId));
    TCellPtr attr(ValueCell(TOMAttrAddr(fx->Client->IDT, fx->ClientName->IDA, 0)));
    const auto* data = static_cast<const uint8_t*>(GetCellData(attr.get()));
    std::vector<uint8_t> oneOver(data, data + GetCellDataSize(attr.get()));
    oneOver.push_back(0);
    PCell longer = CreateCell(CELL_ROUTE, oneOver.data(), oneOver.size());
    r.SetCell(7, longer);
    return TObjectPtr(r.ExtractObject(true));
  }
  // The routes of MakeResource's addresses.
  static inline const std::vector<std::vector<TRouteId>> kAddressRoutes = {{1}, {3, 1}, {3, 2, 5}, {4, 1}, {4, 2, 1}};
  std::unique_ptr<TOMAddr> Addr(const TCell* c, const std::vector<TRouteId>& ids) {
    TRoutePtr route(MakeRoute(std::span<const TRouteId>(ids)));
    const TCell* cell = GetObjectCell(c, route.get());
    if (ids.size() == 3 && ids[0] == 4) {  // inside the object cell inside the object cell
      const TCell* outer = CellAt(c, {4});
      const TCell* nested = CellAt(outer, {2, 1});
      return AddrAt(nested, {1});
    }
    if (ids.size() == 2 && ids[0] == 4) return AddrAt(CellAt(c, {4}), {ids[1]});
    std::unique_ptr<TCustomValue> value = CreateCustomValueFromCell(cell);
    return std::unique_ptr<TOMAddr>(dynamic_cast<TOMAddr*>(value.release()));
  }

  TOMForm* Card() { return fx->om.GetFormByAddr(*cardAddr); }
  // A form's stored resource, unzipped.
  TCellPtr ResourceOf(TOMForm* form) {
    TCellPtr stored = form->GetFormResource();
    if (stored && GetCellType(stored.get()) == CELL_ZIPPED) stored.reset(UnzipCell(stored.get()));
    return stored;
  }
  // The message box now running modally.
  TKxMessageBox* Box() {
    for (int i = 0; i < form->ControlCount(); ++i)
      if (auto* box = dynamic_cast<TKxMessageBox*>(form->Controls(i))) return box;
    ADD_FAILURE() << "no box is running";
    return nullptr;
  }

  std::optional<test::TOMFixture> fx;
  std::unique_ptr<TOMFormAddr> cardAddr;
};

// ---- override files ----

TEST_F(FormFilesTest, OverrideFilesAreNamedByTheGUIDsBytesAndHoldTheWholeCell) {
  TGUID guid;
  for (int i = 0; i < 16; ++i) guid.Bytes[i] = static_cast<uint8_t>(0xF0 - i * 0x0F);
  EXPECT_EQ(FormOverrideFileName(guid), JoinPath(GetStartDir(), "Forms/F0E1D2C3B4A5968778695A4B3C2D1E0F.fr"));
  EXPECT_FALSE(FormOverrideExists(guid));
  EXPECT_EQ(ReadFormOverride(guid), nullptr);  // a missing file reads as nothing
  TObjectPtr resource = MakeResource();
  for (bool zipped : {false, true}) {
    TCellPtr cell(zipped ? ZipCell(resource.get()) : CloneCell(resource.get()));
    const std::string written = ResourceBytes(cell.get());
    WriteFormOverride(guid, cell.release());  // the folder is made on the first write
    ASSERT_TRUE(FormOverrideExists(guid));
    std::ifstream in(std::filesystem::path(platform::ToOsPath(FormOverrideFileName(guid))), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), written) << zipped;
    EXPECT_EQ(ResourceBytes(ReadFormOverride(guid).get()), written) << zipped;
  }
}

TEST_F(FormFilesTest, AFailedOverrideWriteRaisesAndFreesTheCell) {
  // A file where the folder should be: the folder cannot be made. The sanitizers' leak check sees a
  // cell that was not freed.
  std::ofstream(std::filesystem::path(platform::ToOsPath(JoinPath(GetStartDir(), "Forms")))) << "x";
  TObjectPtr resource = MakeResource();
  EXPECT_THROW(WriteFormOverride(NewGUID(), CloneCell(resource.get())), EKxException);
}

TEST_F(FormFilesTest, DamagedOverrideFilesAreRefusedWithTheirName) {
  const TGUID guid = NewGUID();
  TObjectPtr resource = MakeResource();
  const std::string whole = ResourceBytes(resource.get());
  std::string badLink = whole;
  badLink[4] = '\x7F';  // the root link points outside the block
  // The object cell nested at field 4 with its root link made a handle of cells apart.
  std::string badNested = whole;
  const size_t nested = reinterpret_cast<const char*>(CellAt(resource.get(), {4})) - reinterpret_cast<const char*>(resource.get());
  badNested[nested + 7] = '\xFF';
  TCellPtr text(MakeStrCell("не ресурс"_cp));
  std::string zippedText = ResourceBytes(TCellPtr(ZipCell(text.get())).get());
  std::string zippedDamage = ResourceBytes(TCellPtr(ZipCell(resource.get())).get());
  zippedDamage[zippedDamage.size() / 2] ^= 0x55;
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"shorter than a header", std::string("\x03\x00", 2)},
      {"cut short", whole.substr(0, whole.size() - 3)},
      {"a cell that is no resource", ResourceBytes(text.get())},
      {"a container with a link outside", badLink},
      {"a damaged container nested inside", badNested},
      {"a zipped cell holding no container", zippedText},
      {"a damaged zipped cell", zippedDamage},
  };
  ForceDirectories(JoinPath(GetStartDir(), kFormOverrideFolder));
  for (const auto& [what, bytes] : cases) {
    WriteWholeFile(FormOverrideFileName(guid), bytes.empty() ? std::string(1, '\0') : bytes);
    const std::string error = MessageOf([&] { ReadFormOverride(guid); });
    EXPECT_NE(error.find(FormOverrideFileName(guid)), std::string::npos) << what << ": " << error;
    EXPECT_NE(error.find("поврежден"_cp), std::string::npos) << what << ": " << error;
  }
}

// ---- conversion ----

TEST_F(FormFilesTest, AddressesGoToUIDFormAtEveryDepthAndComeBack) {
  TObjectPtr resource = MakeResource();
  const std::string original = ResourceBytes(resource.get());
  TObjectPtr uid = ConvertResource(resource.get(), rcToUIDForm);
  EXPECT_EQ(ResourceBytes(resource.get()), original);  // the source is not touched
  ASSERT_TRUE(IsObjectCompact(uid.get()));
  for (const auto& route : kAddressRoutes) {
    std::unique_ptr<TOMAddr> before = Addr(resource.get(), route), after = Addr(uid.get(), route);
    ASSERT_TRUE(before && after) << route.size();
    EXPECT_TRUE(after->IsText) << route[0];
    EXPECT_FALSE(after->Text.empty()) << route[0];
    std::unique_ptr<TOMAddr> expected = TAddrConverter::ToUIDForm(*before);
    EXPECT_TRUE(TCustomValue::IsEqual(after.get(), expected.get())) << route[0];
  }
  // What is no address stays byte for byte: the text, both route cells and the longer value cell.
  for (TRouteId field : {2u, 5u, 6u, 7u})
    EXPECT_EQ(ResourceBytes(CellAt(uid.get(), {field})), ResourceBytes(CellAt(resource.get(), {field}))) << field;
  // Converting again keeps what is in UID form; back in current numbering the resource is the original.
  EXPECT_EQ(ResourceBytes(ConvertResource(uid.get(), rcToUIDForm).get()), ResourceBytes(uid.get()));
  EXPECT_EQ(ResourceBytes(ConvertResource(uid.get(), rcFromUIDForm).get()), original);
  // Mode 2 copies without converting.
  TObjectPtr copy = ConvertResource(uid.get(), rcUnchanged);
  EXPECT_NE(copy.get(), uid.get());
  EXPECT_EQ(ResourceBytes(copy.get()), ResourceBytes(uid.get()));
}

// A variable's address names the form's own variable, in no numbering of the model: it goes out and
// comes back as it is (emptied, a calculator's reference to a variable was lost on every export).
TEST_F(FormFilesTest, AFailedConversionEmptiesTheFieldGoingOutAndKeepsItComingBack) {
  TObjMaker r;
  r.SetCell(1, ValueCell(TOMVarAddr(1)));                                       // the form's own variable
  r.SetCell(2, ValueCell(TOMAttrAddr(fx->Client->IDT, fx->OrderName->IDA, 0)));  // not in the class
  r.SetCell(3, ValueCell(TOMTypeAddr(fx->Client->IDT)));
  TOMTypeAddr unknown(99999);
  unknown.Text = "\"Нет такого\""_cp;
  unknown.IsText = true;
  r.SetCell(4, ValueCell(unknown));
  TObjectPtr resource(r.ExtractObject(true));
  TObjectPtr uid = ConvertResource(resource.get(), rcToUIDForm);
  EXPECT_EQ(ResourceBytes(CellAt(uid.get(), {1})), ResourceBytes(CellAt(resource.get(), {1})));
  EXPECT_EQ(CellAt(uid.get(), {2}), nullptr);
  EXPECT_TRUE(AddrAt(uid.get(), {3})->IsText);
  EXPECT_EQ(ResourceBytes(CellAt(uid.get(), {4})), ResourceBytes(CellAt(resource.get(), {4})));
  // Coming back, a UID that names nothing and an address in current numbering stay as they are.
  TObjectPtr back = ConvertResource(resource.get(), rcFromUIDForm);
  EXPECT_EQ(ResourceBytes(back.get()), ResourceBytes(resource.get()));
}

TEST_F(FormFilesTest, NestingDeeperThanTheLimitIsRefused) {
  auto nestedObjects = [&](uint32_t levels) {
    TObjMaker m;
    m.SetCell(1, ValueCell(TOMTypeAddr(fx->Client->IDT)));
    TObjectPtr cell(m.ExtractObject(true));
    for (uint32_t i = 0; i < levels; ++i) {
      TObjMaker outer;
      outer.SetCell(1, cell.release());
      cell.reset(outer.ExtractObject(true));
    }
    return cell;
  };
  auto nestedRecords = [&](uint32_t levels) {
    TObjMaker m;
    for (uint32_t i = 0; i < levels; ++i) m.Enter(1);
    m.SetCell(1, ValueCell(TOMTypeAddr(fx->Client->IDT)));
    return TObjectPtr(m.ExtractObject(true));
  };
  EXPECT_NO_THROW(ConvertResource(nestedObjects(kMaxResourceNesting).get(), rcToUIDForm));
  EXPECT_EQ(MessageOf([&] { ConvertResource(nestedObjects(kMaxResourceNesting + 1).get(), rcToUIDForm); }),
            kResourceTooDeep);
  EXPECT_NO_THROW(ConvertResource(nestedRecords(kMaxResourceNesting - 1).get(), rcToUIDForm));
  EXPECT_EQ(MessageOf([&] { ConvertResource(nestedRecords(kMaxResourceNesting + 1).get(), rcToUIDForm); }),
            kResourceTooDeep);
  TCellPtr text(MakeStrCell("x"));
  EXPECT_EQ(MessageOf([&] { ConvertResource(text.get(), rcToUIDForm); }), kResourceNotObject);
}

// ---- export and import ----

TEST_F(FormFilesTest, ExportAndImportIntoTheSameApplicationGiveTheSameResource) {
  TObjectPtr resource = MakeResource();
  Card()->SaveFormResource(resource.get());
  const std::string file = tmp.File("card.kxf");
  ExportForm(*cardAddr, file);
  TObjMaker exported;
  exported.LoadFromFile(file);
  EXPECT_EQ(exported.GetStr(1), "Карточка"_cp);
  EXPECT_EQ(exported.GetInt(2), ftClass);
  EXPECT_EQ(exported.GetInt(3), fkObject);
  EXPECT_EQ(exported.GetStr(5), fx->td.Decl->TaskUID);
  EXPECT_TRUE(AddrAt(exported.GetCell(4), {1})->IsText);

  // No target: a new form of the class named by the type address, with the file's name, type and kind.
  fx->constructor.Calls.clear();
  TOMForm* imported = ImportForm(TOMTypeAddr(fx->Order->IDT), file, nullptr);
  ASSERT_NE(imported, nullptr);
  EXPECT_EQ(imported->Owner->Index, fx->Order->IDT);
  EXPECT_NE(imported->FormGUID, cardAddr->UIDF);
  EXPECT_EQ(imported->GetFormDecl()->Name, "Карточка"_cp);
  EXPECT_EQ(imported->GetFormDecl()->Type, ftClass);
  EXPECT_EQ(imported->GetFormDecl()->Kind, fkObject);
  EXPECT_EQ(GetCellType(imported->GetFormResource().get()), CELL_ZIPPED);
  EXPECT_EQ(ResourceBytes(ResourceOf(imported).get()), ResourceBytes(resource.get()));
  EXPECT_EQ(fx->constructor.Calls, (std::vector<std::string>{"begin", "apply"}));
  EXPECT_EQ(fx->om.UpdateDepth(), 0);

  // Into an existing form of the same type and kind: no question, its resource is replaced.
  TObjMaker other;
  other.SetStr(1, "другое"_cp);
  TObjectPtr otherResource(other.ExtractObject(true));
  imported->SaveFormResource(otherResource.get());
  const TOMFormAddr importedAddr = TOMFormAddr(imported->Owner->Index, imported->FormGUID);
  TOMForm* again = ImportForm(TOMTypeAddr(fx->Order->IDT), file, &importedAddr);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->FormGUID, importedAddr.UIDF);
  EXPECT_EQ(ResourceBytes(ResourceOf(again).get()), ResourceBytes(resource.get()));
}

TEST_F(FormFilesTest, AnImportIntoAnotherApplicationKeepsTheUIDForm) {
  TObjectPtr resource = MakeResource();
  Card()->SaveFormResource(resource.get());
  const std::string file = tmp.File("card.kxf");
  ExportForm(*cardAddr, file);
  fx->td.Decl->TaskUID = "{0A0B0C0D-0000-0000-0000-000000000001}";
  TOMForm* imported = ImportForm(TOMTypeAddr(fx->Client->IDT), file, nullptr);
  ASSERT_NE(imported, nullptr);
  TCellPtr stored = ResourceOf(imported);
  TObjMaker exported;
  exported.LoadFromFile(file);
  EXPECT_EQ(ResourceBytes(stored.get()), ResourceBytes(exported.GetCell(4)));
  for (const auto& route : kAddressRoutes) EXPECT_TRUE(Addr(stored.get(), route)->IsText) << route[0];
}

TEST_F(FormFilesTest, AnExportWhileAnOverrideFileExistsTakesTheFilesResourceAndSaysSo) {
  TObjMaker model;
  model.SetStr(1, "из модели"_cp);
  TObjectPtr modelResource(model.ExtractObject(true));
  Card()->SaveFormResource(modelResource.get());
  TObjectPtr fileResource = MakeResource();
  WriteFormOverride(cardAddr->UIDF, ZipCell(fileResource.get()));
  const std::string file = tmp.File("card.kxf");
  ExportForm(*cardAddr, file);
  ASSERT_NE(CurrentNoticeWindow(), nullptr);
  EXPECT_EQ(CurrentNoticeWindow()->TextLabel()->Text().Text(), kResourceExportedFromFile);
  TObjMaker exported;
  exported.LoadFromFile(file);
  TObjectPtr expected = ConvertResource(fileResource.get(), rcToUIDForm);
  EXPECT_EQ(ResourceBytes(exported.GetCell(4)), ResourceBytes(expected.get()));
}

TEST_F(FormFilesTest, DecliningTheTypeQuestionCancelsTheImportSilently) {
  TObjectPtr resource = MakeResource();
  Card()->SaveFormResource(resource.get());
  const std::string file = tmp.File("card.kxf");
  ExportForm(*cardAddr, file);
  TOMType& client = *fx->om.GetType(fx->Client->IDT);
  std::unique_ptr<TOMFormAddr> list = CreateClassForm(client, "Список"_cp, ftClass, fkList);
  TObjMaker kept;
  kept.SetStr(1, "список"_cp);
  TObjectPtr keptResource(kept.ExtractObject(true));
  fx->om.GetFormByAddr(*list)->SaveFormResource(keptResource.get());
  fx->constructor.Calls.clear();
  struct TCase {
    const char* Answer;
    TKxCustomDialog::TDialogAction Button;
    std::string Resource;
  };
  for (const TCase& c : {TCase{"No", TKxCustomDialog::daNo, ResourceBytes(keptResource.get())},
                         TCase{"Yes", TKxCustomDialog::daYes, ResourceBytes(resource.get())}}) {
    bool asked = false;
    Steps({[&] {
             TKxMessageBox* box = Box();
             asked = box && box->TextPanel()->Text().Text() == kImportTypesDiffer &&
                     box->GetCaption()->Text() == kImportResourceCaption;
           },
           [&] { ClickOn(Box()->DialogButton(c.Button)); }});
    bool aborted = false;
    try {
      ImportForm(TOMTypeAddr(fx->Client->IDT), file, list.get());
    } catch (const EAbort&) {
      aborted = true;
    }
    StopSteps();
    EXPECT_TRUE(asked) << c.Answer;
    EXPECT_EQ(aborted, c.Button == TKxCustomDialog::daNo) << c.Answer;
    EXPECT_EQ(ResourceBytes(ResourceOf(fx->om.GetFormByAddr(*list)).get()), c.Resource) << c.Answer;
    EXPECT_EQ(fx->om.UpdateDepth(), 0);
  }
  EXPECT_EQ(fx->constructor.Calls, (std::vector<std::string>{"begin", "discard", "begin", "apply"}));
}

TEST_F(FormFilesTest, TheExportFileIsPinnedByteForByte) {
  fx->td.Decl->TaskUID = "{00000000-0000-0000-0000-000000000001}";
  std::unique_ptr<TOMFormAddr> list = CreateClassForm(*fx->om.GetType(fx->Client->IDT), "Ф"_cp, ftClass, fkList);
  const std::string file = tmp.File("f.kxf");
  ExportForm(*list, file);
  std::ifstream in(std::filesystem::path(platform::ToOsPath(file)), std::ios::binary);
  const std::string bytes(std::istreambuf_iterator<char>(in), {});
  TCellPtr cell(CreateCell(CELL_NONE, nullptr, bytes.size() - 4));
  std::memcpy(cell.get(), bytes.data(), bytes.size());
  EXPECT_EQ(testing::Hex(cell.get()),
            "71 00 00 64 0C 00 00 00 04 00 00 00 "                      // container of 113 bytes, root at 12
            "18 00 00 FE 24 00 00 00 2A 00 00 00 32 00 00 00 3A 00 00 00 46 00 00 00 "  // fields 1-5
            "06 00 00 08 D4 00 "                                         // 1 name
            "08 00 00 06 01 00 00 00 "                                   // 2 type ftClass
            "08 00 00 06 02 00 00 00 "                                   // 3 kind fkList
            "0C 00 00 64 00 00 00 00 04 00 00 00 "                       // 4 the empty resource
            "2B 00 00 08 7B 30 30 30 30 30 30 30 30 2D 30 30 30 30 2D 30 30 30 30 2D 30 30 30 30 2D 30 30 30 30 "
            "30 30 30 30 30 30 30 31 7D 00");                            // 5 identity
}

TEST_F(FormFilesTest, ADamagedExportFileChangesNoMetadata) {
  TObjectPtr resource = MakeResource();
  Card()->SaveFormResource(resource.get());
  const std::string file = tmp.File("card.kxf");
  ExportForm(*cardAddr, file);
  TObjMaker good;
  good.LoadFromFile(file);
  const int formsBefore = fx->om.GetType(fx->Client->IDT)->GetFormCount();
  struct TCase {
    const char* What;
    std::function<void(TObjMaker&)> Damage;
  };
  const std::vector<TCase> cases = {
      {"no resource", [](TObjMaker& m) { m.ClearField(4); }},
      {"a text for the resource", [](TObjMaker& m) { m.SetStr(4, "x"); }},
      {"a form type out of range", [](TObjMaker& m) { m.SetInt(2, 7); }},
      {"a negative form kind", [](TObjMaker& m) { m.SetInt(3, -1); }},
      {"a number for the name", [](TObjMaker& m) { m.SetInt(1, 5); }},
      {"a nested resource too deep",
       [&](TObjMaker& m) {
         TObjMaker deep;
         for (uint32_t i = 0; i <= kMaxResourceNesting + 1; ++i) deep.Enter(1);
         deep.SetInt(1, 1);
         m.SetCell(4, deep.ExtractObject(true));
       }},
  };
  for (const TCase& c : cases) {
    TObjMaker damaged(CompactObjectCopy(good.Object()), true);
    c.Damage(damaged);
    damaged.SaveToFile(tmp.File("damaged.kxf"));
    fx->constructor.Calls.clear();
    const std::string error = MessageOf([&] { ImportForm(TOMTypeAddr(fx->Client->IDT), tmp.File("damaged.kxf"), nullptr); });
    EXPECT_NE(error.find("поврежден"_cp), std::string::npos) << c.What << ": " << error;
    EXPECT_TRUE(fx->constructor.Calls.empty()) << c.What;
  }
  WriteWholeFile(tmp.File("garbage.kxf"), "not a container at all");
  EXPECT_THROW(ImportForm(TOMTypeAddr(fx->Client->IDT), tmp.File("garbage.kxf"), nullptr), EKxException);
  EXPECT_EQ(fx->om.GetType(fx->Client->IDT)->GetFormCount(), formsBefore);
}

}  // namespace
}  // namespace kx
