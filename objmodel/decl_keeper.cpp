/*
 * Converts a declaration (types with their ancestors, resources, attributes and sockets) to and
 * from a tree of numbered values and child records held by a TCustomIndexKeeper. Reading goes in
 * stages: each type's own fields, the ancestor lists, the contents of the types, then the slots
 * inherited from ancestors, and last the links between sockets. Links are stored as slot numbers,
 * so the reader parks them in side maps and turns them into pointers once the slots are filled.
 * Writing goes the other way in a single pass, takes the numbers from the live pointers and uses
 * the current format version. Value and list numbers are the contract between the two halves, so a
 * change in one needs the same change in the other.
 */
#include "objmodel/decl_keeper.h"

#include <chrono>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <algorithm>
#include <vector>

#include "foundation/errors.h"
#include "foundation/obj_maker.h"
#include "foundation/sys_log.h"
#include "objmodel/declaration.h"
#include "objmodel/func_manager.h"
#include "objmodel/le_bytes.h"

namespace kx {

// The log object is a function-local static: it is built at the first call, which C++ makes
// thread-safe, and does not depend on the initialization order of other globals.
const TSysLog& DeclKeeperLog() {
  static const TSysLog log{std::string(kDeclKeeperLogChannel)};
  return log;
}

namespace {

// The sizes are the sums of the fields read and written below. The version 3 head is 1 + 2 + 2
// bytes (state, source, order) and version 2 lacks the last two; the socket head is 1 + 1 + 2 + 4.
// ReadBlock compares sizes exactly, so adding a field means a new size and a new format version.
constexpr int32_t kAttrHeadSizeV3 = 5;
constexpr int32_t kAttrHeadSizeV2 = 3;
constexpr int32_t kAttrBlockSize = 39;
constexpr int32_t kSocketHeadSize = 8;
constexpr int32_t kSocketBlockSize = 32;
// Deletion is bit 4 in attribute options but bit 6 in socket options, while bit 6 of an attribute
// means hidden. The masks of the two kinds of entity must not be mixed.
constexpr uint16_t kDeletedBit = 1u << 4;
constexpr uint16_t kHiddenBit = 1u << 6;
constexpr uint16_t kSocketDeletedBit = 1u << 6;

// Being noreturn lets callers use it as a plain check: the code after a failed condition needs no
// return or else branch.
[[noreturn]] void Damaged(std::string_view what) {
  RaiseKxErrorFmt("Метаданные повреждены: %s"_cp, {what});
}

// Enters a child record and leaves it again: Leave on the normal path (its failure passes on), the
// destructor when an error unwinds (a failure then is only logged: the first error is the one reported).
class TChildScope {
 public:
  // If EnterChild throws, the object does not count as constructed and its destructor does not
  // run, so a record that was not entered is not left either.
  TChildScope(TCustomIndexKeeper& keeper, int32_t list, int32_t element) : keeper_(keeper) {
    keeper_.EnterChild(list, element);
  }
  // An exception escaping while another one unwinds would end the program, hence the catch. A
  // cancelled write also comes through here, because it returns from the middle of a record
  // without calling Leave.
  ~TChildScope() {
    if (!left_) {
      try {
        keeper_.LeaveChild();
      } catch (const std::exception& e) {
        DeclKeeperLog().Write(e.what());
      }
    }
  }
  void Leave() {
    // The flag is set before the call: if LeaveChild throws, the destructor must not try to leave
    // the same record a second time.
    left_ = true;
    keeper_.LeaveChild();
  }
  TChildScope(const TChildScope&) = delete;
  TChildScope& operator=(const TChildScope&) = delete;

 private:
  TCustomIndexKeeper& keeper_;
  bool left_ = false;
};

// ---- reading values ----

int32_t ReadInt(TCustomIndexKeeper& k, int32_t i) { return static_cast<int32_t>(k.GetValue(i).AsInteger()); }
int64_t ReadInt64(TCustomIndexKeeper& k, int32_t i) { return k.GetValue(i).AsInteger(); }
bool ReadBool(TCustomIndexKeeper& k, int32_t i) { return k.GetValue(i).AsBoolean(); }
std::string ReadText(TCustomIndexKeeper& k, int32_t i) { return k.GetValue(i).AsText(); }
// The Or variants are for values that a record may lack: the writer omits empty texts and zero
// priorities, and some old records have fewer values.
int32_t ReadIntOr(TCustomIndexKeeper& k, int32_t i, int32_t def) { return k.HasValue(i) ? ReadInt(k, i) : def; }
bool ReadBoolOr(TCustomIndexKeeper& k, int32_t i, bool def) { return k.HasValue(i) ? ReadBool(k, i) : def; }
std::string ReadTextOr(TCustomIndexKeeper& k, int32_t i) { return k.HasValue(i) ? ReadText(k, i) : std::string(); }

// A cell from its hexadecimal text (two lower-case digits a byte); empty text is no cell.
PCell CellFromHex(const std::string& text) {
  // Empty text gives null and HexOfCell gives empty text for null, so a missing cell survives a
  // save and a load. The text "0aff" stands for two bytes; "0af" fails on its length and "0AFF" on
  // its upper-case digits.
  if (text.empty()) return nullptr;
  if (text.size() % 2 != 0) Damaged("шестнадцатеричный текст нечетной длины"_cp);
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) Damaged("неверная шестнадцатеричная цифра"_cp);
  return HexToCell(text);
}

std::string HexOfCell(const TCell* cell) { return cell ? CellToHex(cell) : std::string(); }

// Demands the exact size before reading, so the field-by-field decoding of a block starts from a
// complete buffer. Both a shorter and a longer value raise.
std::string ReadBlock(TCustomIndexKeeper& k, int32_t i, int32_t size) {
  if (k.GetValueSize(i) != size) Damaged(Format("блок значения %d размером не %d байт"_cp, {i, size}));
  std::string bytes(static_cast<size_t>(size), '\0');
  if (k.ReadBuffer(i, bytes.data(), size) != size) Damaged("блок прочитан не полностью"_cp);
  return bytes;
}

// A type by a stored UID: 0 is none; a UID naming nothing or an entity of another class raises.
TType* TypeByUID(const TDeclaration& d, int32_t uid) {
  // The lookup goes through the declaration's entity table, so it works only after the first pass
  // of Run has added the types. That is why the first pass stores no type references.
  if (uid == 0) return nullptr;
  TType* t = d.Entities().GetType(uid);  // another class raises the invalid cast error
  if (!t) Damaged(Format("тип с UID=%d не найден"_cp, {uid}));
  return t;
}

// Appends to the list without clearing it. A stored UID of 0 adds nothing, so the result can be
// shorter than the child list and positions in the two need not match.
void ReadTypeList(TCustomIndexKeeper& k, int32_t list, const TDeclaration& d, TTypeList& out) {
  const int32_t n = k.GetChildCount(list);
  for (int32_t e = 1; e <= n; ++e) {
    TChildScope child(k, list, e);
    TType* t = TypeByUID(d, ReadInt(k, 1));
    if (t) out.Add(t);
    child.Leave();
  }
}

// Empty text gives no lines, while a trailing separator gives a last empty line: "a\r\n" becomes
// "a" and "". The separator is the pair CR LF; a lone LF stays inside its line.
void SplitLines(const std::string& text, std::vector<std::string>& lines) {
  lines.clear();
  if (text.empty()) return;
  size_t start = 0;
  for (;;) {
    const size_t p = text.find("\r\n", start);
    if (p == std::string::npos) {
      lines.push_back(text.substr(start));
      return;
    }
    lines.push_back(text.substr(start, p - start));
    start = p + 2;
  }
}

// Puts separators between lines and none after the last, so SplitLines gets the same list back.
// The exception is a list of one empty line, which joins to empty text and splits to no lines.
std::string JoinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += "\r\n";
    out += lines[i];
  }
  return out;
}

// ---- functionals ----

