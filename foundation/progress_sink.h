#pragma once
// The progress of a long operation (clearing or rebuilding a store, cleaning up a journal) as the
// operation reports it: a step now and then, and the question whether its caller wants it stopped.
// Code below the controls takes a sink instead of letting window messages run or asking the user; the
// caller decides what a step means (letting its window loop run, moving a bar, nothing) and on which
// thread the work runs. The sink is called on the operation's own thread; its implementation answers
// Cancelled safely when another thread sets it.
//
// An operation that finds itself cancelled stops at its next safe point, leaves its data as whole as an
// error at that point would, and raises the silent abort (EAbort). Errors leave only as exceptions.
namespace kx {

class IProgressSink {
 public:
  virtual ~IProgressSink() = default;
  // Some of the work is done.
  virtual void Step() = 0;
  // True when the caller wants the work stopped.
  virtual bool Cancelled() = 0;
};

// The sink of callers that want no report: steps go nowhere, and it never cancels.
IProgressSink& NoProgress();

// Raises the silent abort (EAbort) when the sink says the work is cancelled.
void CheckCancelled(IProgressSink& progress);

}  // namespace kx
