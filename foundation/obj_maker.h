#pragma once
// TObjMaker: the numbered-field record, the system's universal structured value. A record lives in an
// object container (foundation/obj_container.h); the maker is a cursor over it. A record at route R is
// the NODE at R; its field N is slot N of that NODE (1-based; field 0 means the position R itself).
// Fields hold typed cells or nested records and lists (NODEs).
//
// Position: the maker keeps a base route (where it was set) and a current route that starts there.
// Enter/Step/EnterPath/Leave/LeaveLevels move the current route; every field operation that takes N
// appends N for the duration of the call only (also when it fails), so it never moves the position.
// SetBaseRoute/SetCurrentRoute/SetObject/AttachObject/Detach set the position outright.
//
// Absent fields read as nothing: no cell, 0, false, 0.0, "", field count 0. A NODE widens to exactly the
// highest field written into it. Every write goes through the virtual PutCell; where PutCell is not
// overridden, a list written at once (WriteIntValues, the destination of CopyTo) is stored with one
// walk of the route instead of one per field, with the same result.
//
// Ownership: with Owns set the maker frees its container when destroyed, replaced or detached; a view
// made with CreateSub shares another maker's container and never owns it (so a view must not Compact or
// ExtractObject: both replace or hand out a block that belongs to its source). Cells handed to SetCell,
// PutCell, InsertField or WriteValues are taken over, also when the call fails. A maker (and its
// container) is used by one thread at a time.
//
// Writing without a container raises "Нет контейнера для записи"; leaving more levels than were entered
// raises "Лишний выход из уровня записи"; both leave the record and the position unchanged.
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cells.h"
#include "foundation/routes.h"
#include "foundation/text.h"

namespace kx {

class TChildRecords;
class TIndexList;
class TObjMaker;

inline constexpr std::string_view kNoMakerGiven = "Не передан Maker"_cp;
inline constexpr std::string_view kPosNoIndex = "Pos = NO_INDEX";
inline constexpr std::string_view kNoClassForProperty = "Не задан класс для свойства"_cp;
inline constexpr std::string_view kUnsupportedParamType = "Неподдерживаемый тип параметра"_cp;
inline constexpr std::string_view kNoContainerToWrite = "Нет контейнера для записи"_cp;
inline constexpr std::string_view kTooManyLeaves = "Лишний выход из уровня записи"_cp;

// One value of an argument list for TObjMaker::WriteValues. Integers, booleans and strings become
// INT, BOOL and STR cells; a cell is stored unchanged (taken over; no cell leaves the field empty); a
// maker contributes a copy of its current record; any other object is skipped; a float (or anything
// else the writer has no cell for) raises "Неподдерживаемый тип параметра".
class TMakerValue {
 public:
  enum class Kind { Int, Bool, Str, Cell, Maker, OtherObject, Float };
  TMakerValue(int32_t v) : kind_(Kind::Int), int_(v) {}
  TMakerValue(uint32_t v) : kind_(Kind::Int), int_(static_cast<int32_t>(v)) {}
  TMakerValue(bool v) : kind_(Kind::Bool), int_(v ? -1 : 0) {}
  TMakerValue(const char* s) : kind_(Kind::Str), str_(s ? s : "") {}
  TMakerValue(std::string_view s) : kind_(Kind::Str), str_(s) {}
  TMakerValue(const std::string& s) : kind_(Kind::Str), str_(s) {}
  TMakerValue(PCell cell) : kind_(Kind::Cell), cell_(cell) {}
  TMakerValue(std::nullptr_t) : kind_(Kind::Cell) {}
  TMakerValue(const TObjMaker* maker) : kind_(Kind::Maker), maker_(maker) {}
  TMakerValue(double) : kind_(Kind::Float) {}
  // An object the writer does not know: skipped.
  static TMakerValue OtherObject() { return TMakerValue(Kind::OtherObject); }

  Kind kind() const { return kind_; }
  int32_t AsInt() const { return int_; }
  std::string_view AsStr() const { return str_; }
  PCell AsCell() const { return cell_; }
  const TObjMaker* AsMaker() const { return maker_; }

 private:
  explicit TMakerValue(Kind k) : kind_(k) {}
  Kind kind_;
  int32_t int_ = 0;
  std::string_view str_;
  PCell cell_ = nullptr;
  const TObjMaker* maker_ = nullptr;
};

// A maker class, as TChildRecords registers it: makes a view of element B... of a record inside a
// source maker (the class's CreateSub constructor).
using TObjMakerClass = std::unique_ptr<TObjMaker> (*)(TObjMaker* source, uint32_t a, uint32_t b);

class TObjMaker {
 public:
  // Constructor selectors: TObjMaker m(TObjMaker::CreateWith, true, CELL_OBJECT, true);
  struct CreateEmptyTag {};
  struct CreateWithTag {};
  struct CreateOfTypeTag {};
  struct CreateSubTag {};
  static constexpr CreateEmptyTag CreateEmpty{};
  static constexpr CreateWithTag CreateWith{};
  static constexpr CreateOfTypeTag CreateOfType{};
  static constexpr CreateSubTag CreateSub{};

