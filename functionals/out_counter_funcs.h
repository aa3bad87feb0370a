#pragma once
// Numbers handed out through a read (outgoing numbers 14, 78, 55, 56 and 60).
//
// The auto-increment members answer the stored number and, inside a write block of the thread's
// session, store the number plus one: 14 queues the write to run right after the action now executing
// (the reader does not see it before that action ends), 78 runs it at once and records it into the
// current action. An empty slot counts as 0, so its first read stores 1. Outside a write block nothing
// is written.
//
// The session members ignore what is stored and draw the next number of a counter the session context
// keeps by name ("<type that introduced the attribute>.<attribute>"); members on the same attribute
// share one sequence. 56 restarts its count whenever the object differs from the one it saw last. None
// of these members takes a write.
#include <memory>
#include <string>

#include "engine/outgoing_funcs.h"
#include "functionals/out_equal_funcs.h"
#include "functionals/out_number_funcs.h"

namespace kx {

// 14: the stored number; in a write block a set-current of the object and a set-value of the number
// plus one are queued as follow-ups of the current action.
class TOutFunc_NumberAutoInc : public TOutFunc_CustomNumber {
  KX_CLASS(TOutFunc_NumberAutoInc, TOutFunc_CustomNumber)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  std::unique_ptr<TOutResult> Compute(TOutComputeRec& request) override;
};

// 78: the same with the write run at once (TActionSetAtomValue2, recorded into the current action).
class TOutFunc_NumberAutoInc2 : public TOutFunc_NumberAutoInc {
  KX_CLASS(TOutFunc_NumberAutoInc2, TOutFunc_NumberAutoInc)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  std::unique_ptr<TOutResult> Compute(TOutComputeRec& request) override;
};

// The session members live in a namespace of their own: the session context's numerator class
// (engine/session_context.h) carries the name TSessionNumInc too.
namespace session_numbering {

// The session counter's name of the point: the name of the type that introduced the attribute, ".",
// the attribute's name. A point without type or attribute raises the invalid-call error.
std::string SessionCounterName(const TFuncPnt& point);

// 55: a new float value, the next number of the session counter. The counter name is cached for the
// life of the instance.
class TSessionNumInc : public TOutFunc_AtomEqual {
  KX_CLASS(TSessionNumInc, TOutFunc_AtomEqual)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  std::unique_ptr<TOutResult> Compute(TOutComputeRec& request) override;

  std::string CounterName;

 protected:
  const std::string& CounterOf(const TFuncPnt& point);
};

// 56: the same counter, restarted at 1 whenever the object read differs from the one it saw last.
class TSessionNumIncRelative : public TSessionNumInc {
  KX_CLASS(TSessionNumIncRelative, TSessionNumInc)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  std::unique_ptr<TOutResult> Compute(TOutComputeRec& request) override;
};

// 60: the next session number in Russian words (integer part), a new string value.
class TSessionNumIncInWords : public TOutFunc_AtomEqual {
  KX_CLASS(TSessionNumIncInWords, TOutFunc_AtomEqual)
 public:
  void FillDecl(TFuncDecl& decl) const override;
  TType* ResultTypeFor(const TFuncPnt& point) const override { return point.GetStringType(); }
  std::unique_ptr<TOutResult> Compute(TOutComputeRec& request) override;

  std::string CounterName;
};

}  // namespace session_numbering

}  // namespace kx
