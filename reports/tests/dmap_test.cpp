// The object map: its layout value and ".kxs" files, its views, its states and placing, and the element
// templates, on a headless page over a test data part holding the external value. The scheme resource
// is a plain form entity with one template of each kind, given to the map by a test form loader.
// The object model fixture first: the test declarations name the engine's TSocket, which a later
// header's use of the platform namespace would make ambiguous.
#include "scenario/tests/om_fixture.h"
#include "reports/dmap.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "controls/containers.h"
#include "controls/controls_init.h"
#include "controls/file_open_dialog.h"
#include "foundation/cells.h"
#include "foundation/obj_maker.h"
#include "foundation/tests/log_capture.h"
#include "platform/codepage.h"
#include "platform/tests/temp_folder.h"
#include "platform/ui/headless.h"
#include "reports/dmap_layout.h"
#include "reports/dmap_templates.h"
#include "reports/dmap_views.h"
#include "scenario/form_plugin.h"
#include "scenario/sc_common.h"
#include "scenario/sc_selection.h"
#include "scenario/tests/data_part_world.h"
#include "scenario/tests/entity_tree_world.h"
#include "scenario/decor_entities.h"
#include "scenario/selection_setting.h"
#include "scenario/form_load_options.h"
#include "reports/dmap_dialogs.h"
#include "values/component_saver.h"
#include "values/kx_bitmap.h"
#include "values/kx_image.h"
#include "values/path_atoms.h"
#include "values/typed_values.h"

namespace kx::testing {
namespace {

namespace fs = std::filesystem;

// Drives one object map through its whole cycle: templates come from a resource, elements are
// placed on the page, the layout is built into a cell, stored or exported, and read back. Hooks
// stand in for the surroundings: one makes the resource, one answers the reading of values, and
// others record a started choice or name a file. Test bodies therefore steer a case by object
// number, since the answers are fixed per object and attribute, and by the fixture's flags. Most
// of these hooks are shared by the whole process, so they are set before the map is made and taken
// back when a test ends.
constexpr int32_t kSuper = 30;  // the superclass type of the test addresses
// The GUIDs are constant so that a template can be found again by the same key after the resource
// has been made anew. The label's GUID also serves as the form identifier in MakeMap, where it
// names the resource and not the label.
const std::string kLabelGuid = "{00000000-0000-0000-0000-00000000000A}";
const std::string kValueGuid = "{00000000-0000-0000-0000-00000000000B}";
const std::string kLogicGuid = "{00000000-0000-0000-0000-00000000000C}";
const std::string kPictureGuid = "{00000000-0000-0000-0000-00000000000D}";

class TMapTestPart : public test::TDPTestTextPart {
  KX_CLASS(TMapTestPart, test::TDPTestTextPart)
 public:
  explicit TMapTestPart(platform::TComponent* owner) : TDPTestTextPart(owner) {
    // The stored value must be an external atom: the export test casts it to TAtomExternal to
    // compare its raw bytes with the file.
    MakeAtom = [] { return std::make_unique<TAtomExternal>(); };
  }
};

// A picture of the built-in image store as an image cell (none when the store has no such image).
PCell PictureCell(uint32_t index) {
  // Odd indexes give "ok" and even ones "help", so 1 and 3 are the same image. The caller takes
  // over the returned cell, which is why it goes straight into a TCellPtr or a reset().
  std::unique_ptr<TKxImage> image = LoadKxImageByName(index % 2 ? "res>ok" : "res>help");
  return image ? image->SaveToCell() : nullptr;
}

// Binds a template to attribute `ida` of the superclass and to attribute 40 as the reference its
// object is chosen by. The placing tests look for that 40 in `choices`; the `ida` has to be one
// that Answer knows, or the element reads nothing.
void BindData(TDMapAttrDataValueProperty& value, int32_t ida) {
  value.Addr = std::make_unique<TOMAttrAddr>(kSuper, ida, 0);
  value.Edit = std::make_unique<TOMAttrAddr>(kSuper, 40, 0);
  value.Forms = std::make_unique<TFormLoadOptions>();
}

// The scheme resource: one template of each kind.
TCustomScenarioEntity* MakeResource() {
  // Makes a new resource on each call, with the same four GUIDs, so lookups by GUID still work
  // after a reload. The resource has no component owner and is handed to the caller; the templates
  // are components of it.
  auto* resource = new test::TTreeTestFormEntity(nullptr);
  const auto add = [resource](TCustomDMapAttr* element, const std::string& guid, const char* name) {
    element->SetParentEntity(resource);
    element->SetGuid(guid);
    element->SetTemplateName(name);
    return element;
  };
  add(new TTextDMapAttr(resource), kLabelGuid, "Метка");
  auto* value = static_cast<TDataValueDMapAttr*>(add(new TDataValueDMapAttr(resource), kValueGuid, "Значение"));
  // Attribute 5 is the name and, below, attribute 6 is the stock flag; Answer replies to just
  // these two numbers.
  BindData(value->DataValue(), 5);
  auto* logic = static_cast<TLogicPicDMapAttr*>(add(new TLogicPicDMapAttr(resource), kLogicGuid, "Наличие"));
  BindData(logic->DataValue(), 6);
  logic->Picture().Picture.reset(PictureCell(1));
  logic->Picture2().Picture.reset(PictureCell(2));
  logic->PictureEmpty().Picture.reset(PictureCell(3));
  add(new TPictureDMapAttr(resource), kPictureGuid, "Картинка");
  return resource;
}

// Holds one map on a test form, with the resource loader and the reader answered locally. A test
// places elements with Place, reads them with ReadValues, and feeds a stored layout back through
// Store.
class DMapTest : public test::DataPartFixture {
 protected:
  void SetUp() override {
    DataPartFixture::SetUp();
    // The pictures come from the built-in images ("res>ok", "res>help") of the image manager, which the
    // program starts with its controls.
    try {
      // Throws EKxImage while the image unit is not running. The unit is then started here and the
      // fact noted, so TearDown closes just what this fixture opened.
      ImageMan();
    } catch (const EKxImage&) {
      InitImageUnit();
      ownImageUnit = true;
    }
    RegisterControls();
    test::RegisterTreeTestClasses();
    RegisterOMAddrClasses();
    // SetUp runs once per test while the registry outlives a single one, so the class is
    // registered on the first pass and found on later ones.
    if (!DataPartClasses().FindClassOrNil(TMapTestPart::StaticClass().Name()))
      DataPartClasses().RegisterClass(TMapTestPart::StaticClass());
    // The address is ignored: whichever form is asked for, a fresh resource with the known
    // templates comes back. It has to be in place before MakeMap gives the settings their form
    // address.
    TDMapProps::FormLoader() = [](const TOMFormAddr&) { return MakeResource(); };
    TDMap::ReaderRequestHook() = [this](TListDataReader& reader) { Answer(reader); };
    entities.RunMode = true;
    formEntity = std::make_unique<test::TTreeTestFormEntity>(nullptr);
    // Form and data source share one directory, and this is arranged before the map is made
    // because MakeMap hands both of them to it.
    formEntity->SetDirectory(std::make_unique<TDSDirectory>());
    ds->SetDirectoryIndex(1);
    ds->SetDirectory(formEntity->GetDirectory());
    map = MakeMap();
  }
  void TearDown() override {
    // The map goes before the form entity, since it was given a plain pointer to it as its parent.
    // The hooks are cleared next because their lambdas refer to this fixture or to a test's local
    // variables, which are gone by the following test.
    map.reset();
    formEntity.reset();
    TDMap::ReaderRequestHook() = nullptr;
    TDMapProps::FormLoader() = nullptr;
    FileDialogHook() = nullptr;
    DataPartFixture::TearDown();
    // Comes after the base fixture's TearDown, so the images are still there while the remaining
    // objects are being destroyed.
    if (ownImageUnit) DoneImageUnit();
  }
  // Makes a complete map on the fixture's form and data source but with its own data part. Tests
  // call it for a second map when they need to show that a layout survives outside the map that
  // built it.
  std::unique_ptr<TDMap> MakeMap() {
    auto made = std::make_unique<TDMap>(nullptr);
    made->SetParentEntity(formEntity.get());
    made->SetSession(&entities);
    made->SetDataSource(ds);
    made->SetDataPart(std::make_unique<TMapTestPart>(nullptr));
    made->BuildControl();
    TOMFormAddr address;
    address.IDT = kSuper;
    // Just an identifier for the resource; the loader hook does not look at it. Tests that change
    // the address use another GUID to get a differing one.
    address.UIDF = StringToGUID(kLabelGuid);
    made->Settings().SetFormAddr(&address);
    // Reads the member at the time of the call, so a test can switch `rows` after the map has been
    // made.
    made->HasRowsHook = [this] { return rows; };
    made->SuperclassIDTHook = [] { return kSuper; };
    // Records the attribute instead of opening a list. The test then plays the user's part by
    // calling ChoiceResult with an object, or with null to end the choice.
    made->StartChoiceHook = [this](TDMap&, const TOMAttrAddr& address, const TSettingOptions*) {
      choices.push_back(address.IDA);
    };
    return made;
  }
  // The server's answer: object 7 is named "Клещи" and in stock, object 8 has a text where the logic
  // value should be; every other object has nothing.
  void Answer(TListDataReader& reader) {
    // Counts requests, not tasks, which lets a test show that several elements were read together.
    ++requests;
    for (int32_t i = 1; i <= reader.GetCount(); ++i) {
      auto* task = static_cast<TSingleReaderTask*>(reader.GetTask(i));
      const uint32_t object = task->ObjAddr().GetObjectID();
      // The first attribute on the path decides the answer. A path that still began with the
      // reference 40 would match nothing here, so the element would show no value.
      const uint32_t ida = task->Path().GetFirstId();
      std::unique_ptr<TAtomValue> value;
      if (object == 7 && ida == 5) value = TAtomString::CreateValue(platform::Utf8ToCp1251("Клещи"));
      if (object == 7 && ida == 6) value = std::make_unique<TAtomLogic>(true);
      if (object == 9 && ida == 6) value = std::make_unique<TAtomLogic>(false);
      // A text that merely looks like a logic value: it must end up as the "no value" picture and
      // not as true.
      if (object == 8 && ida == 6) value = TAtomString::CreateValue("true");
      // With no value the cell is null, and the task still gets its result set. That is how a
      // deleted object looks to the map.
      TCellPtr cell(value ? WriteAtomValueToRecord(value.get()) : nullptr);
      task->SetResult(cell.get());
    }
  }
  // Gives null when the resource is gone or has no such GUID.
  TCustomDMapAttr* Template(const std::string& guid) { return map->Settings().FindTemplate(guid); }
  // Puts an element on the map's page through the map itself. Object 0 leaves slot 1 without an
  // object. The returned pointer is for looking at the element, which stays on the page. No value
  // is read here; a test that checks a text or picture calls ReadValues afterwards.
  TDMapViewCustom* Place(const std::string& guid, uint32_t object, TRect bounds) {
    TDMapViewCustom* view = map->CreateView(Template(guid));
    view->SetBoundsRect(bounds);
    if (object) {
      std::unique_ptr<TOMDObjAddr> address = TOMDObjAddr::Create(object);
      view->SetSlotObject(1, address.get());
    }
    return view;
  }
  // The stored value given to the map as a new selection would.
  void Store(const TCell* cell) {
    TCustomDataPart* part = map->GetDataPart();
    part->SetValue(std::make_unique<TAtomVal>(LayoutCellToAtom(cell), nullptr));
    map->ValueChanged();
  }
  // Template GUIDs in page order, which lets one comparison check both which elements were read
  // back and in what sequence.
  std::vector<std::string> Guids() {
    std::vector<std::string> guids;
    for (TDMapViewCustom* view : map->Page()->Views()) guids.push_back(view->Template()->Guid());
    return guids;
  }

