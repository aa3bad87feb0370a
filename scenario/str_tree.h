#pragma once
// The string tree: a tree of (name, value) text pairs sent as one cell (the server half's debug tree).
// The stream is a sequence of records in the cell-stream primitives, without header or count:
//   node  byte 1, name (text), value (text; empty for none)
//   down  byte 2: the nodes that follow, up to the matching up, are children of the last node
//   up    byte 3: closes the innermost open child level
// The reader takes its bytes from the twin: every text length is checked against the bytes left.
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/cell_streams.h"
#include "foundation/text.h"

namespace kx {

inline constexpr std::string_view kStrTreeStreamError = "Ошибка в потоке"_cp;

class TStrTreeWrite {
 public:
  void AddNode(std::string_view name, std::string_view value);
  void Down();
  void Up();
  // The written bytes as a raw cell (the caller owns it); the writer is empty afterwards.
  PCell ExtractCell();

 private:
  TCellWriteStream stream_;
};

// What Next read.
enum TStrTreeItem : int32_t { stiNode = 0, stiDown = 1, stiUp = 2, stiEnd = 3 };

class TStrTreeRead {
 public:
  TStrTreeRead() = default;
  ~TStrTreeRead();
  TStrTreeRead(const TStrTreeRead&) = delete;
  TStrTreeRead& operator=(const TStrTreeRead&) = delete;

  // Takes the cell over (a cell held before is freed) and rewinds.
  void SetCell(PCell cell);
  // 0 after a node (Name and Value then hold it), 1 down, 2 up, 3 at the end. Any other byte raises
  // "Ошибка в потоке"; a truncated record raises the stream's read or length error.
  int32_t Next();
  const std::string& Name() const { return name_; }
  const std::string& Value() const { return value_; }

 private:
  TCellReadStream stream_;
  PCell cell_ = nullptr;  // owned
  std::string name_;
  std::string value_;
};

}  // namespace kx
