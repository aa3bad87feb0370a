#pragma once
// What a data source selects and how it shows it, as small objects that travel between the two halves
// of the data source as numbered-field records (doc/ds_records.md):
//   TAttrSelectionContext  one attribute a data part shows or filters on: kind, condition code, bounds,
//                          mark attribute, optional object address, text; numbered by its slot in the
//                          data source's TASCList (sent with data-source command 2);
//   TDSAttrOptions         per-attribute options (field 15 of the data source's state record);
//   TDSSortingProps        sorting attributes and per-attribute sorting flags (field 16).
// Each keeps a changed mark, which decides what the client sends.
//
// Records from the twin or from form resources are outside input: every field is checked (cell type,
// address class, kind 0..7) before anything changes, and a damaged record raises
// "Повреждена запись источника данных: ..." with the object keeping what it held.
//
// Ownership: a context owns its addresses and values; the client's context list does not own its
// contexts (the data parts do), but the contexts a list reads from a record are its own. Option lists
// and sorting properties own their entries. User-interface thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/obj_maker.h"
#include "foundation/text.h"
#include "objmodel/om_addresses.h"
#include "values/atoms.h"

namespace kx {

class TAtomPath;
class TASCList;
class TCustomDataSource;
class TOMType;

inline constexpr std::string_view kClassNotGiven = "Класс не передан"_cp;
inline constexpr std::string_view kDSRecordDamaged = "Повреждена запись источника данных: "_cp;
// Context kinds are 0..7; BuildQuery takes a set of them as bits.
inline constexpr uint8_t kMaxContextKind = 7;

// Raises "Повреждена запись источника данных: " followed by the detail.
[[noreturn]] void RaiseDSRecordDamaged(std::string_view detail);
// "поле N" for the damaged-record error.
std::string DSFieldText(uint32_t field);
// The address of a value cell of the expected class, checked: none for no cell; a cell that holds no
// address of that class raises the damaged-record error naming the field.
template <class A>
std::unique_ptr<A> ReadDSAddrCell(const TCell* cell, uint32_t field) {
  if (!cell) return nullptr;
  std::unique_ptr<TCustomValue> value;
  if (GetCellType(cell) == CELL_ROUTE) {
    try {
      value = CreateCustomValueFromCell(cell);
    } catch (const EKxException&) {
      value.reset();
    }
  }
  // The exact class: a socket address is no attribute address here.
  if (!value || &value->ClassType() != &A::StaticClass()) RaiseDSRecordDamaged(DSFieldText(field));
  return std::unique_ptr<A>(static_cast<A*>(value.release()));
}
// A present cell of another type, or an INT or BOOL cell shorter than its value, raises the
// damaged-record error naming `what`; answers the cell (none when absent).
const TCell* CheckDSCellType(const TCell* cell, uint8_t type, std::string_view what);
// A record cell (a compact object container) checked whole, or the damaged-record error.
void CheckDSRecordCell(const TCell* cell);

class TAttrSelectionContext : public TObject {
  KX_CLASS(TAttrSelectionContext, TObject)
 public:
  TAttrSelectionContext() = default;
  // Joins the list (when given) and takes the address.
  TAttrSelectionContext(TASCList* list, std::unique_ptr<TOMAttrAddr> attr);
  // Leaves its list.
  ~TAttrSelectionContext() override;
  TAttrSelectionContext(const TAttrSelectionContext&) = delete;
  TAttrSelectionContext& operator=(const TAttrSelectionContext&) = delete;

  // Leaves the old list (its slot becomes empty, the number 0) and joins the new one (the first empty
  // slot, else a new one at the end; the number is the slot).
  void SetOwnerList(TASCList* list);
  TASCList* OwnerList() const { return list_; }
  // The data source whose list holds the context; none.
  TCustomDataSource* OwnerDS() const;
  void SetOwnerDS(TCustomDataSource* dataSource);

  const TOMAttrAddr* GetAttr() const { return attr_.get(); }
  void SetAttr(std::unique_ptr<TOMAttrAddr> attr);
  // The attribute's path, built on first request; none without an attribute.
  const TAtomPath* GetPath();
  int32_t GetNumber() const { return number_; }
  uint8_t GetKind() const { return kind_; }
  void SetKind(uint8_t kind);
  uint32_t GetCondition() const { return condition_; }
  void SetCondition(uint32_t code);
  const TAtomValue* GetFirstValue() const { return first_.get(); }
  void SetFirstValue(std::unique_ptr<TAtomValue> value);
  const TAtomValue* GetSecondValue() const { return second_.get(); }
  void SetSecondValue(std::unique_ptr<TAtomValue> value);
  const TOMAttrAddr* GetMarkAttr() const { return markAttr_.get(); }
  void SetMarkAttr(std::unique_ptr<TOMAttrAddr> attr);
  const TOMDObjAddr* GetObjectAddr() const { return objectAddr_.get(); }
  void SetObjectAddr(std::unique_ptr<TOMDObjAddr> address);
  const std::string& GetText() const { return text_; }
  void SetText(std::string_view text);
  // 0 (none) when both values are empty, else the context's number.
  int32_t GetBoundTag() const;

