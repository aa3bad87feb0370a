#pragma once
// Value-source descriptions: the handles through which the design dialogs create, show, apply and
// delete one value source of an attribute's incoming functional. A description wraps exactly one
// virtual source of the global metadata constructor and owns it:
//
//   TVSourceCustom           the source, apply and delete in a session of their own, the one-line text
//     TVCustomStdSource      a standard source: parameter number
//       TVSourceFunc         TFuncSource: a source functional with its parameter values (a constant)
//       TVconnectionSource   TConnection: a value taken along a route
//         TVSourceRoute      its routes, activity, scanners and route trees
//     TVSourceGrouping       TGrouping: an object found in a keyed source list, with auto-creation
//     TVSourceDirect         TDirect: a reference dependency along one route
//
// A description is made one of three ways: new for a target element and functional kind (CreateNew),
// new for a parameter of that functional (CreateParam: standard descriptions), or bound to the source
// whose socket an address names, loaded from it (CreateOnSocket). A new description holds a new source
// until Apply succeeds.
//
// Apply and Delete each run inside a modification session of the global constructor: a failure ends the
// session without saving (the declaration is as before) and passes on, and the description keeps its
// source, its settings and whether it was new, so the dialog can correct it and apply again.
//
// Descriptions are used on the designer's main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "construction/route_scanner.h"
#include "construction/value_sources.h"
#include "foundation/text.h"
#include "objmodel/meta_addresses.h"
#include "objmodel/meta_routes.h"
#include "platform/kx_object.h"

namespace kx {

class TConnection;
class TDirect;
class TGrouping;
class TFuncPnt;
class TFuncProps;
class TIncomingFunc;
class TMetaConstructor;
class TType;

inline constexpr std::string_view kDeleteUnappliedSource = "Попытка уделения несозданного источника"_cp;
inline constexpr std::string_view kFuncNotDefined = "[Функция не определена]"_cp;
inline constexpr std::string_view kExternalSourceText = "внешний источник "_cp;
inline constexpr std::string_view kGroupingCanCreate = "[CAN CREATE]";
inline constexpr std::string_view kGroupingCreationLocked = "[CREATION LOCKED]";
inline constexpr std::string_view kNotStdSource = "Источник значения не является стандартным"_cp;

class TVSourceCustom : public TObject {
  KX_CLASS(TVSourceCustom, TObject)
 public:
  // No source.
  TVSourceCustom() = default;
  ~TVSourceCustom() override;

  // ---- virtual operations, in slot order ----
  // The one-line text of the source.
  virtual void Describe(std::string& text) = 0;
  // The class of virtual source wrapped.
  virtual const TClassInfo& SourceClass() const = 0;
  // Deletes the declared source in a session of its own; a source never applied raises
  // "Попытка уделения несозданного источника" and changes nothing.
  virtual void Delete();

  // A new description holding a new source of the class for the target element (taken over) and the
  // functional kind (1 initialisation, 2 calculation, 3 limit).
  template <class T>
  static std::unique_ptr<T> CreateNew(std::unique_ptr<TElemAddr> address, uint8_t funcKind) {
    auto description = std::make_unique<T>();
    static_cast<TVSourceCustom*>(description.get())->InitNew(std::move(address), funcKind);
    return description;
  }
  // A description bound to the source whose socket the address names (taken over), loaded from it.
  template <class T>
  static std::unique_ptr<T> CreateOnSocket(std::unique_ptr<TSocketAddr> address) {
    auto description = std::make_unique<T>();
    static_cast<TVSourceCustom*>(description.get())->InitOnSocket(std::move(address));
    return description;
  }

  // Frees the source held and takes the given one (none allowed).
  void SetSource(std::unique_ptr<TCustomSource> source) { Source = std::move(source); }
  TCustomSource* GetSource() const { return Source.get(); }

  // Of the source; none (false) without one.
  const TElemAddr* GetTargetAddr() const;
  const TSocketAddr* GetSocketAddr() const;
  bool IsNew() const;
  // The source as a standard one; a source of another kind raises kNotStdSource.
  TCustomStdSource& GetStdSource() const;
  int32_t GetParamNo() const { return GetStdSource().ParamNo; }
  // The type TargetAddr names in the current declaration; none when it names nothing.
  TType* GetTargetType() const;

  // Applies the source in a session of its own (see the header).
  void Apply();
  // The source's own apply and delete, for callers that hold a session.
  void ApplySource();
  void DeleteSource();

 protected:
  // The new-source construction: a new source of SourceClass on the global constructor, its target and
  // its functional kind.
  virtual void InitNew(std::unique_ptr<TElemAddr> address, uint8_t funcKind);
  void InitOnSocket(std::unique_ptr<TSocketAddr> address);
  // A new, bound-less source of SourceClass on the global constructor.
  std::unique_ptr<TCustomSource> MakeSource() const;
  TMetaConstructor& Constructor() const;

  std::unique_ptr<TCustomSource> Source;
};

class TVCustomStdSource : public TVSourceCustom {
  KX_CLASS(TVCustomStdSource, TVSourceCustom)
 public:
  // A new description for parameter `paramNo` of the target's functional of the kind.
  template <class T>
  static std::unique_ptr<T> CreateParam(std::unique_ptr<TElemAddr> address, int32_t paramNo, uint8_t funcKind) {
    auto description = std::make_unique<T>();
    static_cast<TVCustomStdSource*>(description.get())->InitParam(std::move(address), paramNo, funcKind);
    return description;
  }

