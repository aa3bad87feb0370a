// The visual property adapters: the published properties against their stored ids, which entities get
// which adapters, the report item's bounds and sides, the text and image containers' modify marks, and
// an edit through the properties that is saved with the form and read back after reloading it.
#include "designer/visual_prop_adapters.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "controls/containers.h"
#include "controls/controls_init.h"
#include "controls/tests/dialog_fixture.h"
#include "designer/kx_prop_editor.h"
#include "controls/grid.h"
#include "controls/image_panel.h"
#include "controls/tests/panel_fixture.h"
#include "controls/text_container.h"
#include "designer/field_prop_adapters.h"
#include "foundation/cells.h"
#include "foundation/obj_maker.h"
#include "reports/report_item.h"
#include "reports/report_label.h"
#include "scenario/sc_entity_tree.h"
#include "scenario/tests/entity_tree_world.h"
#include "values/component_saver.h"
#include "values/image_stores.h"
#include "values/kx_image.h"
#include "values/tests/image_test_support.h"

namespace kx::testing {
namespace visual_props_test {

using namespace ::kx::props;
using props::TComPropAdapter;
using props::TComPropCustom;
using test::TTestEntitySession;
using test::TTreeTestEntity;

// ---- entities with the controls the adapters know --------------------------------------------------

class TVisTestEntity : public TScenarioEntity {
  KX_CLASS(TVisTestEntity, TScenarioEntity)
 public:
  // The entity is owned by the component passed in, so freeing that owner, another entity or the
  // session's component, frees this entity as well.
  explicit TVisTestEntity(platform::TComponent* owner) : TScenarioEntity(owner) {}
  // The control is made and handed to SetControl before the base CreateControl runs, so the base
  // already finds it in place. When MakeControl returns null, nothing is set and the entity stays
  // without a control.
  void CreateControl() override {
    control_.reset(MakeControl());
    if (control_) SetControl(control_.get());
    TScenarioEntity::CreateControl();
  }
  // Runs in the reverse order of CreateControl: the base lets go of the control while it still
  // exists, and then the object is freed. Resetting first would leave the base working with a
  // dangling pointer.
  void DestroyControl() override {
    TScenarioEntity::DestroyControl();
    control_.reset();
  }
  // Gives null when the control has not been built, has been released or is of another kind. Most
  // tests use the result unchecked, so T has to match what the entity's MakeControl creates.
  template <class T>
  T* Control() const {
    return dynamic_cast<T*>(control_.get());
  }

 protected:
  // Subclasses return a new object here and give up its ownership. The null default suits
  // TVisTextThing, which has no control and keeps its text container itself.
  virtual TObject* MakeControl() { return nullptr; }

 private:
  // Sole owner of the control; SetControl receives just the raw pointer.
  std::unique_ptr<TObject> control_;
};

// A plain panel has bounds, frame, anchors and a skin but neither a text nor an image container,
// so it gets 13 base and 5 design properties.
class TVisPanelEntity : public TVisTestEntity {
  KX_CLASS(TVisPanelEntity, TVisTestEntity)
 public:
  using TVisTestEntity::TVisTestEntity;
  // Created without an owner component, because control_ in the base class frees it; an owner
  // would be a second one to do so.
  TObject* MakeControl() override { return new TKxCustomPanel(nullptr); }
};

// The richest of the panel kinds: base, text, design and image properties all apply to it, 36 in
// all. The save and reload tests use it for that reason.
class TVisImagePanelEntity : public TVisTestEntity {
  KX_CLASS(TVisImagePanelEntity, TVisTestEntity)
 public:
  using TVisTestEntity::TVisTestEntity;
  TObject* MakeControl() override { return new TKxImagePanel(nullptr); }
};

// A report item with text but without anchors, skin or image: 13 base and 14 text properties.
class TVisLabelEntity : public TVisTestEntity {
  KX_CLASS(TVisLabelEntity, TVisTestEntity)
 public:
  using TVisTestEntity::TVisTestEntity;
  TObject* MakeControl() override { return new TKxReportLabel(); }
};

// A report item without text, which leaves the 13 base properties alone.
class TVisReportPanelEntity : public TVisTestEntity {
  KX_CLASS(TVisReportPanelEntity, TVisTestEntity)
 public:
  using TVisTestEntity::TVisTestEntity;
  TObject* MakeControl() override { return new TKxReportPanel(); }
};

// A grid column is served by all four control adapters although it is no panel: its text goes to
// the caption and its image to the first left icon.
class TVisColumnEntity : public TVisTestEntity {
  KX_CLASS(TVisColumnEntity, TVisTestEntity)
 public:
  using TVisTestEntity::TVisTestEntity;
  TObject* MakeControl() override { return new ::kx::TGridColumn(nullptr); }
};

// ---- a lower adapter that hands a text container ------------------------------------------------------

class TVisTextThing : public TVisTestEntity {
  // MakeControl is not overridden, so this entity never has a control and the control adapters do
  // not apply. Its text container can be reached through TVisTextThingAdapter alone.
  KX_CLASS(TVisTextThing, TVisTestEntity)
 public:
  using TVisTestEntity::TVisTestEntity;
  TKxTextContainer Container;
  // Counts the VisualTextChanged calls, so a test can tell one notification per edit from none or
  // several.
  int Told = 0;
};

class TVisTextThingAdapter : public ::kx::TComPropAdapter {
  KX_CLASS(TVisTextThingAdapter, ::kx::TComPropAdapter)
 public:
  // The pointer form of the cast turns any other object into false. The methods below cast to a
  // reference, which throws std::bad_cast on a wrong type, so they count on this check having been
  // made.
  bool Serves(const TObject& object) const override { return dynamic_cast<const TVisTextThing*>(&object); }
  // Publishes nothing of its own; the properties a TVisTextThing shows must therefore come from
  // the adapter that wraps its text container.
  std::vector<::kx::TComPropCustom> Entries() const override { return {}; }
  // With no entries there is no valid id. The function has no return statement, so it depends on
  // RaiseUnknownEntry not coming back.
  int64_t GetValue(TObject&, std::string_view id) const override { RaiseUnknownEntry(id); }
  void SetValue(TObject&, std::string_view id, int64_t) const override { RaiseUnknownEntry(id); }
  // Hands out a pointer into the entity itself. It stays valid as long as the entity lives and
  // must not be freed by the caller.
  TKxTextContainer* VisualTextContainer(TObject& object) const override {
    return &dynamic_cast<TVisTextThing&>(object).Container;
  }
  void VisualTextChanged(TObject& object) const override { ++dynamic_cast<TVisTextThing&>(object).Told; }
};

// ---- fixture ------------------------------------------------------------------------------------

class VisualPropsTest : public PanelFixture {
 protected:
  // The image unit comes up before the panel fixture and goes down after it, so controls holding
  // images are created and freed while it is available. The entity classes have to be registered
  // before a test loads a form, since stored records name them as text.
  void SetUp() override {
    InitImageUnit();  // image copies go through the image manager
    PanelFixture::SetUp();
    test::RegisterTreeTestClasses();
    // Each class is looked up by name first, so one that is already in the list is not registered
    // a second time.
    for (const TClassInfo* cls : {&TVisPanelEntity::StaticClass(), &TVisImagePanelEntity::StaticClass(),
                                  &TVisLabelEntity::StaticClass(), &TVisReportPanelEntity::StaticClass(),
                                  &TVisColumnEntity::StaticClass(), &TVisTextThing::StaticClass()})
      if (!EntityClassList().FindClassOrNil(cls->Name())) EntityClassList().RegisterClass(*cls);
    session = std::make_unique<TTestEntitySession>();
    man = std::make_unique<TPropMan>();
    // Exactly these five adapters are registered with the fixture's own manager. The property
    // counts in the tests, such as 13 + 14 + 5 + 4 = 36 for an image panel, depend on this set.
    man->RegisterAdapters<TBaseCtlVisualPropAdapter, TImageTextCtlVisualPropAdapter, TDesignPanelPropAdapter,
                          TImagePropAdapter, TLowerTextPropAdapter>();
  }
  // Goes from the dependents to what they depend on: property lists and selections are bound to
  // entities and come from the manager, so they go first, then the manager, then the session with
  // the entities.
  void TearDown() override {
    lists.clear();
    selections.clear();
    man.reset();
    session.reset();  // frees the entities and their controls while the application still runs
    EndClientClassLists();
    PanelFixture::TearDown();
    DoneImageUnit();
  }

