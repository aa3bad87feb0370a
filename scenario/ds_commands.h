#pragma once
// The data-source command protocol, server side: how the server data-source group (TDSSrvGroup) and its
// data sources (TSrvDataSource) answer their client twins (scenario/cl_data_source.h).
//
// Group connection: local "SrvDSGroup", remote "ClDSGroup", opened whenever the group gets a transport.
// Group commands (calls): 100 INT number: a new server data source under it (0 the first free one);
// 101 INT number: frees that data source (nothing when there is none); 102 (1 record of INT numbers, 2
// BOOL re-derive, 3 BOOL keep slaves quiet): answers the refresh stream in field 1; 104: every data
// source checks whether its data changed.
//
// Refresh stream: pairs of (stream integer number, selection) until the end; the listed data sources and
// those marked before are answered masters first, and those marked while the answer is built are added
// in the same answer (each data source once per answer; one marked again stays marked for the next). A
// data source that writes no selection writes nothing, not even its number, so the stream stays
// readable.
//
// Data-source commands: see DispatchDSCommand. Every parameter comes from the peer and is checked: a
// missing or wrong-typed field, or a position out of its list, raises "Команда %d: неверный параметр %d"
// before anything changes. A command the table does not hold raises "Неизвестная команда".
//
// UI thread (the thread that dispatches the transport's messages).
#include <cstdint>
#include <string_view>

#include "foundation/obj_maker.h"
#include "foundation/text.h"

namespace kx {

class TSrvDataSource;

inline constexpr std::string_view kServerDSChannel = "SC_ServerDS";
inline constexpr std::string_view kSessionLeftOpen = "Сессия осталась открыта"_cp;
inline constexpr std::string_view kSessionLeftOpenCommand = "ProcessQuery Command=%d";
inline constexpr std::string_view kDSCommandBadParam = "Команда %d: неверный параметр %d"_cp;

// Group command numbers.
inline constexpr int32_t kDSGroupCreate = 100, kDSGroupFree = 101, kDSGroupRefresh = 102,
                         kDSGroupCheckChanged = 104;
// Messages from the server half.
inline constexpr int32_t kDSMsgSelection = 3, kDSMsgPostError = 14, kDSMsgDeferredRefresh = 16,
                         kDSMsgReportRow = 21;

// The command dispatcher of a server data source:
//   1. while the close mark is set the data source is suspended for the command;
//   2. before 4, 7, 8, 9, 10, 11, 13, 15 and 18 the slaves' open modifications are applied, depth first;
//   3. the command runs; for a post (no reply) an error of the system is posted back as message 14 with
//      its text and ends there; for a call it goes on to the transport, which answers it;
//   4. after every command but 5, a session of the engine left open on this thread is logged
//      ("Сессия осталась открыта", "ProcessQuery Command=%d" under "SC_ServerDS") and closed by the
//      engine's emergency close.
// Commands held: 2 contexts, 4 a value into a context, 5 new link, 6 remove a master link, 7 navigation,
// 8 begin and 9 end a modification, 10 go to an object, 11 delete the current object, 12, 13 search,
// 15 an attribute's value, 17 the first required attribute left empty (field 1, absent when none),
// 18 clear an attribute, 19 recalculation, 20 report, 22 compute a value, 23 debug tree, 24 a master
// link's object, 25 unconfirmed new object, 26 script, 27 inserted object, 28 another object's value.
void DispatchDSCommand(TSrvDataSource& dataSource, int32_t command, TObjMaker& request, TObjMaker* reply);

// Applies the open modifications of the data source's slaves (unblocked slave links, each slave's own
// slaves before it): each is ended applied, not kept.
void ApplySrvSlaveModifications(TSrvDataSource& dataSource);

}  // namespace kx
