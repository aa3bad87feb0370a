#pragma once
// Form declarations of a class's forms and their records: the declaration of one form (TFormDecl), the
// default forms of a class (TFormTypeDecl), the history of a form's saved versions, and the walk over the
// value cells of a numbered-field record (ProcessValueCells). The form configurations (form_conf.h) keep
// these records as entries of their container files.
//
// Readers of records take what the record holds: absent fields read as nothing. Records come from files,
// so a field of the wrong type raises a clear error (cells.h readers) rather than reading past a cell.
// Nothing here keeps shared state.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cells.h"
#include "foundation/obj_maker.h"
#include "foundation/utilities.h"
#include "platform/kx_object.h"

namespace kx {

class TCustomValue;

enum TFormKind : uint8_t { fkNone, fkObject, fkList };
enum TFormType : uint8_t { ftNone, ftClass, ftReport, ftDesktop, ftConstructDesktop, ftConstruct, ftFolder };

// "fkNone", "ftClass"...: the names the entity texts show.
std::string_view FormKindName(TFormKind kind);
std::string_view FormTypeName(TFormType type);

// Kinds of form data in a configuration, and their folder names "decl", "res", "history".
enum TFormDataKind : int32_t { fdDecl = 0, fdRes = 1, fdHistory = 2 };
std::string_view FormDataFolder(TFormDataKind kind);

// A form of a class: IDT and form GUID.
struct TFormKey {
  int32_t IDT = 0;
  TGUID FormGUID;
};

inline constexpr std::string_view kBadFormRecord = "Неверная запись формы: поле %d"_cp;

// Record: 1 deleted (BOOL), 2 GUID (GUID cell), 3 name, 4 type (INT), 5 kind (INT), 6 creation date (FLOAT).
class TFormDecl : public TObject {
  KX_CLASS(TFormDecl, TObject)

 public:
  TGUID FormGUID;
  std::string Name;
  TFormKind Kind = fkNone;
  TFormType Type = ftNone;
  bool Deleted = false;
  double CreationDate = 0;  // days since 30.12.1899, as the date cells of the system
};

// A type or kind outside its enumeration raises "Неверная запись формы: поле %d".
void LoadFormDeclRecord(TFormDecl& decl, TObjMaker& record);
void SaveFormDeclRecord(const TFormDecl& decl, TObjMaker& record);
void CopyFormDecl(TFormDecl& target, const TFormDecl& source);

// The default forms of a class: Forms[0] create (bit 1, record field 1), [1] edit (bit 2, field 2),
// [2] list (bit 4, field 3), [3] choice (bit 8, field 4). A field is written only for a GUID that is not
// null. InheritedBits marks the GUIDs taken from a parent configuration.
class TFormTypeDecl : public TObject {
  KX_CLASS(TFormTypeDecl, TObject)

 public:
  enum TPurpose { fpCreate = 0, fpEdit = 1, fpList = 2, fpChoice = 3 };
  static constexpr uint8_t Bit(int purpose) { return static_cast<uint8_t>(1u << purpose); }
  bool IsInherited(int purpose) const { return (InheritedBits & Bit(purpose)) != 0; }

  TGUID Forms[4];
  uint8_t InheritedBits = 0;
};

void LoadTypeDeclRecord(TFormTypeDecl& decl, TObjMaker& record);
void SaveTypeDeclRecord(const TFormTypeDecl& decl, TObjMaker& record);
bool IsEmptyTypeDecl(const TFormTypeDecl& decl);
// Each null GUID of decl whose counterpart in parent is not null takes it and gets its inherited bit.
// With freeParent the parent is released afterwards.
void MergeTypeDecl(TFormTypeDecl& decl, std::unique_ptr<TFormTypeDecl>& parent, bool freeParent);
// Copies each GUID of source whose inherited bit is clear (the class's own default forms).
void CopyOwnTypeDecl(TFormTypeDecl& target, const TFormTypeDecl& source);

// One saved version of a form's resource: who, when, and the checksum of the resource's bytes.
struct TFormHistoryRec {
  std::string User;
  double Date = 0;
  int32_t Number = 0;
};

// History record: field 1 a node whose fields 1..n are nodes, one per entry: 1 date (FLOAT), 2 user,
// 3 number (INT).
class TFormHistory {
 public:
  std::vector<TFormHistoryRec> Items;
};

// Replaces the entries with those of the record.
void LoadHistory(TFormHistory& history, TObjMaker& record);
void SaveHistory(const TFormHistory& history, TObjMaker& record);
bool SameHistoryEntry(const TFormHistoryRec& a, const TFormHistoryRec& b);

// The handler of ProcessValueCells: given a value read from a value cell and the caller's list, it may
// set a replacement, which takes the field's place in the result.
using TValueCellHandler =
    std::function<void(TCustomValue& value, TObject* list, std::unique_ptr<TCustomValue>& replacement)>;

inline constexpr std::string_view kRecordsTooDeep = "Слишком глубокая вложенность записи"_cp;

// Walks a record cell in its compact (stored) form: a zipped record (type 17) is unzipped first (and zipped
// again in the result); in every field a value cell (type 10 naming a registered value class; a route cell
// is left alone) is read into a typed value and handed to the handler; a nested record (type 100) is walked
// the same way; a NODE is entered. With a result, *result becomes a new cell (the caller owns it): the
// record with the replacements made, or an unchanged copy. A container that does not hold (CheckObjectBlock,
// which also refuses one that is not compact), a value cell whose data cannot be read, or records or NODEs
// nested deeper than 64 levels raise; nothing is handed out then.
void ProcessValueCells(const TCell* record, TObject* list, const TValueCellHandler& handler,
                       PCell* result = nullptr);

// The same walk where the handler may also remove a value: Remove drops the field from the result (it
// wins over a replacement); a replacement takes the field's place; neither keeps the value.
struct TValueCellDecision {
  std::unique_ptr<TCustomValue> Replacement;
  bool Remove = false;
};
using TValueCellDecider = std::function<void(TCustomValue& value, TObject* list, TValueCellDecision& decision)>;
void DecideValueCells(const TCell* record, TObject* list, const TValueCellDecider& decide, PCell* result = nullptr);

}  // namespace kx