// Reads the functional kept in value `nameValue` and child list `list`; none when there is none.
std::unique_ptr<TFunctional> ReadFunctional(TCustomIndexKeeper& k, int32_t nameValue, int32_t list, int kind,
                                            const TAttr& owner) {
  if (!k.HasValue(nameValue)) return nullptr;
  std::string name = ReadText(k, nameValue);
  if (name.empty()) return nullptr;
  // The old name is replaced before the registry lookup, so such a functional is saved later under
  // its new name.
  if (name == kOldAtomBackName) name = std::string(kAtomBackName);
  TFuncManager& registry = TFuncManager::Instance();
  int32_t number = registry.IndexOfClassName(name, kind);
  // Number 0 means the name was not found. An unknown name of exactly 15 characters ending in
  // "ript" is then looked up as the script functional; other unknown names go on to the
  // substitute.
  if (number == 0 && name.size() == 15 && name.ends_with("ript")) number = registry.IndexOfClassName(kScriptFuncName, kind);
  // A registered entry whose class is not bound in this program is read like an unknown class: the
  // substitute keeps its name and parameter texts, so the metadata is saved back unchanged.
  std::unique_ptr<TFuncEx> func = registry.IsBound(kind, number) ? registry.CreateFunc(kind, number) : nullptr;
  if (!func) {
    DeclKeeperLog().WriteFmt(kFunctionalNotFound, {name, owner.GetCaption()});
    func = registry.CreateSubstitute(name, kind);
  }
  const bool substitute = TFuncManager::IsSubstitute(func.get());
  // A record may end before this list, so the list count is checked first; without the list there
  // are no parameters to read.
  const int32_t n = k.GetChildListCount() >= list ? k.GetChildCount(list) : 0;
  for (int32_t i = 1; i <= n; ++i) {
    TChildScope child(k, list, i);
    const std::string text = ReadTextOr(k, 1);
    child.Leave();
    if (substitute) {
      // A substitute cannot interpret parameters, so their texts are joined line by line, empty
      // ones included to hold their positions. Parameters "a", "" and "c" give "a\r\n\r\nc", which
      // WriteFunctional splits back into three records.
      if (i > 1) func->StoredParamTexts += "\r\n";
      func->StoredParamTexts += text;
    } else if (!text.empty()) {
      // Empty text leaves the parameter as the functional was created, and a parameter number the
      // class does not have is skipped. A text that the value rejects stops the load, with the
      // parameter number, functional and attribute added to the message.
      if (TAtomValue* value = func->GetParamValue(i)) {
        try {
          value->SetText(text);
        } catch (const Exception& e) {
          RaiseKxErrorFmt(kFunctionalParamUnreadable, {i, name, owner.GetCaption(), e.Message});
        }
      }
    }
  }
  return func;
}

// A null functional writes nothing, which ReadFunctional takes as none. A substitute writes back
// its stored class name and texts, a TFuncEx its name and current parameter texts, and another
// functional just its name.
void WriteFunctional(TCustomIndexKeeper& k, int32_t nameValue, int32_t list, const TFunctional* func) {
  if (!func) return;
  const auto* ex = dynamic_cast<const TFuncEx*>(func);
  if (ex && ex->HasStoredClassName()) {
    k.SetValue(nameValue, ex->StoredClassName);
    std::vector<std::string> lines;
    SplitLines(ex->StoredParamTexts, lines);
    for (size_t i = 0; i < lines.size(); ++i) {
      TChildScope child(k, list, static_cast<int32_t>(i + 1));
      // An empty parameter still has its child record entered, only without value 1;
      // ReadFunctional reads that as empty text, and the parameters after it keep their numbers.
      if (!lines[i].empty()) k.SetValue(1, lines[i]);
      child.Leave();
    }
    return;
  }
  std::string name;
  func->GetName(name);
  k.SetValue(nameValue, name);
  if (!ex) return;
  for (int32_t i = 1; i <= ex->GetParamCount(); ++i) {
    const TAtomValue* value = ex->GetParamValue(i);
    const std::string text = value ? value->GetText() : std::string();
    TChildScope child(k, list, i);
    if (!text.empty()) k.SetValue(1, text);
    child.Leave();
  }
}

std::mutex gWarningLock;
TLoadWarningHandler gWarningHandler;

// The load warning goes to the program's handler once per read.
void ReportLoadWarning(const std::string& message) {
  // The handler is copied under the lock and called after the lock is released. The mutex is not
  // recursive, so a handler that itself calls SetLoadWarningHandler would otherwise deadlock.
  TLoadWarningHandler handler;
  {
    std::lock_guard lock(gWarningLock);
    handler = gWarningHandler;
  }
  if (handler) handler(message);
}

// ---- link numbers held while a declaration loads ----

enum TLink { lkGetA, lkGetS, lkSetA, lkSetS, lkGetCtxA, lkGetCtxS, lkGetCtxA2, lkGetCtxS2, kLinkCount };
// The names follow the order of TLink. In that order each attribute link is directly followed by
// its socket link; BindChain computes the second as the first plus one and ReadSocketV23 fills the
// pairs by index, so new links must be added in such pairs.
constexpr std::string_view kLinkNames[kLinkCount] = {"GetA", "GetS", "SetA", "SetS",
                                                     "GetCtxA", "GetCtxS", "GetCtxA2", "GetCtxS2"};

// The slot numbers of a socket's links as read, with 0 for no link. SetLink raises the Bound flag;
// a link with a non-zero number and no flag at the end of Bind is reported as a load error.
struct TStoredLinks {
  int32_t Number[kLinkCount] = {};
  bool Bound[kLinkCount] = {};
};

// Attribute and resource slot numbers that a type refers to. They are read along with the type,
// before its attributes and resources exist, and Bind resolves them.
struct TStoredTypeRefs {
  int32_t NameAttr = 0, PrimaryAttr = 0, FormCreate = 0, FormModify = 0, FormList = 0, FormSelect = 0;
};

// Used for log lines only. Kinds are stored as a raw byte without a range check, so an unknown one
// prints as "?" and does not index past the table.
std::string_view SocketKindName(uint8_t kind) {
  static constexpr std::string_view names[] = {"skMain", "skParam", "skTrpGet", "skTrpSet", "skConstant"};
  return kind < 5 ? names[kind] : std::string_view("?");
}

std::string_view SocketVectorName(uint8_t vector) {
  return vector == svOut ? "svOut" : vector == svIn ? "svIn" : "?";
}

// An attribute of the type by IDA and a socket of an attribute by IDS, none outside the maps (stored
// numbers come from outside).
TAttr* AttrAt(const TType* type, int32_t ida) { return type ? type->GetAttr(ida) : nullptr; }
TSocket* DeclSocketAt(const TAttr* attr, int32_t ids) {
  return attr && attr->Sockets().HasSlot(ids) ? attr->Sockets().GetSocket(ids) : nullptr;
}
TResource* ResourceAt(const TType& type, int32_t idf) {
  return type.Resources().HasSlot(idf) ? type.Resources().GetResource(idf) : nullptr;
}

// One object serves one read. The declaration being built is owned by d_, so an error at any stage
// destroys the partial result, and the side maps keyed by pointers into it go away with the
// reader.
class TDeclReader {
 public:
  TDeclReader(TomDeclarationKeeper& owner, TCustomIndexKeeper& k) : owner_(owner), k_(k) {}

  std::unique_ptr<TDeclaration> Run();

 private:
  void ReadType(TType& t);
  void ReadTypeContents(TType& t, int32_t idt);
  void ReadResource(TType& t);
  void ReadAttr(TType& t);
  void ReadAttrV23(TAttr& a, bool v3, TAttrRec& rec);
  void ReadAttrValuesV3(TAttr& a);
  void ReadAttrV01(TAttr& a, TAttrRec& rec);
  void ReadSockets(const TType& t, TAttr& a);
  void ReadSocketV23(const TType& t, TAttr& a);
  void ReadSocketV01(const TType& t, TAttr& a);
  void CheckAncestorCycles();
  std::vector<TType*> AncestorsFirst();
  void FillInherited(const std::vector<TType*>& order);
  void Bind();
  void BindContext(TType& t, TAttr& a, TSocket& s);
  void BindChain(TType& t, TAttr& a, TSocket& s, int chain);
  void SetLink(TSocket& s, int link, TDeclEntity* entity);
  // Null means that no numbers were parked for the socket: it is deleted, or belongs to a deleted
  // type or attribute. StoredNumber turns that into 0, so binding treats such a socket as having
  // no stored links.
  TStoredLinks* Stored(const TSocket* s) {
    auto it = links_.find(s);
    return it == links_.end() ? nullptr : &it->second;
  }
  int32_t StoredNumber(const TSocket* s, int link) {
    const TStoredLinks* st = Stored(s);
    return st ? st->Number[link] : 0;
  }