  // Builds an entity the way a loaded form would have it. With a parent it is owned by that
  // parent, otherwise by the session's component, so the caller must not delete it. Session and
  // parent are set before BuildControl, so both are known when the control is created. Passing
  // build = false leaves the entity without a control.
  template <class T>
  T* Make(TScenarioEntity* parent = nullptr, bool build = true) {
    auto* e = new T(parent ? static_cast<platform::TComponent*>(parent) : session->SessionComponent());
    e->SetSession(session.get());
    e->SetParentEntity(parent);
    if (build) e->BuildControl();
    return e;
  }
  // The list is kept in the fixture until TearDown or an explicit lists.clear(). The returned
  // reference survives later calls, since a growing vector moves the unique_ptrs and not the lists
  // they point to.
  TPropList& PropsOf(TObject* entity) {
    lists.emplace_back(man->GetProperties(entity));
    return *lists.back();
  }
  // Keeps the whole selection alive, not just the returned list, because the common properties are
  // reached through it.
  TPropList& Common(const std::vector<TObject*>& entities) {
    selections.emplace_back(man->GetSelectionProps(entities));
    return *selections.back()->CommonProps();
  }
  // A value stored as an editor stores it, then committed.
  template <class P, class V>
  static void Edit(TPropList& list, std::string_view id, V value) {
    // The cast gives null both for an id that is not in the list and for a property of another
    // class, so a wrong P fails here too. ASSERT_NE leaves this helper alone; the calling test
    // goes on after the failure.
    auto* prop = dynamic_cast<P*>(FindProp(list, id));
    ASSERT_NE(prop, nullptr) << id;
    prop->Value = value;
    prop->Changed();
  }
  // Asks the property to read its value again from the bound object, and returns it by reference.
  // The next Read or Edit of the same id changes what that reference shows. Where nothing can be
  // read, Value keeps its former content, which the tests of missing controls rely on. ASSERT_NE
  // needs a void function, hence the EXPECT; the id must be in the list.
  template <class P>
  static P& Read(TPropList& list, std::string_view id) {
    auto* prop = dynamic_cast<P*>(FindProp(list, id));
    EXPECT_NE(prop, nullptr) << id;
    prop->RequestRead();
    return *prop;
  }
  // A set hides an id that occurs twice, so the tests check the number of properties separately.
  static std::set<std::string> Ids(const TPropList& list) {
    std::set<std::string> ids;
    for (int32_t i = 0; i < list.GetCount(); ++i) ids.insert(PropAt(list, i)->Id);
    return ids;
  }