  // Create: owns a new empty container of type 100 without header data.
  TObjMaker();
  // CreateWith(create new, type, owns) and CreateOfType(create new, owns, type): set the owns flag and,
  // when asked, attach a new empty container of the type.
  TObjMaker(CreateWithTag, bool createNew, uint8_t type, bool owns);
  TObjMaker(CreateOfTypeTag, bool createNew, bool owns, uint8_t type);
  // CreateOn: attaches an existing container.
  TObjMaker(PCell container, bool owns);
  virtual ~TObjMaker();
  TObjMaker(const TObjMaker&) = delete;
  TObjMaker& operator=(const TObjMaker&) = delete;

  // ---- virtual operations, in this order ----
  // Called whenever the container is replaced or handed out; drops the child cache.
  virtual void Reset();
  // Compacts the container in place and drops the child cache.
  virtual void DoCompact();
  // Announces an element object made by the child cache; empty here.
  virtual void ChildCreated(uint32_t field, TObjMaker* child);
  // CreateEmpty: no container; base and current route are the shared empty route.
  explicit TObjMaker(CreateEmptyTag);
  // CreateSub(source, A, B): a view of the record at the source's current route followed by A (when not
  // 0, else B when not 0, else nothing). Shares the source's container, never owns it. A descendant that
  // overrides AttachSub calls it from its own CreateSub constructor. No source: "Не передан Maker".
  TObjMaker(CreateSubTag, TObjMaker* source, uint32_t a, uint32_t b);
  virtual void AttachSub(TObjMaker* source, uint32_t a, uint32_t b);
  // Attaches nothing (freeing an owned container) and forgets both routes.
  virtual void Detach();
  // The single path by which every write reaches the container: stores the cell (taken over) at the
  // current route followed by N, building NODEs on the way; no cell empties the slot.
  virtual void PutCell(uint32_t field, PCell cell);
  // Writes the container (or a copy of the current record) to a temporary ".kxo" file, opens it in the
  // viewer, waits and deletes the file; every failure is swallowed.
  virtual void ShowInViewer(bool currentRecordOnly);
  // Frees the child cache.
  virtual void ClearChildren();

  // ---- attachment ----
  // The same container changes nothing; otherwise frees an owned previous container, attaches this one
  // at the empty route and calls Reset.
  void SetObject(PCell container);
  // Optionally frees the previous container whatever Owns says, attaches the new one, base := route.
  void AttachObject(PCell container, TConstRoute route, bool freePrevious);
  void CreateNewObject(uint8_t type, bool freePrevious, uint32_t headerSize);
  // Hands the container out (compacted first when asked; the caller owns it), forgets it, calls Reset.
  PCell ExtractObject(bool compactFirst);
  PCell GetObject() const { return object_; }
  const TCell* Object() const { return object_; }
  bool Owns() const { return owns_; }
  void SetOwns(bool owns) { owns_ = owns; }

  // ---- position ----
  void SetBaseRoute(TConstRoute route);
  void SetCurrentRoute(TConstRoute route);
  TConstRoute GetBaseRoute() const { return base_; }
  TConstRoute GetCurrentRoute() const { return current_; }
  void Enter(uint32_t field);
  void Step(uint32_t field);
  void EnterPath(std::initializer_list<uint32_t> ids, bool push);
  void EnterPath(TConstRoute ids, bool push);
  void Leave();
  void LeaveLevels(uint32_t count);
  uint32_t LevelCount() const { return static_cast<uint32_t>(levels_.size()); }

