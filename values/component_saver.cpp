/*
 * Saves the properties listed by an object's class as a record of name and value entries, and
 * loads them back. Write turns a property into a cell and StoreValue places it where FindPosition
 * says, which keeps the entries sorted by name; ReadComponent walks the same property list and
 * looks each name up with FindValue. Component objects held by a property become nested records
 * through recursion. Loading leaves a property without an entry as it stands, and saving omits
 * default numbers and empty strings, so an object must hold its defaults before it is loaded.
 */
#include "values/component_saver.h"

#include "foundation/obj_container.h"
#include "platform/collation.h"
#include "values/typed_values.h"

namespace kx {

namespace {

// Reads field 1 of the entry record at `entry` (the entry's name cell).
const TCell* EntryName(TObjMaker& maker, uint32_t entry) {
  maker.Enter(entry);
  const TCell* name = maker.FindCell(1);
  maker.Leave();
  return name;
}

const TCell* EntryValue(TObjMaker& maker, uint32_t entry) {
  maker.Enter(entry);
  const TCell* value = maker.FindCell(2);
  maker.Leave();
  return value;
}

// Items are compared whole and byte for byte: "Font, Color" excludes Font but not FontSize.
bool IsExcluded(std::string_view name, std::string_view excluded) {
  size_t i = 0;
  while (i < excluded.size()) {
    while (i < excluded.size() && (excluded[i] == ' ' || excluded[i] == ',')) ++i;
    size_t j = i;
    while (j < excluded.size() && excluded[j] != ' ' && excluded[j] != ',') ++j;
    if (j > i && excluded.substr(i, j - i) == name) return true;
    i = j;
  }
  return false;
}

[[noreturn]] void Unsupported() { RaiseKxError(kUnsupportedPropertyKind); }

}  // namespace

// Binary search for the first entry not below `name` in CompareNames order; on a miss the result
// is the insertion point. With Color, Name and Size in fields 2 to 4, "Left" is compared with
// field 3, then field 2, and gives 3 with `found` false.
uint32_t TComponentSaver::FindPosition(TObjMaker& maker, std::string_view name, bool& found) {
  found = false;
  uint32_t lo = 2;
  uint32_t hi = maker.GetFieldCount(0) + 1;  // one past the last entry
  // An empty record counts 0 fields, which would put the end at 1; raised to 2, the search ends at
  // once and returns the first entry position.
  if (hi < lo) hi = lo;
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    const int c = platform::CompareNames(ReadStrCell(EntryName(maker, mid)), name);
    if (c < 0) {
      lo = mid + 1;
    } else {
      if (c == 0) found = true;
      hi = mid;
    }
  }
  return lo;
}

const TCell* TComponentSaver::FindValue(TObjMaker& maker, std::string_view name) {
  // Field 1 tells the two forms apart: sorted entries start at field 2 and leave it empty.
  if (maker.FindCell(1) == nullptr) {
    bool found;
    const uint32_t pos = FindPosition(maker, name, found);
    return found ? EntryValue(maker, pos) : nullptr;
  }
  // The older unsorted form: scan every entry for the exact name.
  const uint32_t count = maker.GetFieldCount(0);
  for (uint32_t i = 1; i <= count; ++i) {
    const TCell* n = EntryName(maker, i);
    if (GetCellType(n) == CELL_STR && ReadStrCell(n) == name) return EntryValue(maker, i);
  }
  return nullptr;
}

// Owns `cell` from the first line, so it is freed if the search or the insertion throws. A name
// already present keeps its entry and only its value is replaced.
void TComponentSaver::StoreValue(TObjMaker& maker, std::string_view name, PCell cell) {
  TCellPtr value(cell);
  bool found;
  const uint32_t pos = FindPosition(maker, name, found);
  if (!found) maker.InsertField(pos, nullptr);
  maker.Enter(pos);
  try {
    if (!found) maker.SetCell(1, MakeStrCell(name));
    maker.SetCell(2, value.release());
  } catch (...) {
    // The maker must be back at the outer level before the error travels on, or the caller would
    // go on inside this entry.
    maker.Leave();
    throw;
  }
  maker.Leave();
}

// Bit i stands for elements[i]: mask 5 over A, B, C gives "A,C". The limit of 64 keeps the shift
// within the mask's width.
std::string TComponentSaver::SetToText(uint64_t mask, const std::vector<std::string>& elements) {
  std::string text;
  for (size_t i = 0; i < elements.size() && i < 64; ++i)
    if (mask & (uint64_t{1} << i)) {
      if (!text.empty()) text += ',';
      text += elements[i];
    }
  return text;
}

uint64_t TComponentSaver::TextToSet(std::string_view text, const std::vector<std::string>& elements) {
  uint64_t mask = 0;
  size_t i = 0;
  // `<=` lets the last pass start at the very end, after a trailing comma or in an empty text; the
  // item is then empty and adds no bit.
  while (i <= text.size()) {
    size_t j = text.find(',', i);
    if (j == std::string_view::npos) j = text.size();
    std::string_view item = text.substr(i, j - i);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    if (!item.empty()) {
      size_t k = 0;
      while (k < elements.size() && elements[k] != item) ++k;
      if (k >= elements.size() || k >= 64) RaiseKxErrorFmt("Invalid property element: %s", {item});
      mask |= uint64_t{1} << k;
    }
    i = j + 1;
  }
  return mask;
}

