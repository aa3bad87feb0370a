#pragma once
// The standard route scanner configurations: how the sorting panels, the value-source descriptions and
// the parameter pickers scan the model. Every one works on the global metadata constructor (none
// published raises kNoGlobalConstructor).
//
// The Build... functions run their scanner, free it and hand over the tree (their scanner is freed on
// every path; failures pass on). The Create... functions hand over a configured scanner that the caller
// runs (a route picker runs it when it opens and again for every branch it extends); each Build...
// runs the scanner of its Create... function.
//
// Configurations that cannot be made give nothing and say why on the unit's log channel
// "omSourceManager": a connection destination without what it needs, or a failure while a connection
// or grouping scanner is configured.
#include <cstdint>
#include <memory>
#include <string_view>

#include "construction/route_scanner.h"
#include "foundation/text.h"

namespace kx {

class TConnection;
class TDirect;
class TGroupingBase;
class TMetaConstructor;
class TSorting;

inline constexpr std::string_view kSourceManagerLogChannel = "omSourceManager";
inline constexpr std::string_view kNoMainRoute = "Основной маршрут не определен"_cp;
inline constexpr std::string_view kNoNearParamNeeded = "функционалу не требуется определения ближнего параметра"_cp;
inline constexpr std::string_view kNoNearParam2Needed = "функционалу не требуется определения ближнего параметра 2"_cp;
inline constexpr std::string_view kNoFarParamNeeded = "функционалу не требуется определения дальнего параметра"_cp;
inline constexpr std::string_view kValueSourceUndefined = "источник значения не определен"_cp;
inline constexpr std::string_view kNoGlobalConstructor = "Конструктор метаданных не создан"_cp;

// Destinations of a connection's scanner.
inline constexpr int kRouteMain = 0;
inline constexpr int kRouteNearParam = 1;
inline constexpr int kRouteNearParam2 = 2;
inline constexpr int kRouteFarParam = 3;

// The global metadata constructor; none published raises kNoGlobalConstructor.
TMetaConstructor& SourceManagerConstructor();

// Key routes of a sorting from the value type of its sorted list to any data type (mask 172), through
// embedding relations only and never to a whole array.
std::unique_ptr<TRouteScaner> CreateSortKeyScaner(const TSorting& sorting, int32_t maxDepth);
std::unique_ptr<TMetaRouteTree> BuildSortKeyRouteTree(const TSorting& sorting, int32_t maxDepth);
// Filter routes: the same to a logic value (mask 168).
std::unique_ptr<TRouteScaner> CreateSortFilterScaner(const TSorting& sorting, int32_t maxDepth);
std::unique_ptr<TMetaRouteTree> BuildSortFilterRouteTree(const TSorting& sorting, int32_t maxDepth);

// The scanner of one route of a connection (destination 0 main, 1 near parameter, 2 second near
// parameter, 3 far parameter); the path prefix is taken over. Nothing, with a log line, when the
// destination cannot be scanned or configuring fails; a destination above 3 raises
// "CASE OUT OF RANGE: ADestination".
std::unique_ptr<TRouteScaner> CreateConnectionScaner(const TConnection& connection, int destination, int32_t maxDepth,
                                                     int32_t minDepth, std::unique_ptr<TAtomPath> pathPrefix);
// CreateConnectionScaner, run; nothing when it gives no scanner.
std::unique_ptr<TMetaRouteTree> BuildConnectionRouteTree(const TConnection& connection, int destination,
                                                         int32_t maxDepth, int32_t minDepth,
                                                         std::unique_ptr<TAtomPath> pathPrefix);
// Routes of a direct source from the type of its element address to a value of its attribute's declared
// type (mask 168), never to its own attribute nor to IDA 2, 3 or 4, and never stepping through the main
// element of an array; the path prefix is taken over. A failure while configuring passes on.
std::unique_ptr<TRouteScaner> CreateDirectSourceScaner(const TDirect& direct, int32_t maxDepth,
                                                       std::unique_ptr<TAtomPath> pathPrefix);
// Routes of a grouping from the type of its element address to lists with a unique key (or single
// values) of its attribute's declared type (mask 184), never through or to its own attribute nor to
// IDA 3. Nothing, with a log line, when configuring fails.
std::unique_ptr<TRouteScaner> CreateGroupingRouteScaner(const TGroupingBase& grouping, int32_t maxDepth,
                                                        std::unique_ptr<TAtomPath> pathPrefix);
// Key routes of a grouping: from the type of its element address through embeddings to a value of the
// declared type of the key attribute of the sorting its grouping route's list carries (mask 184). A
// grouping without a grouping route raises kValueSourceUndefined; failures pass on.
std::unique_ptr<TRouteScaner> CreateGroupingKeyScaner(const TGroupingBase& grouping, int32_t maxDepth,
                                                      std::unique_ptr<TAtomPath> pathPrefix);
std::unique_ptr<TMetaRouteTree> BuildGroupingKeyRouteTree(const TGroupingBase& grouping, int32_t maxDepth,
                                                          std::unique_ptr<TAtomPath> pathPrefix);
// One level of plain attributes of the start class (IDA 1 and 3 excluded, no descendant classes) whose
// atom-equality value fits the declared type of the attribute registered under the UID (mask 168).
std::unique_ptr<TRouteScaner> CreateParamValueScaner(int32_t startIDT, bool startInWholeArray, int32_t attrUID);
std::unique_ptr<TMetaRouteTree> BuildParamValueRouteTree(int32_t startIDT, bool startInWholeArray, int32_t attrUID);

// The unit's log channel "omSourceManager" (writing does nothing while it is not made).
void InitSourceManagerUnit();
void DoneSourceManagerUnit();
void SourceManagerLog(std::string_view text);

}  // namespace kx
