// The scheme actions driven as the canvas drives them: an editor on the core with the selection set by
// the test, the actions registered as at start, the dialogs answered on the screen and the file dialogs
// through their hook; the small model of route_world.h behind the class actions.
#include "designdialogs/scheme_actions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "construction/tests/error_utf8.h"
#include "controls/file_open_dialog.h"
#include "controls/kx_edit.h"
#include "controls/kx_tree.h"
#include "controls/message_box.h"
#include "designdialogs/attr_dialogs.h"
#include "designdialogs/class_dialogs.h"
#include "designdialogs/om_pickers.h"
#include "designdialogs/tests/shown_dialogs.h"
#include "designdialogs/tests/route_world.h"
#include "designdialogs/type_combos.h"
#include "foundation/text.h"
#include "objmodel/om_addresses.h"
#include "objmodel/om_forms.h"
#include "scenario/entity_addresses.h"

namespace kx::test {
namespace {

using kx::testing::ErrorOf;

// The editor a canvas would be, without drawing: the standard store, a selection set by the test, and
// an action run as the canvas runs one (fresh parameters, only when the action applies).
class TTestSchemeEditor : public TKxschemeEditorCustom {
 public:
  TTestSchemeEditor() : TKxschemeEditorCustom(std::make_unique<TKxschemeManager>()) {
    // The store is set at construction, so Save and Open have a folder to work with in every test.
    SetStore(std::make_unique<TKxschemeStdStore>());
  }
  void Select(std::initializer_list<const TKxSchemeElementCustom*> elements) {
    // The selection holds ids, not pointers, and keeps their order, which some actions depend on.
    // An empty list just clears it.
    Selection().Clear();
    for (const TKxSchemeElementCustom* e : elements) Selection().Add(e->Id);
  }
  TKxSchemeElementCustom* Add(std::unique_ptr<TKxSchemeElementCustom> element,
                              TKxSchemeElementCustom* parent = nullptr) {
    // The manager takes over the element; the returned pointer is only a view of it and dies with
    // the element. A null parent places it directly under the root.
    return Manager().PlaceElement(Root(), std::move(element), parent);
  }
  // The captions of the available actions (UTF-8), in menu order.
  std::vector<std::string> Available() {
    // Availability depends on the current selection and root name, so it is worked out again
    // before the list is read.
    RefreshAvailableActions();
    std::vector<std::string> captions;
    // The action list counts from 1, hence the inclusive bound.
    for (int32_t i = 1; i <= AvailableActions().Count(); ++i) captions.push_back(ToUtf8(AvailableActions().Get(i)->Caption));
    return captions;
  }
  // Runs the action of that class; fails the test when it does not apply.
  TKxschActionParams& Run(const TClassInfo& actionClass) {
    RefreshAvailableActions();
    TKxschAction* action = FindAvailableAction(actionClass);
    // Thrown instead of asserted, so the text also reaches tests that wrap Run in ErrorOf, where
    // it differs from the error they expect.
    if (!action) throw std::runtime_error("the action does not apply: " + std::string(actionClass.Name()));
    action->Execute(*Params());
    // A reference into the editor, so the tests read it before they run another action.
    return *Params();
  }
};

class SchemeActionsTest : public RouteWorld {
 protected:
  // The model has to stand before the actions are registered and the hooks installed. The hooks
  // replace the two things a headless test cannot supply: an analysed constructor form and a file
  // dialog.
  void SetUp() override {
    RouteWorld::SetUp();
    RegisterSchemeActions();
    // The designer's place analysis: lists what the test says the constructor form places.
    SchemePlaceAnalysis() = [this](TScenarioEntity*) {
      // The entity is ignored. Each call hands out fresh clones that the caller owns, so
      // placedInForm stays intact for the next one; left empty, it means that the form places
      // nothing.
      std::vector<std::unique_ptr<TOMAddr>> copies;
      for (const TOMAttrAddr& address : placedInForm) copies.push_back(address.Clone());
      return copies;
    };
    FileDialogHook() = [this](TFileDialogOptions& options, std::string& path) {
      // Options are recorded before the answer is decided, so a cancelled question is recorded as
      // well.
      asked.push_back(options);
      // With no answer queued the dialog counts as cancelled and path is left as it was.
      if (fileAnswers.empty()) return false;
      path = fileAnswers.front();
      // Answers are used up in order, one for each question.
      fileAnswers.erase(fileAnswers.begin());
      return !path.empty();
    };
  }
  void TearDown() override {
    // Both hooks capture this fixture, so they are cleared before it goes away. The base is torn
    // down last, as it was set up first.
    FileDialogHook() = nullptr;
    SchemePlaceAnalysis() = nullptr;
    TKxschemeManager::ClearActions();
    RouteWorld::TearDown();
  }

