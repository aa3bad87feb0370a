#pragma once
// Property records: named values inside a numbered-field record (foundation/obj_maker.h). At the
// maker's current position the record holds
//   field 1      empty: marks the sorted form
//   fields 2..n  one entry per property in ascending name order (platform/collation.h), each a nested
//                record: field 1 the name (STR), field 2 the value cell.
// A record whose field 1 is not empty is in an older unsorted form (entries at 1..n in any order); it is
// still read, by a linear search with exact names, but never written.
//
// TComponentSaver reads and writes such records by name, and by reflection over a class's published
// property table (platform/properties.h): integers and enumerations as INT (skipped when equal to the
// declared default), strings as STR (skipped when empty), sets as STR "elem1,elem2", typed values
// (values/typed_values.h) as their value cells (skipped when empty), other objects as a compact object
// container holding their own property record. Any other property kind raises
// "Неподдерживаемый тип свойства".
#include <string>
#include <string_view>

#include "foundation/obj_maker.h"
#include "platform/kx_object.h"

namespace kx {

inline constexpr std::string_view kUnsupportedPropertyKind = "Неподдерживаемый тип свойства"_cp;

class TComponentSaver {
 public:
  // A saver over a maker positioned on a property record and, for the reflective operations, the
  // object; callers that only read and write by name pass no object. Neither is owned.
  TComponentSaver(TObjMaker* maker, TObject* object = nullptr) : object_(object), maker_(maker) {}

  // ---- by name, on the saver's maker ----
  const TCell* GetValue(std::string_view name) const { return FindValue(*maker_, name); }
  void SetValue(std::string_view name, PCell cell) { StoreValue(*maker_, name, cell); }
  const TCell* ReadValue(std::string_view name) const { return GetValue(name); }
  void WriteValue(std::string_view name, PCell cell) { SetValue(name, cell); }

  // ---- reflective, on the saver's object ----
  // Writes every published property not named in ExcludedNames.
  void SaveProperties();
  // Sets the published properties that have a stored value (ExcludedNames plays no part).
  void LoadProperties();

  // Property names not to write, separated by blanks or commas ("Tag Name", "Tag,Left").
  std::string ExcludedNames;

  // ---- class-level operations ----
  // The value cell of the named entry, still owned by the record; none when absent.
  static const TCell* FindValue(TObjMaker& maker, std::string_view name);
  // Stores the cell (taken over) as the value of the named entry, making the entry at its sorted place
  // when it is new; an existing entry keeps its name cell and gets the new value.
  static void StoreValue(TObjMaker& maker, std::string_view name, PCell cell);
  // The lowest entry position (2..n+1) whose name is not below `name`; `found` tells whether an equal
  // name is there. The record is taken to be in the sorted form.
  static uint32_t FindPosition(TObjMaker& maker, std::string_view name, bool& found);

  static void WriteComponent(const TObject& object, TObjMaker& maker);
  static void ReadComponent(TObject& object, TObjMaker& maker);
  // A new compact object container holding the font's property record; the caller owns it.
  static PCell WriteFont(const TObject& font);
  static void ReadFont(TObject& font, const TCell* cell);

  // Set texts: element names of the set bits joined by ",", and back (blanks around names ignored).
  static std::string SetToText(uint64_t mask, const std::vector<std::string>& elements);
  static uint64_t TextToSet(std::string_view text, const std::vector<std::string>& elements);

 private:
  static void Write(const TObject& object, TObjMaker& maker, std::string_view excluded);

  // In this order, as the saver keeps them.
  TObject* object_;
  TObjMaker* maker_;
};

}  // namespace kx