  bool IsChanged() const { return changed_; }
  void SetChanged(bool value) { changed_ = value; }

  // The context record at the writer's current record.
  void SaveTo(TObjMaker& record) const;
  // Reads the context record (checked whole first; a damaged one changes nothing). The number stays the
  // slot's.
  void LoadFrom(const TObjMaker& record);

 private:
  friend class TASCList;
  void Touch() { changed_ = true; }

  TASCList* list_ = nullptr;
  int32_t number_ = 0;
  std::unique_ptr<TOMAttrAddr> attr_;
  std::unique_ptr<TAtomPath> path_;
  uint8_t kind_ = 0;
  uint32_t condition_ = 0;
  std::unique_ptr<TAtomValue> first_;
  std::unique_ptr<TAtomValue> second_;
  std::unique_ptr<TOMAttrAddr> markAttr_;
  std::unique_ptr<TOMDObjAddr> objectAddr_;
  std::string text_;
  bool changed_ = false;
};

// Slot i (1-based) holds the context numbered i, or nothing.
class TASCList : public TObject {
  KX_CLASS(TASCList, TObject)
 public:
  explicit TASCList(TCustomDataSource* owner = nullptr) : owner_(owner) {}
  // Every context leaves the list; those it read from a record are freed.
  ~TASCList() override;
  TASCList(const TASCList&) = delete;
  TASCList& operator=(const TASCList&) = delete;

  TCustomDataSource* OwnerDS() const { return owner_; }
  int32_t GetCount() const { return static_cast<int32_t>(slots_.size()); }
  // The context numbered n; none for an empty slot or a number outside.
  TAttrSelectionContext* Get(int32_t number) const;

  // The list or one of its contexts changed.
  bool IsChanged() const;
  // Sets the mark of the list and of every context.
  void ClearChanged(bool value);
  // The list record (field i the record of context i, an empty record for an empty slot); a compact
  // record cell the caller owns.
  PCell Save() const;
  void SaveTo(TObjMaker& record) const;
  // Empties the list, then, from the last field to the first, makes a context at every position whose
  // sub-record is not empty (so the list takes the last field's size at once). Every field is checked
  // before the list changes.
  void Load(const TObjMaker& record);
  void LoadFromCell(const TCell* cell);

 private:
  friend class TAttrSelectionContext;
  int32_t Join(TAttrSelectionContext* context);
  void Leave(TAttrSelectionContext* context);
  void Clear();

  struct TSlot {
    TAttrSelectionContext* Context = nullptr;
    bool Owned = false;
  };
  TCustomDataSource* owner_;
  std::vector<TSlot> slots_;
  bool changed_ = false;
};

class TDSAttrOptions;

class TDSAttrOption : public TObject {
  KX_CLASS(TDSAttrOption, TObject)
 public:
  TDSAttrOption() = default;
  explicit TDSAttrOption(std::unique_ptr<TOMAttrAddr> attr) : attr_(std::move(attr)) {}

  const TOMAttrAddr* GetAttr() const { return attr_.get(); }
  void SetAttr(std::unique_ptr<TOMAttrAddr> attr);
  // The data parts let an attribute be edited by this flag; an attribute without option counts as true.
  bool GetFirstFlag() const { return first_; }
  void SetFirstFlag(bool value);
  const TAtomValue* GetValue() const { return value_.get(); }
  void SetValue(std::unique_ptr<TAtomValue> value);
  bool GetSecondFlag() const { return second_; }
  void SetSecondFlag(bool value);
  TDSAttrOptions* Owner() const { return owner_; }

  // Record: 1 address, 2 BOOL first flag, 3 atom cell (absent without a value), 4 BOOL second flag
  // (written only when true).
  void SaveTo(TObjMaker& record) const;
  // Checked whole; a damaged record raises and changes nothing.
  void LoadFrom(const TObjMaker& record);
  std::unique_ptr<TDSAttrOption> Clone() const;

 private:
  friend class TDSAttrOptions;
  void Touch();