 protected:
  // ---- virtual operation added ----
  // The new-source construction, then ParamNo.
  virtual void InitParam(std::unique_ptr<TElemAddr> address, int32_t paramNo, uint8_t funcKind);
};

// A source functional with its parameter values (such as a constant).
class TVSourceFunc : public TVCustomStdSource {
  KX_CLASS(TVSourceFunc, TVCustomStdSource)
 public:
  // "внешний источник " and the source functional's caption ("[Функция не определена]" without one);
  // for a bound source also " ... " and the text of its socket's source functional.
  void Describe(std::string& text) override;
  const TClassInfo& SourceClass() const override;

  TFuncSource& GetFuncSource() const;
  // The settings the constant dialog edits in place.
  TFuncProps& GetFuncProps() const;
  uint8_t GetFuncKind() const;
  // The source functional becomes the one registered under the index, with its default values.
  void SetFunc(int32_t index);
  // The target attribute's incoming functional of the source's kind; none without one.
  TIncomingFunc* GetInFunc() const;
  // A new functional point of the target (type, kind, element, attribute); the caller owns it.
  std::unique_ptr<TFuncPnt> GetFuncPoint() const;
};

class TVconnectionSource : public TVCustomStdSource {
  KX_CLASS(TVconnectionSource, TVCustomStdSource)
 public:
  const TClassInfo& SourceClass() const override;
  TConnection& GetConnection() const;

 protected:
  // Also WholeArray exactly when the element address names the main element of an array attribute.
  void InitParam(std::unique_ptr<TElemAddr> address, int32_t paramNo, uint8_t funcKind) override;
};

// A value taken along a route. Destinations: 0 main route, 1 near parameter, 2 second near parameter,
// 3 far parameter.
class TVSourceRoute : public TVconnectionSource {
  KX_CLASS(TVSourceRoute, TVconnectionSource)
 public:
  // "Src:" and the main route's text from the target's type; " /tgtp:" and the far parameter's text
  // from the same type; " /srcp:" and the near parameter's text from the type the main route reaches.
  void Describe(std::string& text) override;

  // Held by the connection; none when absent.
  const TMetaRoute* GetMainRoute() const;
  const TMetaRoute* GetNearRoute() const;
  const TMetaRoute* GetFarRoute() const;
  uint8_t GetActivity() const;
  void SetActivity(uint8_t activity);
  // Destination 0, 1 or 3: the connection takes the route over. Any other destination raises
  // "CASE OUT OF RANGE: ADestination" and leaves the route with the caller.
  void SetRoute(int destination, std::unique_ptr<TMetaRoute>&& route);
  // SetRoute with the route from the top of the node's tree to the node.
  void SetRouteFromTree(int destination, const TMetaRouteTree& node);
  // The connection's scanner (CreateConnectionScaner) and tree (BuildConnectionRouteTree).
  std::unique_ptr<TRouteScaner> CreateScaner(int destination, int32_t maxDepth, int32_t minDepth,
                                             std::unique_ptr<TAtomPath> pathPrefix) const;
  std::unique_ptr<TMetaRouteTree> BuildTree(int destination, int32_t maxDepth, int32_t minDepth,
                                            std::unique_ptr<TAtomPath> pathPrefix) const;
  // The type the main route reaches from the target's type; none when it does not walk.
  TType* GetReachedType() const;
};

// An object found in a keyed source list. A new one allows automatic creation of the object (its
// condition is the constant true).
class TVSourceGrouping : public TVSourceCustom {
  KX_CLASS(TVSourceGrouping, TVSourceCustom)
 public:
  // "Grouping: <source route> key=<key route>" from the target's type, then with no blank "[CAN CREATE]"
  // or "[CREATION LOCKED]" for a constant condition, "[CAN CREATE = <condition route>]" for a route.
  void Describe(std::string& text) override;
  const TClassInfo& SourceClass() const override;

  TGrouping& GetGrouping() const;
  // CreateGroupingRouteScaner of the grouping (nothing when it cannot be configured).
  std::unique_ptr<TRouteScaner> CreateScaner(int32_t maxDepth, std::unique_ptr<TAtomPath> pathPrefix) const;
  // BuildGroupingKeyRouteTree of the grouping.
  std::unique_ptr<TMetaRouteTree> BuildKeyTree(int32_t maxDepth, std::unique_ptr<TAtomPath> pathPrefix) const;

 protected:
  // Also the condition: constant true.
  void InitNew(std::unique_ptr<TElemAddr> address, uint8_t funcKind) override;
};

// A reference dependency along one route.
class TVSourceDirect : public TVSourceCustom {
  KX_CLASS(TVSourceDirect, TVSourceCustom)
 public:
  // "direct: " and the route's text from the target's type.
  void Describe(std::string& text) override;
  const TClassInfo& SourceClass() const override;

  TDirect& GetDirect() const;
  // CreateDirectSourceScaner of the direct source.
  std::unique_ptr<TRouteScaner> CreateScaner(int32_t maxDepth, std::unique_ptr<TAtomPath> pathPrefix) const;
};

}  // namespace kx
