#pragma once
// Value sources: where the value of one element of an attribute comes from. The element is the target;
// the source feeds one parameter of one of the target attribute's incoming functionals (kind 1 InitFunc,
// 2 CalcFunc, 3 LimitFunc). In the declaration a source is the sockets it lays, all in one
// conglomerate: the socket at the target (SocketAddr) and, for most kinds, a chain of sockets to the
// attribute the value is read from.
//
//   TCustomSource        the protocol: load from the target socket, build inside the structure
//                        alteration's brackets, erase with the conglomerate, describe, apply
//     TCustomStdSource   the parameter number and the whole-array flag
//       TFuncSource      a constant socket carrying a source functional (a value with no attribute
//                        behind it)
//
// A bound source is never edited in place unless its class says it matches the model: Apply deletes
// it with its conglomerate and builds it again as new, keeping the target and the settings. Building
// takes the activity lock, the new-socket scope and a conglomerate (the source's own CID, or a new one)
// and closes them in reverse order also when Build raises; then a source that does not fit its
// parameter is refused ("попытка построить несовместимый источник данных"), the failure left to the
// session's roll back like every refusal after something was stored.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "construction/func_props.h"
#include "construction/virtual_meta.h"
#include "foundation/text.h"
#include "objmodel/meta_addresses.h"

namespace kx {

class TAttr;
class TIncomingFunc;
class TInParam;
class TSocket;
class TType;

inline constexpr std::string_view kSourceCannotRecreate = "Попытка удалить источник, не поддерживающий пересоздание. "_cp;
inline constexpr std::string_view kIncompatibleSource = "попытка построить несовместимый источник данных"_cp;
inline constexpr std::string_view kSourceTargetText = "Цель: %s(%d).%s(%d)"_cp;
inline constexpr std::string_view kSourceSocketMissing = "Источник значения: сокет не найден в декларации: "_cp;
inline constexpr std::string_view kNotIncomingFunc = "Функционал атрибута не является входящим: "_cp;

class TCustomSource : public TVirtualMeta {
  KX_CLASS(TCustomSource, TVirtualMeta)
 public:
  // The virtual constructor: bound (IsNew false) and empty; use CreateNew or Create below.
  explicit TCustomSource(TMetaConstructor* constructor) : TVirtualMeta(constructor) {}

  // A new source of the class, to be filled by its builder.
  template <class T>
  static std::unique_ptr<T> CreateNew(TMetaConstructor* constructor) {
    auto source = std::make_unique<T>(constructor);
    source->IsNew = true;
    return source;
  }
  // A source of the class bound to the one whose socket the address names (taken over); with load,
  // Refresh.
  template <class T>
  static std::unique_ptr<T> Create(TMetaConstructor* constructor, bool load, std::unique_ptr<TSocketAddr> address) {
    auto source = std::make_unique<T>(constructor);
    source->SetSocketAddr(std::move(address));
    if (load) source->Refresh();
    return source;
  }

  // ---- overrides of the virtual object ----
  // TargetAddr (the socket's type and attribute, its element) and FuncKind from the socket; a socket
  // that is not there raises.
  void Load() override;
  // Build inside the activity lock, the new-socket scope and the conglomerate, closed in reverse order
  // on every path; then the fit check, the activity of the new source in the type and its direct
  // descendants, and the constructor's follow-up.
  void Store() override;
  // The socket and its conglomerate are deleted.
  void Erase() override;
  // The class name (" isNew" for a new source), a blank and "Цель: type(IDT).attribute(IDA)", then a
  // blank and the details when there are any.
  void Describe(std::string& text) override;
  // A bound source that does not match the model is deleted and made new first (a class that may not be
  // re-created refuses with "Попытка удалить источник, не поддерживающий пересоздание. " and its
  // description); then Validate, Store, AfterStore.
  void Apply() override;

  // ---- virtual operations added, in slot order ----
  // Lays the sockets and sets SocketAddr.
  virtual void Build() = 0;
  virtual void GetDetails(std::string& text) { text.clear(); }
  virtual bool MatchesModel() { return false; }
  virtual bool CanRecreate() { return true; }

  // The socket SocketAddr names; none for a new source or a number that names nothing.
  TSocket* GetSocket() const;
  // What TargetAddr names; none when it is absent or names nothing.
  TAttr* GetTargetAttr() const;
  TType* GetTargetType() const;
  // 0 for a new source, else the CID of its socket.
  int32_t GetConglomerate() const;
  void SetTargetAddr(std::unique_ptr<TElemAddr> address) { TargetAddr = std::move(address); }
  void SetSocketAddr(std::unique_ptr<TSocketAddr> address) { SocketAddr = std::move(address); }

  std::unique_ptr<TElemAddr> TargetAddr;
  uint8_t FuncKind = 0;
  std::unique_ptr<TSocketAddr> SocketAddr;

 protected:
  // GetSocket, or the clear refusal.
  TSocket& BoundSocket() const;
};

class TCustomStdSource : public TCustomSource {
  KX_CLASS(TCustomStdSource, TCustomSource)
 public:
  using TCustomSource::TCustomSource;

  // Also ParamNo (the socket's parameter) and WholeArray (its option 0).
  void Load() override;
  // GetStdDetails.
  void GetDetails(std::string& text) override { GetStdDetails(text); }
  // ---- virtual operation added ----
  virtual void GetStdDetails(std::string& text) { text.clear(); }

  // The target attribute's incoming functional of kind FuncKind; none without a target or without a
  // functional of that kind. A functional of another family there raises "Функционал атрибута не
  // является входящим: " and its class.
  TIncomingFunc* GetInFunc() const;
  // Parameter ParamNo of that functional's declaration; none without a functional. A number outside
  // its parameters raises the list's index error.
  TInParam* GetParam() const;

  bool WholeArray = false;
  int32_t ParamNo = 0;
};

// The source whose value a source functional produces: one constant socket at the target carrying the
// functional and its parameter values. (Its name differs from the source functional family's base,
// TSourceFunc, which metadata files already name.)
class TFuncSource : public TCustomStdSource {
  KX_CLASS(TFuncSource, TCustomStdSource)
 public:
  // Also an empty functional description.
  explicit TFuncSource(TMetaConstructor* constructor);

  // Also FuncProps from the socket's source functional.
  void Load() override;
  // One socket: a constant, incoming, at the target element, with option 0 WholeArray, FuncKind,
  // ParamNo as its parameter and a copy of FuncProps as its source functional; SocketAddr names it.
  void Build() override;

  // FuncProps names source functional `index` (of the registry's source list) and holds exactly the
  // default values its class declares for its parameters; 0 leaves no functional and no values.
  void SetSourceFunc(int32_t index);
  void SetFuncProps(std::unique_ptr<TFuncProps> description) { FuncProps = std::move(description); }

  std::unique_ptr<TFuncProps> FuncProps;
};

}  // namespace kx
