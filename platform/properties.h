#pragma once
// Published properties: the table of a class's stored properties in declaration order (name, kind,
// default, getter, setter). C++ has no such reflection, so a class that stores its properties declares
// them once in a static function, and the table is built on first use from the ancestors' tables
// followed by the class's own:
//
//   class TShape : public TObject {
//     KX_CLASS(TShape, TObject)
//    public:
//     static void DefineProperties(TPropertyBuilder<TShape>& p) {
//       p.Integer("Width", &TShape::Width, &TShape::SetWidth, 0);   // 0 is the declared default
//       p.String("Caption", &TShape::Caption, &TShape::SetCaption);
//     }
//   };
//
// The property saver, the form loader and the designer's property grid all read the same table through
// `T::StaticClass().Properties()`. Tables are built once and are safe to read from any thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace kx {

class TObject;
class TClassInfo;

enum class TPropKind {
  Integer,
  Enumeration,  // booleans included
  String,
  Set,
  Class,  // an object: a typed value or a persistent object with its own properties
  // Kinds that are declared but cannot be stored:
  Char,
  Float,
  Int64,
  Method,
  Variant,
};

struct TPropInfo {
  std::string Name;
  TPropKind Kind = TPropKind::Integer;
  // Ordinal kinds: the declared default (a value equal to it is not stored); none means always stored.
  std::optional<int64_t> Default;
  // Enumeration value names by ordinal, or set element names by bit number.
  std::vector<std::string> ElementNames;
  // Class kind: the declared class of the object.
  const TClassInfo* ObjectClass = nullptr;

  std::function<int64_t(const TObject&)> GetOrd;
  std::function<void(TObject&, int64_t)> SetOrd;
  std::function<std::string(const TObject&)> GetStr;
  std::function<void(TObject&, const std::string&)> SetStr;
  std::function<TObject*(const TObject&)> GetObject;
  // Hands a new object to the property (which then owns it); absent for read-only object properties.
  std::function<void(TObject&, TObject*)> SetObject;
};

class TPropertyTable {
 public:
  const std::vector<TPropInfo>& Items() const { return items_; }
  // The property of that exact name, or none.
  const TPropInfo* Find(std::string_view name) const {
    for (const auto& p : items_)
      if (p.Name == name) return &p;
    return nullptr;
  }
  void Add(TPropInfo info) { items_.push_back(std::move(info)); }

 private:
  std::vector<TPropInfo> items_;
};

// Declares the properties of class T into its table; getters and setters are member functions or
// callables taking (const T&) and (T&, value).
template <class T>
class TPropertyBuilder {
 public:
  explicit TPropertyBuilder(TPropertyTable& table) : table_(table) {}

  template <class G, class S>
  TPropertyBuilder& Integer(std::string name, G get, S set, std::optional<int64_t> def = std::nullopt) {
    return Ordinal(std::move(name), TPropKind::Integer, {}, get, set, def);
  }
  template <class G, class S>
  TPropertyBuilder& Enumeration(std::string name, std::vector<std::string> names, G get, S set,
                                std::optional<int64_t> def = std::nullopt) {
    return Ordinal(std::move(name), TPropKind::Enumeration, std::move(names), get, set, def);
  }
  template <class G, class S>
  TPropertyBuilder& Boolean(std::string name, G get, S set, std::optional<bool> def = std::nullopt) {
    std::optional<int64_t> d;
    if (def) d = *def ? 1 : 0;
    return Ordinal(std::move(name), TPropKind::Enumeration, {"False", "True"}, get, set, d);
  }
  // The getter answers the set as a bit mask (bit n = element n).
  template <class G, class S>
  TPropertyBuilder& Set(std::string name, std::vector<std::string> elements, G get, S set) {
    return Ordinal(std::move(name), TPropKind::Set, std::move(elements), get, set, std::nullopt);
  }
  template <class G, class S>
  TPropertyBuilder& String(std::string name, G get, S set) {
    TPropInfo p;
    p.Name = std::move(name);
    p.Kind = TPropKind::String;
    p.GetStr = [get](const TObject& o) { return std::string(std::invoke(get, static_cast<const T&>(o))); };
    p.SetStr = [set](TObject& o, const std::string& v) { std::invoke(set, static_cast<T&>(o), v); };
    table_.Add(std::move(p));
    return *this;
  }
  // An object property of class C; pass nullptr as the setter for a property that keeps its object.
  template <class C, class G, class S>
  TPropertyBuilder& Object(std::string name, G get, S set) {
    TPropInfo p;
    p.Name = std::move(name);
    p.Kind = TPropKind::Class;
    p.ObjectClass = &C::StaticClass();
    p.GetObject = [get](const TObject& o) -> TObject* {
      return static_cast<TObject*>(std::invoke(get, static_cast<const T&>(o)));
    };
    if constexpr (!std::is_same_v<S, std::nullptr_t>)
      p.SetObject = [set](TObject& o, TObject* v) { std::invoke(set, static_cast<T&>(o), static_cast<C*>(v)); };
    table_.Add(std::move(p));
    return *this;
  }
  // A property of a kind that cannot be stored (float, char, method, ...).
  TPropertyBuilder& Unsupported(std::string name, TPropKind kind) {
    TPropInfo p;
    p.Name = std::move(name);
    p.Kind = kind;
    table_.Add(std::move(p));
    return *this;
  }

 private:
  template <class G, class S>
  TPropertyBuilder& Ordinal(std::string name, TPropKind kind, std::vector<std::string> names, G get, S set,
                            std::optional<int64_t> def) {
    using V = std::decay_t<decltype(std::invoke(get, std::declval<const T&>()))>;
    TPropInfo p;
    p.Name = std::move(name);
    p.Kind = kind;
    p.ElementNames = std::move(names);
    p.Default = def;
    p.GetOrd = [get](const TObject& o) {
      return static_cast<int64_t>(std::invoke(get, static_cast<const T&>(o)));
    };
    p.SetOrd = [set](TObject& o, int64_t v) { std::invoke(set, static_cast<T&>(o), static_cast<V>(v)); };
    table_.Add(std::move(p));
    return *this;
  }

  TPropertyTable& table_;
};

}  // namespace kx
