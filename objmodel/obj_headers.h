#pragma once
// Stored-object utilities. Header containers: object containers whose header data is the 32-byte
// object header (a stored object: its ID, then its type IDT) or the 20-byte record header (a journal
// record: five 32-bit fields, the transaction id first). Attribute value readers: one attribute
// element of a stored object, read through the data engine's views (objmodel/value_views.h) for code
// that needs a single value without walking views itself.
//
// The readers by object id open the object view through the engine's view services and must run
// inside a read or modify session of the calling thread.
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/obj_container.h"
#include "foundation/variant.h"
#include "objmodel/value_views.h"
#include "values/date_engine.h"

namespace kx {

class TAtomPath;

// A plain error (not an EKxException): an argument of a kind the operation does not take.
class EInvalidArgument : public Exception {
 public:
  using Exception::Exception;
};
inline constexpr std::string_view kObjIsText = "Obj is ";
inline constexpr std::string_view kObjUtilsLogChannel = "omObjUtils";

// ---- header containers ----

// A new type-100 container with 32 bytes of header data: a copy of the 32 bytes at source when given,
// else zeroed.
PObject CreateObjectWithHeader(const void* source);
// The same with 20 bytes of header data (five 32-bit words).
PObject CreateRecordWithHeader(const void* source);
// The container's header data (the container must exist).
uint8_t* GetObjHeader(PObject container);
// The first 32-bit word of the header data (the object's ID); 0 for no container or a container whose
// header data is shorter than a word.
uint32_t GetObjCellID(const TCell* container);
// The same word in place; the container must exist and hold at least 4 bytes of header data.
uint32_t& GetObjCellIDRef(PObject container);
// The state flags of a stored object, one byte each (0 or 1) at the end of its 32-byte header: deleted,
// deleted as a consequence of another object's deletion, listed in the trash, destroyed.
inline constexpr int kHeaderDeletedFlag = 28;
inline constexpr int kHeaderCascadeFlag = 29;
inline constexpr int kHeaderInTrashFlag = 30;
inline constexpr int kHeaderDestroyedFlag = 31;

// ---- attribute value readers over an object view ----

// A new view of the attribute element (the caller owns it; none when nothing can be read).
std::unique_ptr<TCustomVal> ReadAttrVal(TStructVal& view, int32_t ida, int32_t element);
// Each reads, converts and frees the view; a view of another kind raises EInvalidCast.
int32_t ReadAttrDate(TStructVal& view, int32_t ida, int32_t element);        // 0 when empty
long double ReadAttrFloat(TStructVal& view, int32_t ida, int32_t element);   // 0 when empty
std::string ReadAttrText(TStructVal& view, int32_t ida, int32_t element);    // empty when empty
uint32_t ReadAttrObjectID(TStructVal& view, int32_t ida, int32_t element);   // 0 when empty
int32_t ReadAttrListCount(TStructVal& view, int32_t ida, int32_t element);   // 0 when no list
bool ReadAttrLogic(TStructVal& view, int32_t ida, int32_t element);          // false when empty

// ---- the same by object id (a temporary object view) ----

std::unique_ptr<TCustomVal> ReadObjectAttributeValue(uint32_t ido, int32_t ida, int32_t element);
int32_t ReadObjAttrDate(uint32_t ido, int32_t ida, int32_t element);
long double ReadObjAttrFloat(uint32_t ido, int32_t ida, int32_t element);
uint32_t ReadObjAttrObjectID(uint32_t ido, int32_t ida, int32_t element);
int32_t ReadObjAttrListCount(uint32_t ido, int32_t ida, int32_t element);
bool ReadObjAttrLogic(uint32_t ido, int32_t ida, int32_t element);
TPackedDate ReadObjAttrPackedDate(uint32_t ido, int32_t ida, int32_t element);
double ReadObjAttrDateTime(uint32_t ido, int32_t ida, int32_t element);
// A new view of the object the attribute refers to; none when it refers to none.
std::unique_ptr<TStructVal> ReadObjAttrObject(uint32_t ido, int32_t ida, int32_t element);

// ---- object references ----

// An integer opens a new object view by that id, owned by the reference; any other kind raises
// "CASE OUT OF RANGE: VarType(ADObj)".
std::unique_ptr<TDObjRef> MakeObjectRef(const TKxVariant& value);
// An object view is referred to, not owned; a data address opens a new view from it, owned; any other
// object (or none) raises "Obj is ".
std::unique_ptr<TDObjRef> MakeObjectRef(TObject* value);

// ---- paths and lists ----

// The view at the end of the attribute path: the object view is moved to the owner of the last step
// and that step's attribute element is read.
std::unique_ptr<TCustomVal> ReadByPath(uint32_t ido, const TAtomPath& path);
std::unique_ptr<TCustomVal> ReadViewByPath(TStructVal& view, const TAtomPath& path);
// The first element (an object address) whose object's attribute element equals the value: a new
// object view, or none. An element that fails to read is skipped.
std::unique_ptr<TStructVal> FindInList(TListVal* list, int32_t ida, int32_t element, const TAtomValue& value);
std::unique_ptr<TStructVal> FindInListByFloat(TListVal* list, int32_t ida, int32_t element, long double number);

}  // namespace kx