  template <class T>
  T* Shown() {
    // Searches the children of both the main form and the desktop, and gives null when no such
    // dialog is there.
    return ShownChild<T>({form, desktop});
  }
  // Every element of the tree, one line each: depth, kind, name, parent id matching, entity fields.
  static void Dump(const TKxSchemeElementCustom& e, int depth, std::string& out) {
    out += std::to_string(depth) + " k" + std::to_string(e.GetKind()) + " " + ToUtf8(e.Name) + " id=" + e.Id;
    // A child whose stored parent id disagrees with its real parent gets a mark, so a scheme read
    // back with broken links differs from the one written. The root has no parent and gets none.
    out += e.Parent && e.ParentId != e.Parent->Id ? " BAD-PARENT" : "";
    // Each cast gives null for the other entity kinds and for an element without an entity, so a
    // line carries only the fields that its own kind has.
    if (auto* c = dynamic_cast<const TKxSchemeEntityClass*>(e.Entity.get())) out += " T" + std::to_string(c->IDT);
    if (auto* a = dynamic_cast<const TKxSchemeEntityAttr*>(e.Entity.get()))
      out += " T" + std::to_string(a->IDT) + " A" + std::to_string(a->IDA);
    if (auto* r = dynamic_cast<const TKxSchemeEntitySchemeRef*>(e.Entity.get())) out += " ->" + ToUtf8(r->Target);
    // The partner's id is part of the text, so relinking a point changes the dump even when the
    // element count stays the same.
    if (auto* p = dynamic_cast<const TKxSchemeEntityRelationPoint*>(e.Entity.get()))
      out += " T" + std::to_string(p->IDT) + " A" + std::to_string(p->IDA) + " link=" + p->LinkedId;
    out += "\n";
    // Children count from 1 and are written depth first, so a changed order among siblings shows
    // up as well.
    for (int32_t i = 1; i <= e.ChildCount(); ++i) Dump(*e.GetChild(i), depth + 1, out);
  }
  std::string Scheme() {
    std::string out;
    // The root's own name and id are included, so a test that renames the root must take its
    // snapshot afterwards.
    Dump(editor.Root(), 0, out);
    return out;
  }
  // The live types with their live attributes: what "the model is as before" compares.
  std::string Model() {
    std::string out;
    // NextType advances the variable passed to it: null asks for the first type, and false ends
    // the loop. NextAttr works the same way below.
    for (TType* t = nullptr; constructor->GetDeclaration()->NextType(t);) {
      out += ToUtf8(t->name) + ":";
      // Only names are listed, so a created, removed or renamed type or attribute shows, but a
      // change to other properties does not.
      for (TAttr* a = nullptr; t->NextAttr(a);) out += " " + ToUtf8(a->Name);
      out += "\n";
    }
    return out;
  }
  TKxSchemeElementCustom* AddClass(int32_t IDT) { return editor.Add(editor.Manager().NewClassElement(IDT)); }
  TKxSchemeElementCustom* AddAttr(TKxSchemeElementCustom* cls, int32_t IDT, const char* name) {
    // Test names are written in UTF-8 while the model holds Windows-1251, so the name is converted
    // before the lookup. IDA fails the test if there is no such attribute.
    return editor.Add(editor.Manager().NewAttrElement(IDT, IDA(*Types().GetType(IDT), FromUtf8(name))), cls);
  }
  std::string StoreFile(const std::string& name) { return editor.Store()->GetFolder() + "/" + name; }
  static bool FileThere(const std::string& cp1251Path) {
    // The store's folder and names are in Windows-1251, so the path is converted before the file
    // system sees it.
    return std::filesystem::exists(platform::ToOsPath(cp1251Path));
  }
  // Steps that answer the modal dialog of that class by pressing the button.
  template <class T>
  void Answer(TKxCustomDialog::TDialogAction button, std::function<void(T&)> before = nullptr) {
    // Call this before running the action: a modal dialog holds up Run until it is answered. The
    // step runs after Answer has returned, so button and before are captured by value.
    Steps({[this, button, before] {
      T* d = Shown<T>();
      // This leaves only the step, not the whole test, so the test's own checks still run.
      ASSERT_NE(d, nullptr) << "no dialog";
      // Fields are filled in and inspected before the button is pressed, while the dialog is still
      // open.
      if (before) before(*d);
      d->DialogAction(button)->Execute();
    }});
  }
  // The attribute items of the placing dialog's tree to choose (UTF-8 names of the class's attributes).
  void ChooseInPlacingDialog(int32_t IDT, std::vector<std::string> names, std::function<void(TOMPlaceEntityDialog&)> check = nullptr) {
    // Names and check are copied into the step for the same reason as in Answer.
    Answer<TOMPlaceEntityDialog>(TKxCustomDialog::daOk, [this, IDT, names, check](TOMPlaceEntityDialog& d) {
      // The check sees the tree as the dialog offered it, before the selection is touched.
      if (check) check(d);
      // Drops whatever the dialog had preselected, so only the names passed in are placed.
      d.Tree()->SelectItem(nullptr);
      for (const std::string& name : names) {
        // Element 0 addresses the attribute as a whole rather than one element of an array.
        const TOMAttrAddr address(IDT, IDA(*Types().GetType(IDT), FromUtf8(name)), 0);
        TKxCustomTreeItem* item = FindEntityTreeItem(*d.Tree(), &address);
        ASSERT_NE(item, nullptr) << name;
        // SetSelected adds to the selection, which lets one call choose several attributes.
        item->SetSelected(true);
      }
    });
  }

