// The entity clipboard: what a copy takes, entities and whole forms pasted through the XML text, texts
// pasted as labels, and clipboard texts that are refused without pasting anything.
#include <gtest/gtest.h>

#include <string>

#include "controls/desktop.h"
#include "designer/entity_clipboard.h"
#include "designer/tests/design_form_session.h"
#include "foundation/obj_maker.h"
#include "scenario/control_interface.h"
#include "scenario/record_xml.h"

namespace kx::testing {
namespace {

// An entity of a report page (entity kind 3).
class TReportPageStandIn : public TScenarioEntity {
 public:
  using TScenarioEntity::TScenarioEntity;
  int32_t EntityKind() const override { return 3; }
};

class EntityClipboardTest : public DesignFormSession {
 protected:
  void SetUp() override {
    DesignFormSession::SetUp();
    // The plugin and mapper classes are registered before the start, so that the application can
    // create the plugin which is looked up below.
    PluginClasses().RegisterClasses({&TEntityClipboardPlugin::StaticClass()});
    ActionMapperClassList().RegisterClass(TEntityClipboardMapper::StaticClass());
    Start(Designer());
    plugin = dynamic_cast<TEntityClipboardPlugin*>(app->FindPlugin(TEntityClipboardPlugin::StaticClass()));
    ASSERT_NE(plugin, nullptr);
    session->SetDesignMode(true);
  }
  void Select(std::initializer_list<TScenarioEntity*> entities) {
    TScenarioSelection& selection = session->Selection();
    while (selection.GetPrimary()) selection.Remove(selection.GetPrimary());
    for (TScenarioEntity* entity : entities) selection.Add(entity);
  }
  // The XML text a copy of the entities puts on the clipboard.
  std::string CopyText(std::initializer_list<TScenarioEntity*> entities) {
    // This replaces the session's selection and the clipboard text, so a test that pastes with the
    // action afterwards selects its target again.
    Select(entities);
    plugin->Copy();
    return GetClipboardText();
  }
  // Turns a failure into its message so that it can be compared. An empty string means the call
  // went through.
  static std::string Error(const std::function<void()>& call) {
    try {
      call();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
  static TRect Bounds(TScenarioEntity* entity) { return TControlInterface(entity->GetControl()).GetBounds(); }

  TEntityClipboardPlugin* plugin = nullptr;
};

TEST_F(EntityClipboardTest, ACopyTakesEachEntityOnceWithoutWhatLiesInsideAnotherAndNeverAFormAmongOthers) {
  TDesignForm* form = Open("Карточка"_cp);
  ASSERT_NE(form, nullptr);
  auto* panel = new TDecorPanel(form);
  panel->SetParentEntity(form);
  panel->BuildControl();
  TDecorLabel* inside = AddLabel(*panel);
  TDecorLabel* label = AddLabel(*form);
  Select({inside, panel, label});
  // The label is added a second time on purpose, to show that a repeated selection does not
  // produce a second copy.
  session->Selection().Add(label);
  EXPECT_EQ(EntitiesToCopy(session->Selection()), (std::vector<TScenarioEntity*>{panel, label}))
      << "in the order of selecting, each once, the label inside the panel travelling with it";
  TDesignForm* other = Open("Список"_cp);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(Error([&] { CopyText({other, label}); }), std::string(kCopyFormWithOthers));

  const std::string text = CopyText({panel, label});
  ASSERT_TRUE(IsRecordXML(text));
  TObjectPtr record(XMLToRecord(text));
  TObjMaker view(record.get(), false);
  // The record's layout as these tests read it: field 1 holds the metadata id, field 2 tells
  // whether a whole form was copied, and field 3 lists the copied entities, each with its entity
  // kind in its own field 1.
  EXPECT_EQ(view.GetStr(1), CurrentMetadataId());
  EXPECT_FALSE(view.GetBool(2));
  view.Enter(3);
  EXPECT_EQ(view.GetFieldCount(0), 2u);
  view.Enter(1);
  EXPECT_EQ(view.GetInt(1), 2) << "an execution form's entity";
}

TEST_F(EntityClipboardTest, PastedEntitiesLandTogetherAtThePlacementPointAndKeepTheirTexts) {
  TDesignForm* source = Open("Карточка"_cp);
  TDesignForm* target = Open("Список"_cp);
  ASSERT_TRUE(source && target);
  TDecorLabel* first = AddLabel(*source);
  TDecorLabel* second = AddLabel(*source);
  first->Panel()->SetBounds(40, 30, 100, 20);
  second->Panel()->SetBounds(60, 80, 100, 20);
  // A string with a line break travels escaped in the XML text and comes back unchanged.
  first->SetUserCaption("Итого\r\nза месяц"_cp);
  const std::string text = CopyText({first, second});
  // The carriage return and line feed appear in the text as hex escapes between backslashes, so
  // the XML carries no raw line break.
  EXPECT_NE(text.find("\\0D\\0A"), std::string::npos);

  Select({target});
  // The first label lands exactly on this point and the others keep their distance to it. The
  // offset is 200 - 40 = 160 across and 100 - 30 = 70 down, so the second goes from (60, 80) to
  // (220, 150).
  session->Selection().ControlPoint = {200, 100};
  Press(plugin->PasteAction());
  ASSERT_EQ(target->GetChildCount(), 2);
  auto* a = dynamic_cast<TDecorLabel*>(target->GetChild(0));
  auto* b = dynamic_cast<TDecorLabel*>(target->GetChild(1));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->GetCaption(), "Итого\r\nза месяц"_cp);
  EXPECT_EQ(Bounds(a).Left, 200);
  EXPECT_EQ(Bounds(a).Top, 100);
  EXPECT_EQ(Bounds(b).Left, 220) << "moved by the same offset";
  EXPECT_EQ(Bounds(b).Top, 150);
  EXPECT_EQ(source->GetChildCount(), 2) << "the copies are new entities";
}

TEST_F(EntityClipboardTest, AFormsCopyReplacesAnotherFormsContentInPlaceAndOtherKindsPasteNothing) {
  TDesignForm* source = Open("Карточка"_cp);
  TDesignForm* target = Open("Список"_cp);
  ASSERT_TRUE(source && target);
  AddLabel(*source);
  AddLabel(*source);
  AddLabel(*target);
  const std::string formText = CopyText({source});
  TObjectPtr record(XMLToRecord(formText));
  EXPECT_TRUE(TObjMaker(record.get(), false).GetBool(2)) << "form mode";

  auto stray = std::make_unique<TReportPageStandIn>(nullptr);
  // The label made here as the paste target counts as well, so the target form holds two labels
  // afterwards and the refused paste added none.
  EXPECT_EQ(Error([&] { plugin->PasteText(*session, *AddLabel(*target), formText); }),
            std::string(kPasteFormNeedsForm));
  ASSERT_EQ(target->GetChildCount(), 2);
  // Pasting onto a form replaces its content. Adding to it would give four children instead of
  // two.
  plugin->PasteText(*session, *target, formText);
  EXPECT_EQ(target->GetChildCount(), 2) << "the source's two labels in place of the target's";
  EXPECT_EQ(FormManager().GetCount() >= 2, true);
  EXPECT_NE(target->GetControl(), nullptr) << "the same form entity, loaded again in place";

  // Entities of a report page pasted on a data form: nothing, and no message.
  const std::string labels = CopyText({source->GetChild(0)});
  TObjectPtr items(XMLToRecord(labels));
  TObjMaker edit(items.get(), false);
  // Path 3, 1 leads to the first copied entity. Setting its kind to 3 turns a valid copy from a
  // data form into one from a report page, without needing a real report.
  edit.EnterPath({3, 1}, false);
  edit.SetInt(1, 3);
  const std::string reportText = RecordToXML(items.get());
  // PasteText returns the entities it created, so an empty result without an exception means that
  // the kinds did not match and nothing was pasted.
  EXPECT_EQ(plugin->PasteText(*session, *target, reportText).size(), 0u);
  EXPECT_EQ(target->GetChildCount(), 2);

  // Form mode with two items is no clipboard this program writes.
  TObjectPtr two(XMLToRecord(formText));
  TObjMaker twice(two.get(), false);
  twice.EnterPath({3}, false);
  // Writing field 2 of the list gives it a second entry, while the form flag still promises
  // exactly one.
  twice.SetInt(2, 0);
  EXPECT_EQ(Error([&] { plugin->PasteText(*session, *target, RecordToXML(two.get())); }),
            std::string(kPasteBadClipboard));
}

TEST_F(EntityClipboardTest, PlainTextBecomesALabelOnAFormAndNothingOnAReportPage) {
  TDesignForm* form = Open("Карточка"_cp);
  ASSERT_NE(form, nullptr);
  Select({form});
  session->Selection().ControlPoint = {24, 40};
  CopyTextToClipboard("Привет из другой программы"_cp);
  Press(plugin->PasteAction());
  ASSERT_EQ(form->GetChildCount(), 1);
  auto* label = dynamic_cast<TDecorLabel*>(form->GetChild(0));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->GetCaption(), "Привет из другой программы"_cp);
  EXPECT_TRUE(label->CaptionTyped()) << "kept when the form is saved";

