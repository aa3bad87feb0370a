#pragma once
// Class registries: classes looked up and created by name.
//
// A TClassList keeps class references (TClassInfo, platform/kx_object.h) in ascending order of their
// names by the program's collation (platform/collation.h: case-sensitive, so "TFoo" and "tfoo" are
// different names), and, when made with a base class, accepts only that class and its descendants.
// The registries own nothing but the references, which live for the whole program.
//
// Creating by name: FindClass gives the reference, and the reference creates the object through the
// base's virtual constructor:
//
//   const TClassInfo& cls = GlobalClassList().FindClass(name);      // raises for an unknown name
//   std::unique_ptr<TClDataSource> ds(cls.Create<TClDataSource>(seance));
//   // or, for classes built with the default constructor: cls.CreatePlain()
//
// Registration is explicit. Each library has one registration function, called in the start-up order,
// that registers its classes; nothing relies on static initialisation:
//
//   void RegisterScenarioClasses() {
//     GlobalClassList().RegisterClasses({&TClDataSource::StaticClass(), &TSrvDataSource::StaticClass()});
//     gPluginClasses.Register<TLoginPlugin>();
//   }
//
// One global registry without a base class exists for the whole program: StartGlobalClassList makes it
// when the foundation starts, EndGlobalClassList frees it when the foundation ends. The other registries
// (plugins, entities, data parts, adapters ...) are TClassList instances owned by their units.
//
// Errors (EKxException): "Попытка зарегистрировать класс "%s" в списке, котором разрешены наследники
// "%s"", "Класс "%s" уже зарегистрирован", "Класс "%s" не зарегистрирован".
// Not locked: registration happens at start-up, lookups afterwards may come from any thread once
// registration is over.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

#include "foundation/binary_find.h"
#include "platform/kx_object.h"

namespace kx {

class TClassList;

// The binary-search object of a registry: compares a name (the key, a std::string_view*) with the
// registered class names.
class TClassFind : public TCustomBinaryFind {
 public:
  explicit TClassFind(const TClassList& list) : list_(list) {}
  int Compare(const void* key, int32_t index) override;
  int32_t Count() override;

 private:
  const TClassList& list_;
};

class TClassList : public TObject {
  KX_CLASS(TClassList, TObject)
 public:
  // A registry accepting any class (base nullptr) or only base and its descendants.
  explicit TClassList(const TClassInfo* base = nullptr) : base_(base) {}
  TClassList(const TClassList&) = delete;
  TClassList& operator=(const TClassList&) = delete;

  const TClassInfo* BaseClass() const { return base_; }

  // Registers each class in turn; when one fails, those before it stay registered.
  void RegisterClasses(std::initializer_list<const TClassInfo*> classes);
  void RegisterClass(const TClassInfo& cls);
  template <class T>
  void Register() { RegisterClass(T::StaticClass()); }

  // The registered class of that name; raises "Класс "%s" не зарегистрирован".
  const TClassInfo& FindClass(std::string_view name) const;
  // The same, nullptr when the name is not registered.
  const TClassInfo* FindClassOrNil(std::string_view name) const;

  int32_t GetCount() const { return classes_ ? static_cast<int32_t>(classes_->size()) : 0; }
  // The class at position i (0-based, name order).
  const TClassInfo& GetItem(int32_t i) const;

 private:
  friend class TClassFind;

  std::unique_ptr<std::vector<const TClassInfo*>> classes_;  // made on the first registration
  const TClassInfo* base_;
};

// The program's global registry (no base class).
void StartGlobalClassList();
void EndGlobalClassList();
bool GlobalClassListStarted();
// Raises when the registry is not started.
TClassList& GlobalClassList();

}  // namespace kx