  TomDeclarationKeeper& owner_;
  TCustomIndexKeeper& k_;
  std::unique_ptr<TDeclaration> d_;
  int32_t version_ = 0;
  std::unordered_map<const TSocket*, TStoredLinks> links_;
  std::unordered_map<const TType*, TStoredTypeRefs> typeRefs_;
  // Steps that binding may take in all (a few per socket); a damaged file cannot make it run long.
  int64_t budget_ = 0;
};

std::unique_ptr<TDeclaration> TDeclReader::Run() {
  // The version is read from the root before anything else because it selects the child mode and
  // the record layouts. A version above the one this code writes is refused, since its layouts are
  // unknown here.
  if (k_.GetCount() == 0) RaiseKxError(kEmptyMetadata);
  version_ = ReadInt(k_, 6);
  if (version_ < 0 || version_ > kDeclKeeperFormatVersion)
    Damaged(Format("неизвестная версия формата %d"_cp, {version_}));
  owner_.FormatVersion = version_;
  // Version 0 uses child mode 0 and later versions mode 1. It has to be set before the first query
  // about children.
  k_.SetChildMode(version_ != 0 ? 1 : 0);
  d_ = std::make_unique<TDeclaration>();
  // A record without children gives an empty declaration: the header values are not read, and
  // there is nothing to fill or bind.
  if (!k_.HasChildren()) return std::move(d_);

  d_->MetaUID = ReadText(k_, 1);
  d_->SetOMData(CellFromHex(ReadTextOr(k_, 3)));
  d_->TaskUID = ReadTextOr(k_, 4);
  d_->ConstructorVersion = ReadIntOr(k_, 5, 0);
  d_->MetaVersion = ReadIntOr(k_, 7, 0);
  d_->LastChange = ReadTextOr(k_, 8);

  // The first pass creates the types with their own fields only. Ancestors and attribute types are
  // stored as UIDs that may name a type further on in the list, so nothing is resolved until the
  // types are in place.
  const int32_t typeCount = k_.GetChildCount(1);
  for (int32_t e = 1; e <= typeCount; ++e) {
    TChildScope child(k_, 1, e);
    auto type = std::make_unique<TType>(d_.get());
    ReadType(*type);
    // The record is left while the unique_ptr still owns the type, so a failure in Leave frees it;
    // only after that is it handed to the declaration.
    child.Leave();
    TType* t = type.release();
    d_->Types().Add(t);
  }
  // The type number is used both as the child position and as the index into the declaration. This
  // holds because the first pass added one type per child record, in order.
  for (int32_t idt = 1; idt <= typeCount; ++idt) {
    TChildScope child(k_, 1, idt);
    TType& t = *d_->GetType(idt);
    ReadTypeList(k_, 1, *d_, t.Ancestors);
    child.Leave();
  }
  // Must come before anything that follows ancestors: FillInherited depends on an order that
  // exists only without cycles.
  CheckAncestorCycles();
  for (int32_t idt = 1; idt <= typeCount; ++idt) {
    TChildScope child(k_, 1, idt);
    ReadTypeContents(*d_->GetType(idt), idt);
    child.Leave();
  }
  // The last UID is taken from the entities just read and not from a stored value, so it covers
  // types, resources, attributes and sockets alike.
  d_->SetLastUID(d_->GetMaxUID());
  // Inherited slots are filled before binding, because a link number may point to a slot that the
  // type has only through an ancestor. With the steps swapped such links would be reported as
  // unbound.
  FillInherited(AncestorsFirst());
  Bind();
  return std::move(d_);
}

void TDeclReader::ReadType(TType& t) {
  t.UID = ReadInt(k_, 1);
  t.name = ReadText(k_, 2);
  const int32_t kind = ReadInt(k_, 3);
  if (kind < 0 || kind > 5) Damaged(Format("вид типа %d"_cp, {kind}));
  t.kind = static_cast<uint8_t>(kind);
  t.ChangeVersion = ReadInt(k_, 4);
  t.Deleted = ReadBool(k_, 5);
  t.PriorAnc = ReadInt(k_, 6);
  t.Exactness = static_cast<int16_t>(ReadInt(k_, 7));
  t.SetIcon(CellFromHex(ReadText(k_, 8)));
  // Only numbers are kept here; the attributes and resources they index are read in a later pass.
  TStoredTypeRefs& refs = typeRefs_[&t];
  refs.NameAttr = ReadIntOr(k_, 9, 0);
  refs.FormCreate = ReadIntOr(k_, 10, 0);
  refs.FormModify = ReadIntOr(k_, 11, 0);
  refs.FormList = ReadIntOr(k_, 12, 0);
  refs.FormSelect = ReadIntOr(k_, 13, 0);
  t.IOMask = ReadText(k_, 14);
  t.Task = ReadText(k_, 15);
  t.GUID = ReadTextOr(k_, 16);
  refs.PrimaryAttr = ReadIntOr(k_, 17, 0);
}

// Resources are in list 3 and attributes in list 2. A record with fewer lists simply has none of
// that kind, so the list count is checked before a list is opened.
void TDeclReader::ReadTypeContents(TType& t, int32_t) {
  const int32_t lists = k_.GetChildListCount();
  if (lists >= 3) {
    const int32_t n = k_.GetChildCount(3);
    for (int32_t e = 1; e <= n; ++e) {
      TChildScope child(k_, 3, e);
      ReadResource(t);
      child.Leave();
    }
  }
  if (lists >= 2) {
    const int32_t n = k_.GetChildCount(2);
    for (int32_t e = 1; e <= n; ++e) {
      TChildScope child(k_, 2, e);
      ReadAttr(t);
      child.Leave();
    }
  }
}

void TDeclReader::ReadResource(TType& t) {
  TResourceRec rec;
  const int32_t state = ReadInt(k_, 1);
  if (state < rrsBase || state > rrsHole) Damaged(Format("состояние ресурса %d"_cp, {state}));
  rec.State = static_cast<uint8_t>(state);
  std::unique_ptr<TResource> r;
  // Only base and redefined resources carry data. Inherited ones and holes are added as records
  // without an object, so the position in the list remains equal to the slot number that other
  // records refer to.
  if (state == rrsBase || state == rrsRedefined) {
    r = std::make_unique<TResource>(d_.get());
    r->UID = ReadInt(k_, 2);
    r->Deleted = ReadBool(k_, 3);
    r->name = ReadText(k_, 4);
    r->Value2 = static_cast<uint8_t>(ReadInt(k_, 5));
    r->Value1 = static_cast<uint8_t>(ReadInt(k_, 6));
    r->Value3 = ReadInt(k_, 7);
  }
  rec.Resource = r.release();
  t.Resources().Add(rec);
}

void TDeclReader::ReadAttr(TType& t) {
  TAttrRec rec;
  std::unique_ptr<TAttr> a = std::make_unique<TAttr>(d_.get());
  if (version_ >= 2) {
    ReadAttrV23(*a, version_ >= 3, rec);
  } else {
    ReadAttrV01(*a, rec);
  }
  // The attribute is built before its state is known and dropped when the slot turns out to be
  // inherited or a hole. The slot record is added in either case, which keeps attribute numbers
  // equal to positions.
  const bool owned = rec.State == amrsBase || rec.State == amrsRedefined;
  if (!owned) a.reset();
  TAttr* raw = a.get();
  rec.Attr = a.release();
  t.Attrs().Add(rec);
  // Ownership has already passed to the type's record, so the sockets are read through the raw
  // pointer. They follow the attribute fields because their links are kept only if neither the
  // type nor the attribute is deleted.
  if (raw) ReadSockets(t, *raw);
}

