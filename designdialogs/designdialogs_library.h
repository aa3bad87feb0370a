#pragma once
// Start-up of the object-model design dialogs: the unit "DesignDialogs" installs the library's answer to
// the seam the layers below call (scenario/design_dialogs.h) and its end removes it.
//
// What the library offers through the seam so far: the form picker (CreateFormSelectCombo, with its
// form-type filter), the form-load options page (CreateFormLoadOptPanel; its mode byte is a set of
// default-form kinds, bit k showing the picker of kind k: 2 modify, 3 create and modify, 4 list), the
// form list of a class (ShowFormList), "Создание формы" (CreateForm), "Выбор сущности" (SelectEntity, with
// the caller's extra attributes at the top of its tree), "Выбор" (SelectAddress), the formula text panel
// (CreateFormulaTextPanel), "Выбор атрибута" (SelectAttrAndFunc), the visual property editor
// (CreateVisualEditor: the face builds the editor's tabs for the list and the caller shows it) and its
// selectors (CreateVisualSelector: the mode byte is the group edited, 3 the caption, 1 the background; the
// selector keeps a copy of the list bound and reloads at every binding), the composite image selector
// (CreateImageSelector), the bitmap file writer (WriteBitmapFile) and the entity pages of a data source
// (DSPropPanelClass) and of a data part (DataPartPropPanelClass). Every other face answers absent: its
// factory or page class none, and Offers false.
namespace kx {

class IDesignDialogs;
class TStartup;

// The library's implementation of the seam (installed by the unit; tests install it themselves).
IDesignDialogs& DesignDialogsOfLibrary();
void StartDesignDialogs();
void EndDesignDialogs();
void RegisterDesignDialogsLibrary(TStartup& startup);

}  // namespace kx
