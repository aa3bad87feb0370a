#pragma once
// TGrouping: the value source of the direct functional's parameter 5. The target reference attribute
// points at the object of a keyed source list (a sorting) whose key equals a key computed from the
// target's class; unless a condition forbids it, the list's objects are created automatically with
// that key. In the declaration:
//
//   main connection       parameter 5: the source list read through TOutFunc_FAR with the key as its
//                         far parameter (a list source; a single one is read plainly, without key)
//   condition             parameter 6: a connection to a logic attribute, or a constant socket holding
//                         false; nothing for the constant true
//   back connection       parameter 3 of the list element's back end: the target's opposite end
//   key connection        the sorting's key attribute, computed by TInFunc_AtomBack (parameter 1)
//
// The auto-creation connections are laid only when the condition is not the constant false.
// TGroupingVersion_Zero reads groupings of the older layout (the key on its own socket, parameter 7);
// it can not be built. Neither kind is modified in place: Apply deletes a bound one and builds it anew.
#include <cstdint>
#include <memory>
#include <string_view>

#include "construction/value_sources.h"
#include "foundation/text.h"
#include "objmodel/meta_routes.h"

namespace kx {

class TSorting;

inline constexpr std::string_view kGroupingNotModifiable = "пока модификация не допустима"_cp;
inline constexpr std::string_view kGroupingOldLayout = "старая версия, создание не поддерживается"_cp;
inline constexpr std::string_view kGroupingBackSourceMissing = "источник значения для Back соединения не найден"_cp;
inline constexpr std::string_view kGroupingComputedKey =
    "Группировка с автосозданием не может быть построена: целевой ключ - вычисляемый атрибут. Варианты: "
    "снимите функционал / постройте группировку без автосоздания / измените схему метаданных"_cp;

// The fields and the reading both layouts share.
class TGroupingBase : public TCustomSource {
  KX_CLASS(TGroupingBase, TCustomSource)
 public:
  using TCustomSource::TCustomSource;

  // FuncKind from the socket, the source route from its GetA/GetS, the key route (KeyLinkRoute) and
  // the condition from the condition socket.
  void Load() override;

  // The IDS of the target attribute's incoming socket of the grouping's functional kind, with the
  // parameter and the target's element (elements above 255 match none); 0 when there is none.
  int32_t FindParamSocket(int32_t paramIndex) const;
  // FindParamSocket(6).
  int32_t GetConditionSocket() const { return FindParamSocket(6); }
  // The final attribute of the source route walked from the target's class and the type reached; none
  // when it does not walk.
  TAttr* GetSourceAttr(TType** type) const;
  // A bound, loaded sorting of the source attribute when it is a list, else none; the caller owns it.
  std::unique_ptr<TSorting> GetSourceSorting() const;
  // The same without the list test.
  std::unique_ptr<TSorting> OpenSourceSorting() const;
  // The key attribute of that sorting; none without one.
  TAttr* GetSourceKeyAttr() const;
  // The target element is the main element of an array attribute.
  bool IsTargetArrayMain() const;
  // False without a key route; else option 0 of the last socket reached from the main socket's GetCtxS
  // along the GetS links.
  bool KeyWholeArray() const;

  void SetKeyRoute(std::unique_ptr<TMetaRoute> route) { KeyRoute = std::move(route); }
  void SetSourceRoute(std::unique_ptr<TMetaRoute> route) { SourceRoute = std::move(route); }
  void SetConditionRoute(std::unique_ptr<TMetaRoute> route) { ConditionRoute = std::move(route); }

  std::unique_ptr<TMetaRoute> KeyRoute;
  std::unique_ptr<TMetaRoute> SourceRoute;
  bool ConditionConst = true;
  bool ConditionValue = true;
  std::unique_ptr<TMetaRoute> ConditionRoute;

 protected:
  // The route of the key as this layout stores it; none without a key.
  virtual std::unique_ptr<TMetaRoute> LoadKeyRoute(const TSocket& main);
};

class TGrouping : public TGroupingBase {
  KX_CLASS(TGrouping, TGroupingBase)
 public:
  using TGroupingBase::TGroupingBase;

  // A bound object raises kGroupingNotModifiable; else the main connection, the condition and the
  // auto-creation connections.
  void Build() override;
};

class TGroupingVersion_Zero : public TGroupingBase {
  KX_CLASS(TGroupingVersion_Zero, TGroupingBase)
 public:
  using TGroupingBase::TGroupingBase;

  // Always raises kGroupingOldLayout.
  void Build() override;
  // FindParamSocket(7).
  int32_t GetKeySocket() const { return FindParamSocket(7); }

 protected:
  // From the separate key socket's GetA/GetS.
  std::unique_ptr<TMetaRoute> LoadKeyRoute(const TSocket& main) override;
};

// The grouping cache of the direct functional computing the attribute (the cached properties' second
// pass): for each usable incoming main socket on parameter 5, the grouping read from it; when its
// source route ends at a list whose value type is a class, the functional records the source's IDA and
// element (GroupAttr, GroupElement), the other end of the source sorting's key attribute
// (GroupTargetAttr), KeyWholeArray (GroupArray) and IsTargetArrayMain (GroupSameElement). A grouping
// that cannot be read is logged and leaves the cache as it was.
void CacheDirectGroupings(TMetaConstructor& constructor, TType& type, TAttr& attr);

}  // namespace kx
