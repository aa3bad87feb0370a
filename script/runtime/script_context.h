#pragma once
// Execution contexts of the script runtime.
//
// A context maps names to objects (owned: replacing or removing an entry, or freeing the context,
// frees the object) and has parent contexts (not owned). A name is looked up in the context itself
// first, then in each parent from the last added to the first, each parent searched the same way
// (depth first). The nesting level is the highest parent level + 1 (0 without parents); a level above
// kMaxContextLevel is refused, which bounds the depth of every lookup.
//
// Names in use: "funcs/NAME" (a TSharedObj holding a TFunctionDecl), "funcs/UNIT::NAME" (a second
// holder sharing it), "unit" (a TRefObj to the function unit owning the context), "unitman" (the
// TFuncUnitMan), and the language's own keys ("vars/NAME", "datasource", "filestore", ...).
// Not locked: one thread uses a context at a time.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/str_map.h"
#include "script/runtime/script_values.h"

namespace kx {

class TFunctionDecl;
class TFuncUnitMan;

inline constexpr int32_t kMaxContextLevel = 10000;
inline constexpr std::string_view kFuncsPrefix = "funcs/";

class TContext : public TObjectInfo {
  KX_CLASS(TContext, TObjectInfo)

 public:
  // AddParent(parent) when a parent is given.
  explicit TContext(TContext* parent = nullptr);
  ~TContext() override = default;
  TContext(const TContext&) = delete;
  TContext& operator=(const TContext&) = delete;

  // Appends the parent and recomputes the level; a level above kMaxContextLevel raises
  // "Превышен максимальный уровень вложенности контекстов исполнения" (the parent stays added).
  void AddParent(TContext* parent);
  const std::vector<TContext*>& Parents() const { return parents_; }
  int32_t Level() const { return level_; }

  // The object under the name in this context or its parents (see above); nil when absent. `foundIn`
  // receives the context that holds it.
  TObject* FindObject(std::string_view name, TContext** foundIn = nullptr) const;
  TObject* GetObjectByName(std::string_view name) const { return FindObject(name); }
  // Stores the object (taking it over). Not local: where the name is found in the chain, else here.
  // Local: always here. An existing entry is replaced (its object freed).
  void SetObject(std::string_view name, TObject* object, bool local);
  // The own entry's object, without searching parents; nil when absent.
  TObject* FindOwnObject(std::string_view name) const { return FindOwn(MakeKey(name, HashName(name))); }
  // FindObject with the name's hash (HashName) computed once by a caller that looks the name up often.
  TObject* FindObjectHashed(std::string_view name, size_t hash, TContext** foundIn = nullptr) const;
  static size_t HashName(std::string_view name) { return std::hash<std::string_view>{}(name); }
  // Removes the own entry and frees its object; nothing when absent.
  void RemoveObject(std::string_view name);

  // "name:text" for each own entry, joined by ", " (the info text of runtime objects, else the class
  // name).
  std::string GetInfoText() const override;
  std::vector<std::string> ListNames() const;

  // Stores the declaration (taking it over) under "funcs/NAME" and, when the context belongs to a
  // function unit, also under "funcs/UNIT::NAME" sharing it; the declaration remembers the context.
  static void RegisterFunction(TContext* context, TFunctionDecl* declaration);
  // The declaration under "funcs/" + name in the chain (the caller passes the name upper-cased); nil
  // when absent.
  static TFunctionDecl* FindFunction(const TContext* context, std::string_view name);
  // The same with the whole key ("funcs/" + name) and its HashName, for callers that keep both.
  static TFunctionDecl* FindFunctionByKey(const TContext* context, std::string_view key, size_t hash);
  // The names of the own "funcs/" entries that are not unit-qualified.
  static std::vector<std::string> ListFunctions(const TContext* context);
  // Stores the manager (taking it over) as "unitman", locally.
  static void SetUnitMan(TContext* context, TFuncUnitMan* manager);
  static TFuncUnitMan* GetUnitMan(const TContext* context);

 private:
  std::vector<TContext*> parents_;
  TStrMap names_{okObjects};
  // The same entries by name for lookups (the collation of names_ holds only byte-identical names equal,
  // so a hash of the bytes finds exactly what names_ would). A lookup hashes its name once for the
  // whole chain.
  // Entries are of three sorts (functions, variables, the rest) and each context counts its entries of
  // each sort: a lookup passes over the contexts that hold none of the sort it looks for.
  enum TNameSort : uint8_t { nsFunction, nsVariable, nsOther };
  static TNameSort SortOf(std::string_view name);
  struct TNameKey {
    std::string_view Name;
    size_t Hash;
    TNameSort Sort;
  };
  static TNameKey MakeKey(std::string_view name, size_t hash) { return {name, hash, SortOf(name)}; }
  struct TNameHash {
    using is_transparent = void;
    size_t operator()(const std::string& name) const { return HashName(name); }
    size_t operator()(const TNameKey& key) const { return key.Hash; }
  };
  struct TNameEqual {
    using is_transparent = void;
    bool operator()(const std::string& a, const std::string& b) const { return a == b; }
    bool operator()(const TNameKey& a, const std::string& b) const { return a.Name == b; }
    bool operator()(const std::string& a, const TNameKey& b) const { return a == b.Name; }
  };
  TObject* FindOwn(const TNameKey& key) const {
    if (sortCounts_[key.Sort] == 0) return nullptr;
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : it->second;
  }
  int32_t sortCounts_[3] = {0, 0, 0};
  std::unordered_map<std::string, TObject*, TNameHash, TNameEqual> index_;
  int32_t level_ = 0;
  mutable uint64_t searchMark_ = 0;  // the last lookup that visited this context
};

}  // namespace kx