void TDeclReader::ReadAttrV23(TAttr& a, bool v3, TAttrRec& rec) {
  const std::string head = ReadBlock(k_, 1, v3 ? kAttrHeadSizeV3 : kAttrHeadSizeV2);
  TLeReader h(head.data(), head.size(), "attr head");
  rec.State = h.U8();
  if (rec.State > amrsHole) Damaged(Format("состояние атрибута %d"_cp, {int(rec.State)}));
  rec.SourceIDT = h.U16();
  // Version 2 heads have no order field, so the order becomes 0. The rest of the attribute is the
  // same in versions 2 and 3.
  rec.Order = v3 ? h.I16() : 0;
  if (rec.State != amrsBase && rec.State != amrsRedefined) return;

  const std::string block = ReadBlock(k_, 2, kAttrBlockSize);
  TLeReader b(block.data(), block.size(), "attr block");
  a.Options = b.U16();
  // Deletion and hiding live both as option bits and as separate fields. The fields are derived
  // from the bits here, and WriteAttr rebuilds the bits from the fields.
  a.Deleted = (a.Options & kDeletedBit) != 0;
  a.isHidden = (a.Options & kHiddenBit) != 0;
  a.UID = b.I32();
  a.Physic = b.U8();
  const int32_t atype = b.I32();
  a.Exactness = b.I16();
  a.ElementCount = b.U16();
  const int32_t keyType = b.I32();
  a.KeyComplex = b.U8();
  a.KeyEtn = b.I16();
  // The 64-bit value is stored as two 32-bit halves, low half first: halves 1 and 2 give 1 + 2 *
  // 2^32 = 8589934593. Reading them in separate statements fixes the order of the two reads.
  const uint64_t low = b.U32();
  const uint64_t high = b.U32();
  a.X1 = low | (high << 32);
  a.ChangeVersion = b.I32();
  a.DelTrigger = b.U8();
  a.RstrDelTrgr = b.U8();
  a.RstrLackTrgr = b.U8();
  a.Store = b.U8();
  a.EVisibility = b.U8();
  a.AType = TypeByUID(*d_, atype);
  a.KeyType = TypeByUID(*d_, keyType);
  ReadAttrValuesV3(a);
}

// Serves version 2 records as well as version 3. Each text may be absent, since WriteAttr omits
// empty ones. The functionals keep their names in values 5, 7 and 9 and their parameters in lists
// 4, 5 and 6.
void TDeclReader::ReadAttrValuesV3(TAttr& a) {
  a.Name = ReadTextOr(k_, 3);
  a.IOMask = ReadTextOr(k_, 4);
  a.SetInitFunc(ReadFunctional(k_, 5, 4, kFuncKindIncoming, a).release());
  a.SetCalcFunc(ReadFunctional(k_, 7, 5, kFuncKindIncoming, a).release());
  a.SetLimitFunc(ReadFunctional(k_, 9, 6, kFuncKindIncoming, a).release());
  SplitLines(ReadTextOr(k_, 11), a.ElementNames);
  // A GUID in braces has 32 digits, 4 hyphens and 2 braces, 38 characters in all; anything stored
  // beyond that is cut off.
  a.GUID = ReadTextOr(k_, 14).substr(0, 38);
  a.AuxText = ReadTextOr(k_, 15);
  const int32_t lists = k_.GetChildListCount();
  if (lists >= 1) ReadTypeList(k_, 1, *d_, a.VTL_LEGAL);
  if (lists >= 2) ReadTypeList(k_, 2, *d_, a.VTL_TABOO);
}

// In versions 0 and 1 each field is a value of its own instead of a byte block, and flags are
// separate booleans that are gathered into Options here. An attribute loaded this way has the same
// shape in memory as one from a newer record.
void TDeclReader::ReadAttrV01(TAttr& a, TAttrRec& rec) {
  const int32_t state = ReadInt(k_, 1);
  if (state < amrsBase || state > amrsHole) Damaged(Format("состояние атрибута %d"_cp, {state}));
  rec.State = static_cast<uint8_t>(state);
  rec.SourceIDT = ReadInt(k_, 2);
  if (state != amrsBase && state != amrsRedefined) return;
  a.UID = ReadInt(k_, 3);
  a.Name = ReadText(k_, 4);
  a.Physic = static_cast<uint8_t>(ReadInt(k_, 5));
  a.AType = TypeByUID(*d_, ReadInt(k_, 6));
  a.Exactness = static_cast<int16_t>(ReadInt(k_, 7));
  a.SetOption(kOptIsDynamic, ReadBool(k_, 8));
  a.SetOption(kOptIsAutoFill, ReadBool(k_, 9));
  a.SetOption(kOptIsLateFill, ReadBool(k_, 10));
  a.SetInitFunc(ReadFunctional(k_, 11, 4, kFuncKindIncoming, a).release());
  a.SetCalcFunc(ReadFunctional(k_, 13, 5, kFuncKindIncoming, a).release());
  a.SetLimitFunc(ReadFunctional(k_, 15, 6, kFuncKindIncoming, a).release());
  a.ElementCount = ReadInt(k_, 17);
  SplitLines(ReadText(k_, 18), a.ElementNames);
  a.KeyType = TypeByUID(*d_, ReadInt(k_, 19));
  a.KeyComplex = static_cast<uint8_t>(ReadInt(k_, 20));
  a.KeyEtn = static_cast<int16_t>(ReadInt(k_, 21));
  a.SetOption(kOptKeyUnique, ReadBool(k_, 22));
  a.AuxText = ReadText(k_, 23);
  a.X1 = static_cast<uint64_t>(ReadInt64(k_, 24));
  a.ChangeVersion = ReadInt(k_, 25);
  a.Deleted = ReadBool(k_, 26);
  a.DelTrigger = static_cast<uint8_t>(ReadInt(k_, 27));
  a.RstrDelTrgr = static_cast<uint8_t>(ReadInt(k_, 28));
  a.RstrLackTrgr = static_cast<uint8_t>(ReadInt(k_, 29));
  a.IOMask = ReadText(k_, 30);
  // Values from 31 on are read with defaults, so a record that lacks them still loads.
  a.Store = static_cast<uint8_t>(ReadIntOr(k_, 31, 0));
  a.EVisibility = static_cast<uint8_t>(ReadIntOr(k_, 32, 0));
  a.SetOption(kOptIsObjHEntry, ReadBoolOr(k_, 33, false));
  a.isHidden = ReadBoolOr(k_, 34, false);
  a.GUID = ReadTextOr(k_, 35).substr(0, 38);
  // The old format has no option bits for these two, so they are set from the fields at the same
  // positions as kDeletedBit and kHiddenBit.
  a.SetOption(4, a.Deleted);
  a.SetOption(6, a.isHidden);
  const int32_t lists = k_.GetChildListCount();
  if (lists >= 1) ReadTypeList(k_, 1, *d_, a.VTL_LEGAL);
  if (lists >= 2) ReadTypeList(k_, 2, *d_, a.VTL_TABOO);
}

void TDeclReader::ReadSockets(const TType& t, TAttr& a) {
  if (k_.GetChildListCount() < 3) return;
  const int32_t n = k_.GetChildCount(3);
  for (int32_t e = 1; e <= n; ++e) {
    TChildScope child(k_, 3, e);
    if (version_ >= 2) {
      ReadSocketV23(t, a);
    } else {
      ReadSocketV01(t, a);
    }
    child.Leave();
  }
}

// The head is present for each slot; the 32-byte block follows only for a base socket that is not
// deleted. Inherited slots and holes get a record without a socket, which keeps socket numbers
// equal to positions.
void TDeclReader::ReadSocketV23(const TType& t, TAttr& a) {
  const std::string head = ReadBlock(k_, 1, kSocketHeadSize);
  TLeReader h(head.data(), head.size(), "socket head");
  TSocketRec rec;
  rec.State = h.U8();
  if (rec.State > srsHole) Damaged(Format("состояние сокета %d"_cp, {int(rec.State)}));
  rec.Flags = h.U8();
  const uint16_t options = h.U16();
  const int32_t uid = h.I32();
  std::unique_ptr<TSocket> s;
  if (rec.State == srsBase) {
    s = std::make_unique<TSocket>(d_.get());
    s->Options = options;
    s->Deleted = (options & kSocketDeletedBit) != 0;
    s->UID = uid;
    // A deleted socket has only its head, so just its UID and options are restored. Asking for the
    // block would raise on a valid record.
    if (!s->Deleted) {
      const std::string block = ReadBlock(k_, 2, kSocketBlockSize);
      TLeReader b(block.data(), block.size(), "socket block");
      s->Kind = b.U8();
      s->Elem = b.U16();
      TStoredLinks stored;
      // Round i fills entries 2i and 2i + 1. For i = 2 these are 4 and 5, which are lkGetCtxA and
      // lkGetCtxS.
      for (int i = 0; i < 4; ++i) {
        // Stored in the order GetA, GetS, SetA, SetS, GetCtxA, GetCtxS, GetCtxA2, GetCtxS2.
        stored.Number[2 * i] = b.U16();
        stored.Number[2 * i + 1] = b.U16();
      }
      s->Vector = b.U8();
      s->FuncKind = b.U8();
      s->FuncParam = b.U16();
      s->Setting = b.U8();
      const int32_t linkType = b.I32();
      s->ChangeVersion = b.I32();
      // In a deleted type or attribute the links are not parked and the link type is not resolved.
      // They might name entities that are gone, and this way they raise no errors and are not
      // counted as unbound.
      if (!t.Deleted && !a.Deleted) {
        links_[s.get()] = stored;
        s->LinkType = TypeByUID(*d_, linkType);
      }
      s->SetOutFunc(ReadFunctional(k_, 3, 1, kFuncKindOutgoing, a).release());
      s->SetSourceFunc(ReadFunctional(k_, 5, 2, kFuncKindSource, a).release());
      s->Priority = static_cast<int8_t>(ReadIntOr(k_, 7, 0));
    }
  }
  rec.Socket = s.release();
  a.Sockets().Add(rec);
}

