/*
 * Reads and writes a tree of records through one current position. Each operation asks the
 * controller for the maker to address, then enters the values field or a child list of the current
 * record for just as long as it needs. The controller is built on first use from the child mode
 * and decides what entering a child means: moving the position inside the same maker, or inflating
 * a compressed child into a maker of its own. In the second case changes return to the top record
 * when the outermost child is left, so EnterChild and LeaveChild must be paired before saving or
 * extracting.
 */
#include "foundation/index_keeper.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "foundation/errors.h"
#include "foundation/file_services.h"
#include "foundation/obj_container.h"
#include "foundation/zstream.h"

namespace kx {

namespace {

// Enters field N of the maker for the guard's lifetime (reads and writes of one value or child list).
class TFieldLevel {
 public:
  // The destructor leaves the field even when an exception passes through, so a failed read or
  // write does not strand the maker inside the field. Copying is disabled because a second guard
  // would leave twice.
  TFieldLevel(TObjMaker& maker, uint32_t field) : maker_(maker) { maker_.Enter(field); }
  ~TFieldLevel() { maker_.Leave(); }
  TFieldLevel(const TFieldLevel&) = delete;
  TFieldLevel& operator=(const TFieldLevel&) = delete;

 private:
  TObjMaker& maker_;
};

constexpr uint32_t kValuesField = 1;
// Field 1 is taken by the values, so list 1 lives in field 2 and list 3 in field 4.
uint32_t ChildListField(int32_t list) { return static_cast<uint32_t>(list) + 1; }

// Value and child numbers count from 1. Field 0 would be the enclosing record itself, so a write or an
// entry at 0 (or below) would replace or step into the whole values field or a child list: refused.
void RequirePosition(int32_t pos) {
  if (pos < 1) RaiseKxError(kPosNoIndex);
}

// The cell of value i, none for a number below 1.
const TCell* ValueCell(TObjMaker& maker, int32_t i) {
  if (i < 1) return nullptr;
  TFieldLevel level(maker, kValuesField);
  return maker.GetCell(static_cast<uint32_t>(i));
}

// The kinds that cannot be stored break out of the switch to the single raise at the end, so a
// caller gets either a new cell or an exception, never a null cell.
PCell VariantToCell(const TKxVariant& value) {
  switch (value.Kind()) {
    case TVariantKind::Integer: {
      const int64_t v = value.AsInteger();
      // The range is tested before the cast, which would otherwise silently change the number:
      // 2147483647 is stored, 2147483648 raises.
      if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) break;
      return MakeIntCell(static_cast<int32_t>(v));
    }
    case TVariantKind::Floating:
    case TVariantKind::Date:
      return MakeFloatCell(value.AsFloat());
    case TVariantKind::Text:
      return MakeStrCell(value.AsText());
    case TVariantKind::Boolean:
      return MakeBoolCell(value.AsBoolean() ? 1 : 0);
    case TVariantKind::Empty:
      break;
  }
  RaiseCaseOutOfRange(kVarTypeCaseText);
}

TKxVariant CellToVariant(const TCell* cell) {
  switch (GetCellType(cell)) {
    case CELL_BOOL:
      return TKxVariant(ReadBoolCell(cell, false));
    case CELL_INT:
      return TKxVariant(ReadIntCell(cell));
    case CELL_FLOAT:
      return TKxVariant(static_cast<double>(ReadFloatCell(cell, 0)));
    case CELL_STR:
      return TKxVariant(ReadStrCell(cell));
    case CELL_FLAGS:
      // A flags cell of another size cannot be returned as one 32-bit integer, so it falls through
      // to the raise.
      if (GetCellDataSize(cell) == 4) return TKxVariant(static_cast<int32_t>(ReadFlagsCell(cell)));
      break;
    default:
      break;
  }
  RaiseCaseOutOfRange(kCellGetTypeCaseText);
}

}  // namespace

// ---- TCustomIndexKeeper ----

void TCustomIndexKeeper::SetValue(int32_t, const TKxVariant&) { modified_ = true; }
void TCustomIndexKeeper::SetChildMode(uint8_t mode) { childMode_ = mode; }
bool TCustomIndexKeeper::HasValue(int32_t i) { return i >= 1 && i <= GetCount(); }
void TCustomIndexKeeper::WriteBuffer(int32_t, const void*, int32_t) { modified_ = true; }

// ---- controllers ----

TObjMaker& TCIK_ChildController::GetMaker() { return keeper_.Maker(); }

// Both numbers are checked before the maker moves, so a refused call leaves the position as it
// was. Entering the list and stepping to the element add a single level, which one Leave undoes.
void TSimpleCIK_ChildController::Enter(int32_t list, int32_t element) {
  RequirePosition(list);
  RequirePosition(element);
  TObjMaker& maker = GetMaker();
  maker.Enter(ChildListField(list));
  maker.Step(static_cast<uint32_t>(element));
}

