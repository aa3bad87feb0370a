#pragma once
// The end a re-execution source may give a replay that stopped at a record out of sequence (damage, or
// a forged number): the replay asks a source for it through this interface and otherwise ends such a
// replay as a stopped one (TReexecSource::EndStoppedReexec).
#include <cstdint>

#include "objmodel/service_roles.h"

namespace kx {

class TReexecOutOfSequenceEnd {
 public:
  virtual ~TReexecOutOfSequenceEnd() = default;
  // Ends the replay after `lastSound`, the last record in sequence: the rest is set aside whole and no
  // longer pending, so the store starts at that record.
  virtual TReexecSource::TStoppedSource EndOutOfSequenceReexec(uint32_t lastSound) = 0;
};

}  // namespace kx