void TDeclReader::ReadSocketV01(const TType& t, TAttr& a) {
  TSocketRec rec;
  const int32_t state = ReadInt(k_, 1);
  if (state < srsBase || state > srsHole) Damaged(Format("состояние сокета %d"_cp, {state}));
  rec.State = static_cast<uint8_t>(state);
  rec.Flags = ReadBoolOr(k_, 2, false) ? 1 : 0;
  std::unique_ptr<TSocket> s;
  if (state == srsBase) {
    s = std::make_unique<TSocket>(d_.get());
    s->Deleted = ReadBoolOr(k_, 28, false);
    s->UID = ReadIntOr(k_, 3, 0);
    // Bit 6 is the deletion mark that kSocketDeletedBit masks. The flags of a live socket go to
    // the other bits, 0 to 5 and 7, and their value numbers do not follow the order of the bits.
    if (s->Deleted) s->SetOption(6, true);
    if (!s->Deleted) {
      s->Kind = static_cast<uint8_t>(ReadIntOr(k_, 4, 0));
      s->Elem = ReadIntOr(k_, 5, 0);
      s->SetOption(0, ReadBoolOr(k_, 6, false));
      s->SetOption(1, ReadBoolOr(k_, 7, false));
      TStoredLinks stored;
      stored.Number[lkGetA] = ReadIntOr(k_, 8, 0);
      stored.Number[lkGetS] = ReadIntOr(k_, 9, 0);
      stored.Number[lkSetA] = ReadIntOr(k_, 10, 0);
      stored.Number[lkSetS] = ReadIntOr(k_, 11, 0);
      stored.Number[lkGetCtxA] = ReadIntOr(k_, 12, 0);
      // The second context pair sits apart from the first, in values 30 and 31, so the links
      // cannot be read by a loop over consecutive numbers as in the newer format.
      stored.Number[lkGetCtxS] = ReadIntOr(k_, 13, 0);
      stored.Number[lkGetCtxA2] = ReadIntOr(k_, 30, 0);
      stored.Number[lkGetCtxS2] = ReadIntOr(k_, 31, 0);
      s->SetOption(3, ReadBoolOr(k_, 14, false));
      s->SetOption(4, ReadBoolOr(k_, 15, false));
      s->Vector = static_cast<uint8_t>(ReadIntOr(k_, 16, 0));
      s->SetOption(2, ReadBoolOr(k_, 17, false));
      s->FuncKind = static_cast<uint8_t>(ReadIntOr(k_, 18, 0));
      s->FuncParam = ReadIntOr(k_, 19, 0);
      s->SetOption(5, ReadBoolOr(k_, 20, false));
      s->Setting = static_cast<uint8_t>(ReadIntOr(k_, 25, 0));
      const int32_t linkType = ReadIntOr(k_, 26, 0);
      s->ChangeVersion = ReadIntOr(k_, 27, 0);
      s->SetOption(7, ReadBoolOr(k_, 29, false));
      if (!t.Deleted && !a.Deleted) {
        links_[s.get()] = stored;
        s->LinkType = TypeByUID(*d_, linkType);
      }
      s->SetOutFunc(ReadFunctional(k_, 21, 1, kFuncKindOutgoing, a).release());
      s->SetSourceFunc(ReadFunctional(k_, 23, 2, kFuncKindSource, a).release());
    }
  }
  rec.Socket = s.release();
  a.Sockets().Add(rec);
}

// Types in an order where every type comes after its ancestors (ancestors are acyclic by now).
std::vector<TType*> TDeclReader::AncestorsFirst() {
  const int32_t n = d_->Types().GetCount();
  std::vector<TType*> order;
  order.reserve(static_cast<size_t>(n));
  // Indexed by type number, which starts at 1, hence the extra element.
  std::vector<uint8_t> state(static_cast<size_t>(n) + 1, 0);  // 0 new, 1 on the stack, 2 placed
  for (int32_t idt = 1; idt <= n; ++idt) {
    if (state[static_cast<size_t>(idt)]) continue;
    // Depth-first walk with an explicit stack: (type, next ancestor position).
    std::vector<std::pair<TType*, int32_t>> stack{{d_->GetType(idt), 1}};
    state[static_cast<size_t>(idt)] = 1;
    while (!stack.empty()) {
      // These are references into the stack's top element, and push_back below may move the
      // storage. That is why the position is advanced before the push and the loop continues
      // without touching them afterwards.
      auto& [t, next] = stack.back();
      if (next <= t->Ancestors.GetCount()) {
        TType* a = t->Ancestors.GetItem(next++);
        const size_t ai = static_cast<size_t>(a->IDT);
        // A type still on the stack is a descendant of the current one or the type itself, so
        // meeting it as an ancestor closes a cycle. A placed type is merely shared by several
        // descendants and is skipped.
        if (state[ai] == 1) Damaged("циклическое наследование типов"_cp);
        if (state[ai] == 0) {
          state[ai] = 1;
          stack.push_back({a, 1});
        }
        continue;
      }
      // Reached once the ancestors are all placed. If type 1 has ancestor 2, type 1 is pushed,
      // then 2; type 2 is placed first and type 1 next, giving the order 2, 1.
      state[static_cast<size_t>(t->IDT)] = 2;
      order.push_back(t);
      stack.pop_back();
    }
  }
  return order;
}

// Runs the walk only for the error it raises on a cycle; the order itself is built again when
// FillInherited needs it.
void TDeclReader::CheckAncestorCycles() { (void)AncestorsFirst(); }

void TDeclReader::FillInherited(const std::vector<TType*>& order) {
  // Ancestors come first, so a source that is inherited itself has been filled already.
  for (TType* t : order) {
    TAttrs& attrs = t->Attrs();
    for (int32_t ida = 1; ida <= attrs.GetCount(); ++ida) {
      // A slot that already holds an attribute is left alone, so only empty inherited slots are
      // looked up.
      if (attrs.GetState(ida) != amrsInherited || attrs.GetAttr(ida)) continue;
      // The source ancestor of the slot is preferred; when there is none, the first ancestor found
      // with this attribute is used. The slot receives the ancestor's own pointer, so descendants
      // share one attribute object.
      TType* source = t->GetSourceAncestor(ida);
      if (!source) {
        TType* a = nullptr;
        if (t->NextAncestorWith(a, ida)) source = a;
      }
      if (TAttr* attr = source ? source->GetAttr(ida) : nullptr) attrs.SetAttr(ida, attr);
    }
  }
  for (TType* t : order) {
    TResources& res = t->Resources();
    // The first direct ancestor, in list order, with a resource in this slot wins. A missing
    // resource stops the load, whereas a missing inherited attribute or socket is only logged by
    // the last pass.
    for (int32_t idf = 1; idf <= res.GetCount(); ++idf) {
      if (res.GetState(idf) != rrsInherited || res.GetResource(idf)) continue;
      TResource* found = nullptr;
      for (int32_t i = 1; i <= t->Ancestors.GetCount() && !found; ++i) {
        TType* a = t->Ancestors.GetItem(i);
        if (a->HasResourceSlot(idf)) found = a->Resources().GetResource(idf);
      }
      if (!found) RaiseKxError(kResourceAncestorNotFound);
      res.SetResource(idf, found);
    }
  }
  // Needs the finished attribute pass, because the ancestor's attribute fetched here may itself
  // sit in an inherited slot. Only attributes the type owns are visited; an inherited one gets its
  // sockets filled in the type that owns it.
  for (TType* t : order) {
    if (t->Deleted) continue;
    for (int32_t ida = 1; ida <= t->Attrs().GetCount(); ++ida) {
      const uint8_t state = t->Attrs().GetState(ida);
      TAttr* attr = t->Attrs().GetAttr(ida);
      if (state == amrsInherited || state == amrsHole || !attr) continue;
      TSockets& sockets = attr->Sockets();
      for (int32_t ids = 1; ids <= sockets.GetCount(); ++ids) {
        if (sockets.GetState(ids) != srsInherited || sockets.GetSocket(ids)) continue;
        TType* a = nullptr;
        if (!t->NextAncestorWithSocket(a, ida, ids)) continue;
        if (TSocket* s = DeclSocketAt(a->GetAttr(ida), ids)) sockets.SetSocket(ids, s);
      }
    }
  }
  // The last pass changes nothing: it logs the slots that are still empty, and the load goes on.
  for (TType* t : order) {
    for (int32_t ida = 1; ida <= t->Attrs().GetCount(); ++ida) {
      const uint8_t state = t->Attrs().GetState(ida);
      TAttr* attr = t->Attrs().GetAttr(ida);
      if (state == amrsInherited && !attr) DeclKeeperLog().Write(kUnfilledInheritedAttr);
      if (t->Deleted || state == amrsInherited || state == amrsHole || !attr) continue;
      for (int32_t ids = 1; ids <= attr->Sockets().GetCount(); ++ids) {
        if (attr->Sockets().GetState(ids) == srsInherited && !attr->Sockets().GetSocket(ids))
          DeclKeeperLog().Write(std::string(kUnfilledInheritedSocket) +
                                Format("type=%s attr=%s socket=%d", {t->name, attr->Name, ids}));
      }
    }
  }
}

