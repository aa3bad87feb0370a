#pragma once
// Hierarchy store points: a cursor into the tree of cells of one object container.
//
// A point names a container (through GetContainer) and a position in it (a route), and reads and
// writes the cell at that position or one or two steps below it. Stored objects, journal records and
// the records that actions save themselves into are all reached through points.
//
// Flag byte. Every cell a point writes carries a flag byte as its cell type (doc/hds_point.md):
//   bits 0-1  kind: 0 absent, 1 value present (a NODE reads as 1), 2 empty value, 3 list link
//   bits 2-4  flags of the data engine, kept by every write that does not replace them
//   bits 5-7  unused, left unchanged
// Reading the flag byte gives 0 where no cell is, 1 on a NODE and the cell's type byte otherwise.
// A flag byte is never put on a NODE (that would orphan its sub-tree) and the NODE type (254) is
// never used as a flag byte (a leaf would then be read as a NODE): both raise.
//
// HDSPPtr is the point over a container it holds itself, owned or not. Clones and children of an
// HDSPPtr share the container and never own it, so they must not outlive the point they came from.
// Points are used by one thread at a time.
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/obj_container.h"
#include "platform/kx_object.h"

namespace kx {

inline constexpr uint8_t kFlagKindMask = 0x03;
inline constexpr uint8_t kFlagBit2 = 0x04;
inline constexpr uint8_t kFlagBit3 = 0x08;
inline constexpr uint8_t kFlagBit4 = 0x10;
// The four flag bytes without flag bits; the first two are the readings of an absent cell and a NODE.
inline constexpr uint8_t kFlagAbsent = 0;
inline constexpr uint8_t kFlagPresent = 1;
inline constexpr uint8_t kFlagEmpty = 2;
inline constexpr uint8_t kFlagListLink = 3;

inline constexpr uint32_t kObjectHeaderDataSize = 32;  // header data of a stored object
inline constexpr uint32_t kRecordHeaderDataSize = 20;  // header data of a journal record (5 words)

struct TObjectHeaderData {
  uint8_t Bytes[kObjectHeaderDataSize];
};
struct TRecordHeaderData {
  uint32_t Fields[5];
};

class THDSPoint : public TObject {
  KX_CLASS(THDSPoint, TObject)

 public:
  THDSPoint();
  ~THDSPoint() override;
  THDSPoint(const THDSPoint&) = delete;
  THDSPoint& operator=(const THDSPoint&) = delete;

  // ---- virtual operations, in order ----
  // The container's header data (nullptr when it has none).
  virtual uint8_t* GetObjectHeader();
  // The same pointer, seen as the 20-byte record header.
  virtual uint8_t* GetRecordHeader();
  virtual void SetContainer(PObject container) = 0;
  virtual PObject GetContainer() = 0;
  // Called before a write that replaces a sub-tree. Returns the point itself.
  virtual THDSPoint* BeginWrite() { return this; }
  // A new point of the same class with a copy of the route.
  virtual std::unique_ptr<THDSPoint> Clone() = 0;
  // A new point whose route is this route with step1 and step2 appended (0 is not appended).
  virtual std::unique_ptr<THDSPoint> CreateChild(int32_t step1, int32_t step2) = 0;
  // Replaces the cell at the route by a new cell of the bytes, keeping the flag byte read there
  // before; NODEs on the way are made as needed.
  virtual void WriteData(const void* data, uint32_t size);
  // The same with the kind bits replaced by kind (0..3) and the other bits kept.
  virtual void WriteDataKind(const void* data, uint32_t size, uint8_t kind);
  // Sets the type byte of the cell at the route; an absent cell is first written empty.
  virtual void SetFlagByte(uint8_t flags);

  // ---- route ----
  // Remembers the route length, then appends a and b (0 is not appended).
  void Enter(int32_t a, int32_t b = 0);
  // Sets the route length back to the length remembered last and forgets it.
  void Leave();
  TConstRoute Route() const { return route_; }
  void SetRoute(TRoute route);    // takes the route over
  void ResetPoint();              // forgets remembered lengths; the empty route
  void AdoptRoute(TRoute& route); // ResetPoint, then takes the route over and clears the variable

