#pragma once
// TomDeclarationKeeper: turns a declaration into a tree of index keeper records and back
// (doc/declaration_keeper.md gives the layout). Metadata files and the new-metadata action hold that
// tree as an object container.
//
// Writing always produces format version 3 with compressed children. Reading accepts versions 0 to 3
// (0 and 1 keep attributes and sockets as numbered values, 2 and 3 as byte blocks). After reading, the
// inherited slots are filled from the ancestors and the stored link numbers of sockets are bound to
// entities; links that stay unbound are logged (or, with DropUnbound, their sockets are deleted) and
// reported once through the message box of the user interface services.
//
// Failures: any error while reading frees the declaration read so far and passes on; damaged input
// (a UID naming no type or an entity of another class, a block of the wrong size, hexadecimal text of
// odd length or with capitals, a state out of range, cyclic ancestors) raises EKxException.
//
// Concurrency: a keeper is used by one thread at a time, except Cancel, which another thread may set
// while Write runs; the writer tests it before every attribute slot and every socket slot.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/cells.h"
#include "foundation/index_keeper.h"
#include "foundation/kx_object.h"
#include "foundation/text.h"
#include "platform/scoped_seam.h"

namespace kx {

class TDeclaration;

inline constexpr std::string_view kDeclKeeperLogChannel = "omDeclKeeper";
inline constexpr int32_t kDeclKeeperFormatVersion = 3;

inline constexpr std::string_view kEmptyMetadata = "Переданы пустые метаданные"_cp;
inline constexpr std::string_view kResourceAncestorNotFound = "предок ресурса не найден"_cp;
inline constexpr std::string_view kFunctionalNotFound = "Функционал [%s] для атрибута [%s] не найден."_cp;
// Parameter number, functional class, attribute, the atom's own message.
inline constexpr std::string_view kFunctionalParamUnreadable =
    "Параметр %d функционала [%s] атрибута [%s] не читается: %s"_cp;
inline constexpr std::string_view kUnfilledInheritedAttr = "незаполненный унаследованный атрибут"_cp;
inline constexpr std::string_view kUnfilledInheritedSocket = "незаполненный унаследованный сокет ... "_cp;
inline constexpr std::string_view kUnboundPointerFound = "Найден несвязанный указатель ... "_cp;
inline constexpr std::string_view kUnboundSocketDropped = "Несвязанный сокет удаляется: %s.%s.%d"_cp;
inline constexpr std::string_view kLoadErrorsFound = "Внимание, при загрузке метаданных обнаружены ошибки."_cp;
inline constexpr std::string_view kUnboundSocketsDeleted = "Несвязанные сокеты были удалены. (N="_cp;
inline constexpr std::string_view kFixesAfterModification =
    "Исправления вступят в силу после первой модификации метаданных."_cp;
inline constexpr std::string_view kBindingTime = "на связывание метаданных потрачено: %d ms"_cp;
inline constexpr std::string_view kChainKindCaseText = "AChainKind";
inline constexpr std::string_view kOldAtomBackName = "TInFunc_AnyMultySimpleEqualWithoutUnset";
inline constexpr std::string_view kAtomBackName = "TInFunc_AtomBack";
inline constexpr std::string_view kScriptFuncName = "TInFunc_Script";

// The warning a read gives when it passed over damage (unbound links; each finding is logged on its
// own): the program decides what the user sees of it (it shows a message box). With no handler
// installed nothing more happens. The handler is called on the reading thread.
using TLoadWarningHandler = std::function<void(const std::string& text)>;
// Installs the handler (an empty one: none) and gives back the one it replaces. Any thread.
TLoadWarningHandler SetLoadWarningHandler(TLoadWarningHandler handler);
// The handler installed for a scope (the program's run, a test).
using TScopedLoadWarningHandler = platform::TScopedSeam<TLoadWarningHandler, &SetLoadWarningHandler>;

struct TOmDeclarationKeeperParams {
  // Binding deletes sockets with unbound links instead of only reporting them.
  bool DropUnbound = false;
};

class TomDeclarationKeeper : public TObject {
  KX_CLASS(TomDeclarationKeeper, TObject)
 public:
  // Takes the params over; none gives default params.
  explicit TomDeclarationKeeper(std::unique_ptr<TOmDeclarationKeeperParams> params = nullptr);
  ~TomDeclarationKeeper() override;
  void SetParams(std::unique_ptr<TOmDeclarationKeeperParams> params);
  const TOmDeclarationKeeperParams& Params() const { return *Params_; }

  // Writes the declaration into the current (root) record of the keeper. When Cancel is seen the
  // records entered so far are left and writing stops: the result is incomplete and must not be kept.
  void Write(const TDeclaration& declaration, TCustomIndexKeeper& keeper);
  // A new declaration from the keeper's root record (the caller owns it).
  std::unique_ptr<TDeclaration> Read(TCustomIndexKeeper& keeper);
  // Reads with default params through a keeper over the container (not owned, not changed).
  static std::unique_ptr<TDeclaration> ReadFromContainer(const TCell* container);
  // Value 1 of the root record (the stored MetaUID) without reading the declaration; a keeper without
  // it raises.
  static std::string ReadMetaUID(TCustomIndexKeeper& keeper);

  bool LogTiming = false;
  std::atomic<bool> Cancel{false};
  int32_t FormatVersion = 0;

 private:
  std::unique_ptr<TOmDeclarationKeeperParams> Params_;
};

// The unit's log channel "omDeclKeeper".
const class TSysLog& DeclKeeperLog();

}  // namespace kx
