#pragma once
// TPostedCells: cells on their way to the user-interface thread through the application's message
// queue. A posted window message carries only a key (its wParam); the cell waits in this table until
// the handler of the message takes it. So no address travels in a message, a handler recognises its own
// messages (keys are unique in the process), and the cells of messages never handled (the queue outlived
// their transport) are freed with the table. A key may also stand for no cell at all (a notice).
//
// Safe from any thread.
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "foundation/cells.h"

namespace kx {

class TPostedCells {
 public:
  TPostedCells() = default;
  // Frees the cells nobody took.
  ~TPostedCells();
  TPostedCells(const TPostedCells&) = delete;
  TPostedCells& operator=(const TPostedCells&) = delete;

  // Keeps the cell (taken over; may be null for a notice) and answers its key, never 0.
  intptr_t Add(PCell cell);
  // True when the key is this table's: the cell is handed out (the caller owns it) and the key is
  // forgotten. False for a key of another table or one taken already.
  bool Take(intptr_t key, PCell& cell);
  size_t Count() const;

 private:
  mutable std::mutex lock_;
  std::unordered_map<intptr_t, PCell> cells_;
};

}  // namespace kx