  // ---- reading (three forms: at the route, at child a, at child a/b) ----
  PCell GetCell();
  PCell GetCell(int32_t a, int32_t b = 0);
  uint8_t GetFlagByte();
  uint8_t GetFlagByte(int32_t a, int32_t b = 0);
  uint8_t GetKind() { return GetFlagByte() & kFlagKindMask; }
  uint8_t GetKind(int32_t a, int32_t b = 0) { return GetFlagByte(a, b) & kFlagKindMask; }
  bool GetBit2(int32_t a = 0, int32_t b = 0) { return (GetFlagByte(a, b) & kFlagBit2) != 0; }
  bool GetBit3(int32_t a = 0, int32_t b = 0) { return (GetFlagByte(a, b) & kFlagBit3) != 0; }
  bool GetBit4(int32_t a = 0, int32_t b = 0) { return (GetFlagByte(a, b) & kFlagBit4) != 0; }
  // The payload and its size; nullptr and 0 where no cell is or its kind is 2.
  const uint8_t* GetData(uint32_t& size);
  const uint8_t* GetData(uint32_t& size, int32_t a, int32_t b = 0);
  // Slot count of the NODE at the route; 0 when none.
  uint32_t GetChildCount();
  uint32_t GetChildCount(int32_t a, int32_t b = 0);

  // ---- writing ----
  void SetKind(uint8_t kind);
  void SetKind(uint8_t kind, int32_t a, int32_t b = 0);
  void SetBit2(bool value, int32_t a = 0, int32_t b = 0) { SetFlagBit(kFlagBit2, value, a, b); }
  void SetBit3(bool value, int32_t a = 0, int32_t b = 0) { SetFlagBit(kFlagBit3, value, a, b); }
  void SetBit4(bool value, int32_t a = 0, int32_t b = 0) { SetFlagBit(kFlagBit4, value, a, b); }
  void SetFlagByte(uint8_t flags, int32_t a, int32_t b = 0);
  void WriteData(const void* data, uint32_t size, int32_t a, int32_t b = 0);
  void WriteDataKind(const void* data, uint32_t size, uint8_t kind, int32_t a, int32_t b = 0);
  // Removes the cell and its slot (later slots move down).
  void DeleteAt();
  void DeleteAt(int32_t a);

  // ---- headers ----
  void CopyRecordHeader(TRecordHeaderData& out);
  void CopyObjectHeader(TObjectHeaderData& out);

 protected:
  // Copies the route into another point (used by Clone and CreateChild).
  void CopyRouteTo(THDSPoint& target) const;

 private:
  void SetFlagBit(uint8_t bit, bool value, int32_t a, int32_t b);
  PCell CellAtRoute();

  TRoute route_ = nullptr;  // owned
  // Remembered route lengths: the first few in the point itself (a point rarely goes deeper), the rest
  // in a list made when needed.
  static constexpr uint32_t kInlineLengths = 4;
  uint32_t lengthCount_ = 0;
  uint32_t inlineLengths_[kInlineLengths] = {};
  std::unique_ptr<std::vector<uint32_t>> moreLengths_;
};

// A flag byte of the kind (0..3) and bit 2, other bits 0.
constexpr uint8_t MakeFlagByte(uint8_t kind, bool bit2) {
  return static_cast<uint8_t>((kind & kFlagKindMask) | (bit2 ? kFlagBit2 : 0));
}
// 1 when the value pointer is set, 2 when it is null.
constexpr uint8_t PresentOrEmpty(const void* value) { return value != nullptr ? kFlagPresent : kFlagEmpty; }

class HDSPPtr : public THDSPoint {
  KX_CLASS(HDSPPtr, THDSPoint)

 public:
  // A new container with no header data.
  explicit HDSPPtr(bool owns);
  // Over the container (none allowed).
  HDSPPtr(PObject container, bool owns);
  ~HDSPPtr() override;

  static std::unique_ptr<HDSPPtr> CreateOver(PObject container, bool owns) {
    return std::make_unique<HDSPPtr>(container, owns);
  }
  static std::unique_ptr<HDSPPtr> Create(bool owns) { return std::make_unique<HDSPPtr>(owns); }
  // A new container with 20 zeroed bytes of header data.
  static std::unique_ptr<HDSPPtr> CreateRecord(bool owns);

  // Frees the previous container when owned, then keeps the new one.
  void SetContainer(PObject container) override;
  PObject GetContainer() override { return container_; }
  std::unique_ptr<THDSPoint> Clone() override;
  std::unique_ptr<THDSPoint> CreateChild(int32_t step1, int32_t step2) override;

  bool Owns() const { return owns_ != 0; }
  // Returns the container and forgets it; the caller owns it then.
  PObject TakeContainer();

 private:
  uint8_t owns_ = 0;
  PObject container_ = nullptr;
};

// Copies the leaf cells below the source point to the same relative positions below the destination
// point, after clearing the destination's cell. Empty NODE slots leave no trace. A tree deeper than a
// route can hold raises "Задан неверный путь" before anything is written.
void CopyTree(THDSPoint& source, THDSPoint& destination);
// The source's child a/b into the destination.
void CopyChildTree(THDSPoint& source, THDSPoint& destination, int32_t a, int32_t b);
// The source into the destination's child a/b.
void CopyTreeToChild(THDSPoint& source, THDSPoint& destination, int32_t a, int32_t b);

}  // namespace kx
