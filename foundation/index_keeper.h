#pragma once
// Index keepers: a tree of records, each holding numbered values and numbered lists of child records,
// whose values are read and written as variants (foundation/variant.h).
//
// TCustomIndexKeeper is the interface; TContainerIndexKeeper keeps the tree in a numbered-field record
// (foundation/obj_maker.h) and files it as a compact object container. Every record, the top one and
// each child, has the same layout (doc/index_keeper.md): field 1 holds the values (value i is slot i),
// field L + 1 holds child list L (its slot e is child record e).
//
// Child records are kept in one of two modes, chosen per keeper with SetChildMode: 0 keeps each child
// in place; 1 keeps each child of the top record as a cell of type 0 holding the zlib stream (best
// compression) of the child's own compact container. In mode 1 a child is inflated when it is entered
// and freed when the outermost child is left, compressed back into the top record first when any value
// was written: at most one child is held inflated, whatever the file's size.
//
// Values: integers within 32 bits are kept as INT cells, floating and date as FLOAT, text as STR,
// booleans as BOOL (1 for true); an empty variant or an integer beyond 32 bits raises CaseOutOfRange
// "VarType(Value)". Reading gives a boolean for BOOL, an integer for INT and for a FLAGS cell of 4 bytes,
// a floating value for FLOAT and a text for STR; no cell or any other cell raises CaseOutOfRange
// "CellGetType(ACell)".
//
// Numbers: values, child lists and children count from 1. A value number below 1 reads as no cell;
// writing there or entering a child list or child below 1 raises "Pos = NO_INDEX" and changes nothing
// (number 0 would address the values field or a whole child list).
//
// Damage: a compressed child that does not inflate to a whole, sound container raises
// EZDecompressionError (zlib's text) or EKxException (the container check's text); the keeper stays at
// the record it was at and remains usable. A keeper is used by one thread at a time.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/cells.h"
#include "foundation/obj_maker.h"
#include "foundation/variant.h"

namespace kx {

inline constexpr std::string_view kVarTypeCaseText = "VarType(Value)";
inline constexpr std::string_view kCellGetTypeCaseText = "CellGetType(ACell)";
inline constexpr std::string_view kChildModeCaseText = "AMode";

class TCustomIndexKeeper {
 public:
  virtual ~TCustomIndexKeeper() = default;

  // ---- virtual operations, in this order ----
  virtual TKxVariant GetValue(int32_t i) = 0;
  // Number of value places of the current record.
  virtual int32_t GetCount() = 0;
  // Number of records in child list L of the current record.
  virtual int32_t GetChildCount(int32_t list) = 0;
  virtual int32_t GetChildListCount() = 0;
  // Marks the keeper modified.
  virtual void SetValue(int32_t i, const TKxVariant& value);
  // Stores the mode; a keeper checks it when it next needs its children.
  virtual void SetChildMode(uint8_t mode);
  // Payload size of value i, 0 when absent.
  virtual int32_t GetValueSize(int32_t i) = 0;
  // 1 <= i <= GetCount.
  virtual bool HasValue(int32_t i);
  // Copies at most size bytes of value i into buffer; returns the count copied.
  virtual int32_t ReadBuffer(int32_t i, void* buffer, int32_t size) = 0;
  // Marks the keeper modified.
  virtual void WriteBuffer(int32_t i, const void* buffer, int32_t size);
  // Makes child record e of list L current; LeaveChild returns to the enclosing record. Pairs nest.
  virtual void EnterChild(int32_t list, int32_t element) = 0;
  virtual void LeaveChild() = 0;
  virtual void SaveToFile(const std::string& fileName) = 0;
  virtual void LoadFromFile(const std::string& fileName) = 0;

  bool HasChildren() { return GetChildListCount() != 0; }
  uint8_t GetChildMode() const { return childMode_; }
  // Set by every value write and never cleared.
  bool IsModified() const { return modified_; }

 protected:
  uint8_t childMode_ = 0;
  bool modified_ = false;
};

class TContainerIndexKeeper;

// Decides which maker the keeper's operations address.
class TCIK_ChildController {
 public:
  explicit TCIK_ChildController(TContainerIndexKeeper& keeper) : keeper_(keeper) {}
  virtual ~TCIK_ChildController() = default;
  // The keeper's own maker here.
  virtual TObjMaker& GetMaker();
  virtual void Enter(int32_t list, int32_t element) = 0;
  virtual void Leave() = 0;