  TReportPageStandIn page(nullptr);
  // The same kind of plain text that became a label on the form creates nothing here, and the call
  // returns normally instead of throwing.
  EXPECT_TRUE(plugin->PasteText(*session, page, "текст"_cp).empty());
  EXPECT_EQ(page.GetChildCount(), 0);
}

TEST_F(EntityClipboardTest, DamagedClipboardTextsFailClearlyAndPasteNothing) {
  TDesignForm* form = Open("Карточка"_cp);
  ASSERT_NE(form, nullptr);
  const std::string good = CopyText({AddLabel(*form)});
  // Taken after the label for the good text was added, so it is the count each refused paste must
  // leave unchanged.
  const size_t before = form->GetChildCount();
  struct TCase {
    std::string Text;
    std::string_view Error;
  };
  const std::string root = "<?xml version=\"1.0\"?>";
  // The cases cover an unknown tag, a foreign root element, a malformed version, a value that does
  // not parse and a good text cut in half. An empty expected error means that some message must
  // come, whatever its wording.
  for (const TCase& c : {TCase{root + "<KxObject Version=\"1.0\"><Bogus/></KxObject>", kRecordXmlUnknownTag},
                         TCase{root + "<Other xml=\"KxObject\"/>", kRecordXmlNotKxObject},
                         TCase{root + "<KxObject Version=\"2,0\"></KxObject>", kRecordXmlBadVersion},
                         TCase{root + "<KxObject Version=\"1.0\"><Value Type=\"9\">abc</Value></KxObject>", ""},
                         TCase{good.substr(0, good.size() / 2), ""}}) {
    SCOPED_TRACE(c.Text.substr(0, 80));
    const std::string error = Error([&] { plugin->PasteText(*session, *form, c.Text); });
    if (c.Error.empty())
      EXPECT_NE(error, "");
    else
      EXPECT_EQ(error, std::string(c.Error));
    // Checked after each failure, so a text that breaks off halfway must not leave part of its
    // entities on the form.
    EXPECT_EQ(form->GetChildCount(), before);
  }
}

TEST_F(EntityClipboardTest, CopyIsOfferedForASelectionInDesignModeAndPasteOnlyWithTextOnTheClipboard) {
  TDesignForm* form = Open("Карточка"_cp);
  ASSERT_NE(form, nullptr);
  // The clipboard is emptied explicitly, since it may still hold text from an earlier copy.
  CopyTextToClipboard("");
  Select({form});
  // Visibility is worked out in this call, so it is repeated after each change of the clipboard or
  // the design mode.
  session->UpdateDesignActions();
  EXPECT_TRUE(plugin->CopyAction()->Visible());
  EXPECT_FALSE(plugin->PasteAction()->Visible());
  CopyTextToClipboard("x");
  session->UpdateDesignActions();
  EXPECT_TRUE(plugin->PasteAction()->Visible());
  // The form stays selected, so the copy action disappears because of the mode alone.
  session->SetDesignMode(false);
  session->UpdateDesignActions();
  EXPECT_FALSE(plugin->CopyAction()->Visible());
}

}  // namespace
}  // namespace kx::testing