  std::unique_ptr<test::TTreeTestFormEntity> formEntity;
  std::unique_ptr<TDMap> map;
  // Whether the map is told that there are rows to choose from.
  bool rows = true;
  bool ownImageUnit = false;
  // Attribute numbers of the choices the map asked to start, in order.
  std::vector<int32_t> choices;
  int requests = 0;
};

TEST_F(DMapTest, AResourceFreedFirstByItsOtherOwnerIsNotFreedAgain) {
  // The session that loads the resource also owns it; when it frees the form first, the map's settings
  // forget it, and a later reload or the map's end frees nothing twice.
  TCustomScenarioEntity* resource = map->Settings().Form();
  ASSERT_NE(resource, nullptr);
  // From here on `resource` points at a destroyed form; the checks go through the map's settings
  // instead.
  resource->Free();
  EXPECT_EQ(map->Settings().Form(), nullptr);
  EXPECT_EQ(map->Settings().FindTemplate(kLabelGuid), nullptr);
  // Uses a different form identifier from the one set in MakeMap, so the settings get an address
  // that really changes. The loader answers with a resource of the same templates.
  TOMFormAddr address(kSuper, StringToGUID(kValueGuid));
  map->Settings().SetFormAddr(&address);
  EXPECT_NE(map->Settings().FindTemplate(kLabelGuid), nullptr) << "a new load finds its templates";
  // Ends the map inside the test, so a second freeing would show up here. TearDown then resets a
  // pointer that is already empty.
  map.reset();
}

TEST_F(DMapTest, AValueReachedThroughAReferenceIsReadOnTheChosenObjectInOneStep) {
  // The template's attribute lies behind the reference its object is chosen by (superclass → goods →
  // name): the chosen object is the good, so only the last step is read on it.
  auto* value = static_cast<TDataValueDMapAttr*>(Template(kValueGuid));
  // Attribute 5 stays the end of the path and 40 becomes the step leading to it. The answer for
  // object 7 is keyed on 5, so the text appears only if the step through 40 was dropped before
  // reading.
  value->DataValue().Addr->AddStep(40, 0);
  TDMapViewCustom* view = Place(kValueGuid, 7, {0, 0, 100, 50});
  map->ReadValues();
  EXPECT_EQ(static_cast<TDMapAttrView*>(view)->Text(), platform::Utf8ToCp1251("Клещи"));
  ASSERT_NE(view->Slot(1).Task, nullptr);
  EXPECT_EQ(view->Slot(1).Task->Path().GetCount(), 1);
}

// ---- layout value ----

TEST_F(DMapTest, AnEmptyMapWritesChildsWithoutFieldsAndReadsBackItsSizeAndBackground) {
  map->SetPageSize(1234, 567);
  TCellPtr picture(PictureCell(0));
  ASSERT_NE(picture, nullptr);
  map->Page()->SetBackground(TKxImage::CreateFromCell(picture.get()));
  TCellPtr cell(map->BuildLayoutValue());
  // Reads the cell in place: with false the cell stays with its TCellPtr. Where a test wants to
  // alter a layout, it passes a clone and true instead.
  TObjMaker layout(cell.get(), false);
  const TCell* childs = TComponentSaver::FindValue(layout, "childs");
  ASSERT_NE(childs, nullptr);
  EXPECT_EQ(GetCellType(childs), CELL_OBJECT);
  // "childs" must be present as an object with no fields; a missing key and an empty one are not
  // the same to this check.
  EXPECT_EQ(TObjMaker(const_cast<PCell>(childs), false).GetFieldCount(0), 0u);
  EXPECT_EQ(ReadIntCell(TComponentSaver::FindValue(layout, "width")), 1234);
  EXPECT_EQ(ReadIntCell(TComponentSaver::FindValue(layout, "height")), 567);
  ASSERT_NE(TComponentSaver::FindValue(layout, "bkgrnd"), nullptr);

  // A second map has never seen the size or picture, so what it shows can have come only from the
  // cell.
  std::unique_ptr<TDMap> other = MakeMap();
  other->GetDataPart()->SetValue(std::make_unique<TAtomVal>(LayoutCellToAtom(cell.get()), nullptr));
  other->ValueChanged();
  EXPECT_EQ(other->GetPageSize().cx, 1234);
  EXPECT_EQ(other->GetPageSize().cy, 567);
  EXPECT_NE(other->Page()->Background(), nullptr);
  EXPECT_EQ(other->Page()->GetItemCount(), 0);
}

TEST_F(DMapTest, ElementsReadBackInOrderAndASlotWithoutObjectWritesNoAddress) {
  map->SetPageSize(3000, 2000);
  Place(kValueGuid, 0, {10, 10, 200, 100});
  Place(kLabelGuid, 0, {300, 10, 500, 100});
  Place(kLogicGuid, 7, {10, 300, 200, 400});
  TCellPtr cell(map->BuildLayoutValue());
  TObjMaker layout(cell.get(), false);
  TObjMaker childs(const_cast<PCell>(TComponentSaver::FindValue(layout, "childs")), false);
  ASSERT_EQ(childs.GetFieldCount(0), 3u);
  // Fields count from 1 while Views() counts from 0, so childs 3 and views[2] are both the logic
  // element. Each Enter needs its Leave, or the next Enter would go down from inside the previous
  // element.
  childs.Enter(1);
  EXPECT_EQ(TComponentSaver::FindValue(childs, "ObjAddr_1"), nullptr) << "the value element has no object";
  EXPECT_NE(TComponentSaver::FindValue(childs, "props"), nullptr);
  childs.Leave();
  childs.Enter(3);
  EXPECT_NE(TComponentSaver::FindValue(childs, "ObjAddr_1"), nullptr);
  childs.Leave();

  Store(cell.get());
  EXPECT_EQ(Guids(), (std::vector<std::string>{kValueGuid, kLabelGuid, kLogicGuid}));
  const std::vector<TDMapViewCustom*> views = map->Page()->Views();
  EXPECT_FALSE(views[0]->Slot(1).HasObject());
  EXPECT_EQ(views[2]->Slot(1).Object->DataAddr().GetObjectID(), 7u);
  EXPECT_EQ(views[1]->BoundsRect(), (TRect{300, 10, 500, 100}));
  // Covers loading as well as saving: any loss or rounding on the way in would make the rebuilt
  // layout differ from the stored one.
  EXPECT_FALSE(map->IsChanged()) << "the page read back builds the stored value again";
}

TEST_F(DMapTest, UnknownTemplatesAndDamagedElementsAreSkippedAndUnreadablePagesLeaveItEmpty) {
  map->SetPageSize(3000, 2000);
  Place(kLabelGuid, 0, {10, 10, 100, 100});
  Place(kValueGuid, 7, {10, 10, 100, 100});
  Place(kPictureGuid, 0, {10, 10, 100, 100});
  TCellPtr cell(map->BuildLayoutValue());
  // Element 1 names a template the resource no longer has; element 2's address is a text.
  TObjMaker layout(CloneCell(cell.get()), true);
  // Works on a clone, so `cell` stays good for the second damage below. As the clone is separate
  // from `layout`, the changed children have to be stored back under "childs" before the layout is
  // extracted.
  TObjMaker childs(CloneCell(TComponentSaver::FindValue(layout, "childs")), true);
  childs.Enter(1);
  TComponentSaver::StoreValue(childs, "GUID", MakeStrCell("{11111111-1111-1111-1111-111111111111}"));
  childs.Leave();
  childs.Enter(2);
  TComponentSaver::StoreValue(childs, "ObjAddr_1", MakeStrCell("7"));
  childs.Leave();
  TComponentSaver::StoreValue(layout, "childs", childs.ExtractObject(true));
  TCellPtr damaged(layout.ExtractObject(true));
  // Set up before the first damaged layout is stored, so that the messages of both loads are
  // caught.
  TLogCapture log;
  Store(damaged.get());
  // Label, value and picture were placed in that order. The first lost its template and the second
  // its address, so the picture alone remains, which shows that a bad element does not stop the
  // ones after it.
  EXPECT_EQ(Guids(), (std::vector<std::string>{kPictureGuid}));

  // A width that is no integer: the page stays empty and the reason is logged.
  TObjMaker broken(CloneCell(cell.get()), true);
  TComponentSaver::StoreValue(broken, "width", MakeStrCell("wide"));
  TCellPtr unreadable(broken.ExtractObject(true));
  Store(unreadable.get());
  EXPECT_EQ(map->Page()->GetItemCount(), 0);
  bool logged = false;
  // Compares the beginning of the line only, as the reason for the failure may follow it.
  for (const std::string& line : log.Get())
    if (line.find("DP_Map: Не удалось загрузить свойства схемы") == 0) logged = true;
  EXPECT_TRUE(logged);
}

TEST_F(DMapTest, AnExportedFileIsTheStoredValueByteForByteAndImportsToTheSameLayout) {
  testing::TempFolder tmp;
  map->SetPageSize(2500, 1500);
  Place(kLabelGuid, 0, {10, 10, 100, 100});
  Place(kValueGuid, 7, {110, 10, 300, 100});
  const std::string file = tmp.File(std::string("Склад.kxs"_cp));
  // One hook serves both directions: the export writes to `file`, and the second map's import is
  // given the same path.
  FileDialogHook() = [&](TFileDialogOptions& options, std::string& path) {
    EXPECT_EQ(options.DefaultExt, "kxs");
    path = file;
    return true;
  };
  map->StartLayout();
  map->ExportLayout();
  const auto* stored = dynamic_cast<const TAtomExternal*>(TAtomVal::GetValue(map->GetDataPart()->GetValue()));
  ASSERT_NE(stored, nullptr);
  std::ifstream in(tmp.Path() / "Склад.kxs", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Sizes are compared first and fatally, which keeps the byte comparison below within both
  // buffers.
  ASSERT_EQ(bytes.size(), static_cast<size_t>(stored->GetSize()));
  EXPECT_EQ(0, std::memcmp(bytes.data(), stored->GetData(), bytes.size()));

  std::unique_ptr<TDMap> other = MakeMap();
  other->ImportLayout();
  // Builds both layouts afresh from the pages, so the import is judged by the elements it made and
  // not by the bytes it read.
  TCellPtr a(map->BuildLayoutValue()), b(other->BuildLayoutValue());
  EXPECT_TRUE(CellsEqual(a.get(), b.get()));
  EXPECT_EQ(other->Page()->GetItemCount(), 2);
}

TEST_F(DMapTest, KxsFilesWhoseHeaderDisagreesOrThatAreTooLargeAreRefused) {
  testing::TempFolder tmp;
  TCellPtr cell(map->BuildLayoutValue());
  // A ".kxs" file is the bare cell, header included, so the cell's own bytes make a valid file to
  // spoil.
  const std::string good(reinterpret_cast<const char*>(cell.get()), GetCellSize(cell.get()));
  struct TCase {
    const char* what;
    std::string bytes;
  };
  // The header keeps the old size in both variants, while the file has four bytes more here and
  // four fewer in the next one.
  std::string longer = good + "xxxx";
  std::string shorter = good.substr(0, good.size() - 4);
  std::string notRecord = good;
  // Byte 3 of the header is the cell type; the three bytes before it hold the size. The size still
  // agrees with the file, so the type alone is wrong.
  notRecord[3] = static_cast<char>(CELL_STR);
  std::string huge(kMaxCellSize + 8, '\0');
  const std::vector<TCase> cases{{"empty", ""}, {"longer than its header", longer},
                                 {"shorter than its header", shorter}, {"not a record", notRecord},
                                 {"above 8 MiB", huge}};
  for (const TCase& c : cases) {
    const std::string file = (tmp.Path() / "bad.kxs").string();
    // The stream is a temporary that closes at the end of the statement, so the bytes are on disk
    // before the file is loaded. Truncating matters because each case reuses the same name.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
    EXPECT_THROW(TCellPtr(LoadLayoutFile(file)), EKxException) << c.what;
  }
  const std::string file = (tmp.Path() / "good.kxs").string();
  std::ofstream(file, std::ios::binary | std::ios::trunc) << good;
  // Confirms that the untouched bytes do load, so the refusals above come from the damage and not
  // from the way the files are written.
  TCellPtr loaded(LoadLayoutFile(file));
  EXPECT_TRUE(CellsEqual(loaded.get(), cell.get()));
}

TEST_F(DMapTest, TheLayoutKeysAreTheDocumentedBytes) {
  map->SetPageSize(1234, 567);
  Place(kValueGuid, 7, {10, 10, 100, 100});
  TCellPtr cell(map->BuildLayoutValue());
  TObjMaker layout(cell.get(), false);
  // A cell starts with a three-byte size, low byte first, and a type byte. Here the size is 8 and
  // the type 6, then 1234 = 0x04D2 as d2 04 00 00. The height is read the same way: 567 = 0x0237
  // gives 37 02 00 00.
  EXPECT_EQ(CellToHex(TComponentSaver::FindValue(layout, "width")), "08000006d2040000");
  EXPECT_EQ(CellToHex(TComponentSaver::FindValue(layout, "height")), "0800000637020000");
  TObjMaker childs(const_cast<PCell>(TComponentSaver::FindValue(layout, "childs")), false);
  childs.Enter(1);
  // Size 0x2b is 43: 4 header bytes, 38 characters with the braces, and the closing zero. The
  // object address after it adds up likewise: 0x19 is 25, from 4 header bytes, 1 class byte, 8
  // bytes of fields, a 4-byte length and 8 bytes of data address.
  EXPECT_EQ(CellToHex(TComponentSaver::FindValue(childs, "GUID")),
            "2b000008" "7b30303030303030302d303030302d303030302d303030302d3030303030303030303030427d00");
  // Class 5 (the object address), its fields, then the data address: 8 bytes, object 7, relation 0.
  EXPECT_EQ(CellToHex(TComponentSaver::FindValue(childs, "ObjAddr_1")),
            "1900000a" "05" "0000000000000000" "08000000" "0700000000000000");
  childs.Leave();
  // A new map is needed because the fixture's map already holds an element. Its total size is
  // fixed as well, so an added or dropped key is noticed.
  std::unique_ptr<TDMap> empty = MakeMap();
  empty->SetPageSize(1234, 567);
  TCellPtr emptyCell(empty->BuildLayoutValue());
  EXPECT_EQ(GetCellSize(emptyCell.get()), 128u) << CellToHex(emptyCell.get());
}

// ---- views ----

TEST_F(DMapTest, ValuesAreReadInOneRequestAndAMissingObjectShowsAQuestionMark) {
  TDMapViewCustom* named = Place(kValueGuid, 7, {0, 0, 100, 100});
  TDMapViewCustom* gone = Place(kValueGuid, 5, {0, 0, 100, 100});
  TDMapViewCustom* none = Place(kValueGuid, 0, {0, 0, 100, 100});
  // Cleared after placing, so the count covers ReadValues alone. Two of the three elements have an
  // object, and they must still share one request.
  requests = 0;
  map->ReadValues();
  EXPECT_EQ(requests, 1);
  EXPECT_EQ(static_cast<TDMapAttrView*>(named)->Text(), platform::Utf8ToCp1251("Клещи"));
  EXPECT_EQ(named->Cursor(), kDMapCursorHand);
  EXPECT_EQ(static_cast<TDMapAttrView*>(gone)->Text(), "?") << "an object that reads nothing (deleted)";
  EXPECT_EQ(static_cast<TDMapAttrView*>(none)->Text(), "?");
  EXPECT_EQ(none->Cursor(), kDMapCursorNone);
}

TEST_F(DMapTest, ALogicViewShowsOneOfThreePictures) {
  struct TCase {
    uint32_t object;
    int32_t shown;
  };
  // Object 7 reads true and shows picture 2; object 9 reads false and shows picture 3. Object 8
  // reads a text and object 0 stands for no object at all, and both show picture 1, without the
  // hand cursor.
  for (const TCase c : {TCase{7, 2}, TCase{9, 3}, TCase{8, 1}, TCase{0, 1}}) {
    auto* view = static_cast<TDMapLogicPicView*>(Place(kLogicGuid, c.object, {0, 0, 100, 100}));
    map->ReadValues();
    EXPECT_EQ(view->ShownPicture(), c.shown) << c.object;
    EXPECT_EQ(view->Cursor(), c.shown >= 2 ? kDMapCursorHand : kDMapCursorNone) << c.object;
    // Taken away before the next round, so each reading deals with a single element.
    delete view;
  }
}

// Counts its activations.
class TCountingView : public TDMapAttrView {
  KX_CLASS(TCountingView, TDMapAttrView)
 public:
  using TDMapAttrView::TDMapAttrView;
  // Replaces the real activation, so a click can be counted without anything being opened.
  void Activate() override { ++Activations; }
  int Activations = 0;
};

TEST_F(DMapTest, OnlyAReleaseInsideThePressedElementActivatesIt) {
  // Built directly, as the map's CreateView would make the ordinary view class and not the
  // counting one. The page takes it over through SetParentObject.
  auto* view = new TCountingView(Template(kValueGuid), map.get());
  view->SetParentObject(map->Page());
  view->SetBoundsRect({100, 100, 300, 200});
  // Set by hand because no value has been read. The cursor decides whether the element can be
  // pressed, as the last step of the test shows.
  view->SetCursor(kDMapCursorHand);
  view->MouseDown(platform::mbLeft, 0, {10, 10});
  EXPECT_TRUE(view->Pressed());
  EXPECT_GT(view->Left(), 100) << "pressed, it moves right and down";
  // Mouse points are relative to the element, so x = -5 lies just left of it. The release there
  // must put the element back in its place and must not activate it.
  view->MouseUp(platform::mbLeft, 0, {-5, 10});
  EXPECT_EQ(view->BoundsRect(), (TRect{100, 100, 300, 200}));
  EXPECT_EQ(view->Activations, 0);
  view->MouseDown(platform::mbLeft, 0, {10, 10});
  // Released at a different point from the press but still inside, which is enough for an
  // activation.
  view->MouseUp(platform::mbLeft, 0, {20, 20});
  EXPECT_EQ(view->Activations, 1);
  view->SetCursor(kDMapCursorNone);
  view->MouseDown(platform::mbLeft, 0, {10, 10});
  EXPECT_FALSE(view->Pressed()) << "an element without data is not pressable";
}

TEST_F(DMapTest, TheHotElementIsTheTrackingViewUnderThePointer) {
  TDMapViewCustom* value = Place(kValueGuid, 7, {0, 0, 500, 500});
  Place(kLabelGuid, 0, {600, 0, 1000, 500});
  // The page is shown and painted: hits are found where the items were drawn.
  map->Page()->SetParent(form);
  map->Page()->SetBounds(0, 0, 300, 300);
  map->Page()->SetVisible(true);
  // Lets the pending paint happen. Before it there are no drawn places, and the pointer would find
  // no element.
  Run();
  const TRect at = map->Page()->ItemClientRect(value);
  // The middle of the element in client pixels; its bounds were given in page units and cannot be
  // used directly.
  map->Page()->TrackHotItemAt({(at.Left + at.Right) / 2, (at.Top + at.Bottom) / 2});
  EXPECT_EQ(map->Page()->HotItem(), value);
  EXPECT_TRUE(value->ImageContainer().Style() & kDMapImageHot);
  map->Page()->TrackHotItemAt({-50, -50});
  EXPECT_EQ(map->Page()->HotItem(), nullptr);
  EXPECT_FALSE(value->ImageContainer().Style() & kDMapImageHot);
}

// ---- states and placing ----

TEST_F(DMapTest, AMapTheUserMayNotEditNeverOffersToStartTheLayout) {
  EXPECT_TRUE(map->Locked());
  EXPECT_TRUE(map->StartLayoutAction()->Visible());
  EXPECT_FALSE(map->AddElementAction()->Visible());
  EXPECT_FALSE(map->Page()->PageOptions() & rpoGrid);
  map->StartLayout();
  EXPECT_FALSE(map->StartLayoutAction()->Visible());
  EXPECT_TRUE(map->AddElementAction()->Visible());
  EXPECT_TRUE(map->Page()->PageOptions() & rpoGrid);
  EXPECT_FALSE(map->Page()->PageOptions() & rpoNoMouseEdit);
  EXPECT_FALSE(map->ChooseDataAction()->Visible());

  std::unique_ptr<TDMap> readOnly = MakeMap();
  // The flag is changed behind the map's back after it was built, so the actions show it only
  // after UpdateActions.
  static_cast<TMapTestPart*>(readOnly->GetDataPart())->Editable = false;
  readOnly->UpdateActions();
  EXPECT_FALSE(readOnly->StartLayoutAction()->Visible());
  EXPECT_FALSE(readOnly->StartLayoutAction()->Enabled());
}

TEST_F(DMapTest, FinishingAsksAndCancelKeepsEditingNoReloadsYesSaves) {
  map->StartLayout();
  Place(kLabelGuid, 0, {0, 0, 100, 100});
  // `answer` is the reply the fixture gives to the next question, and `questions` keeps each one
  // as "title|text".
  answer = mrCancel;
  map->FinishLayout();
  EXPECT_FALSE(map->Locked());
  ASSERT_FALSE(questions.empty());
  EXPECT_EQ(questions.back(), std::string("Завершение компоновки|Сохранить изменения ?"_cp));
  // The label was placed but not saved, so reloading the stored layout removes it. The map also
  // locks again, unlike after Cancel.
  answer = mrNo;
  map->FinishLayout();
  EXPECT_TRUE(map->Locked());
  EXPECT_EQ(map->Page()->GetItemCount(), 0) << "No reloads the stored (empty) layout";
  map->StartLayout();
  Place(kLabelGuid, 0, {0, 0, 100, 100});
  answer = mrYes;
  map->FinishLayout();
  EXPECT_FALSE(map->IsChanged());
  EXPECT_EQ(map->Page()->GetItemCount(), 1);
}

TEST_F(DMapTest, WithCountXThreeTheFourthElementStartsASecondRowAtTheReleasePoint) {
  map->PlacingGrid() = TPutElemParams{};
  map->PlacingGrid().CountX = 3;
  map->PlacingGrid().SpaceX = 5;
  map->PlacingGrid().SpaceY = 7;
  // The second point is where the mouse was released, in client pixels. With cells of 20 by 20 the
  // row goes 10, 10 + 20 + 5 = 35, then 60. The fourth element returns to x = 10, one row down at
  // y = 20 + 20 + 7 = 47.
  map->SetMousePoints({0, 0}, {10, 20});
  map->ChooseElementKind = [this](TDMap&) { return Template(kValueGuid); };
  map->StartLayout();
  map->AddElement();
  ASSERT_EQ(choices, (std::vector<int32_t>{40})) << "a choice by the template's reference";
  // Each object goes to the element that is waiting and makes the map place another. One element
  // from AddElement and three choices therefore give four.
  for (uint32_t object : {7u, 8u, 9u}) {
    std::unique_ptr<TOMDObjAddr> chosen = TOMDObjAddr::Create(object);
    map->ChoiceResult(chosen.get());
  }
  const std::vector<TDMapViewCustom*> views = map->Page()->Views();
  ASSERT_EQ(views.size(), 4u);
  EXPECT_EQ(views[1]->BoundsRect(), map->Page()->ClientToPage(TRect{35, 20, 55, 40}));
  EXPECT_EQ(views[3]->BoundsRect(), map->Page()->ClientToPage(TRect{10, 47, 30, 67}));
  EXPECT_EQ(views[2]->Slot(1).Object->DataAddr().GetObjectID(), 9u);
  EXPECT_FALSE(views[3]->Slot(1).HasObject()) << "the fourth waits for the next choice";
}

// A new element never covers one already on the page: a second placement released on the first
// element, and a click on an element between two choices, each move the new element on to the next grid
// place that is free.
TEST_F(DMapTest, NewElementsTakeTheNextFreeGridPlaceInsteadOfCoveringAnElement) {
  map->PlacingGrid() = TPutElemParams{};
  map->PlacingGrid().Width = 110;
  map->ChooseElementKind = [this](TDMap&) { return Template(kValueGuid); };
  map->StartLayout();
  const auto chooseObject = [&](uint32_t object) {
    std::unique_ptr<TOMDObjAddr> chosen = TOMDObjAddr::Create(object);
    map->ChoiceResult(chosen.get());
  };
  // The expected place for a left edge in pixels: 110 wide as set above and 20 high, on the row at
  // y = 100.
  const auto at = [&](int32_t left) { return map->Page()->ClientToPage(TRect{left, 100, left + 110, 120}); };
  map->SetMousePoints({0, 0}, {100, 100});
  map->AddElement();
  chooseObject(7);
  // Ends the choice, so the element waiting for a second object is dropped and the first is left
  // alone on the page.
  map->ChoiceResult(nullptr);
  ASSERT_EQ(map->Page()->Views().size(), 1u);
  EXPECT_EQ(map->Page()->Views()[0]->BoundsRect(), at(100)) << "a free place is the grid's own";
  // Released 47 pixels into the first element: the grid's first place would cover it.
  map->SetMousePoints({0, 0}, {147, 100});
  // From 147 the first place spans 147 to 257 and overlaps the first element at 100 to 210. One
  // step of 110 further, 257 to 367 is free.
  map->AddElement();
  ASSERT_EQ(map->Page()->Views().size(), 2u);
  EXPECT_EQ(map->Page()->Views()[1]->BoundsRect(), at(257));
  chooseObject(8);
  // A click on the first element while the list is open moves the release point there.
  map->SetMousePoints({0, 0}, {120, 100});
  // Object 9 fills the element already waiting at 367, and the next one counts from 120. Places at
  // 120, 230, 340 and 450 each meet one of the three elements, which cover 100 to 210 and 257 to
  // 477. The first free place is 560.
  chooseObject(9);
  const std::vector<TDMapViewCustom*> views = map->Page()->Views();
  ASSERT_EQ(views.size(), 4u);
  EXPECT_EQ(views[2]->BoundsRect(), at(367)) << "the waiting element skipped the second";
  EXPECT_EQ(views[3]->BoundsRect(), at(560)) << "past the elements it would reach";
  for (size_t i = 0; i < views.size(); ++i)
    for (size_t j = i + 1; j < views.size(); ++j)
      EXPECT_TRUE(platform::IntersectRect(views[i]->BoundsRect(), views[j]->BoundsRect()).IsEmpty()) << i << " and " << j;
}

TEST_F(DMapTest, EndingTheChoiceKeepsTheFirstElementButDropsOneThatWaitsAfterChoices) {
  map->ChooseElementKind = [this](TDMap&) { return Template(kValueGuid); };
  map->StartLayout();
  map->AddElement();
  // No object had been chosen yet, so this is the first element of its placement and it stays,
  // though empty.
  map->ChoiceResult(nullptr);  // cancelled at once
  EXPECT_EQ(map->Page()->GetItemCount(), 1);

  map->AddElement();
  std::unique_ptr<TOMDObjAddr> chosen = TOMDObjAddr::Create(7);
  map->ChoiceResult(chosen.get());
  // The element kept from before, the one that received object 7, and the one now waiting. Ending
  // the choice removes only the last.
  EXPECT_EQ(map->Page()->GetItemCount(), 3);
  map->ChoiceResult(nullptr);
  EXPECT_EQ(map->Page()->GetItemCount(), 2) << "the element waiting for the next object is gone";
  for (TDMapViewCustom* view : map->Page()->Views()) EXPECT_TRUE(view->Slot(1).HasObject() || view == map->Page()->Views().front());
}

TEST_F(DMapTest, WithoutRowsNoChoiceStartsAndAChoiceMustStartAtTheSuperObject) {
  // The map asks HasRowsHook before starting a choice, and now hears that there is nothing to
  // choose from.
  rows = false;
  map->ChooseElementKind = [this](TDMap&) { return Template(kValueGuid); };
  map->StartLayout();
  map->AddElement();
  EXPECT_TRUE(choices.empty());
  EXPECT_EQ(map->Page()->GetItemCount(), 1) << "the element is placed all the same";
  rows = true;
  // Starts at class 12, while the map's superclass is 30. The refusal must come as an exception
  // even though there are rows again.
  TOMAttrAddr elsewhere(12, 40, 0);
  try {
    map->StartObjectChoice(elsewhere, nullptr);
    ADD_FAILURE() << "started";
  } catch (const EKxException& e) {
    EXPECT_EQ(std::string(e.what()), std::string(kDMapExpectedSuperObject));
  }
}

TEST_F(DMapTest, AnUnsupportedTemplateKindMakesNoElement) {
  // The bare base class is none of the four kinds the map can show. The caller gets null and the
  // user a message.
  TCustomDMapAttr plain(nullptr);
  EXPECT_EQ(map->CreateView(&plain), nullptr);
  ASSERT_FALSE(questions.empty());
  EXPECT_EQ(questions.back(), std::string("Пока не поддерживается|выбран"_cp));
}

// ---- run mode in a choice form, the map's own page, the caption label ----

// A design form (its container kind is 2), as the choice forms are.
class TChoiceFormEntity : public test::TTreeTestFormEntity {
  KX_CLASS(TChoiceFormEntity, test::TTreeTestFormEntity)
 public:
  using TTreeTestFormEntity::TTreeTestFormEntity;
  // Kind 2 is what makes this form a choice form for the map; the plain test form leaves the base
  // class's answer.
  int32_t IsContainer() const override { return 2; }
};

TEST_F(DMapTest, InAChoiceFormAClickOnAnObjectOfTheFormsClassChoosesItInsteadOfOpeningAForm) {
  test::TOMFixture om;
  TChoiceFormEntity choiceForm(nullptr);
  // The form chooses objects of class Order. Whether a clicked object fits is judged against this
  // class.
  ds->SetClassAddr(std::make_unique<TOMTypeAddr>(om.Order->IDT));
  choiceForm.SetDataSource(ds);
  map->SetParentEntity(&choiceForm);
  TDMapViewCustom* view = Place(kValueGuid, 200, {0, 0, 500, 500});
  TSelObjInfo& slot = view->Slot(1);
  // The form has no setting of its own yet, so a click is left to its usual course.
  EXPECT_FALSE(map->SettingChoosesObject(slot)) << "no choice is running";

  std::vector<int32_t> heard;
  uint8_t state = kSettingStateAlways | kSettingStateCanChoose;
  TClientSetting setting(nullptr, 5, transport.get(), group.get(), nullptr);
  // The handler plays the server: it notes each command and answers a state query with the current
  // `state`. That variable is captured by reference, so changing it later changes the next answer.
  transport->RegisterHandler(setting.GetRemoteName(), [&](int32_t command, TObjMaker&, TObjMaker* reply) {
    heard.push_back(command);
    if (command == kSettingState && reply) reply->SetCell(1, CreateCell(CELL_NONE, &state, 1));
  });
  choiceForm.SetOwnSetting(&setting);

  // The object's class (the form options' class) descends from the form's class: chosen.
  slot.Property->Forms = TFormLoadOptions::CreateForClass(TOMTypeAddr(om.SubOrder->IDT));
  // Remembers how many commands were already sent, so that only those caused by this click are
  // counted.
  const size_t before = twinCommands.size();
  EXPECT_TRUE(map->SettingChoosesObject(slot));
  Run();  // the step is posted
  EXPECT_EQ(std::count(twinCommands.begin() + static_cast<std::ptrdiff_t>(before), twinCommands.end(), 10), 1)
      << "the form's data source went to the object";
  EXPECT_EQ(std::count(heard.begin(), heard.end(), kSettingStep), 1) << "step 0 was sent";

  // The step is not sent while the server does not offer it, but the object is still taken.
  state = kSettingStateAlways;
  EXPECT_TRUE(map->SettingChoosesObject(slot));
  Run();
  EXPECT_EQ(std::count(heard.begin(), heard.end(), kSettingStep), 1);

  // An object of another class is not taken: its form opens as usual.
  slot.Property->Forms = TFormLoadOptions::CreateForClass(TOMTypeAddr(om.Client->IDT));
  EXPECT_FALSE(map->SettingChoosesObject(slot));
  // The setting, the form and the variables in the handler are all local. The form lets go of the
  // setting, the map returns to the fixture's form, and the handler is removed before they are
  // destroyed.
  choiceForm.SetOwnSetting(nullptr);
  map->SetParentEntity(formEntity.get());
  transport->UnregisterHandler(setting.GetRemoteName());
}

TEST_F(DMapTest, TheMapPropertiesGiveThePageItsSizeAndBackground) {
  auto* panel = new TDMapUserPropPanel(map->Page());
  TMapCtrl* page = map->Page();
  std::unique_ptr<TKxImage> picture = LoadKxImageByName("res>ok");
  ASSERT_NE(picture, nullptr);
  // The values pass through the whole dialog path: given to the panel, loaded into its controls,
  // taken back by ApplyChanges, and only then applied to the map.
  panel->SetValues({400, 250}, picture.get());
  panel->LoadValues();
  panel->ApplyChanges();
  map->ApplyMapProps(*panel);
  // The panel speaks in client pixels and the map stores page units, so the expected size is
  // converted with the page's own scale.
  const TPoint expected = page->ClientToPage(TPoint{400, 250});
  EXPECT_EQ(map->GetPageSize().cx, expected.X);
  EXPECT_EQ(map->GetPageSize().cy, expected.Y);
  ASSERT_NE(page->Background(), nullptr);
  // A size below the minimum is raised to it; no picture clears the background.
  panel->SetValues({3, 3}, nullptr);
  panel->LoadValues();
  panel->ApplyChanges();
  map->ApplyMapProps(*panel);
  // The minimum is 20 by 20 client pixels. It is applied before the conversion, hence the
  // converted point and not a plain 20.
  EXPECT_EQ(map->GetPageSize().cx, page->ClientToPage(TPoint{20, 20}).X);
  EXPECT_EQ(page->Background(), nullptr);
}

TEST_F(DMapTest, ATemplatesCaptionLabelFollowsALaterChangeOfItsName) {
  test::TTreeTestFormEntity resource(nullptr);
  resource.BuildControl();
  auto* element = new TTextDMapAttr(&resource);
  element->SetParentEntity(&resource);
  element->SetTemplateName("Стеллаж"_cp);
  element->BuildControl();
  // The same label pointer is checked after each change of name, so the existing label must be
  // updated and not replaced by a new one.
  TDecorLabel* label = element->CaptionLabel();
  ASSERT_NE(label, nullptr) << "a caption label is made with the control";
  EXPECT_EQ(label->GetCaption(), "Стеллаж"_cp);
  element->SetTemplateName("Стеллаж А"_cp);
  element->ApplyProperties();
  EXPECT_EQ(label->GetCaption(), "Стеллаж А"_cp);
  element->SetTemplateName("");
  // A new name reaches the label through ApplyProperties. An empty one must not leave the label
  // blank, so a fixed caption takes its place.
  element->ApplyProperties();
  EXPECT_EQ(label->GetCaption(), kNoTemplateName);
}

TEST_F(DMapTest, TheDesignPageShowsTheResourceOpensItAndGivesTheMapACopy) {
  std::vector<const TClassInfo*> classes;
  map->GetPropPanelClasses(classes);
  ASSERT_FALSE(classes.empty());
  EXPECT_EQ(classes.back(), &TDMapPropPanel::StaticClass());

  auto* page = new TDMapPropPanel(map->Page());
  // The entity has to be set before LoadValues, which takes the resource address from it.
  page->SetEntity(map.get());
  page->LoadValues();
  ASSERT_NE(page->Resource(), nullptr);
  EXPECT_TRUE(page->Resource()->IsEqualData(*map->Settings().FormAddr()));
  EXPECT_NE(page->Resource(), map->Settings().FormAddr()) << "the page works on a copy";

  std::vector<TOMFormAddr> opened;
  // Notes the address instead of opening a designer, so the test can check what would have been
  // opened and how often.
  TDMapPropPanel::OpenFormHook() = [&](const TOMFormAddr& address) { opened.push_back(address); };
  page->OpenResource();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_TRUE(opened[0].IsEqualData(TOMFormAddr(kSuper, StringToGUID(kLabelGuid))));

  TOMFormAddr other(kSuper, StringToGUID(kValueGuid));
  // Changes the page's copy alone; the map keeps its old address until ApplyChanges.
  page->SetResource(&other);
  EXPECT_TRUE(map->Settings().FormAddr()->IsEqualData(TOMFormAddr(kSuper, StringToGUID(kLabelGuid))))
      << "nothing changes before applying";
  page->ApplyChanges();
  EXPECT_TRUE(map->Settings().FormAddr()->IsEqualData(other));
  EXPECT_NE(map->Settings().Form(), nullptr) << "the resource is loaded again";

  // No address: nothing opens.
  page->SetResource(nullptr);
  page->OpenResource();
  // Still 1 from the earlier opening, so the call without an address added nothing.
  EXPECT_EQ(opened.size(), 1u);
  TDMapPropPanel::OpenFormHook() = nullptr;
}

// ---- templates ----

TEST(DMapTemplates, ATemplateSavedTwiceKeepsItsFirstGuidAndItsDataValue) {
  test::RegisterTreeTestClasses();
  RegisterOMAddrClasses();
  int made = 0;
  // Numbers the GUIDs from 10 up, which makes the first one predictable and shows through `made`
  // how many were asked for. A second save that made a new GUID would cut the template off from
  // the elements already referring to it.
  TCustomDMapAttr::GuidMaker() = [&] { return "{00000000-0000-0000-0000-0000000000" + std::to_string(10 + made++) + "}"; };
  TDataValueDMapAttr element(nullptr);
  element.SetTemplateName("Цена");
  BindData(element.DataValue(), 9);
  element.DataValue().Func = 12;
  element.DataValue().Setting = DefaultSettingOptions(*element.DataValue().Edit);
  TObjMaker first, second;
  element.SaveToMaker(first);
  element.SaveToMaker(second);
  EXPECT_EQ(made, 1);
  EXPECT_EQ(ReadStrCell(TComponentSaver::FindValue(second, "guid")), "{00000000-0000-0000-0000-000000000010}");

  // Loads from the second save, so the GUID compared below is the one that had to be kept.
  TDataValueDMapAttr loaded(nullptr);
  loaded.LoadFromMaker(second);
  EXPECT_EQ(loaded.Guid(), element.Guid());
  EXPECT_EQ(loaded.TemplateName(), "Цена");
  EXPECT_EQ(loaded.DataValue().Addr->IDA, 9);
  EXPECT_EQ(loaded.DataValue().Func, 12);
  ASSERT_NE(loaded.DataValue().Edit, nullptr);
  EXPECT_NE(loaded.DataValue().Forms, nullptr);
  // The choice options are read, not kept as a record: the option names the reference.
  ASSERT_NE(loaded.DataValue().Setting, nullptr);
  ASSERT_EQ(loaded.DataValue().Setting->GetCount(), 1);
  ASSERT_NE(loaded.DataValue().Setting->GetItem(0).Attribute(), nullptr);
  EXPECT_EQ(loaded.DataValue().Setting->GetItem(0).Attribute()->IDA, 40);

  // A damaged "Setting" record fails the load and leaves the property as it was.
  {
    TObjMaker damaged;
    // The address in the damaged record is valid. The load must therefore fail on "Setting" after
    // a good "Addr", which is where a half-applied record would show.
    const TOMAttrAddr addr(kSuper, 9, 0);
    TComponentSaver::StoreValue(damaged, "Addr", TCustomValue::SaveToCell(&addr));
    TObjMaker notAnOption;
    notAnOption.SetInt(1, 5);
    TComponentSaver::StoreValue(damaged, "Setting", notAnOption.ExtractObject(true));
    TCellPtr damagedCell(damaged.ExtractObject(true));
    EXPECT_ANY_THROW(loaded.DataValue().LoadFromCell(damagedCell.get()));
    // The damaged record has no function number. Finding 12 still there shows that the fields were
    // not cleared before the failure.
    EXPECT_EQ(loaded.DataValue().Func, 12);
    ASSERT_NE(loaded.DataValue().Setting, nullptr);
    EXPECT_EQ(loaded.DataValue().Setting->GetCount(), 1);
  }

  // "Addr" of another address class fails the load.
  TObjMaker value;
  // An object address where an attribute address is expected: a readable value, but of the wrong
  // class.
  TOMDObjAddr object;
  TComponentSaver::StoreValue(value, "Addr", TCustomValue::SaveToCell(&object));
  TDMapAttrDataValueProperty property("Атрибут");
  TCellPtr cell(value.ExtractObject(true));
  try {
    property.LoadFromCell(cell.get());
    ADD_FAILURE() << "loaded";
  } catch (const EKxException& e) {
    EXPECT_EQ(std::string(e.what()), std::string(kValueTypeMismatch));
  }
  // The maker used above refers to the local counter, so the ordinary one is put back before the
  // test returns.
  TCustomDMapAttr::GuidMaker() = [] { return NewGUIDString(); };
}

TEST(DMapTemplates, PlaceCommandsAreOfferedOnlyInFormsOfTheMapType) {
  test::RegisterTreeTestClasses();
  test::TTestEntitySession entities;
  TDMapActionsPlugin plugin(nullptr);
  for (TDesignAction* action : plugin.Actions()) entities.DesignActions().Add(action);
  std::vector<std::string> names;
  for (TDesignAction* action : plugin.Actions()) names.push_back(action->Name());
  // The order matters to the loop below: the first four place a template and the fifth opens its
  // properties.
  EXPECT_EQ(names, (std::vector<std::string>{"LabelForDMap", "ValueForDMap", "LogicPicForDMap", "PicForDMap", "DMapAttrProps"}));

  test::TTreeTestFormEntity scheme(nullptr), other(nullptr);
  auto* inScheme = new test::TTreeTestEntity(&scheme);
  inScheme->SetParentEntity(&scheme);
  auto* element = new TTextDMapAttr(&scheme);
  element->SetParentEntity(&scheme);
  auto* elsewhere = new test::TTreeTestEntity(&other);
  elsewhere->SetParentEntity(&other);
  // The type number and the class lookup are shared by the process. Both are saved here and put
  // back at the end.
  const int32_t savedIDT = DMapTypeIDT();
  DMapTypeIDT() = 77;
  const TOMTypeAddr mapClass(77), otherClass(12);
  const TFormClassAddrFunc savedLookup = FormClassAddrOfEntity();
  // Entities whose parent is `scheme` are reported as class 77, the map type chosen here, and
  // others as class 12. This one difference decides whether the place commands are offered.
  FormClassAddrOfEntity() = [&](TScenarioEntity* entity) {
    return std::make_unique<TOMTypeAddr>(entity->GetParentEntity() == &scheme ? mapClass.IDT : otherClass.IDT);
  };
  TDMapActionsMapper mapper(nullptr);
  TContextActions context;
  mapper.Bind(&entities, &context);
  struct TCase {
    const char* what;
    TScenarioEntity* selected;
    bool place, props;
  };
  for (const TCase& c : {TCase{"an entity of a scheme", inScheme, true, false}, TCase{"a template", element, false, true},
                         TCase{"an entity of another form", elsewhere, false, false}}) {
    entities.Selection().SetPrimary(c.selected);
    // Clears the visibility left by the previous case, so each result comes from the current
    // selection alone.
    context.Clear();
    mapper.MapActions();
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(context.IsVisible(plugin.Actions()[i]), c.place) << c.what << " " << names[i];
    EXPECT_EQ(context.IsVisible(plugin.Actions()[4]), c.props) << c.what;
  }
  // The entities are destroyed when the test returns, so the selection must not go on pointing at
  // one of them.
  entities.Selection().SetPrimary(nullptr);
  FormClassAddrOfEntity() = savedLookup;
  DMapTypeIDT() = savedIDT;
}

TEST(DMapTemplates, EditIsDerivedOnlyForANonListAttributeWithAPath) {
  TOMAttrAddr direct(kSuper, 5, 0);
  EXPECT_EQ(TDMapAttrDataValueProperty::DeriveEdit(direct, false), nullptr);
  TOMAttrAddr viaReference(kSuper, 5, 0);
  // The path now runs 40, then 41 with element 2, and ends at attribute 5. Dropping that end
  // leaves the reference the object is chosen by: 41 becomes the attribute, with element 2, and
  // one step is left before it.
  viaReference.AddStep(40, 0);
  viaReference.AddStep(41, 2);
  std::unique_ptr<TOMAttrAddr> edit = TDMapAttrDataValueProperty::DeriveEdit(viaReference, false);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->IDA, 41);
  EXPECT_EQ(edit->Elem, 2);
  EXPECT_EQ(edit->GetStepCount(), 1);
  // The path is the same as before, so the list flag alone is what rules the reference out.
  EXPECT_EQ(TDMapAttrDataValueProperty::DeriveEdit(viaReference, true), nullptr);
}

}  // namespace
}  // namespace kx::testing
