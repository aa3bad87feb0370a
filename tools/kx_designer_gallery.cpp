// The designer tools' gallery: the font combo box and the icon grid, drawn on the window layer.
//   kx_designer_gallery OUT_FOLDER   builds every page headless and writes OUT_FOLDER/<page>.png
//   kx_designer_gallery --window [--page N] [--shot FILE.png] [--until FILE] [--snaps DIR]
//                                     shows page N (default 0) in a real window; with --shot saves what
//                                     the desktop shows of it and ends; with --until it runs until FILE
//                                     exists, taking the snapshots asked for in DIR (tools/gallery_driven.h;
//                                     the state gives the combo's text "combo", its list's highlighted
//                                     item "hot" and the recent fonts "recent", joined by "|")
//   kx_designer_gallery --list       prints the page names
// Page "font_combo": a font combo box in recent mode (four recent fonts in a configuration store of a
// temporary folder; a fixed list of installed fonts, Windows names among them, whose faces come from the
// fonts standing for them) with the focus, and a 3 by 3 icon grid of the nine text alignments with the
// centre current; the headless page shows the combo's list dropped down.
// Page "prop_editors": the standard property editors, on a toolbar row (colour, text alignment, boolean,
// font size, string, font, integer, frame style) and in a column of captioned grid rows; the state gives
// the values of the colour ("color", six hexadecimal digits), the font size ("size"), the alignment
// ("align"), and, while the colour dialog is open, the screen-free centres of its code edit ("code") and
// OK button ("ok") in the page's client coordinates.
// Page "color_grid": the toolbar's colour button with its drop-down of the 16 user colours open.
// Page "color_dialog": the colour dialog with four custom colours and a typed colour.
// Page "image_select": the image selection dialog on an image.
// Page "script_panel": the script text panel with a coloured script (comment, keywords, strings in
// Russian, a path), the gutter of line numbers and a syntax error marked on line 3.
// Page "replace_dialog": the script's search and replace dialog in replace mode.
// Page "template_editors": the property template combo on a toolbar (two templates, the first matching),
//   and the input/output template property's toolbar editor and grid row on a number field's value.
// Page "template_edit": the template editor "Редакция шаблона" on a label's values, font and colour chosen.
// Page "template_list": the list of templates "Список шаблонов" with three templates, the second selected.
// Page "toolbar_options": the toolbar options page over a toolbar manager of its own: tools in two
// categories and none, the toolbar «Мои» with two of them placed, a tool selected.
// Page "design_menu": the designer menu editor's tab of kind 2 with a renamed item, a submenu and a line.
// Page "edit_order": the editing chain dialog of a form with a field, a panel of two fields (one not in
// the chain) and a label (not shown).
// Pages "lower_gantt_band", "lower_gantt_tree", "lower_grid_image" and "lower_report_gantt": the property
// grid showing entries a lower library publishes (scenario/com_prop_adapter.h) through the designer's
// bridge: a Gantt tree's band (colour, shown flags, label template, the label place choice, font), the
// Gantt tree's chart (the current date's colour), a grid image column (the picture's border) and a report
// Gantt row's band (the label's place, colour, top and bottom, frame and sides, shown flags).
// Page "prop_grid": the property grid over a selection of a panel and a label (both selected, a blue
// mark behind each), with the visual adapters' nested categories; a click on a component selects it, with
// Ctrl adds it or takes it away. The state gives the selection, the header, the label's text, the two
// background colours, whether the frame group and its twin are expanded, and the centres of the text and
// background colour editors, the frame group's header, the splitter and the two components.
// Pages "res_conf" and "conf_props": the form configurations window and a configuration's properties
// (designer/tests/res_conf_gallery_pages.h).
// Pages "form_sync" and "form_group_copy": the synchronisation of form configurations and the group copy
// of forms (designer/tests/form_sync_gallery_pages.h); they take the outward model over, so they come last.
#include "designer/tests/res_conf_gallery_pages.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "controls/button.h"
#include "controls/controls_init.h"
#include "controls/kx_panel.h"
#include "controls/layout_check.h"
#include "controls/kx_tree.h"
#include "controls/kx_spacer.h"
#include "controls/scroll_box.h"
#include "controls/template_field.h"
#include "designdialogs/visual_dialogs.h"
#include "designer/color_controls.h"
#include "designer/design_menu_editor.h"
#include "designer/edit_order.h"
#include "designer/font_combo.h"
#include "designer/icon_grid.h"
#include "designer/io_template_prop.h"
#include "designer/kx_prop_editor.h"
#include "designer/lower_props_adapter.h"
#include "dataparts/dp_gantt_pages.h"
#include "dataparts/dp_gantt_tree.h"
#include "dataparts/grid_image.h"
#include "designer/prop_templates.h"
#include "designer/property_framework.h"
#include "designer/script_text_panel.h"
#include "designer/std_prop_editors.h"
#include "designer/std_props.h"
#include "designer/visual_prop_adapters.h"
#include "designer/tests/form_sync_gallery_pages.h"
#include "scenario/transport.h"  // completes the application's connection type
#include "designer/toolbar_options.h"
#include "scenario/data_source.h"
#include "scenario/sc_common.h"
#include "scenario/scenario_entity.h"
#include "scenario/toolbars.h"
#include "foundation/cells.h"
#include "foundation/config.h"
#include "foundation/format.h"
#include "foundation/registry.h"
#include "platform/codepage.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "platform/ui/headless.h"
#include "platform/ui/sdl_backend.h"
#include "tools/gallery_driven.h"
#include "plugins/export_dialog.h"
#include "plugins/table_drivers.h"
#include "reports/rep_gantt_adapters.h"
#include "reports/rep_gantt_fields.h"
#include "reports/rep_gantt_items.h"
#include "reports/report_model.h"
#include "tools/gallery_runner.h"
#include "tools/simple_gallery.h"
#include "tools/window_shot.h"
#include "values/image_stores.h"
#include "values/tests/image_test_support.h"