  // The members are declared so that reverse destruction would also free selections and lists
  // before the manager and the manager before the session. TearDown still does it explicitly,
  // because it must happen before the base fixture closes down.
  std::unique_ptr<TTestEntitySession> session;
  std::unique_ptr<TPropMan> man;
  std::vector<std::unique_ptr<TPropList>> lists;
  std::vector<std::unique_ptr<TSelectionProps>> selections;
};

// ---- the published properties ----------------------------------------------------------------------

struct TGoldenRow {
  // Name of the adapter class. Rows of one adapter must stand together, since the test detects the
  // next adapter by a change of this field.
  const char* Adapter;
  // The stored id, compared literally. A property whose id changed would no longer be found by
  // what was saved under the old one.
  std::string_view Id;
  // The expected class name of the property object, which decides the type of its Value and so the
  // cast the tests use.
  const char* Class;
  std::string_view Category;
  std::string_view Caption;
  std::string_view Image;
};

// Every property, in AddProperties order: the ids are stored in property templates and toolbar layouts.
const std::vector<TGoldenRow>& GoldenRows() {
  // The table has 43 rows: 13 base, 14 text, 5 design and 4 image properties, then 7 from five
  // field adapters. Row order within an adapter matters, because the test compares the i-th
  // property with the i-th row and other tests address properties by the same index.
  static const std::vector<TGoldenRow> rows = {
      {"TBaseCtlVisualPropAdapter", "13BAAA249B164C06A18DACB6D83133D2", "TCPropInteger", "Визуальные\\Размер"_cp, "%03 Ширина"_cp, "prop_width"},
      {"TBaseCtlVisualPropAdapter", "468FE877B9BC42F0B735911492AA8118", "TCPropInteger", "Визуальные\\Размер"_cp, "%04 Высота"_cp, "prop_height"},
      {"TBaseCtlVisualPropAdapter", "23066B53D88541A2A0B1B0A4BA9474A1", "TCPropInteger", "Визуальные\\Размер"_cp, "%01 Слева"_cp, "prop_left"},
      {"TBaseCtlVisualPropAdapter", "3A2FBF118EC74FF695A676C01466C50C", "TCPropInteger", "Визуальные\\Размер"_cp, "%02 Сверху"_cp, "prop_top"},
      {"TBaseCtlVisualPropAdapter", "3718E3D2CC1D4FA5AD8E9068F0A681BB", "TCPropColor", "Визуальные"_cp, "Цвет фона"_cp, "colors"},
      {"TBaseCtlVisualPropAdapter", "CE2D29AF832442C384A9ACD7DA542A68", "TCPropBoolean", "Визуальные"_cp, "Прозрачный фон"_cp, "transparent"},
      {"TBaseCtlVisualPropAdapter", "77CC581DA18C456D96BEBB05F3D80F28", "TCPropColor", "Визуальные\\Рамка"_cp, "%01 Цвет рамки"_cp, "colors"},
      {"TBaseCtlVisualPropAdapter", "329160C009D849B28C29B03E45194C56", "TCPropInteger", "Визуальные\\Рамка"_cp, "%03 Ширина рамки"_cp, "line_width"},
      {"TBaseCtlVisualPropAdapter", "89981EE0E0534BCDBE754A2EEBDC4593", "TCPropBoolean", "Визуальные\\Рамка"_cp, "%04 Левая граница"_cp, "sides#0"},
      {"TBaseCtlVisualPropAdapter", "26D9109D050744288B424B88BB71CE34", "TCPropBoolean", "Визуальные\\Рамка"_cp, "%06 Верхняя граница"_cp, "sides#2"},
      {"TBaseCtlVisualPropAdapter", "696CD7295A5E4B83B247B693368BC37B", "TCPropBoolean", "Визуальные\\Рамка"_cp, "%05 Правая граница"_cp, "sides#1"},
      {"TBaseCtlVisualPropAdapter", "C435826A7CAF4B88B85B9083877A6D97", "TCPropBoolean", "Визуальные\\Рамка"_cp, "%07 Нижняя граница"_cp, "sides#3"},
      {"TBaseCtlVisualPropAdapter", "6335DED11F624F97AA03A58BF736D16D", "TCPropFrameStyle", "Визуальные\\Рамка"_cp, "%02 Стиль рамки"_cp, "line_style"},
      {"TImageTextCtlVisualPropAdapter", "33E0A432470645899A715CE075C5FD5B", "TCPropString", "Визуальные\\Текст"_cp, "Текст"_cp, "caption"},
      {"TImageTextCtlVisualPropAdapter", "DEC0288679E84A0AAA27FB1B29593114", "TCPropTextAlign", "Визуальные\\Текст"_cp, "Ориентация текста"_cp, "format-up-left"},
      {"TImageTextCtlVisualPropAdapter", "F3F205C4EBC2481FA30DFF38064809D4", "TCPropTextFont", "Визуальные\\Текст\\Шрифт"_cp, "Шрифт текста"_cp, "types\\font"},
      {"TImageTextCtlVisualPropAdapter", "45B3760D744D4D7AACD0F5E2217C10CA", "TCPropBoolean", "Визуальные\\Текст\\Шрифт"_cp, "Жирный"_cp, "format-text-bold"},
      {"TImageTextCtlVisualPropAdapter", "20E5D2B5C9FF4330BBCE27D904287877", "TCPropBoolean", "Визуальные\\Текст\\Шрифт"_cp, "Наклонный"_cp, "format-text-italic"},
      {"TImageTextCtlVisualPropAdapter", "854F58F30D614E84A1F68DD01ADD7348", "TCPropBoolean", "Визуальные\\Текст\\Шрифт"_cp, "Подчеркнутый"_cp, "format-text-underline"},
      {"TImageTextCtlVisualPropAdapter", "450B6C954349475BBD3230C54B7AAB7B", "TCPropFontSize", "Визуальные\\Текст\\Шрифт"_cp, "Размер шрифта"_cp, "prop_font_size"},
      {"TImageTextCtlVisualPropAdapter", "BD426574583B4536B9CDD1EA837A51C9", "TCPropColor", "Визуальные\\Текст\\Шрифт"_cp, "Цвет"_cp, "colors"},
      {"TImageTextCtlVisualPropAdapter", "0638422B842E4DF48D54637B4E861EE5", "TCPropBoolean", "Визуальные\\Текст\\Шрифт"_cp, "Тень"_cp, "shadow"},
      {"TImageTextCtlVisualPropAdapter", "9E3507372D794119A57BF22C8A089571", "TCPropEnum", "Визуальные\\Текст"_cp, "Отсечка текста"_cp, "text_clip#1"},
      {"TImageTextCtlVisualPropAdapter", "651FCAFA3CE24A51939D2A2234F5FEE8", "TCPropInteger", "Визуальные\\Текст\\Отступ"_cp, "Слева"_cp, "types\\NUMBERS 41"},
      {"TImageTextCtlVisualPropAdapter", "BA4EBED6133C428B8A365D599B4A0302", "TCPropInteger", "Визуальные\\Текст\\Отступ"_cp, "Сверху"_cp, "types\\NUMBERS 41"},
      {"TImageTextCtlVisualPropAdapter", "3B1DE4DB899C4A76B2B93379CD796FA8", "TCPropInteger", "Визуальные\\Текст\\Отступ"_cp, "Справа"_cp, "types\\NUMBERS 41"},
      {"TImageTextCtlVisualPropAdapter", "97A22BE8757A460DA73D3705C870869E", "TCPropInteger", "Визуальные\\Текст\\Отступ"_cp, "Снизу"_cp, "types\\NUMBERS 41"},
      {"TDesignPanelPropAdapter", "8675EFB9AA4841139F43D787DF17F3E0", "TCPropBoolean", "Визуальные\\Якорь"_cp, "%01 Слева"_cp, "types\\ok"},
      {"TDesignPanelPropAdapter", "2CB246EC61C24B5BA1F5710BDEFA986F", "TCPropBoolean", "Визуальные\\Якорь"_cp, "%02 Сверху"_cp, "types\\ok"},
      {"TDesignPanelPropAdapter", "7C71639413434AF0A12B7FC54BC9A1AF", "TCPropBoolean", "Визуальные\\Якорь"_cp, "%03 Справа"_cp, "types\\ok"},
      {"TDesignPanelPropAdapter", "CFB71975CEA64F65A604CA0FFECD6026", "TCPropBoolean", "Визуальные\\Якорь"_cp, "%04 Снизу"_cp, "types\\ok"},
      {"TDesignPanelPropAdapter", "CAD03B35530046D08FCC07F23DD8AB9A", "TCPropEnum", "Визуальные"_cp, "Оформление"_cp, "role"},
      {"TImagePropAdapter", "65CAF62EE9274C9783119BBAAF4B4E12", "TCPropImage", "Визуальные\\Изображение"_cp, "Изображение"_cp, "image"},
      {"TImagePropAdapter", "1AF4950F8B2E44D781F0AE16EE2B087C", "TCPropInteger", "Визуальные\\Изображение"_cp, "Ширина границы"_cp, "prop_width"},
      {"TImagePropAdapter", "177D6C41E6184912BDA5D98AED3815D4", "TCPropBoolean", "Визуальные\\Изображение"_cp, "Масштабирование"_cp, "image_style#1"},
      {"TImagePropAdapter", "8472F26A1E294F5B9CA3A5D64FD05844", "TCPropBoolean", "Визуальные\\Изображение"_cp, "Пропорциональное масштабирование"_cp, "image_style#1"},
      {"TScenarioPropAdapter", "A5B483433B3D424D930780A2CF7D7B04", "TCPropString", "Общие"_cp, "Подсказка"_cp, "caption"},
      {"TDataFieldPropAdapter", "B07D5174086E419A90BB17A062A2636F", "TCPropBoolean", "Общие"_cp, "Обновить после редакции"_cp, "types\\ok"},
      {"TDPPropAdapter", "2DD63EBAFE83479E82B5DEDB552E2D74", "TCPropBoolean", "Общие"_cp, "Редактируемость"_cp, "types\\ok"},
      {"TDPAttrPropAdapter", "6B435797D3094FF595739A294E0CD648", "TCPropBoolean", "Общие"_cp, "Автоприменение"_cp, "types\\ok"},
      {"TDPAttrPropAdapter", "4868CD489BE24C8DBCA49756FE1A301B", "TCPropBoolean", "Общие"_cp, "Редактируемость"_cp, "types\\ok"},
      {"TDPAttrPropAdapter", "3BDE6DFDEFF3466A8876F0FF8BB79925", "TCPropBoolean", "Общие"_cp, "Разрешить выбор"_cp, "types\\ok"},
      {"THideZeroPropAdapter", "12B89C4FAEF7400283A59CAFFBCF67B4", "TCPropBoolean", "Общие"_cp, "Скрыть нули"_cp, "hide_zero"},
  };
  return rows;
}

// Checks in both directions: each published property must have its row, and each row must have
// been matched by a property. Adapters are created through the registry by class name, so a
// missing registration fails as well.
TEST_F(VisualPropsTest, EveryPublishedPropertyMatchesTheGoldenTableInTheProgramsRegistry) {
  EndPropMan();  // a fresh manager, as the program starts it
  StartPropMan();
  RegisterVisualPropAdapters();
  RegisterFieldPropAdapters();
  RegisterVisualPropAdapters();  // twice changes nothing
  const TClassList& registered = PropMan()->AdapterClasses();
  // Nine adapter classes appear in the table, and TLowerTextPropAdapter, which has no rows of its
  // own, is the tenth. Registering the visual adapters twice must leave it at that.
  EXPECT_EQ(registered.GetCount(), 10);
  std::vector<std::string> adapters;
  // Takes a name each time it differs from the previous row's, which turns 43 rows into nine names
  // in table order.
  for (const TGoldenRow& row : GoldenRows())
    if (adapters.empty() || adapters.back() != row.Adapter) adapters.push_back(row.Adapter);
  adapters.push_back("TLowerTextPropAdapter");  // the text properties again, over a lower adapter's container

  // Counts the matched rows over all adapters, leaving out the second pass over the text rows, so
  // that it can be compared with the table's size at the end.
  size_t next = 0;
  for (const std::string& name : adapters) {
    const TClassInfo* cls = registered.FindClassOrNil(name);
    ASSERT_NE(cls, nullptr) << name;
    // The cast from the created object is unchecked; it holds because this list contains adapter
    // classes. The unique_ptr frees the unbound adapter after its rows are compared.
    std::unique_ptr<TComPropAdapter> adapter(static_cast<TComPropAdapter*>(cls->CreatePlain()));
    // The lower text adapter publishes the text container's rows.
    const std::string rowsOf = name == "TLowerTextPropAdapter" ? "TImageTextCtlVisualPropAdapter" : name;
    // Starts at the adapter's first row. For both text adapters that is row 13, right after the 13
    // base rows.
    size_t row = 0;
    while (row < GoldenRows().size() && GoldenRows()[row].Adapter != rowsOf) ++row;
    // The property index and the table row advance together. For the text adapter, properties 0 to
    // 13 meet rows 13 to 26, and row is left at 27, the first design row.
    for (int32_t i = 0; i < adapter->GetPropCount(); ++i, ++row) {
      ASSERT_LT(row, GoldenRows().size()) << name << " publishes more than its rows";
      const TGoldenRow& want = GoldenRows()[row];
      // Stops as soon as the rows of the next adapter are reached. Without it an extra property
      // would be compared with a row that belongs to another adapter.
      ASSERT_EQ(want.Adapter, rowsOf) << name << " publishes more than its rows";
      const TComPropCustom& prop = *adapter->GetProp(i);
      EXPECT_EQ(prop.Id, want.Id) << name << " #" << i;
      EXPECT_EQ(prop.ClassName(), want.Class) << want.Id;
      EXPECT_EQ(prop.Category, want.Category) << want.Id;
      EXPECT_EQ(prop.Caption, want.Caption) << want.Id;
      EXPECT_EQ(prop.Image, want.Image) << want.Id;
      // The lower text adapter walks rows that the text adapter has already counted; counting them
      // again would give 57 instead of 43.
      if (name != "TLowerTextPropAdapter") ++next;
    }
    // After the last property, row must have left this adapter's group. If it still points at a
    // row of the same adapter, the adapter published too few.
    EXPECT_TRUE(row == GoldenRows().size() || GoldenRows()[row].Adapter != rowsOf) << name << " lacks rows";
  }
  // Catches rows that no adapter reached, for instance a second group of an adapter placed further
  // down in the table.
  EXPECT_EQ(next, GoldenRows().size());
  // Takes down the global manager started here, so its registrations do not reach the tests that
  // follow.
  EndPropMan();
}

TEST_F(VisualPropsTest, TheClippingItemsAndTheSkinItemsFollowTheirTables) {
  TImageTextCtlVisualPropAdapter text;
  // Index 9 is the clipping property: text, alignment, font name, bold, italic, underline, size,
  // colour and shadow come before it as 0 to 8.
  auto* clipping = dynamic_cast<TCPropEnum*>(text.GetProp(9));
  ASSERT_NE(clipping, nullptr);
  ASSERT_EQ(clipping->Items.size(), 3u);
  const std::pair<std::string_view, std::string_view> items[] = {
      {"Без отсечки"_cp, "text_clip"}, {"Многоточие"_cp, "text_clip#1"}, {"Перенос по словам"_cp, "text_clip#2"}};
  // For the clipping choices the stored value equals the position in the list, so reordering the
  // items would change the meaning of values.
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(clipping->Items[i].Value, i);
    EXPECT_EQ(clipping->Items[i].Caption, items[i].first);
    EXPECT_EQ(clipping->Items[i].Image, items[i].second);
  }
  TDesignPanelPropAdapter panel;
  // Index 4 follows the four anchor properties, 0 to 3.
  auto* skin = dynamic_cast<TCPropEnum*>(panel.GetProp(4));
  ASSERT_NE(skin, nullptr);
  ASSERT_EQ(static_cast<int>(skin->Items.size()), Skins().GetSkinCount());
  for (int kind = 0; kind < Skins().GetSkinCount(); ++kind) {
    // The item's value is the Kind from the skin table, not the loop index. The kind is what gets
    // written to the control, so the two must not be mixed up if the table's order changes.
    EXPECT_EQ(skin->Items[kind].Value, Skins().GetSkinDecl(kind).Kind);
    EXPECT_EQ(skin->Items[kind].Caption, Skins().GetSkinDecl(kind).Caption);
    EXPECT_EQ(skin->Items[kind].Image, "");
  }
}

// ---- which entities get which adapters ---------------------------------------------------------------

TEST_F(VisualPropsTest, EachControlKindGetsItsAdaptersAndNothingOnAConstructorForm) {
  TTreeTestEntity* constructorForm = Make<TTreeTestEntity>();
  constructorForm->Kind = 1;
  TTreeTestEntity* executionForm = Make<TTreeTestEntity>();
  executionForm->Kind = 2;
  struct TCase {
    const char* What;
    TScenarioEntity* Entity;
    // Whether each of the four control adapters is expected to support the entity.
    bool Base, Text, Design, Image;
  } cases[] = {
      {"panel", Make<TVisPanelEntity>(executionForm), true, false, true, false},
      {"image panel", Make<TVisImagePanelEntity>(executionForm), true, true, true, true},
      {"grid column", Make<TVisColumnEntity>(executionForm), true, true, true, true},
      {"report label", Make<TVisLabelEntity>(executionForm), true, true, false, false},
      {"report panel", Make<TVisReportPanelEntity>(executionForm), true, false, false, false},
      {"a kind-1 form's panel", Make<TVisImagePanelEntity>(constructorForm), false, false, false, false},
      {"entity without a control", Make<TVisImagePanelEntity>(executionForm, false), false, false, false, false},
      {"a kind-1 form itself", constructorForm, false, false, false, false},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(TBaseCtlVisualPropAdapter::Supports(c.Entity), c.Base) << c.What;
    EXPECT_EQ(TImageTextCtlVisualPropAdapter::Supports(c.Entity), c.Text) << c.What;
    EXPECT_EQ(TDesignPanelPropAdapter::Supports(c.Entity), c.Design) << c.What;
    EXPECT_EQ(TImagePropAdapter::Supports(c.Entity), c.Image) << c.What;
    // No lower adapter offers a text container for these entities, so the text properties cannot
    // turn up twice.
    EXPECT_FALSE(TLowerTextPropAdapter::Supports(c.Entity)) << c.What;
    // Adds up the property counts of the expected adapters: a panel has 13 + 5 = 18, a report
    // label 13 + 14 = 27, an image panel or grid column 36, and an unsupported entity 0.
    const size_t expected = (c.Base ? 13 : 0) + (c.Text ? 14 : 0) + (c.Design ? 5 : 0) + (c.Image ? 4 : 0);
    EXPECT_EQ(static_cast<size_t>(PropsOf(c.Entity).GetCount()), expected) << c.What;
  }
  // Supports has to accept a null pointer and, below, a bare TObject that is no entity, and answer
  // false for both.
  EXPECT_FALSE(TBaseCtlVisualPropAdapter::Supports(nullptr));
  TObject stranger;
  EXPECT_FALSE(TImageTextCtlVisualPropAdapter::Supports(&stranger));
}

// A selection of several entities shows the intersection of their properties. The image panel has
// 36 and the label 27; what both have is the 13 base and 14 text ones.
TEST_F(VisualPropsTest, AnImagePanelAndAReportLabelShareTheBaseAndTextPropertiesOnly) {
  TScenarioEntity* form = Make<TTreeTestEntity>();
  auto* panel = Make<TVisImagePanelEntity>(form);
  auto* label = Make<TVisLabelEntity>(form);
  TPropList& common = Common({panel, label});
  EXPECT_EQ(common.GetCount(), 13 + 14);
  const std::set<std::string> ids = Ids(common);
  for (std::string_view shared : {kPropWidthId, kPropFrameStyleId, kPropSideLeftId, kPropTextId, kPropClippingId,
                                  kPropBorderBottomId})
    EXPECT_TRUE(ids.count(std::string(shared))) << shared;
  // Anchors, skin and image exist for the panel alone, so they must not be offered for the pair.
  for (std::string_view own : {kPropAnchorLeftId, kPropSkinId, kPropImageId, kPropImageScaledId})
    EXPECT_FALSE(ids.count(std::string(own))) << own;

  // A change of a shared property reaches both.
  Edit<TCPropString>(common, kPropTextId, std::string("Итого"_cp));
  EXPECT_EQ(panel->Control<TKxImagePanel>()->Text().Text(), "Итого"_cp);
  EXPECT_EQ(label->Control<TKxReportLabel>()->Text(), "Итого"_cp);
}

// ---- base control: panels and report items ------------------------------------------------------------

TEST_F(VisualPropsTest, AReportItemsBoundsAndSidesFollowTheRules) {
  auto* entity = Make<TVisReportPanelEntity>(Make<TTreeTestEntity>());
  auto* item = entity->Control<TKxReportPanel>();
  TPropList& list = PropsOf(entity);

  // Starting with two sides set shows that a side property changes its own bit and keeps the rest.
  // Adding left gives 11, binary 1011, so the raw number also pins the bit values. Clearing bottom
  // then leaves left and top.
  item->SetFrameSides(fsTop | fsBottom);
  Edit<TCPropBoolean>(list, kPropSideLeftId, true);
  EXPECT_EQ(item->FrameSides(), 11);
  Edit<TCPropBoolean>(list, kPropSideBottomId, false);
  EXPECT_EQ(item->FrameSides(), fsLeft | fsTop);
  EXPECT_TRUE(Read<TCPropBoolean>(list, kPropSideTopId).Value);
  EXPECT_FALSE(Read<TCPropBoolean>(list, kPropSideRightId).Value);

  // Right left of left and bottom above top: width and height read 0, never negative.
  item->SetBoundsRect({300, 200, 100, 150});
  EXPECT_EQ(Read<TCPropInteger>(list, kPropWidthId).Value, 0);
  EXPECT_EQ(Read<TCPropInteger>(list, kPropHeightId).Value, 0);
  EXPECT_EQ(Read<TCPropInteger>(list, kPropLeftId).Value, 300);

  // The cases build on each other, since the bounds are set once before the loop. From {100, 50,
  // 300, 250}, width 500 puts the right edge at 600 and height 80 puts the bottom at 130. Left 20
  // then moves the right edge to 520, keeping the width of 500. Reordering the rows would
  // invalidate the expected rectangles.
  struct TCase {
    std::string_view Id;
    int32_t Value;
    TRect Expected;
  } cases[] = {
      {kPropWidthId, 500, {100, 50, 600, 250}},   // right := left + width
      {kPropHeightId, 80, {100, 50, 600, 130}},   // bottom := top + height
      {kPropLeftId, 20, {20, 50, 520, 130}},      // moved, the size kept
      {kPropTopId, 0, {20, 0, 520, 80}},
      {kPropWidthId, -40, {20, 0, 20, 80}},       // a negative width is none
  };
  item->SetBoundsRect({100, 50, 300, 250});
  for (const TCase& c : cases) {
    Edit<TCPropInteger>(list, c.Id, c.Value);
    EXPECT_EQ(item->BoundsRect(), c.Expected) << c.Id << " " << c.Value;
  }

  // The remaining base properties are written through the list and checked on the item itself, so
  // a property whose read and write were wrong in the same way would still be noticed.
  Edit<TCPropColor>(list, kPropColorId, 0x123456);
  Edit<TCPropColor>(list, kPropFrameColorId, 0x654321);
  Edit<TCPropInteger>(list, kPropFrameWidthId, 7);
  Edit<TCPropFrameStyle>(list, kPropFrameStyleId, fsDash);
  Edit<TCPropBoolean>(list, kPropTransparentId, true);
  EXPECT_EQ(item->Color(), 0x123456);
  EXPECT_EQ(item->FrameColor(), 0x654321);
  EXPECT_EQ(item->FrameWidth(), 7);
  EXPECT_EQ(item->FrameStyle(), fsDash);
  EXPECT_TRUE(item->Transparent());
  EXPECT_EQ(Read<TCPropFrameStyle>(list, kPropFrameStyleId).Value, fsDash);
}

// Runs the same base adapter on a panel, whose accessors differ from a report item's: Sides and
// Frame here, FrameSides and FrameStyle there.
TEST_F(VisualPropsTest, APanelsBaseAndDesignPropertiesGoThroughItsSetters) {
  auto* entity = Make<TVisPanelEntity>(Make<TTreeTestEntity>());
  auto* panel = entity->Control<TKxCustomPanel>();
  // SetBounds takes left, top, width and height, while BoundsRect gives left, top, right and
  // bottom. After width 140 and left 5 the rectangle is {5, 20, 145, 70}: 5 + 140 and 20 + 50.
  panel->SetBounds(10, 20, 100, 50);
  TPropList& list = PropsOf(entity);
  EXPECT_EQ(Read<TCPropInteger>(list, kPropWidthId).Value, 100);
  EXPECT_EQ(Read<TCPropInteger>(list, kPropTopId).Value, 20);

  Edit<TCPropInteger>(list, kPropWidthId, 140);
  Edit<TCPropInteger>(list, kPropLeftId, 5);
  EXPECT_EQ(panel->BoundsRect(), (TRect{5, 20, 145, 70}));
  // The same sides give the same 11 as on the report item, so one set of bit values serves both
  // kinds of control.
  panel->SetSides(fsTop | fsBottom);
  Edit<TCPropBoolean>(list, kPropSideLeftId, true);
  EXPECT_EQ(panel->Sides(), 11);
  Edit<TCPropBoolean>(list, kPropTransparentId, true);
  EXPECT_TRUE(panel->Transparent());
  Edit<TCPropInteger>(list, kPropFrameWidthId, 1000000);
  EXPECT_EQ(panel->FrameWidth(), kMaxPanelFrameWidth) << "limited to what the panel's record takes back";
  Edit<TCPropFrameStyle>(list, kPropFrameStyleId, fsSunken);
  EXPECT_EQ(panel->Frame(), fsSunken);

  Edit<TCPropBoolean>(list, kPropAnchorRightId, true);
  Edit<TCPropBoolean>(list, kPropAnchorTopId, false);
  // Left was never written here, so it must have been anchored from the start. Each anchor
  // property changes its own bit: right is added, top is removed and left stays.
  EXPECT_EQ(panel->Anchors(), platform::akLeft | platform::akRight);
  EXPECT_TRUE(Read<TCPropBoolean>(list, kPropAnchorRightId).Value);
  EXPECT_FALSE(Read<TCPropBoolean>(list, kPropAnchorBottomId).Value);
  Edit<TCPropEnum>(list, kPropSkinId, 3);
  EXPECT_EQ(panel->SkinType(), 3);
  EXPECT_TRUE(panel->SkinTypeStored()) << "a chosen skin is saved";
  Edit<TCPropEnum>(list, kPropSkinId, 99);
  EXPECT_EQ(panel->SkinType(), 3) << "a kind outside the table is not taken";
  // Reading again replaces the rejected 99 in the property with the 3 the panel kept, so an editor
  // would show the real skin.
  EXPECT_EQ(Read<TCPropEnum>(list, kPropSkinId).Value, 3);
}

// ---- the text container ------------------------------------------------------------------------------

TEST_F(VisualPropsTest, EachTextWriteChangesItsPartAndAddsItsMarkKeepingTheOthers) {
  TImageTextCtlVisualPropAdapter adapter;
  // All cases start from shadow, ellipsis and alignment 9. In the alignment case the property
  // holds 0xFF00 | 36, but just the low part may arrive: 36 replaces 9, and shadow and ellipsis
  // stay as the container had them. The clipping cases show that a choice first drops the former
  // one, so ellipsis and word wrap do not end up together.
  struct TCase {
    const char* What;
    // Has to agree with the class that Set casts to, because that is a static_cast: 3, for
    // example, must be a boolean property.
    int32_t Index;  // in AddProperties order
    std::function<void(TComPropCustom&)> Set;
    std::function<bool(TKxTextContainer&)> Check;
    // A mark tells a later save that this part was changed and has to be written.
    uint8_t Mark;
  } cases[] = {
      {"text", 0, [](TComPropCustom& p) { static_cast<TCPropString&>(p).Value = "Цена"_cp; },
       [](TKxTextContainer& c) { return c.Text() == "Цена"_cp; }, tmText},
      {"alignment keeps the high bits", 1, [](TComPropCustom& p) { static_cast<TCPropTextAlign&>(p).Value = 0xFF00 | 36; },
       [](TKxTextContainer& c) { return c.TextStyle() == (tsShadow | tsEllipsis | 36); }, tmStyle},
      {"shadow on", 8, [](TComPropCustom& p) { static_cast<TCPropBoolean&>(p).Value = true; },
       [](TKxTextContainer& c) { return c.TextStyle() == (tsShadow | tsEllipsis | 9); }, tmStyle},
      {"shadow off", 8, [](TComPropCustom& p) { static_cast<TCPropBoolean&>(p).Value = false; },
       [](TKxTextContainer& c) { return c.TextStyle() == (tsEllipsis | 9); }, tmStyle},
      {"clipping none", 9, [](TComPropCustom& p) { static_cast<TCPropEnum&>(p).Value = kClipNone; },
       [](TKxTextContainer& c) { return c.TextStyle() == (tsShadow | 9); }, tmStyle},
      {"clipping word wrap", 9, [](TComPropCustom& p) { static_cast<TCPropEnum&>(p).Value = kClipWordWrap; },
       [](TKxTextContainer& c) { return c.TextStyle() == (tsShadow | tsWordWrap | 9); }, tmStyle},
      {"clipping of another value sets neither", 9, [](TComPropCustom& p) { static_cast<TCPropEnum&>(p).Value = 7; },
       [](TKxTextContainer& c) { return c.TextStyle() == (tsShadow | 9); }, tmStyle},
      {"font name", 2, [](TComPropCustom& p) { static_cast<TCPropTextFont&>(p).Value = "Arial"; },
       [](TKxTextContainer& c) { return c.Font() && c.Font()->Name() == "Arial"; }, tmFont},
      {"bold", 3, [](TComPropCustom& p) { static_cast<TCPropBoolean&>(p).Value = true; },
       [](TKxTextContainer& c) { return c.Font() && c.Font()->Style() == (platform::fsBold | platform::fsUnderline); }, tmFont},
      {"italic", 4, [](TComPropCustom& p) { static_cast<TCPropBoolean&>(p).Value = true; },
       [](TKxTextContainer& c) { return c.Font() && c.Font()->Style() == (platform::fsItalic | platform::fsUnderline); }, tmFont},
      {"underline off", 5, [](TComPropCustom& p) { static_cast<TCPropBoolean&>(p).Value = false; },
       [](TKxTextContainer& c) { return c.Font() && c.Font()->Style() == 0; }, tmFont},
      {"size", 6, [](TComPropCustom& p) { static_cast<TCPropFontSize&>(p).Value = 14; },
       [](TKxTextContainer& c) { return c.Font() && c.Font()->Size() == 14; }, tmFont},
      {"colour", 7, [](TComPropCustom& p) { static_cast<TCPropColor&>(p).Value = 0x0000FF; },
       [](TKxTextContainer& c) { return c.Font() && c.Font()->Color() == 0x0000FF; }, tmFont},
      {"left margin", 10, [](TComPropCustom& p) { static_cast<TCPropInteger&>(p).Value = 6; },
       [](TKxTextContainer& c) { return c.Borders() == TRect{6, 1, 3, 4}; }, tmBorders},
      {"bottom margin", 13, [](TComPropCustom& p) { static_cast<TCPropInteger&>(p).Value = 0; },
       [](TKxTextContainer& c) { return c.Borders() == TRect{2, 1, 3, 0}; }, tmBorders},
  };
  for (const TCase& c : cases) {
    // Each case runs with no marks and with all four. The first run shows which mark is added. In
    // the second, the result must still be all four, which would fail if the write assigned its
    // mark instead of adding it.
    for (uint8_t before : {uint8_t{0}, uint8_t{tmText | tmStyle | tmFont | tmBorders}}) {
      TKxTextContainer container;
      container.SetTextStyle(tsShadow | tsEllipsis | 9);
      container.SetBorders({2, 1, 3, 4});
      // Bold and italic start from an underlined font, so that the check sees underline kept
      // beside the new bit. The name, size and colour cases start without a font and so require
      // the write to create one.
      if (c.Index == 3 || c.Index == 4) {
        auto font = std::make_unique<platform::TFont>();
        font->SetStyle(platform::fsUnderline);
        container.SetOwnedFont(std::move(font));
      } else if (c.Index == 5) {
        // Underline is already set, so switching it off has something to clear and the style has
        // to drop to 0.
        auto font = std::make_unique<platform::TFont>();
        font->SetStyle(platform::fsUnderline);
        container.SetOwnedFont(std::move(font));
      }
      // Set after the preparation, so that the marks compared below depend on this value and the
      // write alone, whatever the setters above did to them.
      container.ModifyFlags = before;
      TComPropCustom& prop = *adapter.GetProp(c.Index);
      c.Set(prop);
      adapter.WriteToContainer(prop, container);
      EXPECT_TRUE(c.Check(container)) << c.What;
      EXPECT_EQ(container.ModifyFlags, before | c.Mark) << c.What;
    }
  }
  // A property of another adapter changes nothing.
  TImagePropAdapter other;
  TKxTextContainer container;
  // Property 1 of the image adapter is an integer, like the margins of the text adapter. It must
  // still be ignored, so a property has to be recognised by more than its class.
  adapter.WriteToContainer(*other.GetProp(1), container);
  EXPECT_EQ(container.ModifyFlags, 0);
}

// The opposite direction to the write test: one style value holds alignment, shadow and clipping,
// and reading has to take it apart into three properties.
TEST_F(VisualPropsTest, ReadingTakesClippingShadowAlignmentAndBordersFromTheStyle) {
  TImageTextCtlVisualPropAdapter adapter;
  auto& clipping = static_cast<TCPropEnum&>(*adapter.GetProp(9));
  auto& align = static_cast<TCPropTextAlign&>(*adapter.GetProp(1));
  auto& shadow = static_cast<TCPropBoolean&>(*adapter.GetProp(8));
  struct TCase {
    TTextStyle Style;
    int32_t Clipping;
    TTextStyle Align;
    // In the third case word wrap, shadow and 36 are combined; the alignment must come out as a
    // bare 36, without the flag bits.
    bool Shadow;
  } cases[] = {
      {0, kClipNone, 0, false},
      {tsEllipsis | 18, kClipEllipsis, 18, false},
      {tsWordWrap | tsShadow | 36, kClipWordWrap, 36, true},
      {tsWordWrap | tsEllipsis, kClipEllipsis, 0, false},  // ellipsis first
  };
  for (const TCase& c : cases) {
    TKxTextContainer container;
    container.SetTextStyle(c.Style);
    // Reads every property, so the containers, which have no font set, also go through the font
    // properties. The adapter is reused for all cases, so a value left over from the case before
    // would show up as a mismatch.
    for (int32_t i = 0; i < adapter.GetPropCount(); ++i) adapter.ReadFromContainer(*adapter.GetProp(i), container);
    EXPECT_EQ(clipping.Value, c.Clipping) << c.Style;
    EXPECT_EQ(align.Value, c.Align) << c.Style;
    EXPECT_EQ(shadow.Value, c.Shadow) << c.Style;
  }
}

TEST_F(VisualPropsTest, ChangingTheClippingKeepsTheTextFontAndBorderMarksSoASaveStillWritesThem) {
  auto* entity = Make<TVisImagePanelEntity>(Make<TTreeTestEntity>());
  TKxTextContainer& text = entity->Control<TKxImagePanel>()->Text();
  TPropList& list = PropsOf(entity);
  Edit<TCPropString>(list, kPropTextId, std::string("Цена"_cp));
  Edit<TCPropFontSize>(list, kPropFontSizeId, 12);
  Edit<TCPropInteger>(list, kPropBorderLeftId, 9);
  // Three edits of three parts leave three marks; the style has not been touched yet, so tmStyle
  // is missing. The clipping edit below has to add it without losing the others, or the save would
  // leave out the text, font and borders.
  EXPECT_EQ(text.ModifyFlags, tmText | tmFont | tmBorders);
  Edit<TCPropEnum>(list, kPropClippingId, kClipWordWrap);
  EXPECT_EQ(text.ModifyFlags, tmText | tmStyle | tmFont | tmBorders);

  TObjMaker maker;
  {
    // The saver ends with the inner block, before a second one is opened over the same maker to
    // look at what was written.
    TComponentSaver saver(&maker);
    text.SaveProperties(saver);
  }
  TComponentSaver reader(&maker);
  EXPECT_EQ(ReadStrCell(reader.GetValue("Text")), "Цена"_cp);
  EXPECT_NE(reader.GetValue("Font"), nullptr);
  EXPECT_EQ(ReadRectCell(reader.GetValue("Borders")).Left, 9);
  EXPECT_NE(reader.GetValue("TextStyle"), nullptr);
}

TEST_F(VisualPropsTest, AFontWrittenIntoAContainerWithoutOneStartsFromTheControlsFont) {
  auto* entity = Make<TVisImagePanelEntity>(Make<TTreeTestEntity>());
  auto* panel = entity->Control<TKxImagePanel>();
  // Without a font of its own the container is drawn with the panel's font, so the properties have
  // to show that one: Courier New, size 11.
  panel->Text().SetOwnedFont(nullptr);
  panel->Font().SetName("Courier New");
  panel->Font().SetSize(11);
  TPropList& list = PropsOf(entity);
  EXPECT_EQ(Read<TCPropFontSize>(list, kPropFontSizeId).Value, 11) << "drawn with the panel's font";
  EXPECT_EQ(Read<TCPropTextFont>(list, kPropFontNameId).Value, "Courier New");
  // Turning on bold needs a font in the container. It must begin as a copy of the panel's, since a
  // default font would change name and size along with the weight, and writing to the panel's own
  // would change more than this text.
  Edit<TCPropBoolean>(list, kPropBoldId, true);
  ASSERT_NE(panel->Text().Font(), nullptr);
  EXPECT_EQ(panel->Text().Font()->Name(), "Courier New");
  EXPECT_EQ(panel->Text().Font()->Size(), 11);
  EXPECT_EQ(panel->Text().Font()->Style(), platform::fsBold);
  EXPECT_EQ(panel->Font().Style(), 0) << "the panel's own font is untouched";
}

// ---- images ------------------------------------------------------------------------------------------

TEST_F(VisualPropsTest, ImageWritesSetTheImageContainersMarksAndScalingBits) {
  auto* entity = Make<TVisImagePanelEntity>(Make<TTreeTestEntity>());
  TKxImageContainer& image = entity->Control<TKxImagePanel>()->Image();
  // Shrink and all-or-nothing are set first, so the scaling property has one bit to replace and
  // one to leave alone.
  image.SetStyle(isShrink | isAllOrNothing);
  TPropList& list = PropsOf(entity);

  Edit<TCPropBoolean>(list, kPropImageScaledId, true);
  EXPECT_EQ(image.Style(), isStretch | isAllOrNothing) << "bits 1 and 2 cleared, then bit 1";
  EXPECT_EQ(image.ModifiedParts, mpStyle);
  Edit<TCPropBoolean>(list, kPropImageProportionalId, true);
  EXPECT_EQ(image.Style(), isStretch | isAllOrNothing | isProportional);
  Edit<TCPropBoolean>(list, kPropImageScaledId, false);
  // Switching scaling off clears stretch, but the shrink bit that was there at the beginning does
  // not come back.
  EXPECT_EQ(image.Style(), isAllOrNothing | isProportional);
  Edit<TCPropInteger>(list, kPropImageBorderId, 3);
  EXPECT_EQ(image.Border(), 3);
  EXPECT_EQ(image.ModifiedParts, mpStyle | mpBorder);

  auto* prop = dynamic_cast<TCPropImage*>(FindProp(list, kPropImageId));
  ASSERT_NE(prop, nullptr);
  prop->SetValue(TKxImage::CreateFromText("pic", 2));  // an image of one part naming its source
  prop->Changed();
  ASSERT_NE(image.Image(), nullptr);
  // Container and property must not share one image object, because each replaces or frees its own
  // without telling the other.
  EXPECT_NE(image.Image(), prop->Value.get()) << "the container holds its own copy";
  EXPECT_EQ(image.ModifiedParts, mpImage | mpStyle | mpBorder);
  // Emptying the property without calling Changed leaves the container's image alone, so the
  // following read has to bring the image back from there.
  prop->SetValue(nullptr);
  prop->RequestRead();
  ASSERT_NE(prop->Value, nullptr) << "read back as a copy";
  EXPECT_FALSE(Read<TCPropBoolean>(list, kPropImageScaledId).Value);
  EXPECT_TRUE(Read<TCPropBoolean>(list, kPropImageProportionalId).Value);
  EXPECT_EQ(Read<TCPropInteger>(list, kPropImageBorderId).Value, 3);
}

// Shows where a column's properties end up: the text in its caption container with the same marks
// as elsewhere, the image settings in a left icon that does not exist until one of them is
// written.
TEST_F(VisualPropsTest, AGridColumnWorksOnItsCaptionAndItsFirstLeftIconMadeOnFirstUse) {
  auto* entity = Make<TVisColumnEntity>(Make<TTreeTestEntity>());
  auto* column = entity->Control<::kx::TGridColumn>();
  ASSERT_EQ(column->LeftIcons().Count(), 0);
  TPropList& list = PropsOf(entity);
  Edit<TCPropString>(list, kPropTextId, std::string("Сумма"_cp));
  EXPECT_EQ(column->Caption().Text(), "Сумма"_cp);
  EXPECT_EQ(column->Caption().ModifyFlags, tmText);
  Edit<TCPropInteger>(list, kPropImageBorderId, 2);
  ASSERT_EQ(column->LeftIcons().Count(), 1);
  EXPECT_EQ(column->LeftIcons().Icon(0)->Border(), 2);
  EXPECT_EQ(column->LeftIcons().Icon(0)->ModifiedParts, mpBorder);
  // The second write must find the icon made by the first. If it added another, the count would be
  // 2 and the first would keep its border of 2.
  Edit<TCPropInteger>(list, kPropImageBorderId, 4);
  EXPECT_EQ(column->LeftIcons().Count(), 1) << "the same icon again";
  EXPECT_EQ(column->LeftIcons().Icon(0)->Border(), 4);
}

// ---- bad input ----------------------------------------------------------------------------------------

TEST_F(VisualPropsTest, WithoutAControlOfItsKindOrUnboundAnAdapterNeitherReadsNorWrites) {
  auto* plain = Make<TVisPanelEntity>(Make<TTreeTestEntity>());
  auto* panel = plain->Control<TKxCustomPanel>();
  panel->SetBounds(1, 2, 30, 40);

  // An image adapter bound to an entity whose control has no image container.
  TImagePropAdapter image;
  image.Bind(plain);
  for (int32_t i = 0; i < image.GetPropCount(); ++i) {
    // The image adapter has one integer property, its border width; the cast skips the others. The
    // value 77 serves as a marker: if RequestRead found anything, it would be overwritten.
    auto* border = dynamic_cast<TCPropInteger*>(image.GetProp(i));
    if (!border) continue;
    border->Value = 77;
    border->RequestRead();
    EXPECT_EQ(border->Value, 77) << "nothing read";
    border->Changed();
  }
  TImageTextCtlVisualPropAdapter text;
  text.Bind(plain);
  auto& caption = static_cast<TCPropString&>(*text.GetProp(0));
  caption.Value = "x";
  caption.Changed();
  caption.RequestRead();
  EXPECT_EQ(caption.Value, "x");

  // Unbound adapters of every kind: writes are skipped.
  TBaseCtlVisualPropAdapter base;
  TDesignPanelPropAdapter design;
  TLowerTextPropAdapter lower;
  // The image and text adapters were bound to the panel above; Bind(nullptr) releases them, so all
  // five are unbound when their properties are written and read.
  for (TComPropAdapter* adapter : std::initializer_list<TComPropAdapter*>{&base, &design, &lower, &image, &text}) {
    adapter->Bind(nullptr);
    for (int32_t i = 0; i < adapter->GetPropCount(); ++i) {
      adapter->GetProp(i)->Changed();
      adapter->GetProp(i)->RequestRead();
    }
  }
  // Unchanged from SetBounds(1, 2, 30, 40): right is 1 + 30 and bottom 2 + 40.
  EXPECT_EQ(panel->BoundsRect(), (TRect{1, 2, 31, 42}));

  // The entity's control released after binding: nothing is touched.
  TPropList& list = PropsOf(plain);
  plain->ReleaseControl();
  Edit<TCPropInteger>(list, kPropWidthId, 500);
  // The 500 is what Edit put into the property. The read finds no control and leaves it standing,
  // so this does not show that a width was set.
  EXPECT_EQ(Read<TCPropInteger>(list, kPropWidthId).Value, 500);
}

// ---- a lower adapter's text container ---------------------------------------------------------------------

TEST_F(VisualPropsTest, ALowerAdaptersTextContainerIsEditedAndTheAdapterIsTold) {
  // TLowerTextPropAdapter finds the container through the adapters in this list, so the class must
  // be there before Supports is asked. The lookup avoids a second registration.
  if (!PropAdapterClasses().FindClassOrNil(TVisTextThingAdapter::StaticClass().Name()))
    PropAdapterClasses().RegisterClass(TVisTextThingAdapter::StaticClass());
  auto* thing = Make<TVisTextThing>(Make<TTreeTestEntity>());
  EXPECT_TRUE(TLowerTextPropAdapter::Supports(thing));
  TPropList& list = PropsOf(thing);
  // These are the 14 text properties alone: the entity has no control, and its own adapter
  // publishes no entries.
  EXPECT_EQ(list.GetCount(), 14);
  thing->Container.SetText("до"_cp);
  EXPECT_EQ(Read<TCPropString>(list, kPropTextId).Value, "до"_cp);
  Edit<TCPropEnum>(list, kPropClippingId, kClipEllipsis);
  EXPECT_EQ(thing->Container.TextStyle(), tsEllipsis);
  // The text was set directly on the container and not through a property, so it leaves no mark;
  // the clipping edit adds the style mark.
  EXPECT_EQ(thing->Container.ModifyFlags, tmStyle);
  // One edit, one notification: neither the direct SetText nor the read of the text counts as a
  // change.
  EXPECT_EQ(thing->Told, 1);
}

// ---- saved with the form ------------------------------------------------------------------------------

TEST_F(VisualPropsTest, AnEditThroughThePropertiesIsSavedWithTheFormAndReadsBackAfterReloading) {
  auto* form = Make<TTreeTestEntity>();
  form->Kind = 2;
  auto* entity = Make<TVisImagePanelEntity>(form);
  {
    TPropList& list = PropsOf(entity);
    Edit<TCPropString>(list, kPropTextId, std::string("Цена"_cp));
    Edit<TCPropBoolean>(list, kPropBoldId, true);
    Edit<TCPropFontSize>(list, kPropFontSizeId, 13);
    Edit<TCPropEnum>(list, kPropClippingId, kClipWordWrap);
    Edit<TCPropInteger>(list, kPropBorderTopId, 5);
    Edit<TCPropBoolean>(list, kPropImageProportionalId, true);
    Edit<TCPropInteger>(list, kPropImageBorderId, 2);
    Edit<TCPropBoolean>(list, kPropAnchorBottomId, true);
    Edit<TCPropEnum>(list, kPropSkinId, 2);
    Edit<TCPropColor>(list, kPropColorId, 0x00C0FF);
    Edit<TCPropInteger>(list, kPropWidthId, 123);
  }
  TObjMaker record;
  SaveEntityTree(record, *form, 0);
  // The extracted record is owned by cell from here on and does not depend on the entities it was
  // made from.
  TCellPtr cell(record.ExtractObject(true));
  // The properties are bound to entities that are freed with the form on the next line, so the
  // lists have to go first.
  lists.clear();
  form->Free();

  // Reads the record that cell still owns, so cell has to outlive the view.
  TObjMaker view(cell.get(), false);
  bool errorMark = false;
  TScenarioEntity* loaded = LoadEntityTree(*session, view, nullptr, 0, nullptr, nullptr, errorMark);
  ASSERT_NE(loaded, nullptr);
  EXPECT_FALSE(errorMark);
  ASSERT_EQ(loaded->GetChildCount(), 1);
  TScenarioEntity* again = dynamic_cast<TScenarioEntity*>(loaded->GetChild(0));
  ASSERT_NE(again, nullptr);
  // A new list over the reloaded entity. The old form is gone, so these values can come from the
  // stored record alone.
  TPropList& list = PropsOf(again);
  EXPECT_EQ(Read<TCPropString>(list, kPropTextId).Value, "Цена"_cp);
  EXPECT_TRUE(Read<TCPropBoolean>(list, kPropBoldId).Value);
  EXPECT_EQ(Read<TCPropFontSize>(list, kPropFontSizeId).Value, 13);
  EXPECT_EQ(Read<TCPropEnum>(list, kPropClippingId).Value, kClipWordWrap);
  EXPECT_EQ(Read<TCPropInteger>(list, kPropBorderTopId).Value, 5);
  EXPECT_TRUE(Read<TCPropBoolean>(list, kPropImageProportionalId).Value);
  EXPECT_EQ(Read<TCPropInteger>(list, kPropImageBorderId).Value, 2);
  EXPECT_TRUE(Read<TCPropBoolean>(list, kPropAnchorBottomId).Value);
  EXPECT_EQ(Read<TCPropEnum>(list, kPropSkinId).Value, 2);
  EXPECT_EQ(Read<TCPropColor>(list, kPropColorId).Value, 0x00C0FF);
  EXPECT_EQ(Read<TCPropInteger>(list, kPropWidthId).Value, 123);
}

// Feeds hand-made records to the loader, each with one bad value. The rule checked is that such a
// record is dropped as a whole, while the entity and its control are still built.
TEST_F(VisualPropsTest, DamagedStoredContainerValuesLoadWithoutACrashAndLeaveTheContainerAsItWas) {
  // Makes a nested record from what fill writes, and closes the saver before the record is
  // extracted. fill runs before the function returns, so it may capture local variables of its
  // caller by reference.
  const auto textRecord = [](const std::function<void(TComponentSaver&)>& fill) {
    TObjMaker inner;
    {
      TComponentSaver saver(&inner);
      fill(saver);
    }
    return inner.ExtractObject(true);
  };
  // Declared outside the table because the lambda using it keeps a reference and is called later,
  // in the loop.
  const uint8_t textAndFont = tmText | tmFont;
  struct TCase {
    const char* What;
    // The property under which the control stores the container's record: Text or Image.
    const char* Key;
    std::function<PCell()> Cell;
  } cases[] = {
      {"a text record that is no record", "Text", [] { return MakeStrCell("не запись"); }},
      {"a font that is no font", "Text",
       [&] {
         return textRecord([&](TComponentSaver& s) {
           s.SetValue("ModifyFlags", MakeFlagsCell(&textAndFont, 1));
           s.SetValue("Text", MakeStrCell("x"));
           // The text "x" beside it is valid and marked, yet the loop expects an empty text: one
           // bad part discards the whole container record, not just the font.
           s.SetValue("Font", MakeIntCell(5));
         });
       }},
      {"modify flags of the wrong size", "Text",
       [&] {
         return textRecord([](TComponentSaver& s) {
           // Three bytes, where the valid records in this test give the marks as one.
           const uint8_t bytes[3] = {1, 2, 3};
           s.SetValue("ModifyFlags", MakeFlagsCell(bytes, 3));
         });
       }},
      {"borders that are no rectangle", "Text",
       [&] {
         const uint8_t borders = tmBorders;
         return textRecord([&](TComponentSaver& s) {
           s.SetValue("ModifyFlags", MakeFlagsCell(&borders, 1));
           s.SetValue("Borders", MakeStrCell("1,2,3,4"));
         });
       }},
      {"an image record that is no record", "Image", [] { return MakeIntCell(3); }},
      {"an image style of the wrong size", "Image",
       [&] {
         const uint8_t style = mpStyle;
         return textRecord([&](TComponentSaver& s) {
           // The mark announces a style correctly; it is the Style value below that has the wrong
           // size.
           s.SetValue("ModifyFlags", MakeFlagsCell(&style, 1));
           s.SetValue("Style", MakeFlagsCell(&style, 1));
         });
       }},
  };
  for (const TCase& c : cases) {
    // Builds a stored form by hand, in the layout LoadEntityTree accepts: the class name in field
    // 1, an empty record in 2 and the children in 4. The child repeats 1 and 2 and carries the
    // control's properties in 3.
    TObjMaker r;
    r.SetStr(1, "TTreeTestEntity");
    r.Enter(2);
    r.Leave();
    r.Enter(4);
    r.Enter(1);
    r.SetStr(1, "TVisImagePanelEntity");
    r.Enter(2);
    r.Leave();
    r.Enter(3);
    {
      // Writes at the maker's current position, inside field 3 of the child, so the damaged value
      // lands among the control's own properties.
      TComponentSaver saver(&r);
      saver.SetValue(c.Key, c.Cell());
    }
    // The three calls close field 3, child 1 and the child list 4. Each Enter needs its Leave
    // before the record is extracted.
    r.Leave();
    r.Leave();
    r.Leave();
    TCellPtr cell(r.ExtractObject(true));
    TObjMaker view(cell.get(), false);
    bool errorMark = false;
    TScenarioEntity* loaded = LoadEntityTree(*session, view, nullptr, 0, nullptr, nullptr, errorMark);
    ASSERT_NE(loaded, nullptr) << c.What;
    ASSERT_EQ(loaded->GetChildCount(), 1) << c.What << ": the entity stays";
    auto* entity = dynamic_cast<TVisImagePanelEntity*>(loaded->GetChild(0));
    ASSERT_NE(entity, nullptr) << c.What;
    auto* panel = entity->Control<TKxImagePanel>();
    ASSERT_NE(panel, nullptr) << c.What << ": the control is built, its damaged record dropped";
    // Text, marks and image style are at the defaults of a new panel, whichever of the two
    // containers was damaged.
    EXPECT_EQ(panel->Text().Text(), "") << c.What;
    EXPECT_EQ(panel->Text().ModifyFlags, 0) << c.What;
    EXPECT_EQ(panel->Image().Style(), 0) << c.What;
    // The adapters still read what is there.
    TPropList& list = PropsOf(entity);
    EXPECT_EQ(Read<TCPropString>(list, kPropTextId).Value, "") << c.What;
    // The lists are bound to the loaded entities, so they are cleared before the form is freed;
    // each case then starts without leftovers.
    lists.clear();
    loaded->Free();
  }
}

// ---- through the property grid ------------------------------------------------------------------------

class VisualPropsGridTest : public DialogFixture {
 protected:
  // Sets up a real property grid on a dialog. The image store and the system images are prepared
  // before the grid exists, and its adapters are registered before anything is selected.
  void SetUp() override {
    InitImageUnit();
    ImageMan().RegisterStore(std::make_unique<TMemoryImageStore>("System", "sys"), 2);
    DialogFixture::SetUp();
    RegisterControls();
    InstallDefaultSysImages();
    test::RegisterTreeTestClasses();
    if (!EntityClassList().FindClassOrNil(TVisImagePanelEntity::StaticClass().Name()))
      EntityClassList().RegisterClass(TVisImagePanelEntity::StaticClass());
    session = std::make_unique<TTestEntitySession>();
    grid = new TPropEditorSimplePanel(form);
    grid->SetParent(form);
    grid->SetBounds(10, 10, 400, 500);
    // These go to the grid's private manager, which Show uses to make the selection. Adapters
    // registered elsewhere would not take part.
    grid->RegisterAdapter<TBaseCtlVisualPropAdapter>();
    grid->RegisterAdapter<TImageTextCtlVisualPropAdapter>();
    grid->RegisterAdapter<TDesignPanelPropAdapter>();
    grid->RegisterAdapter<TImagePropAdapter>();
    Run();
  }
  // The grid goes first, while the entities it may still show and the dialog form that owns it
  // exist; after that the session frees the entities.
  void TearDown() override {
    delete grid;
    session.reset();
    EndClientClassLists();
    DialogFixture::TearDown();
    DoneImageUnit();
  }
  // The selection has to come from the grid's own manager, because that is where SetUp registered
  // the adapters.
  void Show(TScenarioEntity* entity) {
    grid->SetSelectionProps(grid->PrivateManager()->GetSelectionProps({entity}));
    Run();
  }
  // The grid row's copy given a value and committed, as its editor commits.
  template <class P, class V>
  void Commit(std::string_view id, V value) {
    // The grid works on its own copy of the property. Changed on that copy has to carry the value
    // through to the entity, which is what this fixture tests beyond the plain property lists.
    TPropRecord* row = grid->FindRow(id);
    ASSERT_NE(row, nullptr) << id;
    auto* copy = dynamic_cast<P*>(row->Prop);
    ASSERT_NE(copy, nullptr) << id;
    copy->Value = value;
    copy->Changed();
    Run();
  }
  // Returns the grid's copy without asking for a new read, so the value is the one the grid loaded
  // by itself. Null means that the row is missing or has another class.
  template <class P>
  P* Shown(std::string_view id) {
    TPropRecord* row = grid->FindRow(id);
    return row ? dynamic_cast<P*>(row->Prop) : nullptr;
  }

