#pragma once
// TOMMetaConstructor: the metadata constructor as the object-model core uses it. Metadata construction
// derives the real constructor from it and publishes the one global instance (SetMetaConstructor);
// tests install a small one. The constructor holds the current declaration, brackets changes with its
// modification session, deletes and hides entities through its virtual metadata, prepares declarations
// that are not the current one, and sends three signals, each with the constructor as the sender:
//   OnReplaced    its metadata object was replaced, or metadata was loaded without the reload mark;
//   OnRolledBack  metadata was loaded with the reload mark (a rolled-back session);
//   OnChanged     the types changed (after each of the two above, and after a session applied).
// One thread (the user-interface thread) uses the constructor.
#include <cstdint>
#include <string_view>

#include "foundation/text.h"

#include "objmodel/signals.h"
#include "platform/scoped_seam.h"

namespace kx {

class TDeclaration;
class TAttr;

// The kinds of relation (byte 1 of an attribute's relation word).
enum TRelKind : uint8_t {
  rkBUNG = 0,
  rkSingle = 1,
  rkEmbedding = 2,
  rkAccordance = 3,
  rkChain = 4,
  rkChaotic = 5,
  rkEnumeration = 6,
  rkInternal = 7,
  rkTransfer = 8,
  rkSingleInv = 9
};

// The roles of an attribute in a relation (byte 3 of its relation word).
inline constexpr uint8_t kRelRoleNone = 0;
inline constexpr uint8_t kRelRoleBase = 1;     // an end of a relation, referring to the other class
inline constexpr uint8_t kRelRoleSorting = 2;  // a list keeping a relation list sorted or filtered

inline constexpr std::string_view kNotReferenceAttr = "атрибут не является ссылочным"_cp;

class TOMMetaConstructor : public TComponent {
  KX_CLASS(TOMMetaConstructor, TComponent)

 public:
  TOMMetaConstructor();
  // Unpublishes itself when it is the global constructor.
  ~TOMMetaConstructor() override;

  // The current declaration; none before metadata is loaded.
  virtual TDeclaration* CurrentDeclaration() = 0;
  // The modification session: opening counts up; closing at depth 0 raises in the constructor.
  virtual void BeginAlteration() = 0;
  virtual void EndAlteration(bool apply) = 0;
  // Deletions through the constructor's virtual metadata.
  virtual void DeleteType(int32_t IDT) = 0;
  virtual void DeleteAttr(int32_t IDT, int32_t IDA) = 0;
  // The socket-property alteration (type, IDA, two flags, socket number) that hides an inherited socket,
  // and the deletion of a socket through its value source.
  virtual void AlterSocket(int32_t IDT, int32_t IDA, int32_t flag1, int32_t flag2, int32_t number) = 0;
  virtual void DeleteSocket(int32_t IDT, int32_t IDA, int32_t number) = 0;
  // Computes the run-time fields of a declaration that is not the current one (type and attribute
  // caches, related attributes, event handlers, socket order) so that the data engine can use it. The
  // declaration stays the caller's.
  virtual void CalcDeclarationCache(TDeclaration& declaration) = 0;

  // ---- relations ----
  // An attribute's relation descriptor is its relation word (byte 0 multiplicity, byte 1 relation kind,
  // byte 2 direction, byte 3 role) and its relation link; the constructor alone knows where they are
  // kept. The readers change nothing.
  virtual uint8_t GetRelRole(const TAttr& attr) = 0;
  // The direction byte is not 0: the backward end.
  virtual bool IsBackwardAttr(const TAttr& attr) = 0;
  virtual uint8_t GetRelKind(const TAttr& attr) = 0;
  virtual uint8_t GetMultiplicity(const TAttr& attr) = 0;
  // The relation word or the relation link is set.
  virtual bool HasRelation(const TAttr& attr) = 0;
  // The IDA of the attribute at the other end, in the attribute's declared type; 0 when the relation
  // socket is not found. An attribute without a relation raises "атрибут не является ссылочным".
  virtual int32_t GetOppositeIDAByIDT(int32_t IDT, int32_t IDA) = 0;

  bool IsRelationAttr(const TAttr& attr) { return GetRelRole(attr) == kRelRoleBase; }
  bool IsSortingAttr(const TAttr& attr) { return GetRelRole(attr) == kRelRoleSorting; }
  bool IsInternalRelAttr(const TAttr& attr) { return GetRelKind(attr) == rkInternal; }

  TSignal* OnReplaced;
  TSignal* OnRolledBack;
  TSignal* OnChanged;
};

// The global constructor (none until metadata construction sets it).
TOMMetaConstructor* GetMetaConstructor();
// Gives back the constructor it replaces.
TOMMetaConstructor* SetMetaConstructor(TOMMetaConstructor* constructor);
// A constructor published for a scope (tests).
using TScopedMetaConstructor = platform::TScopedSeam<TOMMetaConstructor*, &SetMetaConstructor>;

}  // namespace kx