// The link decides the cast, so callers must pass an attribute for the links ending in A and a
// socket for those ending in S. Null is accepted and also marks the link as bound, since the walk
// has then settled what the pointer should be.
void TDeclReader::SetLink(TSocket& s, int link, TDeclEntity* entity) {
  switch (link) {
    case lkGetA: s.GetA = static_cast<TAttr*>(entity); break;
    case lkGetS: s.GetS = static_cast<TSocket*>(entity); break;
    case lkSetA: s.SetA = static_cast<TAttr*>(entity); break;
    case lkSetS: s.SetS = static_cast<TSocket*>(entity); break;
    case lkGetCtxA: s.GetCtxA = static_cast<TAttr*>(entity); break;
    case lkGetCtxS: s.GetCtxS = static_cast<TSocket*>(entity); break;
    case lkGetCtxA2: s.GetCtxA2 = static_cast<TAttr*>(entity); break;
    case lkGetCtxS2: s.GetCtxS2 = static_cast<TSocket*>(entity); break;
    default: break;
  }
  if (TStoredLinks* st = Stored(&s)) st->Bound[link] = true;
}

// Handles the single context link of the skTrpGet and skTrpSet sockets. The target is looked up in
// the same type, and the link is made in both directions: the socket gets its context and the
// context socket points back through SetA and SetS.
void TDeclReader::BindContext(TType& t, TAttr& a, TSocket& s) {
  if (StoredNumber(&s, lkGetCtxS) == 0) return;
  TAttr* ta = AttrAt(&t, StoredNumber(&s, lkGetCtxA));
  TSocket* ts = DeclSocketAt(ta, StoredNumber(&s, lkGetCtxS));
  if (!ts) return;  // stays unbound and is reported
  SetLink(s, lkGetCtxA, ta);
  SetLink(s, lkGetCtxS, ts);
  SetLink(*ts, lkSetA, &a);
  SetLink(*ts, lkSetS, &s);
}

// Follows one of three starting links of a socket: GetA/GetS for chain 0 and the two context pairs
// for 1 and 2. The first target is looked up in the type itself; each further target is looked up
// in the type the previous one leads to, and pointers are set in both directions on the way.
void TDeclReader::BindChain(TType& t, TAttr& a, TSocket& s, int chain) {
  int pairA = 0;
  switch (chain) {
    case 0: pairA = lkGetA; break;
    case 1: pairA = lkGetCtxA; break;
    case 2: pairA = lkGetCtxA2; break;
    default: RaiseCaseOutOfRange(kChainKindCaseText);
  }
  const int pairS = pairA + 1;
  if (chain != 0 && StoredNumber(&s, pairA) == 0) return;
  TAttr* fromA = &a;
  TSocket* fromS = &s;
  TType* lookup = &t;
  TAttr* targetA = AttrAt(lookup, StoredNumber(&s, pairA));
  TSocket* targetS = DeclSocketAt(targetA, StoredNumber(&s, pairS));
  // A damaged chain may lead back to a socket already passed: the walk stops there and the link
  // that closed the loop stays unbound, so it is reported. Chains are a few steps long; the set of
  // passed sockets is kept only for longer ones.
  TSocket* recent[8] = {};
  std::unordered_set<const TSocket*> passed;
  // The first eight targets are compared in the small array, which avoids allocation for ordinary
  // chains. At step 8 they move into the set, and later targets are checked there.
  for (int step = 0; targetS; ++step) {
    bool seen = false;
    if (step < 8) {
      seen = std::find(recent, recent + step, targetS) != recent + step;
      recent[step] = targetS;
    } else {
      if (step == 8) passed.insert(recent, recent + 8);
      seen = !passed.insert(targetS).second;
    }
    // An exhausted budget ends the walk in the same way as a repeated socket, so the total work
    // over all sockets stays bounded even when the chains themselves have no loops.
    if (seen || --budget_ < 0) {
      if (fromS) {
        if (TStoredLinks* st = Stored(fromS)) st->Bound[lkGetA] = st->Bound[lkGetS] = false;
      }
      return;
    }
    // Only the first step of a context chain writes to the context pair. On later steps, and
    // throughout chain 0, the forward link is the GetA/GetS pair of the socket that feeds the
    // target.
    if (step == 0 && chain != 0) {
      SetLink(s, pairA, targetA);
      SetLink(s, pairS, targetS);
    } else if (fromS) {
      SetLink(*fromS, lkGetA, targetA);
      SetLink(*fromS, lkGetS, targetS);
    }
    SetLink(*targetS, lkSetA, fromA);
    SetLink(*targetS, lkSetS, fromA ? fromS : nullptr);
    TType* nextType = nullptr;
    TAttr* nextA = nullptr;
    TSocket* nextS = nullptr;
    TAttr* backA = nullptr;
    TSocket* backS = nullptr;
    if (StoredNumber(targetS, lkGetA) != 0) {
      // The socket's own link type takes precedence over the type of its attribute. If the target
      // is socket 2 of attribute 3, has no link type and stores GetA = 5 and GetS = 1, the next
      // target is socket 1 of attribute 5 in the type of attribute 3.
      nextType = targetS->LinkType ? targetS->LinkType : targetA->AType;
      nextA = AttrAt(nextType, StoredNumber(targetS, lkGetA));
      nextS = DeclSocketAt(nextA, StoredNumber(targetS, lkGetS));
      // The next target may store the number of the socket that feeds it inside its own type. That
      // socket is given the current source as its SetA/SetS and becomes the source of the next
      // round; without it the next round has a null source.
      if (nextS && StoredNumber(nextS, lkSetA) != 0) {
        backA = AttrAt(nextType, StoredNumber(nextS, lkSetA));
        backS = DeclSocketAt(backA, StoredNumber(nextS, lkSetS));
        if (backS) {
          SetLink(*backS, lkSetA, fromA);
          SetLink(*backS, lkSetS, fromA ? fromS : nullptr);
        }
      }
      if (nextS) {
        SetLink(*targetS, lkGetA, nextA);
        SetLink(*targetS, lkGetS, nextS);
      }
    }
    fromA = backA;
    fromS = backS;
    lookup = nextType;
    targetA = nextA;
    targetS = nextS;
  }
}

