#pragma once
// The map layout value: how an object map's page is stored in its attribute and in ".kxs" files
// (doc/map-layout.md). One cell holding a property record (values/component_saver.h):
//   "childs"  record cell, field i = the record of the i-th element in the page's item order:
//               "GUID"        STR, the element template's GUID text, braces included
//               "ObjAddr_<i>" value cell of the object address of slot i (only slots with an object)
//               "props"       record cell, the element's report label record
//   "width", "height"  INT, the page size in 0.1 mm
//   "bkgrnd"  image cell, the background picture (only when there is one)
// The attribute's value is an external atom whose data is that cell whole (header included); a ".kxs"
// file is the same cell written whole.
//
// Reading: an element whose template GUID is not found, or whose template has no view, is skipped;
// unreadable page keys log "Не удалось загрузить свойства схемы" and leave the page empty. Files come
// from users: a header whose size disagrees with the file's, or a file above 8 MiB, is refused before
// anything is read. UI thread only.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/cells.h"
#include "foundation/text.h"
#include "reports/dmap_views.h"

namespace kx {

class TAtomExternal;

inline constexpr std::string_view kDMapChannel = "DP_Map";
inline constexpr std::string_view kLayoutLoadFailed = "Не удалось загрузить свойства схемы"_cp;
inline constexpr std::string_view kLayoutFileDamaged = "Файл схемы поврежден: %s"_cp;
inline constexpr std::string_view kKeyLayoutChilds = "childs", kKeyLayoutWidth = "width",
                                  kKeyLayoutHeight = "height", kKeyLayoutBackground = "bkgrnd",
                                  kKeyLayoutGuid = "GUID";

// Finds the template of a GUID text, or none.
using TDMapTemplateFinder = std::function<TCustomDMapAttr*(const std::string& guid)>;

// The layout cell of the page (a new cell the caller owns).
PCell BuildLayoutCell(TMapCtrl& page);
// The cell wrapped as the attribute's external atom.
std::unique_ptr<TAtomExternal> LayoutCellToAtom(const TCell* cell);
// The cell an external atom holds (a copy), or none for an empty atom. Damaged data raises.
PCell LayoutCellFromAtom(const TAtomExternal* atom);

// Clears the page (hot element, elements, background), then reads the cell into it; new views get
// `map` as their host. Answers false (after logging) when the page keys could not be read.
bool LoadLayoutCell(TMapCtrl& page, const TCell* cell, const TDMapTemplateFinder& find, IDMapHost* map);

// ".kxs" files: the cell written whole, and read back with its checks.
void SaveLayoutFile(const TCell* cell, const std::string& fileName);
PCell LoadLayoutFile(const std::string& fileName);
// The same checks on bytes in memory (a new cell).
PCell LayoutCellFromBytes(const void* bytes, size_t size);

}  // namespace kx
