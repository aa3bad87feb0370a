#include "script/value_stream.h"

#include "foundation/errors.h"
#include "values/typed_values.h"

namespace kx {

namespace {

void WriteValue(TStream& stream, TValue* value, int32_t depth) {
  if (value == nullptr) {
    WriteStreamByte(stream, svtNone);
    return;
  }
  if (value->InheritsFrom(TValueAtomCustom::StaticClass())) {
    const TAtomValue* atom = static_cast<TValueAtomCustom*>(value)->GetAtom();
    if (atom == nullptr) {
      WriteStreamByte(stream, svtNone);
      return;
    }
    if (GetAtomValueClassCode(atom->AtomClass()) < 0) RaiseKxError(kUnknownValueToStreamText);
    TCellPtr cell(WriteAtomValueToRecord(atom));
    WriteStreamByte(stream, svtAtom);
    WriteStreamCell(stream, cell.get());
    return;
  }
  if (value->InheritsFrom(TValueListCustom::StaticClass())) {
    if (depth >= kMaxScriptValueDepth) RaiseKxError(kStreamTooDeepText);
    auto* list = static_cast<TValueListCustom*>(value);
    WriteStreamByte(stream, svtList);
    WriteStreamInt(stream, list->GetCount());
    int32_t written = 0;
    for (auto it = list->CreateIterator(); it->Next(); ++written) WriteValue(stream, it->Current(), depth + 1);
    // A stored list read through its view must give as many items as it counted.
    if (written != list->GetCount()) RaiseKxError(kUnknownValueToStreamText);
    return;
  }
  RaiseKxError(kUnknownValueToStreamText);
}

TValue* ReadAtom(TStream& stream) {
  TCellPtr cell(ReadStreamCell(stream));
  if (!cell) RaiseKxError(kStreamAtomWithoutCellText);
  std::unique_ptr<TAtomValue> atom;
  try {
    atom = CreateAtomValueFromRecord(cell.get());
  } catch (const Exception& e) {
    RaiseKxError(std::string(kStreamBadAtomText) + ": " + e.Message);
  }
  // Only the form the writer makes is taken, so what is read writes back to the same bytes.
  TCellPtr again(WriteAtomValueToRecord(atom.get()));
  if (!again || !CellsEqual(again.get(), cell.get())) RaiseKxError(kStreamBadAtomText);
  return new TValueAtom(std::move(atom));
}

TValue* ReadValue(TStream& stream, int32_t depth) {
  switch (ReadStreamByte(stream)) {
    case svtNone:
      return nullptr;
    case svtAtom:
      return ReadAtom(stream);
    case svtList: {
      if (depth >= kMaxScriptValueDepth) RaiseKxError(kStreamTooDeepText);
      const int32_t count = ReadStreamInt(stream);
      // Every item takes at least its tag byte.
      if (count < 0 || count > stream.GetSize() - stream.GetPosition()) RaiseKxError(kStreamBadLength);
      TValueRef list(new TValueListSimple());
      auto* items = static_cast<TValueListSimple*>(list.get());
      for (int32_t i = 0; i < count; ++i) items->Add(ReadValue(stream, depth + 1));
      return list.release();
    }
    default:
      RaiseKxError(kUnknownStreamValueText);
  }
}

}  // namespace

void WriteScriptValue(TStream& stream, TValue* value) { WriteValue(stream, value, 0); }

PCell ScriptValueToCell(TValue* value) {
  TCellWriteStream stream;
  WriteScriptValue(stream, value);
  return stream.ExtractCell();
}

TValue* ReadScriptValue(TStream& stream) { return ReadValue(stream, 0); }

TValue* CellToScriptValue(const TCell* cell) {
  TCellReadStream stream(cell);
  return ReadScriptValue(stream);
}

}  // namespace kx
