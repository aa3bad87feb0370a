/*
 * Turns a map page into one layout cell and back, and moves that cell to and from atoms and files.
 * BuildLayoutCell collects the page's views and keys; LoadLayoutCell clears a page and rebuilds it
 * from a cell, using the finder to turn GUIDs into templates. Raw bytes from an atom or a file go
 * through LayoutCellFromBytes, which raises on damage. LoadLayoutCell instead logs read errors, so
 * that one bad element does not cost the rest of the page.
 */
#include "reports/dmap_layout.h"

#include <cstring>
#include <vector>

#include "foundation/errors.h"
#include "foundation/format.h"
#include "foundation/obj_container.h"
#include "foundation/obj_maker.h"
#include "foundation/streams.h"
#include "foundation/sys_log.h"
#include "platform/byte_order.h"
#include "values/atoms.h"
#include "values/path_atoms.h"
#include "values/component_saver.h"
#include "values/kx_image.h"

namespace kx {

namespace {

void LogMap(std::string_view text) { TSysLog::WriteTo(kDMapChannel, text); }

[[noreturn]] void RaiseLayoutDamaged(std::string_view detail) {
  RaiseKxErrorFmt(kLayoutFileDamaged, {std::string(detail)});
}

// A missing key is not an error and gives null. A key of another type raises, and so does an
// integer with fewer than 4 data bytes, so a short cell is never read as a number.
const TCell* KeyOfType(TObjMaker& record, std::string_view key, uint8_t type) {
  const TCell* cell = TComponentSaver::FindValue(record, key);
  if (cell && GetCellType(cell) != type) RaiseKxError(std::string("Недопустимое значение свойства "_cp) + std::string(key));
  if (cell && type == CELL_INT && GetCellDataSize(cell) < 4)
    RaiseKxError(std::string("Недопустимое значение свойства "_cp) + std::string(key));
  return cell;
}

void CheckRecord(const TCell* cell) {
  // The type is checked first, then the structure over the cell's full size, before LoadLayoutCell
  // opens the record.
  if (GetCellType(cell) != CELL_OBJECT) RaiseKxError(kValueTypeMismatch);
  CheckObjectBlock(cell, GetCellSize(cell));
}

}  // namespace

PCell BuildLayoutCell(TMapCtrl& page) {
  TObjMaker childs;
  const std::vector<TDMapViewCustom*> views = page.Views();
  for (size_t i = 0; i < views.size(); ++i) {
    // Field numbers start at 1, so views[0] is stored as field 1; LoadLayoutCell counts the same
    // way. Enter and Leave must stay paired, or the next element would be written inside this one.
    childs.Enter(static_cast<uint32_t>(i + 1));
    TCustomDMapAttr* element = views[i]->Template();
    TComponentSaver::StoreValue(childs, kKeyLayoutGuid, MakeStrCell(element ? element->Guid() : std::string()));
    views[i]->SaveMapKeys(childs);
    childs.Leave();
  }
  TObjMaker layout;
  // An empty record still has its container, so "childs" is always written.
  if (!childs.GetObject()) childs.CreateNewObject(CELL_OBJECT, true, 0);
  TComponentSaver::StoreValue(layout, kKeyLayoutChilds, childs.ExtractObject(true));
  TComponentSaver::StoreValue(layout, kKeyLayoutWidth, MakeIntCell(page.PageSize().cx));
  TComponentSaver::StoreValue(layout, kKeyLayoutHeight, MakeIntCell(page.PageSize().cy));
  if (page.Background()) TComponentSaver::StoreValue(layout, kKeyLayoutBackground, page.Background()->SaveToCell());
  return layout.ExtractObject(true);
}

std::unique_ptr<TAtomExternal> LayoutCellToAtom(const TCell* cell) {
  auto atom = std::make_unique<TAtomExternal>();
  // Without a cell the atom is returned with no data set.
  if (cell) atom->SetData(cell, static_cast<int32_t>(GetCellSize(cell)));
  return atom;
}

PCell LayoutCellFromAtom(const TAtomExternal* atom) {
  if (!atom || atom->GetSize() <= 0) return nullptr;
  return LayoutCellFromBytes(atom->GetData(), static_cast<size_t>(atom->GetSize()));
}

PCell LayoutCellFromBytes(const void* bytes, size_t size) {
  // Must come first, because the header decoded below takes four bytes.
  if (size < 4) RaiseLayoutDamaged("короче заголовка ячейки"_cp);
  if (size > kMaxCellSize) RaiseLayoutDamaged("больше 8 МБ"_cp);
  const uint32_t header = DecodeFixed32(bytes);
  // The low 24 bits hold the total size, header included, and the top byte the type. For a block
  // of 100 bytes the low part must be 100, and 96 bytes of content follow the header.
  const uint32_t total = header & 0xFFFFFF;
  if (total != size) RaiseLayoutDamaged("размер в заголовке не совпадает с размером файла"_cp);
  if ((header >> 24) != CELL_OBJECT) RaiseLayoutDamaged("не запись"_cp);
  try {
    CheckObjectBlock(bytes, size);
  } catch (const EKxException& e) {
    // Structural errors are raised again as the damaged-layout message, so callers see one kind of
    // text for all failed checks.
    RaiseLayoutDamaged(e.what());
  }
  PCell cell = CreateCell(CELL_OBJECT, static_cast<const uint8_t*>(bytes) + 4, size - 4);
  return cell;
}

bool LoadLayoutCell(TMapCtrl& page, const TCell* cell, const TDMapTemplateFinder& find, IDMapHost* map) {
  // The hot item goes first, since it may be one of the elements cleared next. All clearing
  // happens before the cell is examined, so a null or unreadable cell leaves no old content.
  page.SetHotItem(nullptr);
  page.ClearItems();
  page.SetBackground(nullptr);
  if (!cell) return true;
  const TCell* childs = nullptr;
  try {
    CheckRecord(cell);
    TObjMaker layout(const_cast<PCell>(cell), false);
    childs = KeyOfType(layout, kKeyLayoutChilds, CELL_OBJECT);
    if (childs) CheckObjectBlock(childs, GetCellSize(childs));
    const int32_t width = ReadIntCell(KeyOfType(layout, kKeyLayoutWidth, CELL_INT));
    const int32_t height = ReadIntCell(KeyOfType(layout, kKeyLayoutHeight, CELL_INT));
    // Set after every page key has passed its check, so a bad width or height does not change the
    // page size halfway.
    page.SetMapPageSize(width, height);
  } catch (const std::exception& e) {
    LogMap(std::string(kLayoutLoadFailed) + ": " + e.what());
    return false;
  }
  if (!childs) return true;
  TObjMaker layout(const_cast<PCell>(cell), false);
  if (const TCell* background = TComponentSaver::FindValue(layout, kKeyLayoutBackground)) {
    // A picture that cannot be read is logged and left out; the elements below still load.
    try {
      page.SetBackground(TKxImage::CreateFromCell(background));
    } catch (const std::exception& e) {
      LogMap(std::string(kLayoutLoadFailed) + ": " + e.what());
    }
  }
  TObjMaker elements(const_cast<PCell>(childs), false);
  const uint32_t count = elements.GetFieldCount(0);
  for (uint32_t i = 1; i <= count; ++i) {
    const TCell* field = elements.FindCell(i);
    if (GetCellType(field) != CELL_NODE) continue;  // nothing there, or no record: skipped
    elements.Enter(i);
    try {
      const TCell* guid = TComponentSaver::FindValue(elements, kKeyLayoutGuid);
      const std::string text = GetCellType(guid) == CELL_STR ? ReadStrCell(guid) : std::string();
      // An unknown GUID or an empty finder gives no template, hence no view, and the element is
      // skipped without a log entry.
      TCustomDMapAttr* element = find ? find(text) : nullptr;
      std::unique_ptr<TDMapViewCustom> view = element ? CreateDMapView(element, map) : nullptr;
      if (view) {
        // Keys are read while the unique_ptr still owns the view. If this raises, the view is
        // deleted and never reaches the page.
        view->LoadMapKeys(elements);
        TDMapViewCustom* placed = view.release();
        placed->SetParentObject(&page);
      }
    } catch (const std::exception& e) {
      // A damaged element is left out; the others still load.
      LogMap(std::string(kLayoutLoadFailed) + " (" + std::to_string(i) + "): " + e.what());
    }
    // Stands after the catch so that it also runs for a failed element; otherwise the next Enter
    // would start from inside that record.
    elements.Leave();
  }
  return true;
}

void SaveLayoutFile(const TCell* cell, const std::string& fileName) {
  // Refused before the file is touched, so an existing file is not overwritten for a missing
  // value.
  if (!cell) RaiseLayoutDamaged("нет значения"_cp);
  SaveCellToFile(cell, fileName);
}

PCell LoadLayoutFile(const std::string& fileName) {
  TFileStream file(fileName, fmOpenRead);
  const int64_t size = file.GetSize();
  // The size limits are checked here as well as in LayoutCellFromBytes, because the buffer is
  // allocated from the file's size before that function runs.
  if (size < 4) RaiseLayoutDamaged("короче заголовка ячейки"_cp);
  if (size > static_cast<int64_t>(kMaxCellSize)) RaiseLayoutDamaged("больше 8 МБ"_cp);
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  // A short read raises; otherwise the zero-filled rest of the buffer would be taken for file
  // content.
  if (file.Read(bytes.data(), size) != size) RaiseLayoutDamaged("файл прочитан не полностью"_cp);
  return LayoutCellFromBytes(bytes.data(), bytes.size());
}

}  // namespace kx