void TDeclReader::Bind() {
  const auto started = std::chrono::steady_clock::now();
  TDeclaration& d = *d_;
  // The limit grows with the number of sockets that have parked links: 10 of them give 64 * 10 +
  // 1024 = 1664 steps, shared by the walks of the whole declaration.
  budget_ = 64 * static_cast<int64_t>(links_.size()) + 1024;
  for (int32_t idt = 1; idt <= d.Types().GetCount(); ++idt) {
    TType& t = *d.GetType(idt);
    const TStoredTypeRefs& refs = typeRefs_[&t];
    // A number that names no slot simply leaves the pointer null; these references are not counted
    // among the load errors.
    t.NameAttr = AttrAt(&t, refs.NameAttr);
    t.PrimaryAttr = AttrAt(&t, refs.PrimaryAttr);
    t.FormCreate = ResourceAt(t, refs.FormCreate);
    t.FormModify = ResourceAt(t, refs.FormModify);
    t.FormList = ResourceAt(t, refs.FormList);
    t.FormSelect = ResourceAt(t, refs.FormSelect);
  }
  for (int32_t idt = 1; idt <= d.Types().GetCount(); ++idt) {
    TType& t = *d.GetType(idt);
    for (int32_t ida = 1; ida <= t.Attrs().GetCount(); ++ida) {
      const uint8_t state = t.Attrs().GetState(ida);
      TAttr* a = t.Attrs().GetAttr(ida);
      // Inherited slots hold the ancestor's object, so they are skipped and a socket is bound in
      // the context of the type that owns it, where its numbers make sense.
      if (state == amrsInherited || state == amrsHole || !a) continue;
      for (int32_t ids = 1; ids <= a->Sockets().GetCount(); ++ids) {
        const uint8_t sstate = a->Sockets().GetState(ids);
        TSocket* s = a->Sockets().GetSocket(ids);
        if (sstate == srsInherited || sstate == srsHole || !s || s->Deleted) continue;
        // Main input sockets start all three chains and main output sockets only the two context
        // chains. Sockets of kinds handled by neither branch start no walk; their links can be set
        // only as targets or sources in the walks of others.
        if (s->Kind == skMain) {
          if (s->Vector == svIn) BindChain(t, *a, *s, 0);
          if (s->Vector == svIn || s->Vector == svOut) {
            BindChain(t, *a, *s, 1);
            BindChain(t, *a, *s, 2);
          }
        } else if (s->Kind == skTrpGet || s->Kind == skTrpSet) {
          BindContext(t, *a, *s);
        }
      }
    }
  }
  // Reporting waits until all walks are done, because a socket's link may be set by a walk that
  // starts at a socket visited much later.
  int32_t count = 0;
  const bool drop = owner_.Params().DropUnbound;
  for (TType* t = nullptr; d.NextType(t);) {
    for (TAttr* a = nullptr; t->NextAttr(a);) {
      for (TSocket* s = nullptr; a->NextSocket(s, 0);) {
        TStoredLinks* st = Stored(s);
        if (!st) continue;
        for (int link = 0; link < kLinkCount; ++link) {
          if (st->Number[link] == 0 || st->Bound[link]) continue;
          ++count;
          // With DropUnbound the socket is deleted at its first unbound link and the loop stops,
          // so the count is of sockets. Without it each unbound link is logged and counted, and
          // the socket stays. The field and the option bit are set together so that they agree.
          if (drop) {
            DeclKeeperLog().WriteFmt(kUnboundSocketDropped, {t->name, a->GetCaption(), s->IDS});
            s->Deleted = true;
            s->Options |= kSocketDeletedBit;
            break;
          }
          std::string text = Format("%s.%s ids=%d kind=%s %s",
                                    {t->name, a->Name, s->IDS, SocketKindName(s->Kind), kLinkNames[link]});
          if (s->Kind == skMain) text += "  " + std::string(SocketVectorName(s->Vector));
          DeclKeeperLog().Write(std::string(kUnboundPointerFound) +
                                Format("%s  PtrVal = %d", {text, st->Number[link]}));
        }
      }
    }
  }
  if (count != 0) {
    std::string message(kLoadErrorsFound);
    if (drop)
      message += "\r\n" + std::string(kUnboundSocketsDeleted) + std::to_string(count) + ")\r\n" +
                 std::string(kFixesAfterModification);
    // However many links failed, the handler gets one message per read; the details of each are in
    // the log.
    ReportLoadWarning(message);
  }
  // The time covers the walks and the reporting of unbound links, not the reading of records. A
  // steady clock keeps it unaffected by changes of the system time.
  if (owner_.LogTiming) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    DeclKeeperLog().WriteFmt(kBindingTime, {static_cast<int>(ms.count())});
  }
}

// ---- writing ----

class TDeclWriter {
 public:
  TDeclWriter(TomDeclarationKeeper& owner, TCustomIndexKeeper& k) : owner_(owner), k_(k) {}
  // False when Cancel stopped the write.
  bool Run(const TDeclaration& d);

 private:
  bool WriteType(const TType& t);
  bool WriteAttr(const TType& t, int32_t ida);
  void WriteSocket(const TType& t, const TAttr& a, int32_t ids);
  void WriteTypeList(int32_t list, const TTypeList& types);

  TomDeclarationKeeper& owner_;
  TCustomIndexKeeper& k_;
};

bool TDeclWriter::Run(const TDeclaration& d) {
  // The writer has one layout, so a declaration loaded from an older version is converted by
  // saving it. Child mode 1 must be set before the first child and matches what the reader selects
  // for a non-zero version.
  k_.SetValue(6, kDeclKeeperFormatVersion);
  owner_.FormatVersion = kDeclKeeperFormatVersion;
  k_.SetChildMode(1);
  k_.SetValue(1, d.MetaUID);
  k_.SetValue(3, HexOfCell(d.GetOMData()));
  k_.SetValue(4, d.TaskUID);
  k_.SetValue(5, d.ConstructorVersion);
  k_.SetValue(7, d.MetaVersion);
  k_.SetValue(8, d.LastChange);
  for (int32_t idt = 1; idt <= d.Types().GetCount(); ++idt) {
    TChildScope child(k_, 1, idt);
    // On cancellation the remaining types are not written and the open records are closed by the
    // destructors of their scopes.
    if (!WriteType(*d.GetType(idt))) return false;
    child.Leave();
  }
  return true;
}

void TDeclWriter::WriteTypeList(int32_t list, const TTypeList& types) {
  for (int32_t i = 1; i <= types.GetCount(); ++i) {
    TChildScope child(k_, list, i);
    // Ancestors and allowed or forbidden types are stored by UID, which does not depend on the
    // order of types; the reader takes UID 0 as no type.
    k_.SetValue(1, GetEntityUID(types.GetItem(i)));
    child.Leave();
  }
}

bool TDeclWriter::WriteType(const TType& t) {
  k_.SetValue(1, t.UID);
  k_.SetValue(16, t.GUID);
  k_.SetValue(2, t.name);
  k_.SetValue(3, static_cast<int32_t>(t.kind));
  k_.SetValue(4, t.ChangeVersion);
  k_.SetValue(5, t.Deleted);
  k_.SetValue(8, HexOfCell(t.GetIcon()));
  // References inside the type are written as slot numbers, not UIDs, with 0 for none. The reader
  // resolves them against the same type's slots.
  k_.SetValue(9, t.NameAttr ? t.NameAttr->IDA : 0);
  k_.SetValue(17, t.PrimaryAttr ? t.PrimaryAttr->IDA : 0);
  k_.SetValue(10, t.FormCreate ? t.FormCreate->IDF : 0);
  k_.SetValue(11, t.FormModify ? t.FormModify->IDF : 0);
  k_.SetValue(12, t.FormList ? t.FormList->IDF : 0);
  k_.SetValue(13, t.FormSelect ? t.FormSelect->IDF : 0);
  k_.SetValue(14, t.IOMask);
  k_.SetValue(15, t.Task);
  WriteTypeList(1, t.Ancestors);
  k_.SetValue(6, t.PriorAnc);
  k_.SetValue(7, static_cast<int32_t>(t.Exactness));
  for (int32_t idf = 1; idf <= t.Resources().GetCount(); ++idf) {
    const TResourceRec& rec = t.Resources().GetRecord(idf);
    TChildScope child(k_, 3, idf);
    // The state is written for inherited slots and holes too. Skipping those records would shift
    // the numbers of the resources after them.
    k_.SetValue(1, static_cast<int32_t>(rec.State));
    if ((rec.State == rrsBase || rec.State == rrsRedefined) && rec.Resource) {
      const TResource& r = *rec.Resource;
      k_.SetValue(2, r.UID);
      k_.SetValue(3, r.Deleted);
      k_.SetValue(4, r.name);
      k_.SetValue(5, static_cast<int32_t>(r.Value2));
      k_.SetValue(6, static_cast<int32_t>(r.Value1));
      k_.SetValue(7, r.Value3);
    }
    child.Leave();
  }
  for (int32_t ida = 1; ida <= t.Attrs().GetCount(); ++ida) {
    // Cancel is polled before each attribute and again before each socket, so a long write stops
    // soon after the flag is set.
    if (owner_.Cancel.load()) return false;
    TChildScope child(k_, 2, ida);
    if (!WriteAttr(t, ida)) return false;
    child.Leave();
  }
  return true;
}

