#pragma once
// The seventeen scheme actions: every change a user makes to a scheme apart from moving and resizing
// boxes. RegisterSchemeActions puts one instance of each into the manager's registry in menu order:
//
//    1 Разместить класс            nothing selected (and a root)
//    2 Сохранить                   always
//    3 Загрузить                   always
//    4 Сохранить как               the root has a name
//    5 Свойства класса             one class
//    6 Конструкторская форма       one class (default)
//    7 Разместить атрибут          one class
//    8 Разместить текст            nothing, or one element that is not a scheme reference
//    9 Удалить                     something selected
//   10 Свойства атрибута           one attribute element (default)
//   11 Разместить ссылку на схему  as 8
//   12 Перейти                     one scheme reference (default)
//   13 Создать класс               nothing selected
//   14 Создать наследника          one class
//   15 Создать атрибут             one class
//   16 Разместить отношение        two elements, the first a class
//   17 Выложить все отношения класса  one class
//
// "One class" means exactly one selected element and it is a class element. Actions are stateless:
// everything comes in the parameters. Actions that add elements list them to show; loading, deleting
// and going to another scheme set the changed flag; saving changes only the file, the root's name and
// the store's folder.
//
// Files: only the user's choice in the open and save dialogs sets the store's folder. A name kept in a
// scheme (its root's name, a reference's target) must be a bare file name inside the store's folder:
// one with a folder part, "." or "..", or a drive is refused before anything is read or written.
//
// The class actions look their class up in the current declaration first; a class element whose IDT
// names no type fails there with the model's lookup error before any dialog opens or anything changes.
// Failures are not caught: they end the action and reach the caller.
//
// UI thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "designdialogs/scheme_editor.h"

