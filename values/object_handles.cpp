/*
 * Gives objects 32-bit handles by keeping two hash maps that mirror each other behind one mutex.
 * Entries are added and erased in pairs under that lock, so both maps agree between calls. A
 * rising counter numbers the objects, and forgetting one does not lower it.
 */
#include "values/object_handles.h"

#include <mutex>
#include <unordered_map>

#include "foundation/errors.h"

namespace kx {

namespace {

struct TObjectTable {
  std::mutex lock;
  std::unordered_map<void*, uint32_t> handles;
  std::unordered_map<uint32_t, void*> objects;
  uint32_t last = 0;
};

TObjectTable& Table() {
  static TObjectTable table;
  return table;
}

}  // namespace

uint32_t ObjectHandleOf(void* object) {
  if (!object) return 0;
  TObjectTable& t = Table();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.handles.find(object);
  if (it != t.handles.end()) return it->second;
  // The counter stops at the limit; wrapping would give out 0, which means null, and then handles
  // already issued.
  if (t.last == UINT32_MAX) RaiseKxError("Исчерпана таблица ссылок на объекты"_cp);
  const uint32_t handle = ++t.last;
  t.handles.emplace(object, handle);
  t.objects.emplace(handle, object);
  return handle;
}

void* ObjectOfHandle(uint32_t handle) {
  if (handle == 0) return nullptr;
  TObjectTable& t = Table();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.objects.find(handle);
  return it == t.objects.end() ? nullptr : it->second;
}

void ForgetObjectHandle(void* object) {
  if (!object) return;
  TObjectTable& t = Table();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.handles.find(object);
  if (it == t.handles.end()) return;
  t.objects.erase(it->second);
  t.handles.erase(it);
}

}  // namespace kx