 protected:
  TContainerIndexKeeper& keeper_;
};

// Mode 0: a child is a nested record in place.
class TSimpleCIK_ChildController : public TCIK_ChildController {
 public:
  using TCIK_ChildController::TCIK_ChildController;
  void Enter(int32_t list, int32_t element) override;
  void Leave() override;
};

// Mode 1: each child of the top record is a compressed container, inflated on entry, freed on leaving.
class TZipCIK_ChildController : public TCIK_ChildController {
 public:
  using TCIK_ChildController::TCIK_ChildController;
  TObjMaker& GetMaker() override;
  void Enter(int32_t list, int32_t element) override;
  void Leave() override;
  int32_t Depth() const { return depth_; }

 private:
  TObjMaker* current_ = nullptr;  // the child maker entered from the top, none at depth 0
  int32_t depth_ = 0;
  int32_t list_ = 0;
  int32_t element_ = 0;
  std::unique_ptr<TObjMaker> child_;  // the child entered from the top, inflated
};

class TContainerIndexKeeper : public TCustomIndexKeeper {
 public:
  // Takes the maker over; its position is the top record.
  explicit TContainerIndexKeeper(std::unique_ptr<TObjMaker> maker);
  // A keeper over a new empty record.
  static std::unique_ptr<TContainerIndexKeeper> CreateNew();
  ~TContainerIndexKeeper() override;

  TKxVariant GetValue(int32_t i) override;
  int32_t GetCount() override;
  int32_t GetChildCount(int32_t list) override;
  // The record's field count minus one when it has more than one field, else the field count itself.
  int32_t GetChildListCount() override;
  void SetValue(int32_t i, const TKxVariant& value) override;
  // Drops the controller (and the child it holds) and stores the mode; a mode other than 0 and 1
  // raises CaseOutOfRange "AMode" when the keeper next needs a controller.
  void SetChildMode(uint8_t mode) override;
  int32_t GetValueSize(int32_t i) override;
  // 1 <= i <= count and a cell is stored at value i.
  bool HasValue(int32_t i) override;
  int32_t ReadBuffer(int32_t i, void* buffer, int32_t size) override;
  // Stores the bytes as an untyped cell (type 0).
  void WriteBuffer(int32_t i, const void* buffer, int32_t size) override;
  void EnterChild(int32_t list, int32_t element) override;
  void LeaveChild() override;
  // Writes the container in compact form.
  void SaveToFile(const std::string& fileName) override;
  // Reads the container when the file exists (drops the child held), else empties the top
  // record. A file that is not a sound container raises and leaves the keeper as it was.
  void LoadFromFile(const std::string& fileName) override;
  // Hands the container out without compacting it (the caller owns it) and forgets it.
  PCell ExtractObject();

  // The keeper's own maker (the top record).
  TObjMaker& Maker() { return *maker_; }

 private:
  friend class TZipCIK_ChildController;
  TCIK_ChildController& Controller();
  TObjMaker& Current() { return Controller().GetMaker(); }
  void MarkModified() { modified_ = true; }

  std::unique_ptr<TObjMaker> maker_;
  std::unique_ptr<TCIK_ChildController> controller_;
};

// A new cell of the given type holding the zlib stream (best compression) of the container's compact
// form (a compact copy is made when the container is not compact). No container gives no cell.
PCell ZipObject(const TCell* container, uint8_t type);
// The container a ZipObject cell holds, checked whole before it is handed out (the caller owns it).
// No cell gives none; damage raises EZDecompressionError or EKxException.
PCell UnzipObject(const TCell* cell);

std::unique_ptr<TCustomIndexKeeper> NewIndexKeeper();
// A keeper over the maker (taken over).
std::unique_ptr<TCustomIndexKeeper> IndexKeeperOn(std::unique_ptr<TObjMaker> maker);
// Loads the file of that name in the working folder captured at start.
void LoadIndexKeeperFromStartDir(TCustomIndexKeeper& keeper, std::string_view name);

}  // namespace kx