  std::unique_ptr<TTestEntitySession> session;
  TPropEditorSimplePanel* grid = nullptr;
};

TEST_F(VisualPropsGridTest, AnEditThroughTheGridIsSavedWithTheFormAndShownAgainAfterReloadingIt) {
  // A local form entity that hides the fixture's dialog of the same name. The panel below is set
  // up in the same order as in Make: owner, session, parent, then the control.
  auto* form = new TTreeTestEntity(session->SessionComponent());
  form->Kind = 2;
  auto* entity = new TVisImagePanelEntity(form);
  entity->SetSession(session.get());
  entity->SetParentEntity(form);
  entity->BuildControl();
  Show(entity);
  Commit<TCPropString>(kPropTextId, std::string("Цена"_cp));
  Commit<TCPropBoolean>(kPropItalicId, true);
  Commit<TCPropEnum>(kPropClippingId, kClipEllipsis);
  Commit<TCPropInteger>(kPropBorderRightId, 7);
  Commit<TCPropBoolean>(kPropImageScaledId, true);
  Commit<TCPropBoolean>(kPropAnchorRightId, true);
  // Confirms that the commit reached the control before anything is saved, so a failure further
  // down points to saving or loading.
  EXPECT_EQ(entity->Control<TKxImagePanel>()->Text().Text(), "Цена"_cp);

  TObjMaker record;
  SaveEntityTree(record, *form, 0);
  TCellPtr cell(record.ExtractObject(true));
  // Makes the grid let go of the entity before the form is freed; otherwise its rows would stay
  // bound to freed objects.
  grid->SetSelectionProps(nullptr);
  form->Free();

  TObjMaker view(cell.get(), false);
  bool errorMark = false;
  TScenarioEntity* loaded = LoadEntityTree(*session, view, nullptr, 0, nullptr, nullptr, errorMark);
  ASSERT_NE(loaded, nullptr);
  ASSERT_EQ(loaded->GetChildCount(), 1);
  auto* again = dynamic_cast<TVisImagePanelEntity*>(loaded->GetChild(0));
  ASSERT_NE(again, nullptr);
  // The grid is filled again from the reloaded entity, so the values checked below have passed
  // through the stored record.
  Show(again);
  ASSERT_NE(Shown<TCPropString>(kPropTextId), nullptr);
  EXPECT_EQ(Shown<TCPropString>(kPropTextId)->Value, "Цена"_cp);
  EXPECT_TRUE(Shown<TCPropBoolean>(kPropItalicId)->Value);
  EXPECT_EQ(Shown<TCPropEnum>(kPropClippingId)->Value, kClipEllipsis);
  EXPECT_EQ(Shown<TCPropInteger>(kPropBorderRightId)->Value, 7);
  EXPECT_TRUE(Shown<TCPropBoolean>(kPropImageScaledId)->Value);
  EXPECT_TRUE(Shown<TCPropBoolean>(kPropAnchorRightId)->Value);
  // The loaded form is left to the session. Clearing the selection here releases the grid's rows
  // while their entity still exists.
  grid->SetSelectionProps(nullptr);
}

}  // namespace visual_props_test
}  // namespace kx::testing
