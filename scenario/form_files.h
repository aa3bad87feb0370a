#pragma once
// Files that hold a form's resource beside the object model.
//
// Override files: "Forms/<32 upper-case hex digits of the form GUID's bytes in memory order>.fr" under
// the working folder; the content is one whole cell as it lies in memory, header included: the resource
// container (type 100) or the same zipped (type 17). A form that has such a file is loaded from it and
// saved back into it.
//
// Export files (".kxf", doc/form_export_file.md): an object container whose root record holds
//   1 STR  form name          2 INT  form type (TFormType)     3 INT  form kind (TFormKind)
//   4 object cell  the resource in UID form, compact           5 STR  the exporting application's identity
// so that a form can move to other metadata and back. The identity is the declaration's TaskUID (the
// application's GUID): the per-session MetaUID changes with every metadata change, the application
// and the UIDs of its entities do not.
//
// ConvertResource rewrites the addresses of a resource (every value cell that holds an object-model
// address, at every depth: nested records, nested object cells, lists) through TAddrConverter. A type-10
// cell is a value cell or a route (the two share the code), so it counts as an address only when its
// whole payload reads as one: an address class id followed by exactly the bytes that address reads.
//
// Readers of both files check everything before use (sizes, containers, zipped cells, field types,
// nesting at most kMaxResourceNesting levels) and raise a clear error; an import that fails changes no
// metadata. UI thread only (the model, the notice and the question are the UI's).
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/cells.h"
#include "foundation/obj_container.h"
#include "foundation/text.h"
#include "foundation/utilities.h"
#include "objmodel/form_decl.h"

namespace kx {

class TOMForm;
class TOMFormAddr;
class TOMTypeAddr;

inline constexpr std::string_view kFormOverrideFolder = "Forms";
inline constexpr std::string_view kFormOverrideNameFmt = "%s.fr";
inline constexpr std::string_view kResourceExportedFromFile = "Внимание! Ресурс формы экспортирован из файла"_cp;
inline constexpr std::string_view kImportTypesDiffer =
    "Не совпадают типы импортируемой и существующей форм.\rПродолжить ?"_cp;
inline constexpr std::string_view kImportResourceCaption = "Импорт ресурса"_cp;
inline constexpr std::string_view kNoSuchForm = "Неверный адрес формы"_cp;
inline constexpr std::string_view kBadTypeAddress = "Неверный адрес типа"_cp;
// "<reason>" of a damaged file, with the file's name.
inline constexpr std::string_view kDamagedFormFileFmt = "Файл формы \"%s\" поврежден: %s"_cp;
inline constexpr std::string_view kResourceNotObject = "ресурс формы не является объектом"_cp;
inline constexpr std::string_view kResourceTooDeep = "Слишком глубокая вложенность ресурса формы"_cp;

// Records, lists and nested object cells of a resource are followed this many levels deep at most.
inline constexpr uint32_t kMaxResourceNesting = 64;

// ---- override files ----
// The file's path: the working folder, "Forms", the GUID's digits and ".fr".
std::string FormOverrideFileName(const TGUID& formGUID);
bool FormOverrideExists(const TGUID& formGUID);
// The cell of the file, checked (a container, or a zipped cell that holds one); none when there is no
// file. A damaged file raises kDamagedFormFileFmt.
TCellPtr ReadFormOverride(const TGUID& formGUID);
// Creates the folder when missing and replaces the file with the whole cell (atomically). The cell is
// taken over and freed, also when writing fails.
void WriteFormOverride(const TGUID& formGUID, PCell cell);

// ---- address conversion ----
enum TResourceConversion : int32_t {
  rcToUIDForm = 0,    // addresses in current numbering go to UID form (a failure empties the field);
                      // a variable's address (the form's own numbering) is kept
  rcFromUIDForm = 1,  // addresses in UID form come back (a failure leaves the field as it is)
  rcUnchanged = 2,    // a plain copy
};
// A new compact container with the resource's addresses converted; the resource, a compact container
// (type 100, as stored and filed), is not changed. A damaged resource, one with cells apart, or one
// nested too deep, raises; a mode outside 0..2 is rcUnchanged.
TObjectPtr ConvertResource(const TCell* resource, int32_t mode);

// ---- export and import ----
// An export file as read: every field checked, the resource a checked compact copy.
struct TFormExport {
  std::string Name;
  TFormType Type = ftNone;
  TFormKind Kind = fkNone;
  TObjectPtr Resource;
  std::string Identity;
};
// Reads and checks a ".kxf" file; a damaged one raises kDamagedFormFileFmt (or the container reader's
// error for bytes that are no container at all).
TFormExport ReadFormExport(const std::string& fileName);
// Writes the form as a ".kxf" file. When the form has an override file its resource comes from there
// and the notice kResourceExportedFromFile is shown; a form without a resource exports an empty record.
void ExportForm(const TOMFormAddr& form, const std::string& fileName);
// Reads a ".kxf" file into the target form, or into a new form of the class the type address names
// when there is none, inside one metadata update. The addresses come back into current numbering when
// the file was exported from this application, else they stay in UID form. A target whose type or kind
// differs asks kImportTypesDiffer; No cancels the update and raises the silent abort (EAbort).
TOMForm* ImportForm(const TOMTypeAddr& typeAddress, const std::string& fileName, const TOMFormAddr* target);

}  // namespace kx
