#pragma once
// Declarations of functional classes: what the designer and the registry know of a class without an
// instance. One declaration exists per registration of a class (made by the class's CreateDecl, owned by
// the registry's kind list, TFuncDelcList); a class registered twice has two. The incoming, outgoing and
// source families each have their declaration class; incoming declarations carry the list of the
// parameters that sockets feed (TInParamList).
//
// Declarations are built at start-up, before other threads read them, and are not changed afterwards.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/kx_object.h"

namespace kx {

class TFuncPnt;

// Kind mask bits of a declaration's KindMask and of the mask derived from an attribute's physics byte.
inline constexpr uint8_t kKindEveryAttr = 128;
inline constexpr uint8_t kKindArrayAtom = 64;  // only in the array-atom outgoing family's mask
inline constexpr uint8_t kKindSingle = 32;
inline constexpr uint8_t kKindList = 16;
inline constexpr uint8_t kKindAtomic = 8;
inline constexpr uint8_t kKindInterval = 4;
// The incoming base mask: every kind.
inline constexpr uint8_t kInFuncAllKinds = 252;

class TFuncDecl : public TObject {
  KX_CLASS(TFuncDecl, TObject)
 public:
  std::string Icon;         // image name shown beside the functional ("filter", "func_equal" ...)
  std::string Description;  // long explanation
  std::string Caption;      // long name
  const TClassInfo* FuncClass = nullptr;
  int32_t Index = 0;        // 1-based registration index within its kind; set by TFuncDelcList::Add
  std::string ShortName;
};

// A parameter of an incoming functional, as sockets feed it.
class TInParam : public TObject {
  KX_CLASS(TInParam, TObject)
 public:
  uint8_t Multi = 0;      // several sources may feed the parameter
  std::string Hint;
  std::string Name;       // caption shown for the parameter
  uint8_t ListParam = 0;  // the parameter receives list values
  int32_t Index = 0;      // 1-based position in its list
  // Read only by the designer's link check.
  uint8_t DesignFlagA = 0;
  uint8_t DesignFlagB = 0;
  uint8_t DesignFlagC = 0;
  uint8_t CanReverse = 0;            // the parameter can take a reverse
  uint8_t IterativeReverse = 0;      // supports iterative reverse through a list transport
  uint8_t ReadSourcesOnReverse = 0;  // an iterative reverse reads the sources' current values first
  uint8_t DesignFlagG = 0;
  // Read by metadata construction when it decides whether a data source fits the parameter (the
  // mapping to the names of the construction rules is in doc/source_fit_flags.md).
  // A source whose intermediate transport sockets do not emit unset (option 3) or reset (option 4)
  // still fits; the connections leave those options off outside the context part of a route, so every
  // parameter accepts that unless its functional says otherwise.
  uint8_t AcceptsNoOpt3 = 1;
  uint8_t AcceptsNoOpt4 = 1;
  // An active source may end in an outgoing functional whose declaration has OutDeclMark1.
  uint8_t AcceptsAnyOutFunc = 0;
  // Connections to the parameter are built passive (activity 2).
  uint8_t PassiveSource = 0;
  // The parameter takes whole arrays only, no single elements.
  uint8_t WholeArraysOnly = 0;
};

// Owning, 1-based list of parameters.
class TInParamList {
 public:
  // Appends a new parameter, stores its position in its Index (and in *index when given) and answers it;
  // the list keeps it.
  TInParam& AddParam(std::string_view name, std::string_view hint, bool multi, bool listParam,
                     int32_t* index = nullptr);
  // Parameter N; N outside 1..count raises "TIndexList.CheckIndex: неверный индекс".
  TInParam& GetParam(int32_t n) const;
  int32_t GetCount() const { return static_cast<int32_t>(params_.size()); }
  void Clear() { params_.clear(); }

