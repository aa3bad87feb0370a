#pragma once
// Short operations for code that changes data outside a user's edit (start-up work, data-version
// routines, users, the engine's metadata check): each builds one transaction action, runs it through
// the calling thread's session (ThreadContext->ExecuteAction: a modify session must be open), frees it
// and answers ExecuteAction's result; failures of the action pass on as ExecuteAction passes them.
//
// MassRecalc recalculates one attribute over every object a path reaches, in batches of modify
// sessions; after the first failure it goes on one object per session. ApplyNewMetaRecord applies a
// metadata container as a journaled transaction of its own.
//
// Log channel "omQActions".
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "foundation/cells.h"
#include "foundation/text.h"
#include "values/path_atoms.h"

namespace kx {

class TAtomValue;
class TCustomVal;
class TStructValEx;
class TTransactionEngine;
class TType;

inline constexpr std::string_view kQActionsLogChannel = "omQActions";
inline constexpr std::string_view kNotCreateObject = "not DoAction_CreateObject";
inline constexpr std::string_view kMetaActionFailed = "действие не выполнено"_cp;
inline constexpr std::string_view kMassRecalcError = "Внимание! При пересчете произошла ошибка."_cp;
inline constexpr std::string_view kMassRecalcOneByOne = "Изменен режим пересчета. Теперь по-одному объекту."_cp;
inline constexpr std::string_view kCollectJobID = "{5925CDEC-70D2-45C3-803F-56EC918D3FEC}";
inline constexpr std::string_view kCollectJobCaption = "Формирование списка"_cp;
inline constexpr std::string_view kProcessJobID = "{A97C02D5-2168-4945-8F3A-02C4B7226234}";
inline constexpr std::string_view kProcessJobCaption = "Обработка списка"_cp;
inline constexpr int32_t kMassRecalcBatch = 10;

// A path of (id, element) pairs from two parallel arrays (an element missing at a position is 0).
std::unique_ptr<TAtomPath> MakeActionPath(std::span<const uint32_t> ids, std::span<const uint32_t> elements);
// The one-step path (attribute, element).
std::unique_ptr<TAtomPath> MakeStepPath(int32_t ida, int32_t element);

// Creates an object of the type (it becomes the current object); on success ido gets its identifier.
bool DoAction_CreateObject(const TType& type, uint32_t& ido);
// The same, answering a view of the new object; a false answer raises "not DoAction_CreateObject".
std::unique_ptr<TStructValEx> CreateObjectView(const TType& type);
bool DoAction_SetCurrent(uint32_t ido);
// Writes the raw data of the value at the path from the current object (none: an empty value); frees
// the value afterwards when it is owned.
bool DoAction_SetValue(const TAtomPath& path, TAtomValue* value, bool ownsValue);
bool DoAction_SetValue(int32_t ida, int32_t element, TAtomValue* value, bool ownsValue);
bool DoAction_SetFloat(int32_t ida, int32_t element, long double value);
bool DoAction_SetLogic(int32_t ida, int32_t element, bool value);
bool DoAction_SetDate(int32_t ida, int32_t element, int32_t dayNumber);
bool DoAction_SetString(const TAtomPath& path, std::string_view value);
bool DoAction_SetString(int32_t ida, int32_t element, std::string_view value);
bool DoAction_SetObject(const TAtomPath& path, uint32_t ido);
bool DoAction_SetObject(int32_t ida, int32_t element, uint32_t ido);
// Inserts the object's address into the list at (ida, element) of the current object.
bool DoAction_ListObject(int32_t ida, int32_t element, uint32_t ido);
bool DoAction_Recalc(const TAtomPath& path);
bool DoAction_RecalcAttr(int32_t ida, int32_t element);
bool DoAction_RecalcPath(const TAtomDataAddr& object, const TAtomPath& path);

// The root object's list of every object of the type under the root: the value of the root's attribute
// that is the reverse of the type's super-object attribute. None when the type has no such attribute or
// the root holds no list.
std::unique_ptr<TCustomVal> RootListValue(const TType& type);

// Recalculates the last step of the path over everything the path reaches from the object (see the
// unit's page); answers false only when a one-step path failed.
bool MassRecalc(TTransactionEngine& engine, const TAtomDataAddr& object, const TAtomPath& path);

// In a modify session of its own executes a TActionNewMeta carrying the (zipped) metadata cell, which it
// takes over; a false answer raises "действие не выполнено"; a failure discards the session and passes on.
void ApplyNewMetaRecord(TTransactionEngine& engine, PCell metadata);

}  // namespace kx
