#pragma once
// TConnection: the value source that reads the value of its target element from another attribute
// along a metadata route. In the declaration a connection is a chain of sockets in one conglomerate:
//
//   main socket (skMain, svIn) at the target element
//     --GetA/GetS--> get socket of step 1 (skTrpGet) --> ... --> get socket of step n
//                      \ set socket of step i (skTrpSet) on the step's back attribute, linked back
//     --> end socket (skMain, svOut) on the route's final attribute, carrying the outgoing functional
//
// Parameter routes lay further chains ending in skParam sockets: the far parameter from the main
// socket's GetCtxA/GetCtxS, the near parameter and the second near parameter from the last socket of the
// main chain (its GetCtxA/GetCtxS and GetCtxA2/GetCtxS2).
//
// A bound connection that matches the model (same main route apart from its functional, same far and
// second near parameters, no near parameter unless it is the base reference) is laid again over its
// sockets, which keep their numbers; any other bound connection is deleted and built anew.
//
// Every route is checked before a socket is laid: a step through a hole, a deleted attribute or an
// attribute the type lacks is refused with kConnectionBadRoute.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "construction/value_sources.h"
#include "foundation/text.h"
#include "objmodel/meta_routes.h"

namespace kx {

class TFuncEx;
class TVSocket;

inline constexpr std::string_view kConnectionNoSource = "Источник значения(ий) не задан"_cp;
inline constexpr std::string_view kConnectionPassiveParam =
    "в активном соединении задан параметр, который не может быть активным"_cp;
inline constexpr std::string_view kConnectionHalfRef = "невозможно строить активное соединение через полуссылку"_cp;
inline constexpr std::string_view kConnectionNearNeeded = "праметр источника необходим, но не задан"_cp;
inline constexpr std::string_view kConnectionFarNeeded = "целевой праметр необходим, но не задан"_cp;
inline constexpr std::string_view kConnectionNearNotAllowed = "праметр источника НЕ нужен, но задан"_cp;
inline constexpr std::string_view kConnectionFarNotAllowed = "целевой праметр НЕ нужен, но задан"_cp;
inline constexpr std::string_view kConnectionIterativeParam = "функция параметра с итеративной памятью (ЗАПРЕЩЕНО)"_cp;
inline constexpr std::string_view kConnectionParamWithParams = "функция параметра с параметрами (ЗАПРЕЩЕНО)"_cp;
inline constexpr std::string_view kConnectionModified = "Внимание! Модификация соединения: "_cp;
inline constexpr std::string_view kConnectionUnsupportedChange = "Неподдерживаемая модификация соединения."_cp;
inline constexpr std::string_view kConnectionBaseReference = " базовое ссылочное соединение"_cp;
inline constexpr std::string_view kConnectionBadRoute =
    "Маршрут соединения проходит через отсутствующий атрибут: "_cp;

class TConnection : public TCustomStdSource {
  KX_CLASS(TConnection, TCustomStdSource)
 public:
  using TCustomStdSource::TCustomStdSource;

  // The routes from the sockets: the main route from the main socket's GetA/GetS, the far parameter
  // from its GetCtxA/GetCtxS, the near parameters from the GetCtxA/GetCtxS and GetCtxA2/GetCtxS2 links
  // of the last socket of the main chain; Activity from the chains' emit options.
  void Load() override;
  // The parameter checks, then the build inside the alteration's brackets.
  void Store() override;
  // No main route raises kConnectionNoSource; every route must walk from where it starts; then the
  // automatic activity may change the main route's context steps and functional.
  void Validate() override;
  // Lays the main socket and the four chains; SocketAddr names the main socket.
  void Build() override;
  bool MatchesModel() override;
  // Not for the base reference connection.
  bool CanRecreate() override;
  void GetStdDetails(std::string& text) override;

  // Lays one chain from the start socket (bound) in the direction (0 GetA/GetS, 2 GetCtxA/GetCtxS,
  // 3 GetCtxA2/GetCtxS2); an absent route marks the chain hanging there deleted and answers none.
  // Steps equal to those of the chain already there reuse its sockets; a differing step raises
  // kConnectionUnsupportedChange. The answer is the end socket, owned by the caller.
  std::unique_ptr<TVSocket> BuildChain(const TMetaRoute* route, TVSocket& start, bool active, bool context,
                                       bool skipUnset, bool skipReset, int direction);

  // The final attribute of the main route walked from the target's type, and the type reached; none
  // when the route does not walk.
  TAttr* GetSourceAttr(TType** type) const;
  // The final attribute of the near parameter walked from where the main route ends; none without one.
  TAttr* GetNearParamAttr(TType** type) const;
  // This connection makes the relation of its class-valued target attribute.
  bool IsBaseReference();
  // A new outgoing functional for the main route's functional, or the standard one of the source
  // attribute; the caller owns it.
  std::unique_ptr<TFuncEx> GetOutFunc() const;

  // The setters free the route held and take the given one (none allowed).
  void SetMainRoute(std::unique_ptr<TMetaRoute> route) { MainRoute = std::move(route); }
  void SetNearParamRoute(std::unique_ptr<TMetaRoute> route) { NearParamRoute = std::move(route); }
  void SetNearParam2Route(std::unique_ptr<TMetaRoute> route) { NearParam2Route = std::move(route); }
  void SetFarParamRoute(std::unique_ptr<TMetaRoute> route) { FarParamRoute = std::move(route); }

  std::unique_ptr<TMetaRoute> FarParamRoute;
  std::unique_ptr<TMetaRoute> MainRoute;
  std::unique_ptr<TMetaRoute> NearParamRoute;
  bool Option7 = false;
  uint8_t Activity = 0;
  std::unique_ptr<TMetaRoute> NearParam2Route;

 private:
  void CheckParams() const;
  void CheckRoutesWalk() const;
};

}  // namespace kx