  // Attributes that the constructor form is said to place; a test fills this before running the
  // action.
  std::vector<TOMAttrAddr> placedInForm;
  // The options of each file dialog asked for, in order. Its size also shows that an action asked
  // nothing.
  std::vector<TFileDialogOptions> asked;
  // Paths still to be given out, in Windows-1251, first one first.
  std::vector<std::string> fileAnswers;
  // Built with the fixture object before SetUp and destroyed after TearDown, so its constructor
  // and destructor run while there is no model.
  TTestSchemeEditor editor;
};

// Compares whole caption lists, so an action that is missing, extra or out of order fails. One
// selection per kind of element is tried, plus two mixed ones.
TEST_F(SchemeActionsTest, ApplicableActionsFollowTheMenuOrder) {
  TKxSchemeElementCustom* cls = AddClass(worker);
  TKxSchemeElementCustom* attr = AddAttr(cls, worker, "Имя");
  TKxSchemeElementCustom* text = editor.Add(editor.Manager().NewTextElement());
  TKxSchemeElementCustom* ref = editor.Add(editor.Manager().NewSchemeRefElement("A.kxs"));
  using V = std::vector<std::string>;
  // The order of selection is part of a case: class then text offers "Разместить отношение", text
  // then class does not, so the first element decides.
  struct Case {
    const char* what;
    std::vector<const TKxSchemeElementCustom*> selected;
    V expected;
  } cases[] = {
      {"nothing selected", {},
       V{"Разместить класс", "Сохранить", "Загрузить", "Сохранить как", "Разместить текст", "Разместить ссылку на схему",
         "Создать класс"}},
      {"one class", {cls},
       V{"Сохранить", "Загрузить", "Сохранить как", "Свойства класса", "Конструкторская форма", "Разместить атрибут",
         "Разместить текст", "Удалить", "Разместить ссылку на схему", "Создать наследника", "Создать атрибут",
         "Выложить все отношения класса"}},
      {"a class, then a text", {cls, text},
       V{"Сохранить", "Загрузить", "Сохранить как", "Удалить", "Разместить отношение"}},
      {"a text, then a class", {text, cls}, V{"Сохранить", "Загрузить", "Сохранить как", "Удалить"}},
      {"one attribute", {attr},
       V{"Сохранить", "Загрузить", "Сохранить как", "Разместить текст", "Удалить", "Свойства атрибута",
         "Разместить ссылку на схему"}},
      {"one scheme reference", {ref}, V{"Сохранить", "Загрузить", "Сохранить как", "Удалить", "Перейти"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Filled by hand because Select takes an initializer list and a case holds a vector.
    editor.Selection().Clear();
    for (const TKxSchemeElementCustom* e : c.selected) editor.Selection().Add(e->Id);
    EXPECT_EQ(editor.Available(), c.expected);
  }
  // Without a name there is nothing to save as.
  editor.Select({});
  // Only "Сохранить как" goes from the list for an empty selection; plain saving stays.
  editor.Root().Name.clear();
  EXPECT_EQ(editor.Available(),
            (V{"Разместить класс", "Сохранить", "Загрузить", "Разместить текст", "Разместить ссылку на схему", "Создать класс"}));

  // The default action of each selection.
  const std::pair<const TKxSchemeElementCustom*, const char*> defaults[] = {
      {cls, "TKxschActionClassConstructorForm"}, {attr, "TKxschActionAttrPropperties"}, {ref, "TKxschActionSchemeRefGo"}};
  for (const auto& [selected, name] : defaults) {
    editor.Select({selected});
    editor.RefreshAvailableActions();
    // Every action marked as default is collected, so a second one would fail the comparison as
    // well as a missing one.
    std::vector<std::string> marked;
    for (int32_t i = 1; i <= editor.AvailableActions().Count(); ++i)
      if (editor.AvailableActions().Get(i)->IsDefault()) marked.push_back(editor.AvailableActions().Get(i)->Name);
    EXPECT_EQ(marked, std::vector<std::string>{name});
  }
}

TEST_F(SchemeActionsTest, DeletingAsksForMoreThanOneElementAndSkipsWhatWentWithAnEarlierOne) {
  // Queues one step that answers the message box and notes its text in seen. The answer is
  // captured by value because this parameter is gone when the step runs, while seen refers to the
  // test's own vector.
  auto questions = [&](std::vector<std::string>& seen, TKxCustomDialog::TDialogAction answer) {
    Steps({[&, answer] {
      // A box that does not appear is no failure here; it leaves seen empty, and the test's
      // comparison reports it.
      if (TKxMessageBox* box = Shown<TKxMessageBox>()) seen.push_back(AnswerBox(*box, answer).second);
    }});
  };
  // One text: no question.
  TKxSchemeElementCustom* text = editor.Add(editor.Manager().NewTextElement());
  editor.Select({text});
  // No step is queued, as a single element without children is removed without asking.
  EXPECT_TRUE(editor.Run(TKxschActionDeleteSelection::StaticClass()).Changed);
  EXPECT_EQ(editor.Root().ChildCount(), 0);

  // A class with two attributes: asked with 3; No keeps everything.
  TKxSchemeElementCustom* cls = AddClass(worker);
  TKxSchemeElementCustom* name = AddAttr(cls, worker, "Имя");
  AddAttr(cls, worker, "Стаж");
  const std::string before = Scheme();
  std::vector<std::string> seen;
  editor.Select({cls});
  questions(seen, TKxCustomDialog::daNo);
  EXPECT_FALSE(editor.Run(TKxschActionDeleteSelection::StaticClass()).Changed);
  StopSteps();
  // Children are counted too: one class and its two attributes make 3, although only the class is
  // selected.
  EXPECT_EQ(seen, std::vector<std::string>{"Удалить 3 элементов схемы?"});
  EXPECT_EQ(Scheme(), before);

  // The class and its own attribute: the class goes with its children, the attribute's id is skipped.
  TKxSchemeElementCustom* kept = AddClass(dept);
  // Emptied so that the next comparison sees only the second question.
  seen.clear();
  editor.Select({cls, name});
  questions(seen, TKxCustomDialog::daYes);
  EXPECT_TRUE(editor.Run(TKxschActionDeleteSelection::StaticClass()).Changed);
  StopSteps();
  // Each selected element is counted with its own children: the class gives 3 and the separately
  // selected attribute 1 more, so 4, although only 3 elements are removed.
  EXPECT_EQ(seen, std::vector<std::string>{"Удалить 4 элементов схемы?"});
  ASSERT_EQ(editor.Root().ChildCount(), 1);
  // Pointer identity shows that the other class's box was left alone and not rebuilt.
  EXPECT_EQ(editor.Root().GetChild(1), kept);
}

// Follows one scheme through Save, Save as and Open, and watches the store's folder, which moves
// to wherever the user last saved or opened.
TEST_F(SchemeActionsTest, SavingAndOpeningGoThroughTheStoreAndTheUsersFolder) {
  // Save of a new scheme: "Новая схема.kxs" in "KxSсhema" under the start folder.
  TKxSchemeElementCustom* cls = AddClass(worker);
  AddAttr(cls, worker, "Стаж");
  editor.Add(editor.Manager().NewTextElement(), cls);
  TKxschActionParams& saved = editor.Run(TKxschActionSave::StaticClass());
  // Changed speaks of the drawing, and writing it to a file leaves it as it was.
  EXPECT_FALSE(saved.Changed);
  EXPECT_EQ(ToUtf8(editor.GetSchemeName()), "Новая схема.kxs");
  EXPECT_TRUE(std::filesystem::exists(tmp.Path() / "KxSсhema" / "Новая схема.kxs"));
  // Taken after Save, which gives the scheme its name; the dump includes that name and is compared
  // with the file's content below.
  const std::string written = Scheme();

  // Save as a name without extension in another folder: "plan.kxs" there, and that folder the store's.
  const std::filesystem::path other = tmp.Path() / "other";
  std::filesystem::create_directories(other);
  // File dialogs answer in the program's encoding, so the UTF-8 path is converted first.
  const std::string otherFolder = platform::Utf8ToCp1251(other.string());
  fileAnswers = {otherFolder + "/plan"};
  editor.Run(TKxschActionSaveAs::StaticClass());
  // Exactly one question so far, so the earlier plain Save asked nothing.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].Save);
  EXPECT_EQ(asked[0].Filter, "Kestrovane scheme (*.kxs)|*.kxs|All Files (*.*)|*.*");
  EXPECT_TRUE(std::filesystem::exists(other / "plan.kxs"));
  EXPECT_EQ(editor.GetSchemeName(), "plan.kxs");
  EXPECT_EQ(editor.Store()->GetFolder(), otherFolder);

  // Open reads the file Save wrote back, element for element; the chosen folder becomes the store's.
  editor.Root().ClearChildren();
  editor.Store()->SetFolder("");
  fileAnswers = {StoreFile(std::string("Новая схема.kxs"_cp))};
  EXPECT_TRUE(editor.Run(TKxschActionOpen::StaticClass()).Changed);
  EXPECT_FALSE(asked.back().Save);
  EXPECT_EQ(asked.back().Filter, asked[0].Filter);
  // The drawing was emptied before, so ids, names, nesting and entity fields can match only if
  // they came from the file.
  EXPECT_EQ(Scheme(), written);
  EXPECT_EQ(editor.Store()->GetFolder(), platform::Utf8ToCp1251((tmp.Path() / "KxSсhema").string()));

  // Cancelled dialogs change nothing.
  const std::string folder = editor.Store()->GetFolder();
  // Both queued answers are used up by now, so the hook reports a cancel for each action.
  for (const TClassInfo* action : {&TKxschActionOpen::StaticClass(), &TKxschActionSaveAs::StaticClass()}) {
    SCOPED_TRACE(action->Name());
    editor.Run(*action);
    EXPECT_EQ(Scheme(), written);
    EXPECT_EQ(editor.Store()->GetFolder(), folder);
  }
}

TEST_F(SchemeActionsTest, ASchemeReferenceKeepsTheFirst38CharactersOfTheFileName) {
  // The length is checked because the cut depends on it: 26 letters, 10 digits, 5 capitals and the
  // 4 of ".kxs" make 45.
  const std::string name45 = "abcdefghijklmnopqrstuvwxyz0123456789ABCDE.kxs";
  ASSERT_EQ(name45.size(), 45u);
  const std::string folder = editor.Store()->GetFolder();
  // No file of that name is created; placing the reference uses only the name from the path.
  fileAnswers = {platform::Utf8ToCp1251(tmp.Path().string()) + "/" + name45};
  TKxschActionParams& params = editor.Run(TKxschActionPutSchemeRef::StaticClass());
  ASSERT_EQ(editor.Root().ChildCount(), 1);
  TKxSchemeElementCustom* ref = editor.Root().GetChild(1);
  // The first 38 characters are the 26 letters, the 10 digits and "AB", so the target ends in
  // "89AB" without an extension. The element's caption is built from the same cut name.
  EXPECT_EQ(static_cast<TKxSchemeEntitySchemeRef&>(*ref->Entity).Target, name45.substr(0, 38));
  EXPECT_EQ(ToUtf8(ref->Name), "Переход: " + name45.substr(0, 38));
  EXPECT_EQ(params.ToShowCount(), 1);
  EXPECT_EQ(editor.Store()->GetFolder(), folder) << "placing a reference does not move the store";
}

// Starts each test with a saved target "A.kxs" and an unsaved current scheme "B.kxs" that refers
// to it, so a test can tell whether going has saved, loaded or done neither.
class SchemeGoTest : public SchemeActionsTest {
 protected:
  void SetUp() override {
    SchemeActionsTest::SetUp();
    // "A.kxs" in the store with one text; the current scheme "B.kxs" holds a reference to it.
    editor.Add(editor.Manager().NewTextElement());
    // Given without an extension; Save writes it as "A.kxs", the name used by the reference below.
    editor.Root().Name = "A";
    editor.Run(TKxschActionSave::StaticClass());
    // Taken after the save, so the root's name in it is the one that a load brings back.
    target = Scheme();
    editor.Root().ClearChildren();
    // Set but never saved here, so a "B.kxs" on disk can only come from the action under test.
    editor.Root().Name = "B.kxs";
    ref = editor.Add(editor.Manager().NewSchemeRefElement("A.kxs"));
  }
  // The cast is unchecked and relies on ref being made by NewSchemeRefElement. Use it only while
  // the scheme holding ref is still drawn.
  TKxSchemeEntitySchemeRef* TargetEntity() { return static_cast<TKxSchemeEntitySchemeRef*>(ref->Entity.get()); }
  TKxSchemeElementCustom* ref = nullptr;
  // Dump of "A.kxs" as it was saved, for comparison after a load.
  std::string target;
};

TEST_F(SchemeGoTest, GoingSavesTheCurrentSchemeFirstThenLoadsTheTarget) {
  editor.Select({ref});
  // Copied now, because the element belongs to the scheme that is left and must not be read once
  // the target has been loaded.
  const std::string refId = ref->Id;
  ASSERT_FALSE(FileThere(StoreFile("B.kxs")));
  EXPECT_TRUE(editor.Run(TKxschActionSchemeRefGo::StaticClass()).Changed);
  EXPECT_EQ(Scheme(), target);
  EXPECT_EQ(editor.GetSchemeName(), "A.kxs");
  // The scheme left was saved with its reference.
  std::unique_ptr<TCustomIndexKeeper> keeper = editor.Store()->Load("B.kxs");
  // Read into an element of its own, so the check leaves the editor's drawing alone.
  TKxSchemeElementCustom back;
  back.ReadFrom(*editor.Store(), *keeper);
  ASSERT_EQ(back.ChildCount(), 1);
  // Ids survive the round trip, which the links between relation points depend on.
  EXPECT_EQ(back.GetChild(1)->Id, refId);
  EXPECT_EQ(static_cast<TKxSchemeEntitySchemeRef&>(*back.GetChild(1)->Entity).Target, "A.kxs");
}

TEST_F(SchemeGoTest, AGoThatCannotSaveOrLoadLeavesTheDrawing) {
  editor.Select({ref});
  const std::string folder = editor.Store()->GetFolder();
  // Not a scheme: bytes that are no container.
  {
    // The stream is a temporary, closed at the end of this statement, so the bytes are on disk
    // before anything loads them.
    std::ofstream(tmp.Path() / "KxSсhema" / "junk.kxs", std::ios::binary) << "not a scheme at all";
  }
  // Two of the expected errors are produced by making the same failing load directly, so the
  // action must pass the store's own message on unchanged.
  struct Case {
    const char* what;
    std::string rootName, target, error;
  } cases[] = {
      {"an empty root name", "", "A.kxs", "Имя не назначено"},
      {"a missing target", "B.kxs", "none.kxs", ErrorOf([&] {
         TKxSchemeElementCustom e;
         e.ReadFrom(*editor.Store(), *editor.Store()->Load("none.kxs"));
       })},
      {"a target that is no scheme", "B.kxs", "junk.kxs", ErrorOf([&] {
         TKxSchemeElementCustom e;
         e.ReadFrom(*editor.Store(), *editor.Store()->Load("junk.kxs"));
       })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // ErrorOf returns this text when nothing was thrown; without the check, a load that succeeded
    // would go unnoticed as an expectation.
    ASSERT_NE(c.error, "(no error)");
    editor.Root().Name = c.rootName;
    TargetEntity()->Target = c.target;
    // Taken after the case has set the name and target, since both appear in the dump.
    const std::string drawn = Scheme();
    EXPECT_EQ(ErrorOf([&] { editor.Run(TKxschActionSchemeRefGo::StaticClass()); }), c.error);
    // The drawing and the folder are compared, but not whether "B.kxs" was written: the current
    // scheme is saved before the target is loaded.
    EXPECT_EQ(Scheme(), drawn);
  }
  EXPECT_EQ(editor.Store()->GetFolder(), folder);
}

TEST_F(SchemeGoTest, AReferenceTargetOutsideTheStoresFolderIsRefused) {
  editor.Select({ref});
  // A scheme outside the store's folder that a crafted reference would reach.
  const std::string outside = platform::Utf8ToCp1251((tmp.Path() / "outside.kxs").string());
  // A real scheme is copied there, so loading it would succeed if the name were accepted; the
  // error can then only come from the check of the name.
  std::filesystem::copy_file(tmp.Path() / "KxSсhema" / "A.kxs", tmp.Path() / "outside.kxs");
  const std::string folder = editor.Store()->GetFolder();
  // Covers a step to the parent folder with either slash, an absolute path, a subfolder, both dot
  // names, a drive prefix and a missing name.
  for (const std::string& bad : {std::string("../outside.kxs"), outside, std::string("sub/A"), std::string(".."),
                                 std::string("."), std::string("c:A"), std::string("..\\outside.kxs"), std::string()}) {
    SCOPED_TRACE(bad);
    TargetEntity()->Target = bad;
    const std::string drawn = Scheme();
    // ErrorOf gives UTF-8, so the name is converted before it is joined to the expected message.
    EXPECT_EQ(ErrorOf([&] { editor.Run(TKxschActionSchemeRefGo::StaticClass()); }),
              "Имя схемы должно быть именем файла в папке схем: " + ToUtf8(bad));
    EXPECT_EQ(Scheme(), drawn) << "nothing loaded";
    // Shows the order inside the action: the target's name is checked before the current scheme is
    // saved.
    EXPECT_FALSE(FileThere(StoreFile("B.kxs"))) << "nothing saved";
    EXPECT_EQ(editor.Store()->GetFolder(), folder);
  }
  // A root name with a folder part (never made by the dialogs) is refused by Save too.
  editor.Root().Name = "../B.kxs";
  EXPECT_EQ(ErrorOf([&] { editor.Run(TKxschActionSave::StaticClass()); }),
            "Имя схемы должно быть именем файла в папке схем: ../B.kxs");
  // Looks beside the store's folder, where the "../" would have put the file.
  EXPECT_FALSE(FileThere(platform::Utf8ToCp1251((tmp.Path() / "B.kxs").string())));
}

// A relation is drawn as two linked points, and the first kind belongs to the forward end
// whichever end the user picked. Both ways of picking are tried.
TEST_F(SchemeActionsTest, ARelationPlacedThroughItsBackwardEndBeginsInTheSecondBox) {
  // Which end of the staff relation is the backward one is the model's answer.
  TAttr* staff = Dept().FindAttrByName("Работники"_cp);
  TAttr* ofDept = Worker().FindAttrByName("Отдел"_cp);
  ASSERT_TRUE(staff && ofDept);
  const bool staffBackward = GetMetaConstructor()->IsBackwardAttr(*staff);
  // The two ends must differ, otherwise the choice of boxes below would mean nothing.
  ASSERT_NE(staffBackward, GetMetaConstructor()->IsBackwardAttr(*ofDept));
  // The first box is the class holding the backward end. If "Работники" is the backward one, that
  // is Отдел, and Работник becomes the second.
  const int32_t firstIDT = staffBackward ? dept : worker, secondIDT = staffBackward ? worker : dept;
  TAttr* backward = staffBackward ? staff : ofDept;
  TAttr* forward = staffBackward ? ofDept : staff;
  TKxSchemeElementCustom* first = AddClass(firstIDT);
  TKxSchemeElementCustom* second = AddClass(secondIDT);
  // The order matters: the dialog offers the attributes of the class selected first.
  editor.Select({first, second});
  ChooseInPlacingDialog(firstIDT, {ToUtf8(backward->Name)});
  TKxschActionParams& params = editor.Run(TKxschActionPutRelation::StaticClass());
  StopSteps();
  ASSERT_EQ(second->ChildCount(), 1);
  ASSERT_EQ(first->ChildCount(), 1);
  // The attribute was picked in the first box, yet the begin point lands in the second, where the
  // forward end lives.
  TKxSchemeElementCustom* begin = second->GetChild(1);
  TKxSchemeElementCustom* end = first->GetChild(1);
  EXPECT_EQ(begin->GetKind(), skRelationPoint1);
  EXPECT_EQ(end->GetKind(), skRelationPoint2);
  auto& b = static_cast<TKxSchemeEntityRelationPoint&>(*begin->Entity);
  auto& e = static_cast<TKxSchemeEntityRelationPoint&>(*end->Entity);
  EXPECT_EQ(b.IDT, secondIDT);
  EXPECT_EQ(b.IDA, forward->IDA) << "the begin point describes the forward end";
  EXPECT_EQ(e.IDT, firstIDT);
  EXPECT_EQ(e.IDA, backward->IDA);
  // Points are joined by id, so the link must name the partner that was really placed.
  EXPECT_EQ(b.LinkedId, end->Id);
  ASSERT_EQ(params.ToShowCount(), 2);
  // The begin point is reported ahead of the end point.
  EXPECT_EQ(params.GetToShow(1), begin);
  EXPECT_EQ(params.GetToShow(2), end);

  // Through the forward end, in the other order of boxes, the begin point stays in the first box.
  editor.Root().ClearChildren();
  // The classes swap boxes, so the attribute picked in the first box is now the forward one.
  first = AddClass(secondIDT);
  second = AddClass(firstIDT);
  editor.Select({first, second});
  ChooseInPlacingDialog(secondIDT, {ToUtf8(forward->Name)});
  editor.Run(TKxschActionPutRelation::StaticClass());
  StopSteps();
  ASSERT_EQ(first->ChildCount(), 1);
  EXPECT_EQ(first->GetChild(1)->GetKind(), skRelationPoint1);
  ASSERT_EQ(second->ChildCount(), 1);
  EXPECT_EQ(second->GetChild(1)->GetKind(), skRelationPoint2);
}

TEST_F(SchemeActionsTest, ShowingAllRelationsOfAClassTwiceAddsNothingTheSecondTime) {
  TKxSchemeElementCustom* d = AddClass(dept);
  TKxSchemeElementCustom* w = AddClass(worker);
  TKxSchemeElementCustom* s = AddClass(shift);
  TKxSchemeElementCustom* nested = AddClass(worker);
  // A class box nested in another is not among the others.
  editor.Root().RemoveChild(nested).release();
  // The line above released the box from the root, so nobody owns it until it is wrapped here and
  // handed to the shift's box. The pointer itself stays valid.
  editor.Add(std::unique_ptr<TKxSchemeElementCustom>(nested), s);
  editor.Select({d});
  TKxschActionParams& first = editor.Run(TKxschActionShowAllClassRelation::StaticClass());
  // Each relation between the department and the worker and shift boxes (staff, head, shifts), with a
  // point in each box; the nested worker box gets none.
  EXPECT_EQ(first.ToShowCount(), 6);
  // Three relations with two points each make 6: three here, two in the worker's box for staff and
  // head, one in the shift's. The embedding of "Адрес" adds none, as that class has no box.
  EXPECT_EQ(d->ChildCount(), 3);
  EXPECT_EQ(w->ChildCount(), 2);
  EXPECT_EQ(s->ChildCount(), 2) << "the nested box and one point";
  EXPECT_EQ(nested->ChildCount(), 0);
  // Every point in the department's box is linked to a point in another box, and no attribute twice.
  std::set<int32_t> shownAttrs;
  for (int32_t i = 1; i <= d->ChildCount(); ++i) {
    auto& p = static_cast<TKxSchemeEntityRelationPoint&>(*d->GetChild(i)->Entity);
    // Finds the partner through the link between the points, so a point without a partner stops
    // the test.
    TKxSchemeElementCustom* partner = editor.Manager().FindLinkedPoint(editor.Root(), *d->GetChild(i));
    ASSERT_NE(partner, nullptr);
    EXPECT_TRUE(partner->Parent == w || partner->Parent == s);
    EXPECT_EQ(p.IDT, dept);
    shownAttrs.insert(p.IDA);
  }
  // A set of 3 from 3 children means that no attribute was placed twice.
  EXPECT_EQ(shownAttrs.size(), 3u);
  // Unchanged text after the second run shows that existing points were recognised, not removed
  // and made again under new ids.
  const std::string once = Scheme();
  TKxschActionParams& second = editor.Run(TKxschActionShowAllClassRelation::StaticClass());
  EXPECT_EQ(second.ToShowCount(), 0);
  EXPECT_EQ(Scheme(), once);
}

TEST_F(SchemeActionsTest, PlacingAttributesLeavesOutWhatTheConstructorFormPlaces) {
  placedInForm = {TOMAttrAddr(worker, IDA(Worker(), "Имя"_cp), 0)};
  TKxSchemeElementCustom* cls = AddClass(worker);
  editor.Select({cls});
  // Both start at the opposite of what is expected, so a check that never ran would fail the test.
  bool nameOffered = true, seniorityOffered = false;
  ChooseInPlacingDialog(worker, {"Стаж", "Активен"}, [&](TOMPlaceEntityDialog& d) {
    const TOMAttrAddr name(worker, IDA(Worker(), "Имя"_cp), 0), seniority(worker, IDA(Worker(), "Стаж"_cp), 0);
    // Must look while the dialog is open; the flags carry the answer out to the checks after Run.
    nameOffered = FindEntityTreeItem(*d.Tree(), &name) != nullptr;
    seniorityOffered = FindEntityTreeItem(*d.Tree(), &seniority) != nullptr;
  });
  TKxschActionParams& params = editor.Run(TKxschActionPutAttr::StaticClass());
  StopSteps();
  EXPECT_FALSE(nameOffered);
  EXPECT_TRUE(seniorityOffered);
  ASSERT_EQ(cls->ChildCount(), 2);
  std::vector<int32_t> placed;
  for (int32_t i = 1; i <= cls->ChildCount(); ++i) {
    auto& a = static_cast<TKxSchemeEntityAttr&>(*cls->GetChild(i)->Entity);
    EXPECT_EQ(a.IDT, worker);
    EXPECT_EQ(a.Element, 0);
    placed.push_back(a.IDA);
  }
  // Both lists are sorted because the test makes no demand on the order in which the attributes
  // are placed.
  std::sort(placed.begin(), placed.end());
  std::vector<int32_t> wanted{IDA(Worker(), "Стаж"_cp), IDA(Worker(), "Активен"_cp)};
  std::sort(wanted.begin(), wanted.end());
  EXPECT_EQ(placed, wanted);
  EXPECT_EQ(params.ToShowCount(), 2);
}

TEST_F(SchemeActionsTest, PlacingAClassPutsTheChosenClassUnderTheRoot) {
  // The class is chosen by address in the hierarchy dialog, with nothing selected in the scheme
  // beforehand.
  Answer<TKxTypeHierarchySelectDialog>(TKxCustomDialog::daOk,
                                       [&](TKxTypeHierarchySelectDialog& d) { d.SelectType(TOMTypeAddr(shift)); });
  TKxschActionParams& params = editor.Run(TKxschActionPutClass::StaticClass());
  StopSteps();
  ASSERT_EQ(editor.Root().ChildCount(), 1);
  TKxSchemeElementCustom* box = editor.Root().GetChild(1);
  EXPECT_EQ(box->GetKind(), skClass);
  EXPECT_EQ(static_cast<TKxSchemeEntityClass&>(*box->Entity).IDT, shift);
  EXPECT_EQ(ToUtf8(box->Name), "Смена");
  ASSERT_EQ(params.ToShowCount(), 1);
  // The new box is what the canvas is asked to show, not merely a count of one.
  EXPECT_EQ(params.GetToShow(1), box);
}

// Runs three creating actions in a row, each building on the last: a class, its heir, and an
// attribute in that first class. Each is checked both in the model and in the scheme.
TEST_F(SchemeActionsTest, CreatingActionsMakeThroughTheDialogsAndPlaceWhatTheyMade) {
  // Make class: a descendant of "Стандартный класс", placed under the root.
  int32_t askedParent = 0;
  Answer<TOMClassCreateDialog>(TKxCustomDialog::daOk, [&](TOMClassCreateDialog& d) {
    // 0 stands for a dialog opened without a parent, so it cannot match a real class below.
    askedParent = d.ParentAddr() ? d.ParentAddr()->IDT : 0;
    d.NameEdit()->Text().SetText("Склад"_cp);
  });
  TKxschActionParams& made = editor.Run(TKxschActionMakeClass::StaticClass());
  StopSteps();
  EXPECT_EQ(askedParent, Types().GetStandardClassRoot()->IDT);
  TType* store = Types().FindByName("Склад"_cp);
  ASSERT_NE(store, nullptr);
  EXPECT_TRUE(store->InheritsFrom(Types().GetStandardClassRoot()));
  ASSERT_EQ(editor.Root().ChildCount(), 1);
  TKxSchemeElementCustom* storeBox = editor.Root().GetChild(1);
  EXPECT_EQ(static_cast<TKxSchemeEntityClass&>(*storeBox->Entity).IDT, store->IDT);
  EXPECT_EQ(ToUtf8(storeBox->Name), "Склад");
  EXPECT_EQ(made.ToShowCount(), 1);

  // Make offspring of the selected class: the heir's box goes under the root too.
  editor.Select({storeBox});
  Answer<TOMClassCreateDialog>(TKxCustomDialog::daOk, [&](TOMClassCreateDialog& d) {
    askedParent = d.ParentAddr() ? d.ParentAddr()->IDT : 0;
    d.NameEdit()->Text().SetText("Малый склад"_cp);
  });
  editor.Run(TKxschActionMakeClassOffspring::StaticClass());
  StopSteps();
  EXPECT_EQ(askedParent, store->IDT);
  TType* heir = Types().FindByName("Малый склад"_cp);
  ASSERT_NE(heir, nullptr);
  EXPECT_TRUE(heir->InheritsFrom(store));
  ASSERT_EQ(editor.Root().ChildCount(), 2);
  EXPECT_EQ(static_cast<TKxSchemeEntityClass&>(*editor.Root().GetChild(2)->Entity).IDT, heir->IDT);
  // Inheritance is not drawn as nesting: the heir stands beside its parent's box, not inside it.
  EXPECT_EQ(storeBox->ChildCount(), 0);

  // Make attribute: made in the selected class, placed in its box.
  Answer<TOMAttrCreateDialog>(TKxCustomDialog::daOk, [&](TOMAttrCreateDialog& d) {
    d.NameEdit()->Text().SetText("Адрес склада"_cp);
    // Type 10 is the one BuildModel gives to its string attributes.
    const TOMTypeAddr text(10);
    TypeComboSelectAddr(*d.TypeCombo(), &text);
  });
  editor.Run(TKxschActionMakeAttr::StaticClass());
  StopSteps();
  TAttr* attr = store->FindAttrByName("Адрес склада"_cp);
  ASSERT_NE(attr, nullptr);
  ASSERT_EQ(storeBox->ChildCount(), 1);
  auto& placed = static_cast<TKxSchemeEntityAttr&>(*storeBox->GetChild(1)->Entity);
  EXPECT_EQ(placed.IDT, store->IDT);
  EXPECT_EQ(placed.IDA, attr->IDA);
}

TEST_F(SchemeActionsTest, CancelInAnyDialogChangesNeitherSchemeNorModel) {
  TKxSchemeElementCustom* w = AddClass(worker);
  TKxSchemeElementCustom* d = AddClass(dept);
  // Taken once for all cases, as no case may leave a trace for the next.
  const std::string scheme = Scheme(), model = Model();
  struct Case {
    const TClassInfo* action;
    std::vector<const TKxSchemeElementCustom*> selected;
    // Queues the step that cancels the dialog; the last case queues none, since an empty
    // fileAnswers already cancels the file dialog.
    std::function<void()> cancel;
  } cases[] = {
      {&TKxschActionPutClass::StaticClass(), {}, [&] { Answer<TKxTypeHierarchySelectDialog>(TKxCustomDialog::daCancel); }},
      {&TKxschActionMakeClass::StaticClass(), {}, [&] { Answer<TOMClassCreateDialog>(TKxCustomDialog::daCancel); }},
      {&TKxschActionMakeClassOffspring::StaticClass(), {w},
       [&] { Answer<TOMClassCreateDialog>(TKxCustomDialog::daCancel); }},
      {&TKxschActionMakeAttr::StaticClass(), {w}, [&] { Answer<TOMAttrCreateDialog>(TKxCustomDialog::daCancel); }},
      {&TKxschActionPutAttr::StaticClass(), {w}, [&] { Answer<TOMPlaceEntityDialog>(TKxCustomDialog::daCancel); }},
      {&TKxschActionPutRelation::StaticClass(), {w, d},
       [&] { Answer<TOMPlaceEntityDialog>(TKxCustomDialog::daCancel); }},
      {&TKxschActionClassPropperties::StaticClass(), {w}, [&] {
         Answer<TOMClassPropsDialog>(TKxCustomDialog::daCancel, [&](TOMClassPropsDialog& dialog) {
           EXPECT_EQ(dialog.TypeAddr()->IDT, worker);
           // A new name is typed before the cancel. Model lists type names, so an edit applied in
           // spite of the cancel would show.
           dialog.NameEdit()->Text().SetText("Другое имя"_cp);
         });
       }},
      {&TKxschActionPutSchemeRef::StaticClass(), {}, [] {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action->Name());
    editor.Selection().Clear();
    for (const TKxSchemeElementCustom* e : c.selected) editor.Selection().Add(e->Id);
    // Has to come before Run, which does not return while a modal dialog waits.
    c.cancel();
    TKxschActionParams& params = editor.Run(*c.action);
    StopSteps();
    EXPECT_EQ(Scheme(), scheme);
    EXPECT_EQ(Model(), model);
    EXPECT_EQ(params.ToShowCount(), 0);
    EXPECT_FALSE(params.Changed);
  }
}

TEST_F(SchemeActionsTest, AClassWhoseTypeIsGoneFailsInTheModelsLookupChangingNothing) {
  TKxSchemeElementCustom* gone = AddClass(worker);
  // An id past the end of the type list takes the place of a class that has been removed.
  static_cast<TKxSchemeEntityClass&>(*gone->Entity).IDT = Types().GetCount() + 5;
  TKxSchemeElementCustom* other = AddClass(dept);
  // The expected text comes from the same lookup made directly, so each action must fail on that
  // lookup and pass its error on unchanged.
  const std::string lookup = ErrorOf([&] { Types().GetType(Types().GetCount() + 5); });
  ASSERT_NE(lookup, "(no error)");
  // Taken after the id was changed, because the dump contains it.
  const std::string scheme = Scheme(), model = Model();
  struct Case {
    const TClassInfo* action;
    std::vector<const TKxSchemeElementCustom*> selected;
  } cases[] = {
      {&TKxschActionClassPropperties::StaticClass(), {gone}},
      {&TKxschActionClassConstructorForm::StaticClass(), {gone}},
      {&TKxschActionPutAttr::StaticClass(), {gone}},
      {&TKxschActionMakeClassOffspring::StaticClass(), {gone}},
      {&TKxschActionMakeAttr::StaticClass(), {gone}},
      {&TKxschActionPutRelation::StaticClass(), {gone, other}},
      {&TKxschActionShowAllClassRelation::StaticClass(), {gone}},
      // The other class's lookup of the boxes beside it.
      {&TKxschActionShowAllClassRelation::StaticClass(), {other}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action->Name());
    editor.Selection().Clear();
    for (const TKxSchemeElementCustom* e : c.selected) editor.Selection().Add(e->Id);
    // A dialog opened before the lookup would be cancelled here and noticed.
    bool dialogOpened = false;
    Steps({[&] {
      // Asks for the common base class, so a dialog of a different kind is caught too, and
      // cancelling it keeps Run from waiting forever.
      if (auto* dialog = Shown<TKxCustomDialog>()) {
        dialogOpened = true;
        dialog->DialogAction(TKxCustomDialog::daCancel)->Execute();
      }
    }});
    EXPECT_EQ(ErrorOf([&] { editor.Run(*c.action); }), lookup);
    StopSteps();
    EXPECT_FALSE(dialogOpened);
    EXPECT_EQ(Scheme(), scheme);
    EXPECT_EQ(Model(), model);
  }
}

TEST_F(SchemeActionsTest, AttributePropertiesOpenWithoutWaitingForTheElementsAttribute) {
  TKxSchemeElementCustom* cls = AddClass(worker);
  TKxSchemeElementCustom* attr = AddAttr(cls, worker, "Стаж");
  editor.Select({attr});
  // No step is queued: this dialog is not modal, so Run returns while it is still on the screen.
  editor.Run(TKxschActionAttrPropperties::StaticClass());
  auto* dialog = Shown<TOMAttrPropDialog>();
  ASSERT_NE(dialog, nullptr) << "shown, and the action has returned";
  ASSERT_NE(dialog->AttrAddr(), nullptr);
  EXPECT_EQ(dialog->AttrAddr()->IDT, worker);
  EXPECT_EQ(dialog->AttrAddr()->IDA, IDA(Worker(), "Стаж"_cp));
  EXPECT_EQ(dialog->AttrAddr()->Elem, 0);
  // Freed here, so the search at the end can only find a dialog opened by the second run.
  dialog->Free();

  // An attribute element of a class that is gone opens nothing.
  static_cast<TKxSchemeEntityAttr&>(*attr->Entity).IDT = Types().GetCount() + 5;
  // As for the class actions, the error must be that of the type lookup itself.
  const std::string lookup = ErrorOf([&] { Types().GetType(Types().GetCount() + 5); });
  EXPECT_EQ(ErrorOf([&] { editor.Run(TKxschActionAttrPropperties::StaticClass()); }), lookup);
  EXPECT_EQ(Shown<TOMAttrPropDialog>(), nullptr);
}

TEST_F(SchemeActionsTest, AClassWithoutAConstructorFormIsToldSo) {
  TKxSchemeElementCustom* cls = AddClass(worker);
  editor.Select({cls});
  // BuildModel gives the class no form, so the action has nothing to open and reports it as an
  // error.
  EXPECT_EQ(ErrorOf([&] { editor.Run(TKxschActionClassConstructorForm::StaticClass()); }),
            "Форма не назначена и не найдено ни одной доступной у класса");
}

}  // namespace
}  // namespace kx::test