void TSimpleCIK_ChildController::Leave() { GetMaker().Leave(); }

// The same child maker serves every depth below the top, because it tracks its own position inside
// the child.
TObjMaker& TZipCIK_ChildController::GetMaker() {
  return current_ != nullptr ? *current_ : TCIK_ChildController::GetMaker();
}

void TZipCIK_ChildController::Enter(int32_t list, int32_t element) {
  RequirePosition(list);
  RequirePosition(element);
  // Inside an inflated child, deeper records are stored in place, so only the position moves and
  // the depth is counted. Entering a grandchild takes the depth from 1 to 2 and inflates nothing.
  if (depth_ > 0) {
    current_->Enter(ChildListField(list));
    current_->Step(static_cast<uint32_t>(element));
    ++depth_;
    return;
  }
  TObjMaker& top = TCIK_ChildController::GetMaker();
  const TCell* stored = nullptr;
  {
    // The guard's scope ends before the inflating below, so the top maker is back at its own level
    // if the child proves damaged.
    TFieldLevel level(top, ChildListField(list));
    stored = top.GetCell(static_cast<uint32_t>(element));
  }
  // A damaged child raises here, before anything changes.
  PCell container = UnzipObject(stored);
  // An element with nothing stored starts as a new empty record, which is how a child is created.
  child_ = container ? std::make_unique<TObjMaker>(container, true) : std::make_unique<TObjMaker>();
  current_ = child_.get();
  list_ = list;
  element_ = element;
  depth_ = 1;
}

void TZipCIK_ChildController::Leave() {
  if (depth_ == 0) {
    TCIK_ChildController::GetMaker().Leave();  // raises: nothing was entered
    return;
  }
  if (depth_ > 1) {
    current_->Leave();
    --depth_;
    return;
  }
  // The flag belongs to the whole keeper and is never cleared, so after the first write every
  // outermost child that is left is compressed again, even one that was only read.
  if (keeper_.IsModified()) {
    // Compression comes before any state changes: if it raises, the child is still held and still
    // entered.
    PCell zipped = ZipObject(current_->GetObject(), CELL_NONE);
    TObjMaker& top = TCIK_ChildController::GetMaker();
    TFieldLevel level(top, ChildListField(list_));
    top.SetCell(static_cast<uint32_t>(element_), zipped);
  }
  depth_ = 0;
  current_ = nullptr;
  child_.reset();  // the top record holds it: nothing stays inflated after leaving
}

// ---- TContainerIndexKeeper ----

TContainerIndexKeeper::TContainerIndexKeeper(std::unique_ptr<TObjMaker> maker) : maker_(std::move(maker)) {
  // Every operation dereferences the maker, so a null one is refused at construction.
  if (!maker_) RaiseKxError(kNoMakerGiven);
}

std::unique_ptr<TContainerIndexKeeper> TContainerIndexKeeper::CreateNew() {
  return std::make_unique<TContainerIndexKeeper>(std::make_unique<TObjMaker>());
}

TContainerIndexKeeper::~TContainerIndexKeeper() = default;

// The mode is checked here and not when it is set, so a bad mode shows up at the next operation
// that needs a controller.
TCIK_ChildController& TContainerIndexKeeper::Controller() {
  if (!controller_) {
    switch (childMode_) {
      case 0:
        controller_ = std::make_unique<TSimpleCIK_ChildController>(*this);
        break;
      case 1:
        controller_ = std::make_unique<TZipCIK_ChildController>(*this);
        break;
      default:
        RaiseCaseOutOfRange(kChildModeCaseText);
    }
  }
  return *controller_;
}

TKxVariant TContainerIndexKeeper::GetValue(int32_t i) { return CellToVariant(ValueCell(Current(), i)); }

int32_t TContainerIndexKeeper::GetCount() {
  return static_cast<int32_t>(Current().GetFieldCount(kValuesField));
}

int32_t TContainerIndexKeeper::GetChildCount(int32_t list) {
  if (list < 1) return 0;
  return static_cast<int32_t>(Current().GetFieldCount(ChildListField(list)));
}

int32_t TContainerIndexKeeper::GetChildListCount() {
  const int32_t fields = static_cast<int32_t>(Current().GetFieldCount(0));
  // One field is taken off for the values: 3 fields give 2 lists. A count of 1 or 0 is returned
  // unchanged.
  return fields > 1 ? fields - 1 : fields;
}

void TContainerIndexKeeper::SetValue(int32_t i, const TKxVariant& value) {
  RequirePosition(i);
  // The cell is made before the keeper is marked modified, so a value that cannot be stored raises
  // with both the record and the flag untouched. The smart pointer frees the cell if a later step
  // raises before it is released.
  TCellPtr cell(VariantToCell(value));
  TObjMaker& maker = Current();
  TCustomIndexKeeper::SetValue(i, value);
  TFieldLevel level(maker, kValuesField);
  maker.SetCell(static_cast<uint32_t>(i), cell.release());
}

