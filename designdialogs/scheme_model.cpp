/*
 * Builds, files, reads back and deletes the tree of elements that makes up a scheme. Each element
 * carries an entity chosen by its kind, and is stored as one keeper record with a child record for
 * the entity and one for each child element. Writing recurses through WriteRecord; reading fills a
 * scratch tree through ReadRecord, which ReadFrom moves into the real element after its checks.
 * The manager makes elements detached, and PlaceElement hangs them into a tree. Relation points
 * refer to their partners by id, and DeleteTree follows these ids so that deleting one point takes
 * its partner along.
 */
#include "designdialogs/scheme_model.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "designdialogs/scheme_store.h"
#include "foundation/errors.h"
#include "foundation/index_list.h"
#include "foundation/utilities.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/meta_constructor.h"
#include "objmodel/types.h"

namespace kx {

namespace {

// Value slots of an element record.
constexpr int32_t kSlotId = 1;
// The slot numbers are part of the stored form: WriteRecord and ReadRecord must agree on them, and
// renumbering one would make schemes already saved read wrongly.
constexpr int32_t kSlotName = 2;
constexpr int32_t kSlotKind = 4;
constexpr int32_t kSlotVisual = 5;
constexpr int32_t kSlotParentId = 7;
// Child lists of an element record.
constexpr int32_t kListEntity = 1;
constexpr int32_t kListChildren = 2;

constexpr std::string_view kSchemeTopNotScheme = "Схема повреждена: верхний элемент не является схемой"_cp;
constexpr std::string_view kSchemeNameNotFileName =
    "Схема повреждена: имя схемы не является именем файла"_cp;

using TShortIdBytes = std::array<uint8_t, kSchemeIdBytes>;

// The short-string form: a length byte, the characters, zeros after them.
TShortIdBytes IdToBytes(std::string_view id) {
  // The id "AB" becomes the byte 2, the two characters and 36 zeros, 39 bytes in all. Characters
  // beyond the 38th are dropped.
  TShortIdBytes bytes{};
  const size_t length = std::min<size_t>(id.size(), kSchemeIdLength);
  bytes[0] = static_cast<uint8_t>(length);
  if (length > 0) std::memcpy(bytes.data() + 1, id.data(), length);
  return bytes;
}

void WriteId(TCustomIndexKeeper& keeper, int32_t slot, std::string_view id) {
  const TShortIdBytes bytes = IdToBytes(id);
  keeper.WriteBuffer(slot, bytes.data(), kSchemeIdBytes);
}

// Copies the stored bytes (at most 39) over the id's short-string form: a missing or short value
// leaves the rest as it was. A length byte beyond 38 is taken as 38.
void ReadId(TCustomIndexKeeper& keeper, int32_t slot, std::string& id) {
  TShortIdBytes bytes = IdToBytes(id);
  keeper.ReadBuffer(slot, bytes.data(), kSchemeIdBytes);
  const size_t length = std::min<size_t>(bytes[0], kSchemeIdLength);
  id.assign(reinterpret_cast<const char*>(bytes.data()) + 1, length);
}

void WriteInt(TCustomIndexKeeper& keeper, int32_t slot, int32_t value) {
  uint8_t bytes[4];
  const uint32_t v = static_cast<uint32_t>(value);
  // Lowest byte first, whatever the machine's own order: 258 is stored as 2, 1, 0, 0. Shifting the
  // unsigned copy keeps negative values well defined.
  for (int k = 0; k < 4; ++k) bytes[k] = static_cast<uint8_t>(v >> (8 * k));
  keeper.WriteBuffer(slot, bytes, 4);
}

// Copies the stored bytes (at most 4, little-endian) over the value.
void ReadInt(TCustomIndexKeeper& keeper, int32_t slot, int32_t& value) {
  uint8_t bytes[4];
  // The bytes are preset from the current value, so a short or missing slot changes only what it
  // holds. With 0x01020304 and the single stored byte 0xFF the result is 0x010203FF.
  uint32_t v = static_cast<uint32_t>(value);
  for (int k = 0; k < 4; ++k) bytes[k] = static_cast<uint8_t>(v >> (8 * k));
  keeper.ReadBuffer(slot, bytes, 4);
  v = 0;
  for (int k = 0; k < 4; ++k) v |= static_cast<uint32_t>(bytes[k]) << (8 * k);
  value = static_cast<int32_t>(v);
}

void WriteText(TCustomIndexKeeper& keeper, int32_t slot, std::string_view text) {
  // Empty text leaves the slot unwritten, which ReadText turns back into an empty string.
  if (!text.empty()) keeper.WriteBuffer(slot, text.data(), static_cast<int32_t>(text.size()));
}

// Exactly the stored bytes; empty when there are none.
std::string ReadText(TCustomIndexKeeper& keeper, int32_t slot) {
  const int32_t size = keeper.GetValueSize(slot);
  std::string text;
  if (size <= 0) return text;
  text.resize(static_cast<size_t>(size));
  // The second resize cuts the string to the number of bytes really delivered.
  text.resize(static_cast<size_t>(keeper.ReadBuffer(slot, text.data(), size)));
  return text;
}

// Runs body inside child record (list, element) and leaves it again, also when body raises.
template <class F>
void InsideChild(TCustomIndexKeeper& keeper, int32_t list, int32_t element, F&& body) {
  // Entering stands outside the try, so LeaveChild runs only after an entry that succeeded.
  // Without the pairing, the caller's next slot numbers would address the wrong record.
  keeper.EnterChild(list, element);
  try {
    body();
  } catch (...) {
    keeper.LeaveChild();
    throw;
  }
  keeper.LeaveChild();
}

TDeclaration* SchemeModelDeclaration() {
  TOMMetaConstructor* constructor = GetMetaConstructor();
  return constructor ? constructor->CurrentDeclaration() : nullptr;
}

// Attribute IDA of type IDT; none without a declaration or for a missing attribute. A missing type
// raises the model's lookup error.
bool IsAncestorOrSelf(const TKxSchemeElementCustom* ancestor, const TKxSchemeElementCustom* element) {
  // Climbs the Parent links and counts the element itself. A null on either side gives false.
  for (const TKxSchemeElementCustom* e = element; e != nullptr; e = e->Parent)
    if (e == ancestor) return true;
  return false;
}

TAttr* SchemeAttr(int32_t IDT, int32_t IDA) {
  TDeclaration* declaration = SchemeModelDeclaration();
  if (declaration == nullptr) return nullptr;
  return declaration->GetType(IDT)->GetAttr(IDA);
}

}  // namespace

// ---- entities ----

void TKxSchemeEntity::SaveTo(TCustomIndexKeeper&) {}
void TKxSchemeEntity::LoadFrom(TCustomIndexKeeper&) {}

// The slot numbers of entities start again at 1 without clashing with those of the element,
// because WriteRecord and ReadRecord call these methods inside the entity's own child record.
void TKxSchemeEntityClass::SaveTo(TCustomIndexKeeper& keeper) { WriteInt(keeper, 1, IDT); }
void TKxSchemeEntityClass::LoadFrom(TCustomIndexKeeper& keeper) { ReadInt(keeper, 1, IDT); }

std::string TKxSchemeEntityClass::GetCaption() const {
  TDeclaration* declaration = SchemeModelDeclaration();
  return declaration ? declaration->GetType(IDT)->name : std::string();
}

void TKxSchemeEntityAttr::SaveTo(TCustomIndexKeeper& keeper) {
  WriteInt(keeper, 1, IDT);
  WriteInt(keeper, 2, IDA);
  WriteInt(keeper, 3, Element);
}
void TKxSchemeEntityAttr::LoadFrom(TCustomIndexKeeper& keeper) {
  ReadInt(keeper, 1, IDT);
  ReadInt(keeper, 2, IDA);
  ReadInt(keeper, 3, Element);
}

std::string TKxSchemeEntityAttr::GetCaption() const {
  // SchemeAttr returns null both without a declaration and for a missing attribute. Testing the
  // declaration first separates the two: no model gives an empty caption, a missing attribute
  // raises.
  if (SchemeModelDeclaration() == nullptr) return std::string();
  TAttr* attr = SchemeAttr(IDT, IDA);
  if (attr == nullptr) RaiseBadListIndex();
  std::string caption = attr->GetCaption();
  // Element 0 stands for the attribute as a whole; any other number appends a dot and the
  // element's name.
  if (Element != 0) caption += "." + attr->GetElementName(Element);
  return caption;
}

void TKxSchemeEntitySchemeRef::SaveTo(TCustomIndexKeeper& keeper) { WriteText(keeper, 1, Target); }
void TKxSchemeEntitySchemeRef::LoadFrom(TCustomIndexKeeper& keeper) { Target = ReadText(keeper, 1); }

void TKxSchemeEntityCutomPoint::SaveTo(TCustomIndexKeeper& keeper) { WriteId(keeper, 1, LinkedId); }
void TKxSchemeEntityCutomPoint::LoadFrom(TCustomIndexKeeper& keeper) { ReadId(keeper, 1, LinkedId); }

void TKxSchemeEntityRelationPoint::SaveTo(TCustomIndexKeeper& keeper) {
  // The base part takes slot 1 for the linked id, so the fields here start at 2. LoadFrom must
  // keep the same split.
  TKxSchemeEntityCutomPoint::SaveTo(keeper);
  WriteInt(keeper, 2, IDT);
  WriteInt(keeper, 3, IDA);
  WriteInt(keeper, 4, Element);
}
void TKxSchemeEntityRelationPoint::LoadFrom(TCustomIndexKeeper& keeper) {
  TKxSchemeEntityCutomPoint::LoadFrom(keeper);
  ReadInt(keeper, 2, IDT);
  ReadInt(keeper, 3, IDA);
  ReadInt(keeper, 4, Element);
}

TAttr* TKxSchemeEntityRelationPoint::GetAttr() const { return SchemeAttr(IDT, IDA); }

std::unique_ptr<TKxSchemeEntity> CreateSchemeEntity(uint8_t kind) {
  std::unique_ptr<TKxSchemeEntity> entity;
  switch (kind) {
    case skScheme: entity = std::make_unique<TKxSchemeEntityScheme>(); break;
    case skText: entity = std::make_unique<TKxSchemeEntityRect>(); break;
    case skClass: entity = std::make_unique<TKxSchemeEntityClass>(); break;
    case skAttr: entity = std::make_unique<TKxSchemeEntityAttr>(); break;
    case skSchemeRef: entity = std::make_unique<TKxSchemeEntitySchemeRef>(); break;
    case skRelationPoint1: entity = std::make_unique<TKxSchemeEntityRelationPoint1>(); break;
    case skRelationPoint2: entity = std::make_unique<TKxSchemeEntityRelationPoint2>(); break;
    case skArrow: entity = std::make_unique<TKxSchemeEntityArrow>(); break;
    // ReadRecord passes the kind byte on just as it was stored, so this is where a record with an
    // unknown kind is refused.
    default: RaiseKxError(kNotImplementedText);
  }
  entity->Kind = kind;
  return entity;
}

// ---- element references ----

const std::string& TKxSchemeElementRefs::Get(int32_t i) const {
  if (i < 1 || i > Count()) RaiseBadListIndex();
  return ids_[static_cast<size_t>(i - 1)];
}

// ---- elements ----

TKxSchemeElementCustom::TKxSchemeElementCustom() = default;
TKxSchemeElementCustom::~TKxSchemeElementCustom() = default;

void TKxSchemeElementCustom::AfterWrite(TCustomIndexKeeper&) {}
void TKxSchemeElementCustom::AfterRead(TCustomIndexKeeper&) {}

void TKxSchemeElementCustom::WriteTo(TKxschemeStore& store, TCustomIndexKeeper& keeper) {
  // The keeper is filled before the name is checked: a scheme without a name raises with the
  // keeper written but the store untouched. For other kinds filling the keeper is all that
  // happens, and storing it is left to the caller.
  WriteRecord(keeper);
  // Only the element asked to write files the keeper: a scheme element met among the children (which a
  // damaged file may hold) never names a file.
  if (GetKind() == skScheme) {
    if (Name.empty()) RaiseKxError(kSchemeNameNotAssigned);
    store.Save(Name, keeper);
  }
}

void TKxSchemeElementCustom::WriteRecord(TCustomIndexKeeper& keeper) {
  WriteId(keeper, kSlotId, Id);
  WriteText(keeper, kSlotName, Name);
  const uint8_t kind = GetKind();
  keeper.WriteBuffer(kSlotKind, &kind, 1);
  InsideChild(keeper, kListEntity, 1, [&] {
    if (Entity) Entity->SaveTo(keeper);
  });
  // Only the cell's data bytes are stored, not its type; ReadRecord always makes a CELL_NONE cell.
  // No cell is written as zero bytes and comes back as no cell.
  const TCell* visual = VisualProps.get();
  keeper.WriteBuffer(kSlotVisual, visual ? GetCellData(visual) : nullptr,
                     visual ? static_cast<int32_t>(GetCellDataSize(visual)) : 0);
  WriteId(keeper, kSlotParentId, ParentId);
  for (int32_t i = 1; i <= ChildCount(); ++i)
    InsideChild(keeper, kListChildren, i, [&] { GetChild(i)->WriteRecord(keeper); });
  AfterWrite(keeper);
}

void TKxSchemeElementCustom::ReadFrom(TKxschemeStore&, TCustomIndexKeeper& keeper) {
  // Read into a scratch element that starts with this element's ids (a missing id slot keeps them);
  // this element changes only when the whole record was read.
  TKxSchemeElementCustom scratch;
  scratch.Id = Id;
  scratch.ParentId = ParentId;
  // Any error up to the move below destroys only the scratch tree.
  scratch.ReadRecord(keeper, 0);
  // A scheme stays a scheme (another kind at the top would never be filed again), and its name is the
  // name of its file in the store, never a path.
  if (GetKind() == skScheme && scratch.GetKind() != skScheme) RaiseKxError(kSchemeTopNotScheme);
  if (scratch.GetKind() == skScheme && scratch.Name.find_first_of("/\\:") != std::string::npos)
    RaiseKxError(kSchemeNameNotFileName);
  TakeContentOf(scratch);
  // ReadRecord called this hook on the scratch tree only; here it runs for this element, once the
  // new content is in place.
  AfterRead(keeper);
}

void TKxSchemeElementCustom::ReadRecord(TCustomIndexKeeper& keeper, int32_t depth) {
  // Each nesting level costs one more recursive call, so the limit bounds the stack a record can
  // use. The top element has depth 0, and a depth equal to the limit is still accepted.
  if (depth > kMaxSchemeDepth) RaiseKxError(kSchemeTooDeep);
  ReadId(keeper, kSlotId, Id);
  Name = ReadText(keeper, kSlotName);
  uint8_t kind = 0;  // no kind: refused below like any kind outside the table
  keeper.ReadBuffer(kSlotKind, &kind, 1);
  InsideChild(keeper, kListEntity, 1, [&] {
    Entity = CreateSchemeEntity(kind);
    Entity->LoadFrom(keeper);
  });
  const int32_t visualSize = keeper.GetValueSize(kSlotVisual);
  VisualProps.reset();
  if (visualSize > 0) {
    TCellPtr cell(CreateCell(CELL_NONE, nullptr, static_cast<size_t>(visualSize)));
    const int32_t copied = keeper.ReadBuffer(kSlotVisual, GetCellData(cell.get()), visualSize);
    // A partly filled cell would pass for valid properties, so a short read fails the whole load.
    if (copied != visualSize) RaiseKxError(kDataSizeMismatch);
    VisualProps = std::move(cell);
  }
  ReadId(keeper, kSlotParentId, ParentId);
  ClearChildren();
  const int32_t count = keeper.GetChildCount(kListChildren);
  for (int32_t i = 1; i <= count; ++i) {
    InsideChild(keeper, kListChildren, i, [&] {
      auto child = std::make_unique<TKxSchemeElementCustom>();
      child->Parent = this;
      // This is only the default for a record without a parent slot; a parent id stored in the
      // child's record replaces it in ReadRecord. This element's own id has already been read at
      // this point.
      child->ParentId = Id;
      child->ReadRecord(keeper, depth + 1);
      AddChild(std::move(child));
    });
  }
  AfterRead(keeper);
}

void TKxSchemeElementCustom::TakeContentOf(TKxSchemeElementCustom& other) {
  Id = std::move(other.Id);
  ParentId = std::move(other.ParentId);
  Name = std::move(other.Name);
  Entity = std::move(other.Entity);
  VisualProps = std::move(other.VisualProps);
  // The previous children are freed here, so pointers to them end with this call. The moved
  // children still point to the scratch element, hence the loop below; deeper levels keep their
  // parents, as those objects did not move. Parent and Visual of this element are left alone.
  children_ = std::move(other.children_);
  if (children_)
    for (auto& child : *children_) child->Parent = this;
}

TKxSchemeElementCustom* TKxSchemeElementCustom::FindById(std::string_view id) {
  // Searches depth first, an element before its children, so if an id occurs twice the first in
  // that order wins.
  if (Id == id) return this;
  for (int32_t i = 1; i <= ChildCount(); ++i)
    if (TKxSchemeElementCustom* found = GetChild(i)->FindById(id)) return found;
  return nullptr;
}

void TKxSchemeElementCustom::AddChild(std::unique_ptr<TKxSchemeElementCustom> child) {
  if (!child) return;
  if (!children_) children_ = std::make_unique<TKxSchemeElementList>();
  // Only the pointer is set here. ParentId, which is what gets stored, is the caller's task;
  // PlaceElement sets both.
  child->Parent = this;
  children_->push_back(std::move(child));
}

std::unique_ptr<TKxSchemeElementCustom> TKxSchemeElementCustom::RemoveChild(TKxSchemeElementCustom* child) {
  if (!children_) return nullptr;
  auto it = std::find_if(children_->begin(), children_->end(), [&](const auto& c) { return c.get() == child; });
  if (it == children_->end()) return nullptr;
  // Ownership passes to the caller, and ignoring the result frees the element with its subtree.
  // The pointer must be moved out before erase, which would otherwise destroy the element.
  std::unique_ptr<TKxSchemeElementCustom> taken = std::move(*it);
  children_->erase(it);
  taken->Parent = nullptr;
  return taken;
}

TKxSchemeElementCustom* TKxSchemeElementCustom::GetChild(int32_t i) const {
  if (i < 1 || i > ChildCount()) RaiseBadListIndex();
  return (*children_)[static_cast<size_t>(i - 1)].get();
}

void TKxSchemeElementCustom::ClearChildren() {
  if (children_) children_->clear();
}

int32_t TKxSchemeElementCustom::DescendantCount() const {
  // With two children, one of them having three leaves, the count is 2 + 3 + 0 = 5.
  int32_t count = ChildCount();
  for (int32_t i = 1; i <= ChildCount(); ++i) count += GetChild(i)->DescendantCount();
  return count;
}

std::vector<TKxSchemeElementCustom*> TKxSchemeElementCustom::CollectChildren(
    TKxSchemeKindSet kinds, const std::vector<const TKxSchemeElementCustom*>& excluded) const {
  std::vector<TKxSchemeElementCustom*> found;
  for (int32_t i = 1; i <= ChildCount(); ++i) {
    TKxSchemeElementCustom* child = GetChild(i);
    // Kinds form a bit set, one bit for each kind. Only direct children are tested, and a child
    // that is left out does not bring its own children in instead.
    if ((kinds & SchemeKindBit(child->GetKind())) == 0) continue;
    if (std::find(excluded.begin(), excluded.end(), child) != excluded.end()) continue;
    found.push_back(child);
  }
  return found;
}

// ---- the manager ----

std::unique_ptr<TKxSchemeElementCustom> TKxschemeManager::NewElement(uint8_t kind) {
  auto element = std::make_unique<TKxSchemeElementCustom>();
  element->Entity = CreateSchemeEntity(kind);
  element->Id = NewGUIDString().substr(0, kSchemeIdLength);
  return element;
}

std::unique_ptr<TKxSchemeElementCustom> TKxschemeManager::NewSchemeElement(std::string_view name) {
  auto element = NewElement(skScheme);
  element->Name = name;
  return element;
}

std::unique_ptr<TKxSchemeElementCustom> TKxschemeManager::NewTextElement() {
  auto element = NewElement(skText);
  element->Name = element->Entity->GetCaption();
  return element;
}

std::unique_ptr<TKxSchemeElementCustom> TKxschemeManager::NewClassElement(int32_t IDT) {
  auto element = NewElement(skClass);
  // Set before GetCaption, which looks the name up by this number. The cast holds because
  // CreateSchemeEntity makes exactly this class for skClass.
  static_cast<TKxSchemeEntityClass&>(*element->Entity).IDT = IDT;
  element->Name = element->Entity->GetCaption();
  return element;
}

std::unique_ptr<TKxSchemeElementCustom> TKxschemeManager::NewAttrElement(int32_t IDT, int32_t IDA) {
  auto element = NewElement(skAttr);
  auto& entity = static_cast<TKxSchemeEntityAttr&>(*element->Entity);
  entity.IDT = IDT;
  entity.IDA = IDA;
  element->Name = entity.GetCaption();
  return element;
}

std::unique_ptr<TKxSchemeElementCustom> TKxschemeManager::NewSchemeRefElement(std::string_view target) {
  auto element = NewElement(skSchemeRef);
  static_cast<TKxSchemeEntitySchemeRef&>(*element->Entity).Target = target;
  element->Name = element->Entity->GetCaption();
  return element;
}

TKxschemeManager::TRelationPoints TKxschemeManager::NewRelationPoints(int32_t IDT, int32_t IDA, int32_t element) {
  TRelationPoints points;
  points.Begin = NewElement(skRelationPoint1);
  points.End = NewElement(skRelationPoint2);
  auto& begin = static_cast<TKxSchemeEntityRelationPoint&>(*points.Begin->Entity);
  auto& end = static_cast<TKxSchemeEntityRelationPoint&>(*points.End->Entity);
  begin.IDT = IDT;
  begin.IDA = IDA;
  begin.Element = element;
  // Without a model or the attribute this is null and the call raises, freeing both points.
  // Getting past the check also proves that the meta constructor used below exists.
  TAttr* attr = begin.GetAttr();
  if (attr == nullptr) RaiseBadListIndex();
  // The far end describes the relation from the other side: the type the attribute leads to, or 0
  // if it has none, and the opposite attribute.
  end.IDT = attr->AType ? attr->AType->IDT : 0;
  end.IDA = GetMetaConstructor()->GetOppositeIDAByIDT(IDT, IDA);
  end.Element = element;
  // Each point stores the other's id, not a pointer, so the link survives saving and loading.
  // FindLinkedPoint and DeleteTree depend on both directions.
  begin.LinkedId = points.End->Id;
  end.LinkedId = points.Begin->Id;
  points.Begin->Name = begin.GetCaption();
  points.End->Name = end.GetCaption();
  return points;
}

TKxSchemeElementCustom* TKxschemeManager::PlaceElement(TKxSchemeElementCustom& root,
                                                       std::unique_ptr<TKxSchemeElementCustom> element,
                                                       TKxSchemeElementCustom* parent) {
  if (!element) return nullptr;
  if (parent == nullptr && element->GetKind() != skScheme) parent = &root;
  // A scheme element without a parent is not placed: the caller gets null, and the element is
  // freed because this method had taken it over.
  if (parent == nullptr) return nullptr;
  TKxSchemeElementCustom* placed = element.get();
  placed->ParentId = parent->Id;
  parent->AddChild(std::move(element));
  return placed;
}

TKxSchemeElementCustom* TKxschemeManager::FindLinkedPoint(TKxSchemeElementCustom& root,
                                                          const TKxSchemeElementCustom& element) {
  // The cast gives null for kinds that are not points and for an element without an entity, so
  // both simply have no partner.
  const auto* point = dynamic_cast<const TKxSchemeEntityCutomPoint*>(element.Entity.get());
  return point ? root.FindById(point->LinkedId) : nullptr;
}

void TKxschemeManager::DeleteElement(TKxSchemeElementCustom& root, TKxSchemeElementCustom* element) {
  std::vector<const TKxSchemeElementCustom*> deleting;
  DeleteTree(root, element, deleting);
}

// `deleting` holds the elements whose deletion is under way (the element's ancestors in this call). The
// linked point is resolved again by id after the element went, so a point that went with the element's
// subtree is not touched (a damaged file may link a point to itself, to its own box or to a box above).
void TKxschemeManager::DeleteTree(TKxSchemeElementCustom& root, TKxSchemeElementCustom* element,
                                  std::vector<const TKxSchemeElementCustom*>& deleting) {
  if (element == nullptr) return;
  const TKxSchemeElementCustom* linked = FindLinkedPoint(root, *element);
  // The id is copied now because deleting the subtree may free the linked element. From then on
  // the pointer serves only for the null test, never to reach the element.
  const std::string linkedId = linked ? linked->Id : std::string();
  // Marks the element as under way for the nested calls that delete its children. The children go
  // last to first, each call taking one out of the list, until none is left.
  deleting.push_back(element);
  while (element->ChildCount() > 0) DeleteTree(root, element->GetChild(element->ChildCount()), deleting);
  deleting.pop_back();
  // The root is emptied but never removed, and an element without a parent stays with its owner.
  if (element != &root && element->Parent != nullptr) {
    TKxSchemeElementCustom* parent = element->Parent;
    parent->RemoveChild(element);  // the taken-out element is freed here
    element = nullptr;
  }
  if (linked == nullptr) return;
  TKxSchemeElementCustom* again = root.FindById(linkedId);
  if (again == nullptr || again == &root) return;
  // The list is empty only in the outermost call, where no loop further up can be holding the
  // partner or its ancestors.
  if (!deleting.empty()) {
    // Every element under way lies in the subtree of the first: a point inside it goes with it, and a
    // point above it must not be freed under the loop that deletes it.
    const TKxSchemeElementCustom* top = deleting.front();
    if (IsAncestorOrSelf(top, again) || IsAncestorOrSelf(again, top)) return;
  }
  // For points P and Q linked to each other, deleting P removes it and then comes here for Q. Q's
  // link to P no longer resolves, so the recursion ends.
  DeleteTree(root, again, deleting);
}

void TKxschemeManager::CollectToShow(const TKxSchemeElementCustom& element, TKxSchemeElementRefs& toShow,
                                     bool recursive) {
  // An element is listed before its descendants. Nothing here checks whether the id is already in
  // the list.
  toShow.Add(element.Id);
  if (!recursive) return;
  for (int32_t i = 1; i <= element.ChildCount(); ++i) CollectToShow(*element.GetChild(i), toShow, true);
}

void TKxschemeManager::DetachVisuals(TKxSchemeElementCustom& element, bool recursive) {
  // Only the reference is dropped; the drawing object itself is not freed here.
  element.Visual = nullptr;
  if (!recursive) return;
  for (int32_t i = 1; i <= element.ChildCount(); ++i) DetachVisuals(*element.GetChild(i), true);
}

}  // namespace kx