void TComponentSaver::Write(const TObject& object, TObjMaker& maker, std::string_view excluded) {
  for (const TPropInfo& p : object.ClassType().Properties().Items()) {
    // Tested before the kind, so an excluded property of an unsupported kind raises no error.
    if (IsExcluded(p.Name, excluded)) continue;
    TCellPtr cell;
    switch (p.Kind) {
      case TPropKind::Integer:
      case TPropKind::Enumeration: {
        const int64_t v = p.GetOrd(object);
        if (p.Default && v == *p.Default) continue;
        cell.reset(MakeIntCell(static_cast<int32_t>(v)));
        break;
      }
      case TPropKind::String: {
        const std::string s = p.GetStr(object);
        if (s.empty()) continue;
        cell.reset(MakeStrCell(s));
        break;
      }
      case TPropKind::Set:
        // Stored even when no bit is set: the empty text makes loading clear a set that is not
        // empty by default.
        cell.reset(MakeStrCell(SetToText(static_cast<uint64_t>(p.GetOrd(object)), p.ElementNames)));
        break;
      case TPropKind::Class: {
        const TObject* o = p.GetObject(object);
        if (o == nullptr) continue;
        if (const auto* value = dynamic_cast<const TCustomValue*>(o)) {
          if (value->IsEmpty()) continue;
          cell.reset(TCustomValue::SaveToCell(value));
        } else {
          TObjMaker nested;
          // Nested components are written without exclusions; the list applies to the outermost
          // object alone.
          WriteComponent(*o, nested);
          cell.reset(nested.ExtractObject(true));
        }
        break;
      }
      default:
        Unsupported();
    }
    StoreValue(maker, p.Name, cell.release());
  }
}

void TComponentSaver::WriteComponent(const TObject& object, TObjMaker& maker) { Write(object, maker, {}); }

void TComponentSaver::ReadComponent(TObject& object, TObjMaker& maker) {
  for (const TPropInfo& p : object.ClassType().Properties().Items()) {
    const TCell* cell = FindValue(maker, p.Name);
    if (cell == nullptr) continue;
    switch (p.Kind) {
      case TPropKind::Integer:
      case TPropKind::Enumeration:
        p.SetOrd(object, ReadIntCell(cell));
        break;
      case TPropKind::String:
        p.SetStr(object, ReadStrCell(cell));
        break;
      case TPropKind::Set:
        p.SetOrd(object, static_cast<int64_t>(TextToSet(ReadStrCell(cell), p.ElementNames)));
        break;
      case TPropKind::Class: {
        TObject* current = p.GetObject(object);
        if (current == nullptr) {
          // Only value objects are created on loading, and only where a setter can take them; a
          // missing component is skipped.
          if (p.ObjectClass == nullptr || !p.ObjectClass->InheritsFrom(TCustomValue::StaticClass()) ||
              !p.SetObject)
            break;
          // Held here until loading succeeds, so a cell that fails to load leaves the property
          // null and the new object is freed.
          std::unique_ptr<TObject> made(p.ObjectClass->CreatePlain());
          TCustomValue::LoadFromCell(static_cast<TCustomValue&>(*made), cell);
          p.SetObject(object, made.release());
        } else if (auto* value = dynamic_cast<TCustomValue*>(current)) {
          TCustomValue::LoadFromCell(*value, cell);
        } else {
          if (GetCellType(cell) != CELL_OBJECT) RaiseKxError(kCellTypesDiffer);
          // The record's own check does not look inside nested containers.
          CheckObjectBlock(cell, GetCellSize(cell));
          // A view of the nested container: it stays owned by the record.
          TObjMaker view(const_cast<PCell>(cell), false);
          ReadComponent(*current, view);
        }
        break;
      }
      default:
        Unsupported();
    }
  }
}

PCell TComponentSaver::WriteFont(const TObject& font) {
  TObjMaker maker;
  WriteComponent(font, maker);
  return maker.ExtractObject(true);
}

// A null cell leaves the font unchanged; any other cell must hold a nested record as built by
// WriteFont.
void TComponentSaver::ReadFont(TObject& font, const TCell* cell) {
  if (cell == nullptr) return;
  if (GetCellType(cell) != CELL_OBJECT) RaiseKxError(kCellTypesDiffer);
  CheckObjectBlock(cell, GetCellSize(cell));  // the outer record's check does not look inside it
  TObjMaker view(const_cast<PCell>(cell), false);
  ReadComponent(font, view);
}

void TComponentSaver::SaveProperties() {
  if (object_ == nullptr || maker_ == nullptr) RaiseKxError(kNoMakerGiven);
  Write(*object_, *maker_, ExcludedNames);
}

// ExcludedNames plays no part here: an entry present in the record is loaded even if saving would
// exclude its name.
void TComponentSaver::LoadProperties() {
  if (object_ == nullptr || maker_ == nullptr) RaiseKxError(kNoMakerGiven);
  ReadComponent(*object_, *maker_);
}

}  // namespace kx