using namespace kx;
using namespace kx::platform;

namespace {

constexpr int kPageW = 420, kPageH = 300;

std::vector<std::string> GalleryFonts() {
  return {"Arial", "Courier New", "DejaVu Sans", "DejaVu Sans Mono", "DejaVu Serif", "Times New Roman", "Verdana"};
}

// The nine alignments, row by row: top, centre, bottom; left, centre, right.
const char* const kAlignImages[] = {"format-up-left",   "format-up-center",   "format-up-right",
                                    "format-left",      "format-center",      "format-right",
                                    "format-down-left", "format-down-center", "format-down-right"};

void BuildFontComboPage(TWinControl* view) {
  auto* combo = new TFontCombobox(view);
  combo->SetBounds(16, 16, 220, 24);
  combo->SetParent(view);
  auto* grid = new TKxSimpleGrid(view);
  grid->SetBounds(260, 16, 144, 144);
  grid->SetParent(view);
  grid->SetColumnCount(3);
  grid->SetRowCount(3);
  grid->SetRowHeight(46);
  grid->SetDrawLines(false);
  for (int i = 0; i < 9; ++i) grid->SetCell(i % 3, i / 3, new TIconCell(kAlignImages[i], i));
  grid->SetCurrentCell({1, 1});
}

// ---- the property editors' pages

constexpr int kEditorsPageW = 700, kEditorsPageH = 340;

// What a page made that the page's controls do not own: the editors and their properties, freed before
// the page's form (the editors first, with their controls).
struct TPageKeep {
  std::vector<props::TComPropEditor*> editors;
  std::vector<props::TComPropCustom*> props;
  props::TCPropColor* color = nullptr;
  props::TCPropFontSize* size = nullptr;
  props::TCPropTextAlign* align = nullptr;
  props::TPropTemplatePlugin* templates = nullptr;
  std::unique_ptr<props::TComValues> values;  // what a template dialog edits
  std::unique_ptr<props::TTemplateList> list;
  void Free() {
    for (auto* e : editors) delete e;
    for (auto* p : props) delete p;
    delete templates;
    *this = TPageKeep();
  }
};
TPageKeep gKeep;

template <class P>
P* KeptProp(std::string_view caption, std::string_view image = "") {
  auto* prop = props::TComPropCustom::Create<P>("0000000000000000000000000000000" + std::to_string(gKeep.props.size() % 10),
                                                caption, image, "Визуальные"_cp);
  gKeep.props.push_back(prop);
  return prop;
}

// Places the editor's control; a height of 0 keeps the control's own.
TControl* Placed(props::TComPropEditor* editor, TWinControl* parent, int left, int top, int width = 0, int height = 0) {
  gKeep.editors.push_back(editor);
  TControl* control = editor->GetControl();
  control->SetParent(parent);
  control->SetBounds(left, top, width > 0 ? width : control->Width(), height > 0 ? height : control->Height());
  control->SetVisible(true);
  editor->ShowValue();
  return control;
}

void BuildPropEditorsPage(TWinControl* view) {
  auto* text = KeptProp<props::TCPropString>("Текст"_cp);
  text->SetValue("Заголовок"_cp);
  gKeep.align = KeptProp<props::TCPropTextAlign>("Выравнивание"_cp);
  gKeep.align->SetValue(tsVertAlignCenter | tsHorizAlignLeft);
  auto* font = KeptProp<props::TCPropTextFont>("Шрифт"_cp);
  font->SetValue("Arial");
  auto* bold = KeptProp<props::TCPropBoolean>("Жирный"_cp);
  bold->SetValue(true);
  gKeep.size = KeptProp<props::TCPropFontSize>("Размер шрифта"_cp);
  gKeep.size->SetValue(10);
  auto* width = KeptProp<props::TCPropInteger>("Ширина"_cp);
  width->SetValue(120);
  auto* frame = KeptProp<props::TCPropFrameStyle>("Стиль рамки"_cp);
  frame->SetFrameStyle(fsDash);
  gKeep.color = KeptProp<props::TCPropColor>("Цвет фона"_cp);
  gKeep.color->SetValue(0x00C0FF);
  auto* image = KeptProp<props::TCPropImage>("Картинка"_cp);

  // The toolbar row.
  auto* bar = new TKxPanel(view);
  bar->SetParent(view);
  bar->SetBounds(0, 0, kEditorsPageW, 46);
  bar->SetColor(0xE8E8E8);
  int x = 8;
  for (props::TComPropCustom* prop : {static_cast<props::TComPropCustom*>(gKeep.color), static_cast<props::TComPropCustom*>(gKeep.align),
                                      static_cast<props::TComPropCustom*>(bold)}) {
    Placed(prop->NewToolbarEditor(), bar, x, 8);
    x += 36;
  }
  // Each next to the last at the width it took (an editor may keep a width of its own).
  auto next = [&x](TControl* placed) { x = placed->Left() + placed->Width() + 6; };
  next(Placed(gKeep.size->NewToolbarEditor(), bar, x, 10, 60));
  next(Placed(text->NewToolbarEditor(), bar, x, 10, 150));
  next(Placed(width->NewToolbarEditor(), bar, x, 10, 100));
  next(Placed(frame->NewToolbarEditor(), bar, x, 10, 70));

  // The grid rows.
  int y = 56;
  for (props::TComPropCustom* prop : gKeep.props) {
    auto* caption = new TKxImagePanel(view);
    caption->SetParent(view);
    caption->SetBounds(8, y, 130, 21);
    caption->SetFrameWidth(0);
    caption->Text().SetText(prop->GetCaption());
    caption->Text().SetTextStyle(tsVertAlignCenter | tsHorizAlignLeft);
    caption->Image().SetImageAddr(prop->Image);
    caption->SetTextAlign(itaRight);
    Placed(prop->NewListEditor(), view, 146, y, 220, 21);  // a grid row's height
    y += 30;
  }
  (void)font;
  (void)image;
}

void BuildColorGridPage(TWinControl* view) {
  auto* button = new props::TColorButton(view);
  button->SetParent(view);
  props::ApplyToolButtonLook(*button, 30);
  button->SetBounds(16, 16, 30, 30);
  button->SetColor(0x0000FF);
}

TKxCustomPanel* DialogDesktop(TWinControl* view) {
  auto* desktop = new TKxCustomPanel(view);
  desktop->SetParent(view);
  desktop->SetAlign(alClient);
  desktop->SetColor(0x808000);
  return desktop;
}

void BuildColorDialogPage(TWinControl* view) {
  TKxCustomPanel* desktop = DialogDesktop(view);
  auto* d = new TKxColorDialog(desktop);
  d->SetParent(desktop);
  d->SetBounds(10, 10, d->Width(), d->Height());
  d->SetCustomColors({"ColorA=0000FF", "ColorB=00FF00", "ColorC=FF0000", "ColorD=12AB34"});
  d->SelectSlot(4);
  d->SetColor(0x3264C8);
  d->Show();
  Application->ProcessMessages();
}

void BuildImageSelectPage(TWinControl* view) {
  TKxCustomPanel* desktop = DialogDesktop(view);
  auto* d = new props::TImageSelectDialog(desktop);
  d->SetParent(desktop);
  d->SetBounds(10, 10, d->Width(), d->Height());
  auto image = TKxImage::CreateFromText(kAlignImages[4], 2);
  d->SetImage(image.get());
  d->Show();
  Application->ProcessMessages();
}

template <class T>
T* FindIn(TWinControl* root) {
  std::vector<TControl*> stack{root};
  while (!stack.empty()) {
    TControl* c = stack.back();
    stack.pop_back();
    if (auto* found = dynamic_cast<T*>(c)) return found;
    if (auto* w = dynamic_cast<TWinControl*>(c))
      for (int i = 0; i < w->ControlCount(); ++i) stack.push_back(w->Controls(i));
  }
  return nullptr;
}

std::string CentreIn(TForm* form, TControl* c) {
  const TPoint p = form->ScreenToClient(c->ClientToScreen(TPoint{c->Width() / 2, c->Height() / 2}));
  return std::to_string(p.X) + " " + std::to_string(p.Y);
}

TFontCombobox* ComboOf(TWinControl* root) {
  std::vector<TControl*> stack{root};
  while (!stack.empty()) {
    TControl* c = stack.back();
    stack.pop_back();
    if (auto* combo = dynamic_cast<TFontCombobox*>(c)) return combo;
    if (auto* w = dynamic_cast<TWinControl*>(c))
      for (int i = 0; i < w->ControlCount(); ++i) stack.push_back(w->Controls(i));
  }
  return nullptr;
}

void BuildScriptPanelPage(TWinControl* view) {
  auto* panel = new TScriptTextPanel(view);
  panel->SetParent(view);
  panel->SetBounds(0, 0, 460, 240);
  panel->Editor().SetText(
      "(* Итог по заказу\r\n   с налогом *)\r\n$sum := STR::LEN(\"Товар\" + ;\r\nIF $sum > 0 THEN\r\n"
      "\t$name := %{Товар.Наименование};\r\n\treturn $sum"_cp);
  panel->ShowErrorAt(56);
}

void BuildReplaceDialogPage(TWinControl* view) {
  TKxCustomPanel* desktop = DialogDesktop(view);
  auto* d = new TSearchReplaceDialog(desktop);
  d->KeepState = false;
  d->SetReplaceMode(true);
  d->SetParent(desktop);
  d->SearchText = "$sum";
  d->ReplaceText = "$total";
  d->Options = kSynSearchReplace | kSynSearchReplaceAll | kSynSearchPrompt | kSynSearchWholeWord;
  d->SetBounds(10, 10, d->Width(), d->Height());
  d->Show();
  Application->ProcessMessages();
}

// A label's values as the template property captures them: the visual properties' ids (their captions
// come from the registered adapters), font and colour chosen.
std::unique_ptr<props::TComValues> LabelValues(std::string_view name, bool chooseFontAndColour) {
  auto values = std::make_unique<props::TComValues>();
  values->Name = std::string(name);
  values->Add(std::make_unique<props::TPropValue>(std::string(props::kPropWidthId), MakeIntCell(120), false));
  values->Add(std::make_unique<props::TPropValue>(std::string(props::kPropTextId), MakeStrCell("Заголовок"_cp), false));
  values->Add(std::make_unique<props::TPropValue>(std::string(props::kPropColorId), MakeIntCell(0x00C0FF),
                                                  chooseFontAndColour));
  values->Add(std::make_unique<props::TPropValue>(std::string(props::kPropFontSizeId), MakeIntCell(12), false));
  values->Add(std::make_unique<props::TPropValue>(std::string(props::kPropFontNameId), MakeStrCell("Arial"),
                                                  chooseFontAndColour));
  return values;
}

void BuildTemplateEditorsPage(TWinControl* view) {
  gKeep.templates = new props::TPropTemplatePlugin(nullptr);
  gKeep.templates->Templates().Add(LabelValues("Заголовок"_cp, true));
  gKeep.templates->Templates().Add(LabelValues("Подпись"_cp, false));
  auto* bar = new TKxPanel(view);
  bar->SetParent(view);
  bar->SetBounds(0, 0, 520, 46);
  bar->SetColor(0xE8E8E8);
  auto* templ = props::TComPropCustom::Create<props::TCPropTemplate>(props::kTemplatePropId, props::kTemplatePropCaption,
                                                                     "", props::kTemplatePropCategory);
  gKeep.props.push_back(templ);
  templ->SetValues(LabelValues("", false));
  Placed(templ->NewToolbarEditor(), bar, 8, 10);
  auto* io = props::TComPropCustom::Create<props::TCPropIOTempl>(props::kIOTemplPropId, props::kIOTemplPropCaption, "",
                                                                 props::kIOTemplPropCategory);
  gKeep.props.push_back(io);
  io->SetValue(props::TCIOTemplValue("|n|999 990.000|", "|n|0.00|", tvkNumber));
  Placed(io->NewToolbarEditor(), bar, 240, 10, 260);
  auto* caption = new TKxImagePanel(view);
  caption->SetParent(view);
  caption->SetBounds(8, 60, 150, 21);
  caption->SetFrameWidth(0);
  caption->Text().SetText(io->GetCaption());
  caption->Text().SetTextStyle(tsVertAlignCenter | tsHorizAlignLeft);
  Placed(io->NewListEditor(), view, 166, 60, 260);
}

void BuildTemplateEditPage(TWinControl* view) {
  TKxCustomPanel* desktop = DialogDesktop(view);
  gKeep.values = LabelValues("Заголовок"_cp, true);
  auto* d = new props::TTemplateEditDialog(desktop);
  d->KeepState = false;
  d->SetValues(gKeep.values.get());
  d->SetParent(desktop);
  d->SetBounds(10, 10, 480, 320);
  d->Show();
  Application->ProcessMessages();
}

TKxCustomAction* GalleryAction(TWinControl* view, std::string_view name, std::string_view category,
                               std::string_view caption, std::string_view image) {
  TKxAction* action = TKxAction::CreateInCategory(view, category, caption, "", image, nullptr);
  action->SetName(name);
  return action;
}

void BuildToolbarOptionsPage(TWinControl* view) {
  auto* manager = new TSCToolbarManager(view);
  manager->RegisterTool(new TSpacerTool(manager));
  struct {
    const char *name, *category, *caption, *image;
  } const tools[] = {{"AGalPrint", "Отчёты\\Печать", "Печать акта", "new"},
                     {"AGalView", "Отчёты\\Печать", "Просмотр", "view"},
                     {"AGalFont", "Оформление", "Шрифт", "types\\font"},
                     {"AGalErase", "", "Очистить", "eraser"},
                     {"AGalColor", "Оформление", "Цвета", "colors"}};
  std::vector<TSCTBTool*> made;
  for (const auto& t : tools) {
    auto* tool = new TActionTool(manager);
    tool->SetAction(GalleryAction(view, t.name, Utf8ToCp1251(t.category), Utf8ToCp1251(t.caption), t.image));
    manager->RegisterTool(tool);
    made.push_back(tool);
  }
  auto* mine = new TSCToolbar(nullptr);
  mine->SetCaption("Мои"_cp);
  manager->AddToolbar(mine);
  TToolLink::Create(made[4], mine);
  TToolLink::Create(made[2], mine);
  auto* page = new TToolbarsPropPanel(view);
  page->SetParent(view);
  page->SetAlign(alClient);
  page->SetManager(manager);
  page->LoadValues();
  page->AvailableTree()->SelectItem(page->FindToolItem(made[0]));
}

void BuildDesignMenuPage(TWinControl* view) {
  auto* actions = new TKxActionList(view);
  struct {
    const char *name, *caption, *image;
  } const list[] = {{"GalProps", "Свойства", "view"},
                    {"GalFont", "Шрифт", "types\\font"},
                    {"GalColors", "Цвета", "colors"},
                    {"GalErase", "Очистить", "eraser"}};
  for (const auto& a : list)
    actions->Add(TDesignAction::CreateNamed(view, 1 << 2, a.name, Utf8ToCp1251(a.caption), "", a.image, nullptr, 0));
  auto menu = std::make_unique<TDesignMenuItem>();
  TDesignMenuItem& props = menu->AddItem();
  props.ActionName = "GalProps";
  props.Caption = "Свойства компонента"_cp;
  menu->AddItem().Caption = "-";
  TDesignMenuItem& look = menu->AddItem();
  look.Caption = "Оформление"_cp;
  look.Icon = "image";
  look.AddItem().ActionName = "GalFont";
  look.AddItem().ActionName = "GalColors";
  auto* panel = new TDesignMenuEditPanel(view, 2);
  panel->SetParent(view);
  panel->SetAlign(alClient);
  panel->Actions = actions;
  panel->SetMenu(std::move(menu));
  panel->LoadValues();
}

// Entities of the chain page: a form owning a directory, fields that take part in the chain, plain ones.
class TGalForm : public TScenarioEntity {
  KX_CLASS(TGalForm, TScenarioEntity)
 public:
  explicit TGalForm(TComponent* owner) : TScenarioEntity(owner) { SetDirectory(std::make_unique<TDSDirectory>()); }
  std::string GetDisplayName() const override { return std::string("Карточка клиента"_cp); }
};
class TGalField : public TScenarioEntity {
  KX_CLASS(TGalField, TScenarioEntity)
 public:
  using TScenarioEntity::TScenarioEntity;
  bool InEditChain() const override { return true; }
  std::string GetDisplayName() const override { return Caption; }
  std::string Caption;
};
class TGalPlain : public TScenarioEntity {
  KX_CLASS(TGalPlain, TScenarioEntity)
 public:
  using TScenarioEntity::TScenarioEntity;
  std::string GetDisplayName() const override { return std::string("Панель"_cp); }
};

// The data export dialog with a task of two classes, one attribute reached through a reference, a folder
// with a Russian name, the price attribute selected.
void BuildExportDialogPage(TWinControl* view) {
  if (TableDriverClasses().empty()) InitTableDriverUnit();
  TKxCustomPanel* desktop = DialogDesktop(view);
  auto* d = new TKxExportDataDialog(desktop);
  d->SetParent(desktop);
  TExportDataScheme& task = d->Task();
  TEDSClass* goods = task.Class(task.AddClass(TOMTypeAddr(40), "Товар"_cp));
  goods->AddAttr(TOMAttrAddr(40, 5, 0), "Название"_cp);
  goods->AddAttr(TOMAttrAddr(40, 6, 0), "Цена"_cp);
  TOMAttrAddr supplier(40, 5, 0);
  supplier.AddStep(7, 0);
  goods->AddAttr(supplier, "Поставщик.Название"_cp);
  task.Class(task.AddClass(TOMTypeAddr(41), "Поставщик"_cp))->AddAttr(TOMAttrAddr(41, 5, 0), "Название"_cp);
  d->SetFolder(std::string("/home/user/Выгрузка"_cp));
  d->Refresh();
  d->Select(1, 2);
  d->SetBounds(10, 10, d->Width(), d->Height());
  d->Show();
  Application->ProcessMessages();
}

void BuildEditOrderPage(TWinControl* view) {
  auto* form = new TGalForm(view);
  const auto field = [view](TScenarioEntity* parent, const char* caption, bool stop) {
    auto* f = new TGalField(view);
    f->Caption = Utf8ToCp1251(caption);
    f->SetParentEntity(parent);
    f->SetEditStop(stop);
    return f;
  };
  TScenarioEntity* first = field(form, "Наименование", true);
  auto* panel = new TGalPlain(view);
  panel->SetParentEntity(form);
  field(panel, "Телефон", true);
  field(panel, "Примечание", false);
  (new TGalPlain(view))->SetParentEntity(form);
  first->SetEditOrder(0);  // the name first in the chain
  TKxCustomPanel* desktop = DialogDesktop(view);
  auto* d = new TEditOrderDialog(desktop);
  d->SetParent(desktop);
  d->FormEntity = form;
  d->SetBounds(10, 10, d->Width(), d->Height());
  d->Show();
  Application->ProcessMessages();
}

void BuildTemplateListPage(TWinControl* view) {
  TKxCustomPanel* desktop = DialogDesktop(view);
  gKeep.values = LabelValues("", false);
  gKeep.list = std::make_unique<props::TTemplateList>();
  for (std::string_view name : {"Заголовок"_cp, "Подпись"_cp, "Итог"_cp}) gKeep.list->Add(LabelValues(name, true));
  auto* d = new props::TTemplListDialog(desktop);
  d->KeepState = false;
  d->SetList(gKeep.list.get(), gKeep.values.get());
  d->SetParent(desktop);
  d->SetBounds(10, 10, 320, 260);
  d->Show();
  Application->ProcessMessages();
  if (TKxCustomTreeItem* second = d->Tree()->Items().GetItem(1)) d->Tree()->SelectItem(second);
  Application->ProcessMessages();
}

// ---- the entries lower libraries publish, in the property grid

// The objects those pages show, freed after their page's form (the grid's adapters hold them).
std::vector<std::unique_ptr<TObject>> gLowerObjects;

void BuildLowerEntriesPage(TWinControl* view, TObject* object) {
  auto* grid = new props::TPropEditorSimplePanel(view);
  grid->SetParent(view);
  grid->SetBounds(0, 0, view->Width(), view->Height());
  grid->RegisterAdapterClass(props::AdapterClassOf<props::TLowerPropsAdapter>());
  grid->ShowComponent(object);
}

void BuildLowerGanttBandPage(TWinControl* view) {
  auto band = std::make_unique<TGanttBand>();
  band->Name = "План"_cp;
  band->Color = 0x40A040;
  band->LabelPlace = kGanttLabelLeft;
  TObject* shown = band.get();
  gLowerObjects.push_back(std::move(band));
  BuildLowerEntriesPage(view, shown);
}

void BuildLowerGanttTreePage(TWinControl* view) {
  auto tree = std::make_unique<TDPGanttTree>(nullptr);
  TObject* shown = tree.get();
  gLowerObjects.push_back(std::move(tree));
  BuildLowerEntriesPage(view, shown);
}

void BuildLowerGridImagePage(TWinControl* view) {
  auto column = std::make_unique<TDGridImage>(nullptr);
  column->SetImageBorder(4);
  TObject* shown = column.get();
  gLowerObjects.push_back(std::move(column));
  BuildLowerEntriesPage(view, shown);
}

// A report Gantt row's band in a report form of one page without a session (main band, the row, its band
// green, labelled on its right); the form is kept with the page's other objects.
void BuildLowerReportGanttPage(TWinControl* view) {
  RegisterReportGanttAdapters();
  auto form = std::make_unique<TReportForm>(nullptr);
  form->BuildControl();
  TReportPage* page = form->NewReportPage();
  const auto place = [](TCustomScenarioEntity* entity, TCustomScenarioEntity* parent) {
    entity->SetParentEntity(parent);
    entity->BuildControl();
  };
  auto* main = new TReportPanel(page);
  main->SetPanelType(rptMain);
  place(main, page);
  auto* row = new TReportGanttItemField(main);
  place(row, main);
  auto* band = new TReportGanttBand(row);
  row->AddBand(*band);
  band->BuildControl();
  band->BandItem()->SetColor(0x40A040);
  band->BandItem()->SetLabelPos(glpRight);
  gLowerObjects.push_back(std::move(form));
  BuildLowerEntriesPage(view, band);
}

// ---- the property grid over a panel and a label

// A component of the grid page: a scenario entity standing for one of the page's controls, so that the
// visual adapters see it as they see a panel or a label of a form. Its kind names it in the grid's header.
class TGalVisual : public TScenarioEntity {
  KX_CLASS(TGalVisual, TScenarioEntity)
 public:
  using TScenarioEntity::TScenarioEntity;
  std::string GetCaptionText() const override { return Kind; }
  std::string Kind;
};

// What the grid page made: the grid, the two components with their controls and selection marks, and
// which components are selected. The entities go before the page's form (the grid lets go of them first).
struct TGridPage {
  props::TPropEditorSimplePanel* grid = nullptr;
  TGalVisual* entities[2] = {};
  TKxCustomPanel* controls[2] = {};
  TKxPanel* marks[2] = {};
  bool selected[2] = {};
  void Select() {
    std::vector<TObject*> components;
    for (int i = 0; i < 2; ++i) {
      marks[i]->SetVisible(selected[i]);
      if (selected[i]) components.push_back(entities[i]);
    }
    grid->SetSelectionProps(components.empty() ? nullptr : grid->PrivateManager()->GetSelectionProps(components));
  }
  void Free() {
    if (grid) grid->SetSelectionProps(nullptr);
    for (TGalVisual*& e : entities) delete e;
    *this = TGridPage();
  }
};
TGridPage gGrid;

constexpr int kGridPageW = 660, kGridPageH = 480, kGridFormW = 230;

// The page: on the left a form's area with a panel and a label below it, both selected (a blue mark
// behind each); on the right the property grid over them with the visual adapters, whose categories
// nest ("Визуальные\Рамка", "Визуальные\Текст\Шрифт"). A click on a component selects it alone, a
// click with Ctrl adds it or takes it away, a click on the form's free area selects nothing.
void BuildPropGridPage(TWinControl* view) {
  auto* area = new TKxPanel(view);
  area->SetParent(view);
  area->SetBounds(0, 0, kGridFormW, kGridPageH);
  area->SetColor(0xF0F0F0);
  area->SetFrameWidth(0);
  const TRect places[2] = {{20, 20, 210, 140}, {20, 170, 210, 196}};
  for (int i = 0; i < 2; ++i) {
    auto* mark = new TKxPanel(area);
    mark->SetParent(area);
    mark->SetFrameWidth(0);
    mark->SetColor(0xD07830);
    mark->SetBounds(places[i].Left - 3, places[i].Top - 3, places[i].Width() + 6, places[i].Height() + 6);
    AllowLayout(mark, laOverlap, "a selection mark lies behind its component as a frame around it");
    gGrid.marks[i] = mark;
  }
  auto* panel = new TKxPanel(area);
  panel->SetParent(area);
  panel->SetColor(0xF0E0D0);
  panel->SetFrame(fsSunken);
  panel->SetFrameWidth(2);
  auto* label = new TKxLabel(area);
  label->SetParent(area);
  label->SetColor(0xFFFFFF);
  label->Text().SetText("Надпись"_cp);
  label->Text().SetTextStyle(tsVertAlignCenter | tsHorizAlignLeft);
  gGrid.controls[0] = panel;
  gGrid.controls[1] = label;
  const char* const kinds[2] = {"Панель", "Надпись"};
  for (int i = 0; i < 2; ++i) {
    gGrid.controls[i]->SetBounds(places[i].Left, places[i].Top, places[i].Width(), places[i].Height());
    auto* entity = new TGalVisual(nullptr);
    entity->Kind = Utf8ToCp1251(kinds[i]);
    entity->SetControl(gGrid.controls[i]);
    gGrid.entities[i] = entity;
    gGrid.selected[i] = true;
    gGrid.controls[i]->OnMouseDown = [i](TObject*, TMouseButton, TShiftState shift, int, int) {
      if (shift & ssCtrl) {
        gGrid.selected[i] = !gGrid.selected[i];
      } else {
        gGrid.selected[0] = gGrid.selected[1] = false;
        gGrid.selected[i] = true;
      }
      gGrid.Select();
    };
  }
  area->OnMouseDown = [](TObject*, TMouseButton, TShiftState, int, int) {
    gGrid.selected[0] = gGrid.selected[1] = false;
    gGrid.Select();
  };
  auto* grid = new props::TPropEditorSimplePanel(view);
  grid->SetParent(view);
  grid->SetBounds(kGridFormW, 0, kGridPageW - kGridFormW, kGridPageH);
  grid->RegisterAdapter<props::TBaseCtlVisualPropAdapter>();
  grid->RegisterAdapter<props::TImageTextCtlVisualPropAdapter>();
  grid->RegisterAdapter<props::TDesignPanelPropAdapter>();
  gGrid.grid = grid;
  gGrid.Select();
}

// The grid page's state: the selection, the header, the components' text and colours, whether the frame
// group (names column and its twin) is expanded, and where to click: the text and background colour
// rows' editors, the frame group's header, the splitter and the two components.
std::string GridPageState(TForm* form) {
  std::string out;
  props::TPropEditorSimplePanel* grid = gGrid.grid;
  std::string selected;
  for (int i = 0; i < 2; ++i)
    if (gGrid.selected[i]) selected += (selected.empty() ? "" : ",") + Cp1251ToUtf8(gGrid.entities[i]->Kind);
  out += "selected=" + selected + "\n";
  out += "header=" + Cp1251ToUtf8(grid->HeaderLabel()->Text().Text()) + "\n";
  out += "labeltext=" + Cp1251ToUtf8(static_cast<TKxLabel*>(gGrid.controls[1])->Text().Text()) + "\n";
  for (int i = 0; i < 2; ++i)
    out += Format(i == 0 ? "panelcolor=%.6x\n" : "labelcolor=%.6x\n",
                  {static_cast<int64_t>(static_cast<uint32_t>(gGrid.controls[i]->Color()))});
  const auto at = [&](const char* key, TControl* c) {
    if (c && c->Visible()) out += std::string(key) + "=" + CentreIn(form, c) + "\n";
  };
  if (props::TPropRecord* row = grid->FindRow(props::kPropTextId); row && row->NameCell->Visible())
    at("textat", row->EditorCell);
  if (props::TPropRecord* row = grid->FindRow(props::kPropColorId); row && row->NameCell->Visible())
    at("colorat", row->EditorCell);
  const std::string frame("Визуальные\\Рамка"_cp);
  if (props::TCategoryCtl* group = grid->FindCategory(true, frame)) {
    out += std::string("frame=") + (group->GetExpanded() ? "1" : "0") + "\n";
    if (group->Twin()) out += std::string("frametwin=") + (group->Twin()->GetExpanded() ? "1" : "0") + "\n";
    at("frameat", group->Header());
  }
  at("splitterat", grid->Splitter());
  for (int i = 0; i < 2; ++i) at(i == 0 ? "panelat" : "labelat", gGrid.controls[i]);
  return out;
}

std::vector<gallery::TSimplePage> Pages() {
  return {{"font_combo", kPageW, kPageH, [](TWinControl* v) { BuildFontComboPage(v); }},
          {"prop_editors", kEditorsPageW, kEditorsPageH, [](TWinControl* v) { BuildPropEditorsPage(v); }},
          {"color_grid", 160, 170, [](TWinControl* v) { BuildColorGridPage(v); }},
          {"color_dialog", 460, 340, [](TWinControl* v) { BuildColorDialogPage(v); }},
          {"image_select", 440, 380, [](TWinControl* v) { BuildImageSelectPage(v); }},
          {"script_panel", 460, 240, [](TWinControl* v) { BuildScriptPanelPage(v); }},
          {"replace_dialog", 460, 300, [](TWinControl* v) { BuildReplaceDialogPage(v); }},
          {"template_editors", 520, 100, [](TWinControl* v) { BuildTemplateEditorsPage(v); }},
          {"template_edit", 500, 340, [](TWinControl* v) { BuildTemplateEditPage(v); }},
          {"template_list", 340, 280, [](TWinControl* v) { BuildTemplateListPage(v); }},
          {"toolbar_options", 560, 340, [](TWinControl* v) { BuildToolbarOptionsPage(v); }},
          {"design_menu", 480, 400, [](TWinControl* v) { BuildDesignMenuPage(v); }},
          {"edit_order", 560, 440, [](TWinControl* v) { BuildEditOrderPage(v); }},
          {"export_dialog", 600, 560, [](TWinControl* v) { BuildExportDialogPage(v); }},
          {"res_conf", 440, 340, [](TWinControl* v) { gallery::BuildResConfPage(v); }},
          {"conf_props", 480, 420, [](TWinControl* v) { gallery::BuildConfPropsPage(v); }},
          {"lower_gantt_band", 420, 420, [](TWinControl* v) { BuildLowerGanttBandPage(v); }},
          {"lower_gantt_tree", 420, 120, [](TWinControl* v) { BuildLowerGanttTreePage(v); }},
          {"lower_grid_image", 420, 120, [](TWinControl* v) { BuildLowerGridImagePage(v); }},
          {"lower_report_gantt", 420, 420, [](TWinControl* v) { BuildLowerReportGanttPage(v); }},
          {"prop_grid", kGridPageW, kGridPageH, [](TWinControl* v) { BuildPropGridPage(v); }},
          {"form_sync", gallery::kFormSyncPageW, gallery::kFormSyncPageH,
           [](TWinControl* v) { gallery::BuildFormSyncPage(v); }},
          {"form_group_copy", gallery::kGroupCopyPageW, gallery::kGroupCopyPageH,
           [](TWinControl* v) { gallery::BuildGroupCopyPage(v); }}};
}

std::string PageState(TForm* form) {
  if (gGrid.grid) return GridPageState(form);
  std::string out;
  if (gKeep.color) out += Format("color=%.6x\n", {static_cast<int64_t>(static_cast<uint32_t>(gKeep.color->Value))});
  if (gKeep.size) out += "size=" + std::to_string(gKeep.size->Value) + "\n";
  if (gKeep.align) out += "align=" + std::to_string(gKeep.align->Value) + "\n";
  for (int i = 0; i < form->ControlCount(); ++i)
    if (auto* dialog = FindIn<TKxColorDialog>(dynamic_cast<TWinControl*>(form->Controls(i)))) {
      out += "code=" + CentreIn(form, dialog->CodeEdit()) + "\n";
      out += "ok=" + CentreIn(form, dialog->DialogButton(TKxCustomDialog::daOk)) + "\n";
      break;
    }
  if (TFontCombobox* combo = ComboOf(form)) {
    out += "combo=" + Cp1251ToUtf8(combo->GetText()) + "\n";
    if (auto* hot = dynamic_cast<TKxTreeItem*>(combo->List().FocusedItem()))
      out += "hot=" + Cp1251ToUtf8(hot->Text()) + "\n";
    std::string recent;
    for (const std::string& name : combo->RecentFonts()) recent += (recent.empty() ? "" : "|") + Cp1251ToUtf8(name);
    out += "recent=" + recent + "\n";
  }
  return out;
}

int WritePages(const std::string& folder) {
  THeadlessBackend* backend = InitHeadlessApplication();
  for (const auto& page : Pages()) {
    TForm* form = gallery::BuildSimplePage(page);
    form->Show();
    backend->RunUntilIdle();
    if (TFontCombobox* combo = ComboOf(form); combo && page.name == "font_combo") {
      combo->DropDown();
      backend->RunUntilIdle();
    }
    if (auto* button = FindIn<props::TColorButton>(form); button && page.name == "color_grid") {
      button->DropDown();
      backend->RunUntilIdle();
    }
    gallery::TakePage(backend, form, folder, page.name);
    gGrid.Free();
    gKeep.Free();
    delete form;
    gLowerObjects.clear();
  }
  DestroyApplication();
  return 0;
}

// A registry store of its own in a temporary folder, holding the recent fonts the page starts with.
class TGalleryStore {
 public:
  TGalleryStore() {
    char pattern[] = "/tmp/kx_designer_gallery.XXXXXX";
    if (mkdtemp(pattern)) folder_ = pattern;
    if (folder_.empty() || !OpenRegistryStore(folder_ + "/kx.kxr", 0)) {
      std::fprintf(stderr, "kx_designer_gallery: no registry store\n");
      return;
    }
    open_ = true;
    TConfigStore(std::string(kFontComboStore))
        .WriteValue(kFontComboRecentKey, MakeStrCell("Times New Roman\r\nDejaVu Sans Mono\r\nArial\r\nDejaVu Serif"));
  }
  ~TGalleryStore() {
    if (open_) CloseRegistryStore();
    std::error_code ec;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
  }

