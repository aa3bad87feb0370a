#pragma once
// Entity addresses on the scenario side: the toolbox around the addresses of the object model
// (objmodel/om_addresses.h) that forms, designers, data sources and pickers share. Free functions over
// the outward model (GetOMGlobal), the metadata constructor and the control library; no state.
//
// Attribute address texts:
//   escaped  steps joined by ".", each the attribute part and the element part; a reference attribute
//            (a relation base) is "Class(attr)", another attribute its name; names escape the
//            characters ( ) . : < > \ as "\" and two lower-case hex digits; an element is ":Name<n>"
//            when it has a name, ":n" otherwise. ParseAttrAddr reads it back.
//   display  the same without escaping; a reference attribute with an empty name shows its class name.
//   id       "IDA" or "IDA:elem" per step, joined by ".".
// A named address (Text set, IsText clear) carries only a name: it shows the name and has no ids.
//
// Images built here name images of store 2 (the system images) unless the name carries a prefix.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/text.h"
#include "objmodel/form_decl.h"
#include "objmodel/om_addresses.h"

namespace kx {

class TAttr;
class TKxImage;
class TObjMaker;
class TOMAttr;
class TOMEntity;
class TOMForm;
class TOMType;
class TType;
class TCustomVal;
class TStructVal;
class TKxCustomTree;
class TKxCustomTreeItem;
class TAtomPath;
struct TAtomClass;
class TDeclaration;

namespace platform {
class TControl;
}

inline constexpr std::string_view kAttrAddrError = "Ошибка в адресе атрибута"_cp;
inline constexpr std::string_view kAttrNotInClassFmt = "Атрибут \"%s\" не найден в классе \"%s\""_cp;
inline constexpr std::string_view kBadEntityTypeEnt = "Недопустимый тип сущности Ent"_cp;
inline constexpr std::string_view kBadEntityType = "Недопустимый тип сущности"_cp;
inline constexpr std::string_view kBadEntity = "Недопустимая сущность"_cp;
inline constexpr std::string_view kUnknownEntityType = "Неизвестный тип сущности"_cp;
inline constexpr std::string_view kControlHasNoIcon = "Компонент не имеет иконки"_cp;
// The store of the system images, where the icons built here are looked up.
inline constexpr int32_t kEntityIconStore = 2;
// ShowEntityOnControl flags.
inline constexpr uint32_t kShowIcon = 1, kShowCaption = 2, kShowBind = 4;

// A name-only address: Text set and the textual mark clear.
bool IsNamedAddr(const TOMAddr& address);
// Not named, not in UID form, and the address's own validity test.
bool IsValidEntityAddr(const TOMAddr* address);

// ---- texts ----
std::string AttrAddrToEscapedText(const TOMAttrAddr& address);
// The class is the one the starting address reaches (a type or attribute address along its path, a
// form address its class). The caller owns the result. Errors: no segment at all "Ошибка в адресе
// атрибута", a missing attribute "Атрибут \"%s\" не найден в классе \"%s\"", an element that is not a
// number the conversion error. A starting address that reaches no class raises "Ошибка в адресе
// атрибута".
std::unique_ptr<TOMAttrAddr> ParseAttrAddr(std::string_view text, const TOMAddr& start);
std::string AttrAddrToText(const TOMAttrAddr& address);
std::string AttrToText(const TType& type, const TAttr& attr, int32_t elem);
std::string AttrElemToText(TOMAttr& attr, int32_t elem);
std::string AttrAddrToIdText(const TOMAttrAddr& address);

// ---- paths and routes ----
std::unique_ptr<TAtomPath> AttrAddrToPath(const TOMAttrAddr& address);
std::unique_ptr<TOMAttrAddr> PathToAttrAddr(int32_t IDT, const TAtomCustomPath& path);
// Opens one level of the writer and steps, per path step, IDA, 2, element + 1, 1 and for the final
// attribute IDA, 1, element + 1, n + 1. The caller uses one field there and leaves the level.
void EnterAttrAddrRoute(TObjMaker& writer, const TOMAttrAddr& address, int32_t n);
// Element 0 wherever the step's attribute is not an array (or is not found).
void ClearNonArrayElems(TOMAttrAddr& address);
// A copy in the class the target reaches, or none when either address is invalid or the address starts
// in that class already. Steps that do not hold in the target's class go through the address converter
// (the UID form and back); a result that is not an attribute address raises the invalid-cast error.
std::unique_ptr<TOMAttrAddr> RetargetAttrAddr(const TOMAttrAddr& address, const TOMAddr& target);
// The attribute's value in the object of the data-object address, or inside the structure view.
std::unique_ptr<TCustomVal> GetObjectAttrVal(const TOMDObjAddr& object, const TOMAttrAddr& address);
std::unique_ptr<TCustomVal> GetStructAttrVal(TStructVal& structure, const TOMAttrAddr& address);

// ---- forms of a class ----
// The class is the one the address reaches. Type 0 and kind 0 match anything.
TOMForm* FindFirstClassForm(const TOMAddr& address, uint8_t formType, uint8_t formKind);
// Default-form number 0 create, 1 modify, 2 list, 3 select: the class's default, else its ancestors'
// (depth first, in their listed order), else the first ftClass form of kind fkObject (0, 1) or fkList
// (2, 3). None when nothing fits.
TOMForm* FindClassForm(const TOMAddr& address, int32_t number);
// A new form of the type through a form modifier; answers a copy of its address.
std::unique_ptr<TOMFormAddr> CreateClassForm(TOMType& type, std::string_view caption, TFormType formType,
                                             TFormKind formKind);
std::unique_ptr<TKxImage> GetFormIcon(const TFormDecl& decl);
std::string GetFormIconName(const TFormDecl& decl);
std::string GetFormCaption(int32_t IDT, const TFormDecl& decl);

// ---- icons, captions, controls ----
std::unique_ptr<TKxImage> GetTypeIcon(const TOMType& type);
// The entity is a TOMEntity, a TOMAddr (resolved through the outward model) or a data source (its
// class's icon or "ds", with the overlay "scroll" for a list and "object" otherwise; its caption). None
// for none. Errors as the texts above.
std::unique_ptr<TKxImage> GetEntityIcon(const TObject* entity);
// The value kind a template field edits for values of the type: 1 string, 2 number, 3 date, time or
// event (each the standard atom or a descendant); 0 for any other type and for none.
uint8_t GetTemplateValueKind(const TType* type);
std::string GetEntityCaption(const TObject* entity);
// Flags kShowIcon, kShowCaption, kShowBind on an image panel or a tree item (see the texts above). A data
// source binds no address (the owned object becomes none) and is kept, not owned, in the control's tag.
void ShowEntityOnControl(TObject* control, const TObject* entity, uint32_t flags);
// The address bound to a panel or tree item (an outward entity's own address); none otherwise.
const TOMAddr* GetControlEntityAddr(TObject* control);
// The first item (depth first, each before its children) whose bound address equals the entity's.
// An entity that is no outward entity or address (none included) raises "Неизвестный тип сущности".
TKxCustomTreeItem* FindEntityTreeItem(TKxCustomTree& tree, const TObject* entity);

// ---- atoms and flags ----
// 1 text, 2 number, 3 date, time or event, else 0 (0 for none).
int32_t GetAtomKind(const TAtomClass* atomClass);
int32_t GetTypeAtomKind(const TType* type);
// The physics byte an outgoing functional's result flags give.
uint8_t OutFlagsToValueOptions(uint8_t flags);

}  // namespace kx
