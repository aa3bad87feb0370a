#pragma once
// The root of the system's class hierarchy and its class references.
//
// TObject is what the owning containers free as "an object" (ownership kind 1) and what the class
// registries create by name. A class reference (TClassInfo) stands for the Delphi-style metaclass: the
// class's name, its parent's reference, and its factories ("virtual constructors").
//
// Declaring a class:
//
//   class TCndFile : public TCndCustom {
//     KX_CLASS(TCndFile, TCndCustom)
//    public:
//     ...
//   };
//
// KX_CLASS gives the class `StaticClass()` (its reference) and overrides `ClassType()`. A class that
// leaves KX_CLASS out answers its parent's reference, so every class that is registered, created by
// name or cloned must declare it. The root TObject declares its own reference (name "TObject").
//
// Factories:
//  - The plain factory creates the class with its default constructor; it exists when the class is
//    default-constructible and not abstract (TClassInfo::CreatePlain).
//  - A base class whose descendants are created with arguments declares the signature of its virtual
//    constructor once:  `using TVirtualConstructor = TPlugin*(TSeance* seance);`
//    Every descendant declared with KX_CLASS that can be built from those arguments then gets a factory
//    for that signature, found with `info.Create<TPlugin>(seance)`. A descendant may declare its own
//    TVirtualConstructor; the nearest declaration is the one registered for it.
// References are created on first use (function-local statics), never by static initialisation order;
// they live until the program ends and are safe to read from any thread.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <utility>

#include "platform/properties.h"

namespace kx {

class TObject;

class TClassInfo {
 public:
  using TPlainFactory = TObject* (*)();

  TClassInfo(std::string_view name, const TClassInfo* parent, const std::type_info& type)
      : name_(name), parent_(parent), type_(type) {}
  TClassInfo(const TClassInfo&) = delete;
  TClassInfo& operator=(const TClassInfo&) = delete;

  // The class's name as the system writes it ("TCndList"); Windows-1251.
  const std::string& Name() const { return name_; }
  const TClassInfo* Parent() const { return parent_; }
  const std::type_info& Type() const { return type_; }

  // True when this class is `base` or descends from it.
  bool InheritsFrom(const TClassInfo& base) const {
    for (const TClassInfo* c = this; c != nullptr; c = c->parent_)
      if (c == &base) return true;
    return false;
  }

  bool CanCreatePlain() const { return plain_ != nullptr; }
  // A new object made with the default constructor; raises EKxException for a class without one.
  TObject* CreatePlain() const;

  // A new object made through the virtual constructor of `Base` (see above); raises EKxException when
  // the class has no factory of that signature (abstract, or not a descendant of Base).
  template <class Base, class... Args>
  Base* Create(Args&&... args) const {
    using Sig = typename Base::TVirtualConstructor;
    auto fn = reinterpret_cast<Sig*>(virtualFactory_);
    if (fn == nullptr || virtualType_ != std::type_index(typeid(Sig))) RaiseNoFactory();
    return fn(std::forward<Args>(args)...);
  }

  // The published properties of the class: its ancestors' first, then its own (platform/properties.h).
  const TPropertyTable& Properties() const;

  // Builds the reference of T (used by KX_CLASS).
  template <class T>
  static void Fill(TClassInfo& info) {
    // Only a class that declares DefineProperties for itself adds properties; an inherited declaration
    // takes the parent's builder and so does not match here.
    if constexpr (requires(TPropertyBuilder<T>& b) { T::DefineProperties(b); })
      info.defineProperties_ = [](TPropertyTable& table) {
        TPropertyBuilder<T> builder(table);
        T::DefineProperties(builder);
      };
    if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>)
      info.plain_ = []() -> TObject* { return new T(); };
    if constexpr (requires { typename T::TVirtualConstructor; })
      FillVirtual<T>(info, static_cast<typename T::TVirtualConstructor*>(nullptr));
  }

 private:
  template <class T, class Base, class... Args>
  static void FillVirtual(TClassInfo& info, Base* (*)(Args...)) {
    if constexpr (!std::is_abstract_v<T> && std::is_constructible_v<T, Args...>) {
      using Sig = Base*(Args...);
      Sig* fn = [](Args... args) -> Base* { return new T(std::forward<Args>(args)...); };
      info.virtualFactory_ = reinterpret_cast<void (*)()>(fn);
      info.virtualType_ = std::type_index(typeid(Sig));
    }
  }
  [[noreturn]] void RaiseNoFactory() const;

  std::string name_;
  const TClassInfo* parent_;
  const std::type_info& type_;
  TPlainFactory plain_ = nullptr;
  void (*virtualFactory_)() = nullptr;
  std::type_index virtualType_ = std::type_index(typeid(void));
  void (*defineProperties_)(TPropertyTable&) = nullptr;
  mutable std::once_flag propertiesBuilt_;
  mutable std::unique_ptr<TPropertyTable> properties_;
};

#define KX_CLASS(T, Parent)                                                         \
 public:                                                                            \
  static const ::kx::TClassInfo& StaticClass() {                                    \
    static const ::kx::TClassInfo& info = [] () -> const ::kx::TClassInfo& {        \
      static ::kx::TClassInfo i(#T, &Parent::StaticClass(), typeid(T));             \
      ::kx::TClassInfo::Fill<T>(i);                                                 \
      return i;                                                                     \
    }();                                                                            \
    return info;                                                                    \
  }                                                                                 \
  const ::kx::TClassInfo& ClassType() const override { return StaticClass(); }      \
                                                                                    \
 private:

class TObject {
 public:
  TObject() = default;
  virtual ~TObject() = default;

  static const TClassInfo& StaticClass();
  virtual const TClassInfo& ClassType() const { return StaticClass(); }
  const std::string& ClassName() const { return ClassType().Name(); }
  bool InheritsFrom(const TClassInfo& base) const { return ClassType().InheritsFrom(base); }
  template <class T>
  bool Is() const { return ClassType().InheritsFrom(T::StaticClass()); }
};

}  // namespace kx