 private:
  std::string folder_;
  bool open_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  gallery::TGalleryProgram program;
  program.name = "kx_designer_gallery";
  program.windowOptions = "[--page N] [--shot FILE.png]";
  program.showsIndent = 43;
  // The alignment pictures: squares of nine shades from blue to cyan, from the top-left to the bottom-right.
  program.sysImages = [](kx::testing::TMemoryImageStore& sys) {
    for (int i = 0; i < 9; ++i) {
      const uint8_t shade = static_cast<uint8_t>(90 + 15 * i);
      sys.Images[kAlignImages[i]].reset(kx::testing::MakeSolidImageCell(16, 16, 200, shade, 40));
    }
    // The property images the editor pages show and the command images of the toolbar options, the menu
    // editor and the chain dialog are the default pictures.
    // The comparison results of the synchronisation page, each its own colour.
    const char* const resultImages[] = {"question2", "equal", "up2", "down2_red"};
    for (int i = 0; i < static_cast<int>(std::size(resultImages)); ++i)
      sys.Images[resultImages[i]].reset(kx::testing::MakeSolidImageCell(16, 16, static_cast<uint8_t>(70 + 50 * i), 170,
                                                                        static_cast<uint8_t>(200 - 40 * i)));
    for (int i = 0; i < 7; ++i)
      sys.Images["line_styles#" + std::to_string(i)].reset(
          kx::testing::MakeSolidImageCell(24, 12, 30, static_cast<uint8_t>(30 * i), 30));
  };
  program.hold = [] {
    struct THeld {
      TScopedInstalledFonts fonts{&GalleryFonts};
      TGalleryStore store;
      // The property captions the template editor shows come from the registered adapters.
      THeld() {
        props::StartPropMan();
        props::RegisterVisualPropAdapters();
        props::RegisterTemplatePropAdapter();
        // The lower libraries' adapters the entry pages show.
        for (const TClassInfo* cls : {&TDPGanttBandPropAdapter::StaticClass(), &TGanttTreePropAdapter::StaticClass(),
                                      &TDGridImagePropAdapter::StaticClass()})
          if (!PropAdapterClasses().FindClassOrNil(cls->Name())) PropAdapterClasses().RegisterClass(*cls);
      }
      ~THeld() { props::EndPropMan(); }
    };
    return std::make_shared<THeld>();
  };
  program.pageNames = [] { return gallery::PageNames(Pages()); };
  program.write = [](const std::string& folder) { return WritePages(folder); };
  program.show = [](const gallery::TGalleryArgs& args) {
    const auto pages = Pages();
    return gallery::ShowPageWindow(
        "kx_designer_gallery", static_cast<int>(pages.size()), args,
        [&] { return gallery::BuildSimplePage(pages[static_cast<std::size_t>(args.page)]); },
        [&args](TForm* form) {
          if (TFontCombobox* combo = ComboOf(form); combo && args.page == 0) combo->SetFocus();
        },
        [](TForm* form) { return [form] { return PageState(form); }; },
        // The editors and their properties go before the page's form, the editors first.
        [](TForm* form) {
          gGrid.Free();
          gKeep.Free();
          delete form;
          gLowerObjects.clear();
        });
  };
  return gallery::RunGallery(argc, argv, program);
}