  std::unique_ptr<TOMAttrAddr> attr_;
  bool first_ = false;
  std::unique_ptr<TAtomValue> value_;
  bool second_ = false;
  TDSAttrOptions* owner_ = nullptr;
};

class TDSAttrOptions : public TObject {
  KX_CLASS(TDSAttrOptions, TObject)
 public:
  TDSAttrOptions() = default;
  ~TDSAttrOptions() override;

  // Takes the option; it belongs to the list from then on. Marks changed.
  TDSAttrOption& Add(std::unique_ptr<TDSAttrOption> option);
  // Frees the option. Marks changed.
  void Remove(TDSAttrOption* option);
  int32_t GetCount() const { return static_cast<int32_t>(items_.size()); }
  TDSAttrOption& GetItem(int32_t index) const { return *items_.at(static_cast<size_t>(index)); }
  // The first option with an equal address, or none. Without a class raises "Класс не передан".
  TDSAttrOption* Find(const TOMAttrAddr& attr) const;

  TOMType* GetClass() const { return class_; }
  // When different: stores it and rebinds.
  void SetClass(TOMType* type);
  // From the last option to the first: an option whose address does not resolve in the class is
  // removed, any other takes the address retargeted to the class when that moves it. Nothing without a
  // class.
  void Rebind();

  bool IsChanged() const { return changed_; }
  void SetChanged(bool value) { changed_ = value; }

  // Field i the record of option i; a compact record cell the caller owns.
  PCell Save() const;
  // Every field is read first (a damaged record raises and changes nothing); then the list is replaced,
  // the changed mark cleared and the options rebound.
  void Load(const TObjMaker& record);
  void LoadFromCell(const TCell* cell);
  // The same class and copies of the options.
  void Assign(const TDSAttrOptions& other);
  std::unique_ptr<TDSAttrOptions> Clone() const;

 private:
  friend class TDSAttrOption;
  std::vector<std::unique_ptr<TDSAttrOption>> items_;
  TOMType* class_ = nullptr;
  bool changed_ = false;
};

class TDSSortingProps;

class TDSAttrProp : public TObject {
  KX_CLASS(TDSAttrProp, TObject)
 public:
  TDSAttrProp(TDSSortingProps* owner, std::unique_ptr<TOMAttrAddr> attr) : owner_(owner), attr_(std::move(attr)) {}
  const TOMAttrAddr* GetAttr() const { return attr_.get(); }
  bool GetFlag() const { return flag_; }
  // Marks the owner changed when the flag changes.
  void SetFlag(bool value);

 private:
  friend class TDSSortingProps;
  TDSSortingProps* owner_;
  std::unique_ptr<TOMAttrAddr> attr_;
  bool flag_ = false;
};

class TDSSortingProps : public TObject {
  KX_CLASS(TDSSortingProps, TObject)
 public:
  TDSSortingProps() = default;

  const TOMAttrAddr* GetDefaultAttr() const { return defaultAttr_.get(); }
  void SetDefaultAttr(std::unique_ptr<TOMAttrAddr> attr);
  const TOMAttrAddr* GetSecondAttr() const { return secondAttr_.get(); }
  void SetSecondAttr(std::unique_ptr<TOMAttrAddr> attr);
  bool GetFlag() const { return flag_; }
  void SetFlag(bool value);

  int32_t GetPropCount() const { return static_cast<int32_t>(props_.size()); }
  TDSAttrProp& GetPropAt(int32_t index) const { return *props_.at(static_cast<size_t>(index)); }
  // The position of the entry with an equal address, or -1.
  int32_t FindProp(const TOMAttrAddr& attr) const;
  // That entry; made (flag false) and appended when missing, which marks changed.
  TDSAttrProp& GetProp(const TOMAttrAddr& attr);

  bool IsChanged() const { return changed_; }
  void SetChanged(bool value) { changed_ = value; }

  // Record: 1 default attribute, 2 second attribute, 3 BOOL flag, 4 NODE of entries (1 address, 2 BOOL).
  // A compact record cell the caller owns.
  PCell Save() const;
  void SaveTo(TObjMaker& record) const;
  // Checked whole first; entries without an address are skipped; a missing flag reads as false.
  void Load(const TObjMaker& record);
  void LoadFromCell(const TCell* cell);
  void Assign(const TDSSortingProps& other);
  std::unique_ptr<TDSSortingProps> Clone() const;
  // Retargets both attributes and every entry's address to the class; marks changed when one moved.
  void Rebind(const TOMTypeAddr& classAddr);

 private:
  friend class TDSAttrProp;
  std::unique_ptr<TOMAttrAddr> defaultAttr_;
  std::unique_ptr<TOMAttrAddr> secondAttr_;
  bool flag_ = true;
  std::vector<std::unique_ptr<TDSAttrProp>> props_;
  bool changed_ = false;
};

}  // namespace kx