 private:
  std::vector<std::unique_ptr<TInParam>> params_;
};

class TInFuncDecl : public TFuncDecl {
  KX_CLASS(TInFuncDecl, TFuncDecl)
 public:
  TInParamList Params;
  // Standard type (IDT) the attribute's value type must be or descend from; 0 = no type condition.
  uint8_t ValueType = 0;
  uint8_t KindMask = kInFuncAllKinds;
  // After a write back through an outgoing functional into the attribute, the single-value change also
  // goes to the computing functional's reverse notification.
  uint8_t ReverseAfterOutput = 0;

  // True when ValueType is set and the point's attribute value type is that standard type or descends
  // from it; otherwise the class's own answer (TIncomingFunc::IsApplicableTo; false without a class).
  bool IsApplicable(const TFuncPnt& point) const;
};

class TOutFuncDecl : public TFuncDecl {
  KX_CLASS(TOutFuncDecl, TFuncDecl)
 public:
  // Standard type the value type of the attribute read must be or descend from; 1 = any type.
  uint8_t SourceType = 1;
  uint8_t IteratesInMemory = 0;  // read by in-memory iteration instead of value by value
  uint8_t ListTransport = 0;     // passes list insert and delete impulses through
  uint8_t SkipsOldValue = 0;     // no result for the old value during a change
  uint8_t KindMask = 0;          // set by the family (atom 172, list 156, array-atom 104)
  uint8_t ElementLink = 0;       // a list parameter may be fed through the functional
  uint8_t AcceptsReverse = 0;    // the functional can take a write back
  std::string NearParamCaption;
  std::string FarParamCaption;
  std::string NearParam2Caption;
  // 0 = the parameter is not used, 1 or 2 = it is used.
  uint8_t FarParamMode = 0;
  uint8_t NearParamMode = 0;
  uint8_t NearParam2Mode = 0;
  // A write back into a calculated attribute gets the old value by reading through the functional.
  uint8_t ReadThroughOnReverse = 0;
  // An active connection ending in the functional needs a parameter that may be fed actively.
  uint8_t NeedsActiveParam = 0;
  // Read by metadata construction (doc/source_fit_flags.md): an active source ending in the functional
  // fits only a parameter that accepts any outgoing functional. The second mark of those rules (a
  // parameter bound by kind 1 takes only sources ending in a functional with it) is ElementLink above.
  uint8_t OutDeclMark1 = 0;
};

class TSourceFuncDecl : public TFuncDecl {
  KX_CLASS(TSourceFuncDecl, TFuncDecl)
 public:
  // The physics byte of the value the functional gives (0: a single plain value).
  uint8_t ResultPhysic = 0;
};

// The registry's owning, 1-based list of the declarations of one kind.
class TFuncDelcList {
 public:
  // Takes the declaration over, writes its 1-based position into its Index and answers it.
  TFuncDecl& Add(std::unique_ptr<TFuncDecl> decl);
  int32_t GetCount() const { return static_cast<int32_t>(decls_.size()); }
  // Declaration N; N outside 1..count raises "TIndexList.CheckIndex: неверный индекс".
  TFuncDecl& GetDecl(int32_t n) const;
  // Puts the declaration in place of declaration N (which is freed) with Index N and answers it; N
  // outside 1..count raises as GetDecl and frees nothing.
  TFuncDecl& Replace(int32_t n, std::unique_ptr<TFuncDecl> decl);
  void Clear() { decls_.clear(); }

 private:
  std::vector<std::unique_ptr<TFuncDecl>> decls_;
};

// Declarations handed to a caller that lets a user choose; the list does not own them (the registry
// does), the caller owns the list.
class TInFuncDeclList {
 public:
  void Add(const TInFuncDecl* decl) { decls_.push_back(decl); }
  int32_t GetCount() const { return static_cast<int32_t>(decls_.size()); }
  // Declaration N; N outside 1..count raises "TIndexList.CheckIndex: неверный индекс".
  const TInFuncDecl* GetDecl(int32_t n) const;

 private:
  std::vector<const TInFuncDecl*> decls_;
};

}  // namespace kx