  // ---- fields ----
  int32_t GetInt(uint32_t field) const;
  std::string GetStr(uint32_t field) const;
  bool GetBool(uint32_t field) const;
  double GetFloat(uint32_t field) const;
  void SetInt(uint32_t field, int32_t value);
  void SetStr(uint32_t field, std::string_view value);
  void SetBool(uint32_t field, bool value);
  void SetFloat(uint32_t field, double value);
  uint32_t GetCardinal(uint32_t field) const { return static_cast<uint32_t>(GetInt(field)); }
  void SetCardinal(uint32_t field, uint32_t value) { SetInt(field, static_cast<int32_t>(value)); }
  // The cell of field N, still owned by the container; valid until the container changes.
  const TCell* GetCell(uint32_t field) const;
  const TCell* GetData(uint32_t field) const { return GetCell(field); }
  // Stores a prepared cell (taken over) through PutCell.
  void SetCell(uint32_t field, PCell cell);
  void SetData(uint32_t field, PCell cell) { SetCell(field, cell); }
  const TCell* FindCell(uint32_t field) const;
  const TCell* FindCellAt(TConstRoute relative) const;
  uint32_t GetFieldCount(uint32_t field) const;
  bool IsNode(uint32_t field) const;
  // Nothing is stored at the base route.
  bool IsEmpty() const;
  // Clears field N (slot kept) or, with remove, deletes its slot so later fields move down.
  void DeleteField(uint32_t field, bool remove);
  // P = 0 raises "Pos = NO_INDEX". Above the field count the cell is simply stored at P; otherwise an
  // empty slot is inserted at P (later fields move up) and the cell, when given, is stored there.
  void InsertField(uint32_t pos, PCell cell);
  // Enters field N, clears (clearOnly) or deletes element P, leaves, drops the cached children of N.
  void DeleteItem(uint32_t field, uint32_t pos, bool clearOnly);
  void ClearField(uint32_t field);
  // Clears the destination's field M, then copies the sub-tree at this maker's field N there leaf by
  // leaf: empty trailing slots and empty nested records are not reproduced.
  void CopyTo(uint32_t field, TObjMaker& destination, uint32_t destinationField) const;
  // Writes the values as fields 1..n of the record at field N (N = 0: the current record).
  void WriteValues(uint32_t field, std::initializer_list<TMakerValue> values);
  void WriteValues(uint32_t field, const std::vector<TMakerValue>& values);
  // A new list of the integers of fields 1..count of the record at field N (empty slots give 0).
  std::unique_ptr<TIndexList> ReadIntList(uint32_t field) const;
  std::vector<int32_t> ReadIntValues(uint32_t field) const;
  // Clears field N, then writes the items as INT fields 1..count of a record there.
  void WriteIntList(uint32_t field, const TIndexList& list);
  void WriteIntValues(uint32_t field, const std::vector<int32_t>& values);
  // The cell at field N of the root record of any container.
  static const TCell* FindRootField(const TCell* container, uint32_t field);

  // ---- whole record ----
  void Compact();
  void SaveToFile(const std::string& fileName);
  void LoadFromFile(const std::string& fileName);

  // ---- child objects ----
  TChildRecords& GetChildren();

 protected:
  void RequireContainer() const;

 private:
  friend class TChildRecords;
  void Init();
  void FreeOwned();
  void CopyLeaves(const TCell* source, TObjMaker& destination, TRoute& target) const;
  // True when this object's PutCell is TObjMaker's own: a run of writes may then be stored in one go
  // (the route walked once) with the same result; a class that overrides PutCell gets every write.
  bool PutCellIsPlain() const;
  // Stores the cells (taken over) at the current route followed by field and then each relative route
  // (0-terminated, one after another in ids): in one go when PutCellIsPlain, else through PutCell.
  void PutCellsBelow(uint32_t field, std::vector<TRouteId>& ids, std::vector<PCell>& cells);
  void WriteValuesAt(uint32_t field, const TMakerValue* values, size_t count);

  // In the order the record keeps them.
  PCell object_ = nullptr;
  std::vector<uint32_t> levels_;
  bool owns_ = false;
  std::unique_ptr<TChildRecords> children_;
  // Field calls extend the current route for their duration only, reads included.
  mutable TRoute current_ = nullptr;
  TRoute base_ = nullptr;
};

// Cache of objects made for list elements: for the list at field N, element P gets an object of the
// class registered for N, made once with CreateSub over the maker entered into N and cached.
class TChildRecords {
 public:
  explicit TChildRecords(TObjMaker* maker) : maker_(maker) {}
  ~TChildRecords();
  // Records (or replaces) the maker class for the elements of the list at field N.
  void RegisterClass(uint32_t field, TObjMakerClass makerClass);
  // The object for element P of the list at field N, owned by the cache; "Не задан класс для свойства"
  // when N has no class, "Pos = NO_INDEX" for P = 0.
  TObjMaker* GetChild(uint32_t field, uint32_t pos);
  // Frees every cached object.
  void Clear();
  // Frees the cached objects of field N; returns true when the cache already covered element pos.
  bool ClearField(uint32_t field, uint32_t pos = 0);

 private:
  TObjMaker* maker_;
  std::map<uint32_t, std::map<uint32_t, std::unique_ptr<TObjMaker>>> children_;  // N -> P -> object
  std::vector<std::pair<uint32_t, TObjMakerClass>> classes_;
};

// A maker class made from a descendant with a CreateSub constructor.
template <class T>
std::unique_ptr<TObjMaker> MakeSubOf(TObjMaker* source, uint32_t a, uint32_t b) {
  return std::make_unique<T>(TObjMaker::CreateSub, source, a, b);
}

}  // namespace kx