void TContainerIndexKeeper::SetChildMode(uint8_t mode) {
  controller_.reset();
  TCustomIndexKeeper::SetChildMode(mode);
}

int32_t TContainerIndexKeeper::GetValueSize(int32_t i) {
  return static_cast<int32_t>(GetCellDataSize(ValueCell(Current(), i)));
}

bool TContainerIndexKeeper::HasValue(int32_t i) {
  return TCustomIndexKeeper::HasValue(i) && ValueCell(Current(), i) != nullptr;
}

int32_t TContainerIndexKeeper::ReadBuffer(int32_t i, void* buffer, int32_t size) {
  if (buffer == nullptr || size <= 0) return 0;
  const TCell* cell = ValueCell(Current(), i);
  // The smaller size wins: a 10-byte value read into 4 bytes copies 4, and into 16 bytes copies
  // 10. An absent value counts as 0 bytes.
  const uint32_t count = std::min<uint32_t>(GetCellDataSize(cell), static_cast<uint32_t>(size));
  if (count > 0) std::memcpy(buffer, GetCellData(cell), count);
  return static_cast<int32_t>(count);
}

void TContainerIndexKeeper::WriteBuffer(int32_t i, const void* buffer, int32_t size) {
  RequirePosition(i);
  // A negative size is treated as zero and stores an empty cell.
  TCellPtr cell(CreateCell(CELL_NONE, buffer, size > 0 ? static_cast<size_t>(size) : 0));
  TObjMaker& maker = Current();
  TCustomIndexKeeper::WriteBuffer(i, buffer, size);
  TFieldLevel level(maker, kValuesField);
  maker.SetCell(static_cast<uint32_t>(i), cell.release());
}

void TContainerIndexKeeper::EnterChild(int32_t list, int32_t element) { Controller().Enter(list, element); }

void TContainerIndexKeeper::LeaveChild() { Controller().Leave(); }

// Writes the top record's maker, so in mode 1 changes to a child reach the file only after its
// outermost LeaveChild.
void TContainerIndexKeeper::SaveToFile(const std::string& fileName) { maker_->SaveToFile(fileName); }

void TContainerIndexKeeper::LoadFromFile(const std::string& fileName) {
  if (!FileExists(fileName)) {
    controller_.reset();
    maker_->SetObject(CreateObject(CELL_OBJECT, 0));
    maker_->SetOwns(true);
    return;
  }
  maker_->LoadFromFile(fileName);  // raises before anything changes
  // Dropped only after the load succeeded; until then the controller may still hold a child that
  // the caller is working in.
  controller_.reset();
}

PCell TContainerIndexKeeper::ExtractObject() {
  // Any inflated child is discarded without being compressed back, so leave children first.
  controller_.reset();
  return maker_->ExtractObject(false);
}

// ---- free functions ----

PCell ZipObject(const TCell* container, uint8_t type) {
  if (container == nullptr) return nullptr;
  TObjectPtr compactCopy;
  const TCell* compact = container;
  if (!IsObjectCompact(container)) {
    compactCopy.reset(CompactObjectCopy(container));
    compact = compactCopy.get();
  }
  constexpr int kBestLevelIndex = 3;
  TZBuffer z = ZCompressBuffer(compact, GetCellSize(compact), kBestLevelIndex, 4);
  // Checked before the size is narrowed to 32 bits for the header.
  if (z.size() > kMaxCellSize) RaiseKxError(kCellTooLarge);
  // The header goes into the start of the compressed buffer itself, so the buffer becomes the cell
  // without another copy.
  InitCellHeader(z.data(), type, static_cast<uint32_t>(z.size()));
  return reinterpret_cast<PCell>(z.release());
}

PCell UnzipObject(const TCell* cell) {
  if (cell == nullptr) return nullptr;
  // Held by a smart pointer so that the container is freed if the check raises.
  TCellPtr container(UnzipCell(cell));
  CheckObjectBlock(container.get(), GetCellSize(container.get()));
  return container.release();
}

std::unique_ptr<TCustomIndexKeeper> NewIndexKeeper() { return TContainerIndexKeeper::CreateNew(); }

std::unique_ptr<TCustomIndexKeeper> IndexKeeperOn(std::unique_ptr<TObjMaker> maker) {
  return std::make_unique<TContainerIndexKeeper>(std::move(maker));
}

// A missing file is no error for a container keeper: it ends up with an empty top record.
void LoadIndexKeeperFromStartDir(TCustomIndexKeeper& keeper, std::string_view name) {
  keeper.LoadFromFile(ExpandFromStartDir(name));
}

}  // namespace kx