namespace kx {

class TOMAddr;
class TScenarioEntity;
class TType;

inline constexpr std::string_view kSchemeFileFilter = "Kestrovane scheme (*.kxs)|*.kxs|All Files (*.*)|*.*";
inline constexpr std::string_view kSchemeDeleteQuestion = "Удалить %d элементов схемы?"_cp;
inline constexpr std::string_view kSchemeDeleteCaption = "Удаление элементов схемы"_cp;
inline constexpr std::string_view kSchemeNoConstructorForm =
    "Форма не назначена и не найдено ни одной доступной у класса"_cp;
// Followed by the name refused.
inline constexpr std::string_view kSchemeNameNotBare = "Имя схемы должно быть именем файла в папке схем: "_cp;

// The place analysis of the designer (what the constructor form of a scenario entity already places):
// the designer library, which sits above this one, installs it at its start and removes it at its end.
// Without it nothing counts as placed.
using TSchemePlaceAnalysis = std::function<std::vector<std::unique_ptr<TOMAddr>>(TScenarioEntity* entity)>;
TSchemePlaceAnalysis& SchemePlaceAnalysis();

// The scheme file dialogs: the open dialog and the save dialog with the scheme filter, starting in the
// store's folder. True with the chosen path; false when cancelled.
bool ChooseSchemeFile(TKxschemeStore& store, bool save, std::string& path);

// Whether the name is a bare file name: not empty, no folder part, not "." or "..", no drive.
bool IsBareSchemeName(std::string_view name);
// Refuses a name that is not bare with "Имя схемы должно быть именем файла в папке схем: " + name.
void RequireBareSchemeName(std::string_view name);

// The type of the class element's IDT in the current declaration; an IDT that names no live type fails
// with the model's lookup error.
TType& SchemeClassType(const TKxSchemeElementCustom& classElement);

// ---- the actions ----

class TKxschActionPutClass : public TKxschAction {
  KX_CLASS(TKxschActionPutClass, TKxschAction)
 public:
  bool CanExecute(TKxschActionParams& params) override;
  // The class-selection dialog; OK places the chosen class.
  void Execute(TKxschActionParams& params) override;
  // A new class element under the root, listed to show.
  static TKxSchemeElementCustom* PlaceClass(TKxschActionParams& params, int32_t IDT);
};

// The base of the actions that save: the shared save routine.
class TKxschActionSaveCustom : public TKxschAction {
  KX_CLASS(TKxschActionSaveCustom, TKxschAction)
 public:
  // The folder part of the file name (when there is one) becomes the store's folder; the name, with
  // ".kxs" when it has no extension, becomes the root's; then the scheme is written under it. An empty
  // name fails in the writer with "Имя не назначено" and nothing is filed. The changed flag stays.
  static void SaveScheme(TKxschActionParams& params, const std::string& fileName);
};

class TKxschActionSave : public TKxschActionSaveCustom {
  KX_CLASS(TKxschActionSave, TKxschActionSaveCustom)
 public:
  bool CanExecute(TKxschActionParams&) override { return true; }
  // Saves under the root's name (a bare name only).
  void Execute(TKxschActionParams& params) override;
};

class TKxschActionOpen : public TKxschAction {
  KX_CLASS(TKxschActionOpen, TKxschAction)
 public:
  bool CanExecute(TKxschActionParams&) override { return true; }
  // The open dialog; the chosen file is loaded, then its folder becomes the store's.
  void Execute(TKxschActionParams& params) override;
  // Reads the scheme of that name (resolved by the store) into the root and sets the changed flag. A
  // file that is missing or no scheme fails as the reader says and leaves the root as it was.
  static void LoadSchemeFile(TKxschActionParams& params, const std::string& fileName);
};

class TKxschActionSaveAs : public TKxschActionSaveCustom {
  KX_CLASS(TKxschActionSaveAs, TKxschActionSaveCustom)
 public:
  bool CanExecute(TKxschActionParams& params) override;
  // The save dialog; the chosen name is saved with SaveScheme.
  void Execute(TKxschActionParams& params) override;
};

class TKxschActionClassPropperties : public TKxschActionSaveCustom {
  KX_CLASS(TKxschActionClassPropperties, TKxschActionSaveCustom)
 public:
  bool CanExecute(TKxschActionParams& params) override;
  void Execute(TKxschActionParams& params) override;
};

class TKxschActionClassConstructorForm : public TKxschActionSaveCustom {
  KX_CLASS(TKxschActionClassConstructorForm, TKxschActionSaveCustom)
 public:
  bool CanExecute(TKxschActionParams& params) override;
  // Brings the class's open constructor form to the front, else has the client session load it.
  void Execute(TKxschActionParams& params) override;
  bool IsDefault() override { return true; }
};

class TKxschActionPutAttr : public TKxschActionSaveCustom {
  KX_CLASS(TKxschActionPutAttr, TKxschActionSaveCustom)
 public:
  bool CanExecute(TKxschActionParams& params) override;
  // The entity-placing dialog over the class, without what its constructor form places already.
  void Execute(TKxschActionParams& params) override;
  // A new attribute element (element 0) under the first selected element (the root without one),
  // listed to show.
  static TKxSchemeElementCustom* PlaceAttribute(TKxschActionParams& params, int32_t IDT, int32_t IDA);
};

class TKxschActionPutText : public TKxschActionSaveCustom {
  KX_CLASS(TKxschActionPutText, TKxschActionSaveCustom)
 public:
  bool CanExecute(TKxschActionParams& params) override;
  void Execute(TKxschActionParams& params) override;
};

class TKxschActionDeleteSelection : public TKxschActionSaveCustom {
  KX_CLASS(TKxschActionDeleteSelection, TKxschActionSaveCustom)
 public:
  bool CanExecute(TKxschActionParams& params) override { return params.SelectionCount() >= 1; }
  // Asks "Удалить %d элементов схемы?" when more than one element goes (No ends); deletes each selected
  // element that still resolves, with its subtree and linked points.
  void Execute(TKxschActionParams& params) override;
};

class TKxschActionAttrPropperties : public TKxschActionSaveCustom {
  KX_CLASS(TKxschActionAttrPropperties, TKxschActionSaveCustom)
 public:
  bool CanExecute(TKxschActionParams& params) override;
  // The attribute-properties dialog, shown without waiting.
  void Execute(TKxschActionParams& params) override;
  bool IsDefault() override { return true; }
};

class TKxschActionPutSchemeRef : public TKxschActionSaveCustom {
  KX_CLASS(TKxschActionPutSchemeRef, TKxschActionSaveCustom)
 public:
  bool CanExecute(TKxschActionParams& params) override;
  // The open dialog; the chosen file's name (at most 38 characters) becomes the target. The store's
  // folder stays.
  void Execute(TKxschActionParams& params) override;
};

class TKxschActionSchemeRefGo : public TKxschActionSaveCustom {
  KX_CLASS(TKxschActionSchemeRefGo, TKxschActionSaveCustom)
 public:
  bool CanExecute(TKxschActionParams& params) override;
  // Saves the current scheme, then loads the target from the store's folder. A target that is not a
  // bare name is refused before either.
  void Execute(TKxschActionParams& params) override;
  bool IsDefault() override { return true; }
};

class TKxschActionMakeClass : public TKxschActionSaveCustom {
  KX_CLASS(TKxschActionMakeClass, TKxschActionSaveCustom)
 public:
  bool CanExecute(TKxschActionParams& params) override { return params.SelectionCount() == 0; }
  // The class-creation dialog for a descendant of "Стандартный класс"; OK places the new class.
  void Execute(TKxschActionParams& params) override;
};

class TKxschActionMakeClassOffspring : public TKxschActionSaveCustom {
  KX_CLASS(TKxschActionMakeClassOffspring, TKxschActionSaveCustom)
 public:
  bool CanExecute(TKxschActionParams& params) override;
  // As Make class with the selected class as ancestor; the new class goes under the root.
  void Execute(TKxschActionParams& params) override;
};

class TKxschActionMakeAttr : public TKxschActionSaveCustom {
  KX_CLASS(TKxschActionMakeAttr, TKxschActionSaveCustom)
 public:
  bool CanExecute(TKxschActionParams& params) override;
  // The attribute-creation dialog over the class; OK places the new attribute.
  void Execute(TKxschActionParams& params) override;
};

class TKxschActionPutRelation : public TKxschActionSaveCustom {
  KX_CLASS(TKxschActionPutRelation, TKxschActionSaveCustom)
 public:
  bool CanExecute(TKxschActionParams& params) override;
  // The entity-placing dialog over the first selected class; each chosen attribute becomes a relation
  // from the first selected box to the second.
  void Execute(TKxschActionParams& params) override;
  // A pair of relation points for attribute IDA of type IDT: for a backward attribute the ends are
  // swapped so that the begin point always describes the forward end and sits in that end's box. The
  // begin point goes under `from`, the end point under `to` (the root for none); both listed to show,
  // the begin point first.
  static void PlaceRelation(TKxschActionParams& params, TKxSchemeElementCustom* from, int32_t element,
                            int32_t IDA, int32_t IDT, TKxSchemeElementCustom* to);
};

class TKxschActionShowAllClassRelation : public TKxschActionSaveCustom {
  KX_CLASS(TKxschActionShowAllClassRelation, TKxschActionSaveCustom)
 public:
  bool CanExecute(TKxschActionParams& params) override;
  // Places every relation between the selected class and the other classes under the root that the
  // scheme does not show yet.
  void Execute(TKxschActionParams& params) override;
};

// Puts the seventeen actions into the registry in menu order (a registry holding anything else is
// emptied first, so a second start does not list them twice).
void RegisterSchemeActions();

}  // namespace kx
