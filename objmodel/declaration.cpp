/*
 * Keeps an application's object model together with an index of its entities by UID, and answers
 * questions that need a pass over the whole model. RegisterEntity fills the index and ForgetEntity
 * empties it; the index only points at entities that the type list owns, so the types have to go
 * first on destruction. The version and UID queries share one walk, ForEachEntity, while CountLive
 * goes through NextType and Check runs its own loops over positions. No method here takes the
 * global metadata lock, so a caller that changes the declaration must already hold it.
 */
#include "objmodel/declaration.h"

#include <algorithm>
#include <climits>

#include "foundation/errors.h"
#include "foundation/format.h"

namespace kx {

const TSysLog& DeclarationLog() {
  static const TSysLog log{std::string(kDeclarationLogChannel)};
  return log;
}

// One lock serves all declarations in the process. It is recursive, so each lock by the holding
// thread needs its own unlock before another thread gets in.
std::recursive_mutex& GlobalMetadataLock() {
  static std::recursive_mutex lock;
  return lock;
}

// ---- TDeclList ----

TDeclEntity* TDeclList::GetEntity(int32_t uid) const {
  auto it = entities_.find(uid);
  return it == entities_.end() ? nullptr : it->second;
}

namespace {
// A missing entity gives none, but one of another class raises, so callers can tell an absent UID
// from a wrong one.
template <class T>
T* CheckedEntity(TDeclEntity* e) {
  if (!e) return nullptr;
  if (auto* t = dynamic_cast<T*>(e)) return t;
  throw EKxException(std::string(kInvalidEntityCast));
}
}  // namespace

TType* TDeclList::GetType(int32_t uid) const { return uid == 0 ? nullptr : CheckedEntity<TType>(GetEntity(uid)); }
TAttr* TDeclList::GetAttr(int32_t uid) const { return uid == 0 ? nullptr : CheckedEntity<TAttr>(GetEntity(uid)); }

// ---- TDeclaration ----

TDeclaration::TDeclaration() : Types_(std::make_unique<TTypes>(this)) {}

TDeclaration::~TDeclaration() {
  Types_.reset();  // entities leave the list while it still exists
  Entities_.entities_.clear();
  OMData_.reset();
}

void TDeclaration::RegisterEntity(TDeclEntity* entity, int32_t uid) {
  if (!entity) return;
  const bool fresh = uid == 0 && entity->UID == 0;
  // An explicit uid wins, then the UID the entity already has, then a new number. With LastUID 7,
  // an entity without a UID gets 8 and LastUID becomes 8; with uid 20 it is stored at 20 and
  // LastUID stays 7.
  const int32_t newUid = uid != 0 ? uid : fresh ? Entities_.LastUID + 1 : entity->UID;
  // The check comes first, so a refused entity keeps its UID and the list stays as it was.
  if (TDeclEntity* stored = Entities_.GetEntity(newUid); stored && stored != entity) {
    if (auto* socket = dynamic_cast<TSocket*>(entity)) {
      auto* other = dynamic_cast<TSocket*>(stored);
      if (!other) RaiseKxError(kOtherEntityKind1);
      if (other->IDS != socket->IDS) RaiseKxError(kIndexMismatch1);
    } else if (dynamic_cast<TAttr*>(entity)) {
      if (!dynamic_cast<TAttr*>(stored)) RaiseKxError(kOtherEntityKind2);
    } else if (auto* type = dynamic_cast<TType*>(entity)) {
      auto* other = dynamic_cast<TType*>(stored);
      if (!other) RaiseKxError(kOtherEntityKind3);
      if (other->IDT != type->IDT) RaiseKxError(kIndexMismatch3);
    }
  }
  if (fresh) ++Entities_.LastUID;
  // Must run before the UID changes, because ForgetEntity looks the entity up by its current UID;
  // otherwise the old entry would stay behind.
  if (entity->UID != newUid) ForgetEntity(entity);  // registered before under another UID
  entity->UID = newUid;
  Entities_.entities_[newUid] = entity;
}

void TDeclaration::ForgetEntity(const TDeclEntity* entity) {
  auto it = Entities_.entities_.find(entity->UID);
  // The pointer comparison matters when another entity has taken over this UID: destroying the
  // replaced one must not remove its successor.
  if (it != Entities_.entities_.end() && it->second == entity) Entities_.entities_.erase(it);
}

// Deleted types keep their position and are stepped over. With types 1 and 3 live and 2 deleted,
// the call after type 1 gives type 3, and the next one returns false and resets the argument to
// none.
bool TDeclaration::NextType(TType*& type) const {
  for (int32_t idt = Types_->PositionOf(type) + 1; idt <= Types_->GetCount(); ++idt) {
    TType* t = Types_->GetType(idt);
    if (t && !t->Deleted) {
      type = t;
      return true;
    }
  }
  type = nullptr;
  return false;
}

// Deleted entities are visited too. Types have no state of their own and are passed with 0; the
// other states come from different sets of constants, so a visitor must look at the class before
// it interprets the state.
template <class F>
void TDeclaration::ForEachEntity(F&& visit) const {
  for (int32_t idt = 1; idt <= Types_->GetCount(); ++idt) {
    const TType* t = Types_->GetType(idt);
    visit(*t, uint8_t(0));
    const TAttrs& attrs = t->Attrs();
    for (int32_t ida = 1; ida <= attrs.GetCount(); ++ida) {
      const TAttrRec& ar = attrs.GetRecord(ida);
      if (!ar.Attr) continue;
      visit(*ar.Attr, ar.State);
      const TSockets& sockets = ar.Attr->Sockets();
      for (int32_t ids = 1; ids <= sockets.GetCount(); ++ids)
        if (const TSocketRec& sr = sockets.GetRecord(ids); sr.Socket) visit(*sr.Socket, sr.State);
    }
    const TResources& res = t->Resources();
    for (int32_t idf = 1; idf <= res.GetCount(); ++idf)
      if (const TResourceRec& rr = res.GetRecord(idf); rr.Resource) visit(*rr.Resource, rr.State);
  }
}

int32_t TDeclaration::GetMaxChangeVersion() const {
  int32_t result = 0;
  ForEachEntity([&](const TDeclEntity& e, uint8_t) { result = std::max(result, e.ChangeVersion); });
  return result;
}

// With versions 3, 7 and 9 present, asking for 7 or 5 gives 7; asking for 10 returns false and
// leaves found untouched.
bool TDeclaration::FindChangeVersion(int32_t version, int32_t& found) const {
  bool exact = false;
  // A separate flag, so that an entity whose version is INT32_MAX still counts as found.
  bool above = false;
  int32_t smallestAbove = INT32_MAX;
  ForEachEntity([&](const TDeclEntity& e, uint8_t) {
    if (e.ChangeVersion == version) exact = true;
    else if (e.ChangeVersion > version) {
      above = true;
      smallestAbove = std::min(smallestAbove, e.ChangeVersion);
    }
  });
  if (exact) found = version;
  else if (above) found = smallestAbove;
  return exact || above;
}

int32_t TDeclaration::GetMaxUID() const {
  int32_t result = 0;
  ForEachEntity([&](const TDeclEntity& e, uint8_t state) {
    bool counts = true;
    // Attributes and resources share the second test, which relies on the base and redefined
    // states having the same numbers in both sets.
    if (dynamic_cast<const TSocket*>(&e)) counts = state == srsBase;
    else if (!dynamic_cast<const TType*>(&e)) counts = state == amrsBase || state == amrsRedefined;  // also rrs*
    if (counts) result = std::max(result, e.UID);
  });
  return result;
}

void TDeclaration::CountLive(int32_t& types, int32_t& attrs) const {
  types = 0;
  attrs = 0;
  // The loop has no step expression because NextType itself moves t on and ends the loop.
  for (TType* t = nullptr; NextType(t);) {
    ++types;
    const TAttrs& map = t->Attrs();
    for (int32_t ida = 1; ida <= map.GetCount(); ++ida) {
      const TAttrRec& r = map.GetRecord(ida);
      if (r.Attr && !r.Attr->Deleted && (r.State == amrsBase || r.State == amrsRedefined)) ++attrs;
    }
  }
}

// Only counts and logs, repairing nothing. A type at position 2 with IDT 3 plus one empty
// attribute slot whose state is not a hole gives 2.
int32_t TDeclaration::Check(bool log, int32_t& count) const {
  count = 0;
  auto finding = [&](std::string_view fmt, std::initializer_list<TFormatArg> args) {
    ++count;
    if (log) DeclarationLog().WriteFmt(fmt, args);
  };
  for (int32_t pos = 1; pos <= Types_->GetCount(); ++pos) {
    const TType* t = Types_->GetType(pos);
    if (t->IDT != pos)
      finding("несоответствие индекса типа name=%s Pos=%d IDT=%d"_cp, {t->name, pos, t->IDT});
    const TAttrs& attrs = t->Attrs();
    for (int32_t ida = 1; ida <= attrs.GetCount(); ++ida) {
      const TAttrRec& ar = attrs.GetRecord(ida);
      if (ar.Attr) {
        if (ar.Attr->IDA != ida)
          finding("ERROR: несоответствие индекса атрибута name=%s IDT=%d pos=%d IDA=%d"_cp,
                  {t->name + "." + ar.Attr->Name, pos, ida, ar.Attr->IDA});
      } else if (ar.State != amrsHole) {
        finding("ERROR: состояние атрибута не соответствует содержанию name=%s pos=%d"_cp, {t->name, ida});
      }
      // Sockets are checked only under live types, whereas attributes and resources of deleted
      // types are still checked.
      if (!ar.Attr || t->Deleted) continue;
      const TSockets& sockets = ar.Attr->Sockets();
      for (int32_t ids = 1; ids <= sockets.GetCount(); ++ids) {
        const TSocketRec& sr = sockets.GetRecord(ids);
        if (sr.Socket) {
          if (sr.Socket->IDS != ids)
            finding("ERROR: несоответствие индекса сокета name=%s IDT=%d IDA=%d pos=%d IDS=%d"_cp,
                    {t->name + "." + ar.Attr->Name, pos, ida, ids, sr.Socket->IDS});
        } else if (sr.State != srsHole) {
          finding("ERROR: состояние сокета не соответствует содержанию name=%s IDA=%d IDS=%d"_cp,
                  {t->name + "." + ar.Attr->Name, ida, ids});
        }
      }
    }
    const TResources& res = t->Resources();
    for (int32_t idf = 1; idf <= res.GetCount(); ++idf) {
      const TResourceRec& rr = res.GetRecord(idf);
      if (rr.Resource) {
        if (rr.Resource->IDF != idf)
          finding("ERROR: несоответствие индекса ресурса name=%s IDT=%d pos=%d IDA=%d"_cp,
                  {t->name + "." + rr.Resource->name, pos, idf, rr.Resource->IDF});
      } else if (rr.State != rrsHole) {
        finding("ERROR: состояние ресурса не соответствует содержанию name=%s pos=%d"_cp, {t->name, idf});
      }
    }
  }
  if (log) DeclarationLog().WriteFmt("проверка завершена ... количество ошибок %d "_cp, {count});
  return count;
}

}  // namespace kx
