#pragma once
// The class icons of the object model as the image store "om" ("Классы объектной модели", store index 4):
// an image's name is a class name (case-sensitive), its picture the class's icon cell from the
// declaration. The store is read-only: storing, replacing, deleting or renaming an image and making or
// deleting a folder raise EKxImage "Изменения запрещены для этого хранилища" and change nothing.
//
// Lookups go through a dictionary from class name to the class's type id, rebuilt when the global model's
// declaration or its metadata version differs from the one it was built at, so a class added by the
// designer is found without a restart. The dictionary keeps type ids rather than the model's type objects,
// which the model may free and remake when its metadata is replaced; each lookup asks the model again.
// A name the dictionary misses builds it again once, for a class added inside one metadata version.
// The enumeration lists the live classes in type-id order, one level, no folders.
//
// User-interface thread only (as every image store).
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "foundation/text.h"
#include "values/image_stores.h"

namespace kx {

class TDeclaration;
class TType;

inline constexpr std::string_view kOMImageStoreCaption = "Классы объектной модели"_cp;
inline constexpr std::string_view kOMImageStoreName = "om";
inline constexpr int32_t kOMImageStoreIndex = 4;
inline constexpr std::string_view kOMImageStoreReadOnly = "Изменения запрещены для этого хранилища"_cp;
inline constexpr std::string_view kOMImageNotFound = "Нет иконы класса \"%s\""_cp;

class TOMImageStore : public TImageCustomStore {
 public:
  TOMImageStore();

  // A copy of the class's icon cell; EKxImage kOMImageNotFound when no live class has that name or the
  // class has no icon (the image lookups of the program take that as "no image").
  PCell ReadImage(std::string_view name) override;
  void WriteImage(const TCell* cell, std::string_view name) override;
  void DeleteImage(std::string_view name) override;
  void CreateFolder(std::string_view name) override;
  void DeleteFolder(std::string_view name) override;
  void EnumInit(std::string_view folder, TImageItemEnumRec& enumeration) override;
  // The next live class after the one named in the record, by type id; false after the last.
  bool EnumNext(TImageItemEnumRec& enumeration) override;

  // The metadata version the dictionary was built at (-1 before the first build).
  int32_t BuiltVersion() const { return builtVersion_; }

 private:
  void Refresh();
  TType* FindClass(std::string_view name) const;

  std::map<std::string, int32_t> classes_;  // class name -> IDT
  const TDeclaration* builtFor_ = nullptr;
  int32_t builtVersion_ = -1;
};

// Registers the store under index 4 when the image manager exists and the slot is free.
void RegisterOMImageStore();

}  // namespace kx