bool TDeclWriter::WriteAttr(const TType& t, int32_t ida) {
  const TAttrRec& rec = t.Attrs().GetRecord(ida);
  // The fields must go out in the order and widths that ReadAttrV23 expects and add up to 5 bytes.
  // The source number has 16 bits in this format.
  TLeWriter head;
  head.U8(rec.State);
  head.U16(static_cast<uint16_t>(rec.SourceIDT));
  head.I16(rec.Order);
  k_.WriteBuffer(1, head.Data().data(), static_cast<int32_t>(head.Data().size()));
  if ((rec.State != amrsBase && rec.State != amrsRedefined) || !rec.Attr) return true;
  const TAttr& a = *rec.Attr;
  TLeWriter b;
  uint16_t options = a.Options;
  // The separate fields win over the bits they duplicate. Options 0x50 with Deleted false and
  // isHidden true are written as 0x40.
  options = a.Deleted ? (options | kDeletedBit) : (options & ~kDeletedBit);
  options = a.isHidden ? (options | kHiddenBit) : (options & ~kHiddenBit);
  b.U16(options);
  b.I32(a.UID);
  b.U8(a.Physic);
  b.I32(GetEntityUID(a.AType));
  b.I16(a.Exactness);
  b.U16(static_cast<uint16_t>(a.ElementCount));
  b.I32(GetEntityUID(a.KeyType));
  b.U8(a.KeyComplex);
  b.I16(a.KeyEtn);
  b.U32(static_cast<uint32_t>(a.X1 & 0xFFFFFFFFu));
  b.U32(static_cast<uint32_t>(a.X1 >> 32));
  b.I32(a.ChangeVersion);
  b.U8(a.DelTrigger);
  b.U8(a.RstrDelTrgr);
  b.U8(a.RstrLackTrgr);
  b.U8(a.Store);
  b.U8(a.EVisibility);
  k_.WriteBuffer(2, b.Data().data(), static_cast<int32_t>(b.Data().size()));
  // Empty texts are left out to keep records small; the reader supplies an empty string for each
  // of them.
  if (!a.Name.empty()) k_.SetValue(3, a.Name);
  if (!a.IOMask.empty()) k_.SetValue(4, a.IOMask);
  WriteFunctional(k_, 5, 4, a.GetInFunc(kInitFunc));
  WriteFunctional(k_, 7, 5, a.GetInFunc(kCalcFunc));
  WriteFunctional(k_, 9, 6, a.GetInFunc(kLimitFunc));
  if (!a.ElementNames.empty()) k_.SetValue(11, JoinLines(a.ElementNames));
  if (!a.GUID.empty()) k_.SetValue(14, a.GUID);
  if (!a.AuxText.empty()) k_.SetValue(15, a.AuxText);
  WriteTypeList(1, a.VTL_LEGAL);
  WriteTypeList(2, a.VTL_TABOO);
  for (int32_t ids = 1; ids <= a.Sockets().GetCount(); ++ids) {
    if (owner_.Cancel.load()) return false;
    TChildScope child(k_, 3, ids);
    WriteSocket(t, a, ids);
    child.Leave();
  }
  return true;
}

void TDeclWriter::WriteSocket(const TType& t, const TAttr& a, int32_t ids) {
  const TSocketRec& rec = a.Sockets().GetRecord(ids);
  // Only a base slot has a socket of its own. An inherited slot may hold an ancestor's socket
  // after loading, and this keeps it from being written again under the descendant.
  const TSocket* s = rec.State == srsBase ? rec.Socket : nullptr;
  TLeWriter head;
  head.U8(rec.State);
  head.U8(rec.Flags);
  uint16_t options = 0;
  if (s) options = s->Deleted ? (s->Options | kSocketDeletedBit) : (s->Options & ~kSocketDeletedBit);
  head.U16(rec.State == srsInherited || rec.State == srsHole ? 0 : options);
  head.I32(s ? s->UID : 0);
  k_.WriteBuffer(1, head.Data().data(), static_cast<int32_t>(head.Data().size()));
  // Matches the reader, which expects no block after a deleted socket's head.
  if (!s || s->Deleted) return;
  const bool links = !t.Deleted && !a.Deleted;
  TLeWriter b;
  b.U8(s->Kind);
  b.U16(static_cast<uint16_t>(s->Elem));
  // Links become slot numbers again. They are written as 0 when the type or attribute is deleted,
  // where the reader would ignore them anyway, or when the pointer is null. The four pairs below
  // must keep the order that ReadSocketV23 relies on.
  auto ida = [&](const TAttr* x) { return static_cast<uint16_t>(links && x ? x->IDA : 0); };
  auto idsOf = [&](const TSocket* x) { return static_cast<uint16_t>(links && x ? x->IDS : 0); };
  b.U16(ida(s->GetA));
  b.U16(idsOf(s->GetS));
  b.U16(ida(s->SetA));
  b.U16(idsOf(s->SetS));
  b.U16(ida(s->GetCtxA));
  b.U16(idsOf(s->GetCtxS));
  b.U16(ida(s->GetCtxA2));
  b.U16(idsOf(s->GetCtxS2));
  b.U8(s->Vector);
  b.U8(s->FuncKind);
  b.U16(static_cast<uint16_t>(s->FuncParam));
  b.U8(s->Setting);
  b.I32(GetEntityUID(s->LinkType));
  b.I32(s->ChangeVersion);
  k_.WriteBuffer(2, b.Data().data(), static_cast<int32_t>(b.Data().size()));
  WriteFunctional(k_, 3, 1, s->GetOutFunc());
  WriteFunctional(k_, 5, 2, s->GetSourceFunc());
  if (s->Priority != 0) k_.SetValue(7, static_cast<int32_t>(s->Priority));
}

}  // namespace

TomDeclarationKeeper::TomDeclarationKeeper(std::unique_ptr<TOmDeclarationKeeperParams> params)
    : Params_(params ? std::move(params) : std::make_unique<TOmDeclarationKeeperParams>()) {}

TomDeclarationKeeper::~TomDeclarationKeeper() = default;

// Null resets to default parameters, as in the constructor, so Params_ always holds an object and
// Bind can use it without a check.
void TomDeclarationKeeper::SetParams(std::unique_ptr<TOmDeclarationKeeperParams> params) {
  Params_ = params ? std::move(params) : std::make_unique<TOmDeclarationKeeperParams>();
}

// The outcome of the write is not returned. A caller that sets Cancel has to treat what the keeper
// holds afterwards as incomplete.
void TomDeclarationKeeper::Write(const TDeclaration& declaration, TCustomIndexKeeper& keeper) {
  TDeclWriter(*this, keeper).Run(declaration);
}

// The caller owns the result. Damaged data raises and returns nothing, while unbound links are
// only reported and the declaration is still returned.
std::unique_ptr<TDeclaration> TomDeclarationKeeper::Read(TCustomIndexKeeper& keeper) {
  return TDeclReader(*this, keeper).Run();
}

// Swapping leaves the previous handler in the parameter, which is returned so that the caller can
// restore it later. An empty handler turns the warnings off.
TLoadWarningHandler SetLoadWarningHandler(TLoadWarningHandler handler) {
  std::lock_guard lock(gWarningLock);
  std::swap(handler, gWarningHandler);
  return handler;
}

std::unique_ptr<TDeclaration> TomDeclarationKeeper::ReadFromContainer(const TCell* container) {
  TContainerIndexKeeper keeper(std::make_unique<TObjMaker>(const_cast<PCell>(container), false));
  // A fresh keeper means default parameters, so settings made on another instance do not apply
  // here. Load warnings still reach the program's handler, which is shared by all readers.
  TomDeclarationKeeper reader;
  return reader.Read(keeper);
}

// Reads value 1 of the current record, the same one Run takes as MetaUID, without loading the
// declaration. The keeper must be positioned at the root record.
std::string TomDeclarationKeeper::ReadMetaUID(TCustomIndexKeeper& keeper) { return keeper.GetValue(1).AsText(); }

}  // namespace kx
