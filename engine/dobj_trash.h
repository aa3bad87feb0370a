#pragma once
// The trash of deleted objects.
//
// A deleted top-level object waits in the trash until there are enough of them; the purge then sends the
// first part of them to their final release (a journaled TDisappearObj each). The trash list is data: a
// stored list of data addresses in the root object's trash attribute (the attribute of "Суперкласс" whose
// GUID is kDObjTrashAttrGUID), so it is rolled back, committed and replayed with the session that changed it.
// The header's in-trash byte mirrors membership.
//
// Open/Close nest: the first Open of a session holds one list view of the root's trash attribute, the
// last Close writes a list created meanwhile into the root object (directly, without a wave) and frees
// the view. Count needs the trash open; every other operation opens and closes around itself, also when
// it fails. The purge takes entries in the stored list's own order.
//
// Threads: one trash (owned by the data engine) serves every session thread; the open depth and list view
// are kept per session context, since each session reads its own store state.
//
// Log channel "omDObjTrash".
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "foundation/text.h"
#include "objmodel/value_views.h"

namespace kx {

class TAttr;
class TStructValEx;

inline constexpr std::string_view kDObjTrashAttrGUID = "{E8E19616-FE21-442E-A2DD-0387C4F96712}";
inline constexpr std::string_view kTrashLogChannel = "omDObjTrash";
inline constexpr std::string_view kTrashCloseWithoutOpen = "алгоритмическая ошибка"_cp;
inline constexpr std::string_view kTrashClosedAccess = "некорректный доступ к корзине "_cp;
inline constexpr std::string_view kTrashNestedObject = "попытка поместить в корзину объект - часть конгломерата"_cp;
inline constexpr std::string_view kTrashAlreadyListed = "объект помечен, как уже присутствующий в корзине"_cp;
inline constexpr std::string_view kTrashLiveObject = "попытка поместить в корзину действующий объект"_cp;
inline constexpr std::string_view kTrashEntryMissing = "элемент не найден"_cp;
inline constexpr std::string_view kTrashPurgedFmt = "Корзина. На зачистку отправлено %d объектов, осталось %d"_cp;
inline constexpr std::string_view kTrashOrphansFmt = "Корзина. Удалённых объектов вне списка корзины отправлено на зачистку: %d"_cp;
inline constexpr std::string_view kTrashWithoutAttr = "Корзина: у типа \"Суперкласс\" нет атрибута корзины"_cp;
inline constexpr std::string_view kTrashReleaseFailed = "Корзина: освобождение объекта не выполнено"_cp;
// The most objects one purge sends.
inline constexpr int32_t kTrashPurgeCap = 1000;

// A state flag in the object's header (kHeaderDeletedFlag .. kHeaderDestroyedFlag): read from a copy, so
// reading never makes the object changed; written in place, which needs a stored object.
uint8_t ObjStateFlag(TStructValEx& object, int offset);
void SetObjStateFlag(TStructValEx& object, int offset, uint8_t value);

// Starts and ends the unit's log channel.
void InitDObjTrashUnit();
void DoneDObjTrashUnit();

class TDObjTrashParams : public TObject {
  KX_CLASS(TDObjTrashParams, TObject)

 public:
  uint32_t KeepMinimum = 1000;  // objtrash\keepminimum
  uint32_t ClearMinimum = 200;  // objtrash\clearminimum
};

class TDObjTrash : public TObject {
  KX_CLASS(TDObjTrash, TObject)

 public:
  // Default parameters for none.
  explicit TDObjTrash(std::unique_ptr<TDObjTrashParams> params = nullptr);
  ~TDObjTrash() override;
  TDObjTrash(const TDObjTrash&) = delete;
  TDObjTrash& operator=(const TDObjTrash&) = delete;

  // The trash attribute of the session's declaration: the one metadata construction bound, else the
  // "Суперкласс" attribute with the trash GUID; none when the root type lacks it.
  static TAttr* TrashAttr();

  void Open();
  // Below open raises "алгоритмическая ошибка".
  void Close();
  // The entries; the trash must be open ("некорректный доступ к корзине ").
  int32_t Count();
  // More entries than keep minimum + clear minimum.
  bool NeedsPurge();
  // When a purge is due: n = entries - keep minimum, at most kTrashPurgeCap, sent by PurgeCount and logged
  // ("Корзина. На зачистку отправлено %d объектов, осталось %d"); answers n. Else 0.
  int32_t Purge();
  // Sends up to n first entries to their final release through the session (a failed release stops
  // and passes on); answers how many were sent.
  int32_t PurgeCount(int32_t n);
  // Lists a deleted top-level object and sets its in-trash byte; refuses a nested object, one already
  // listed and one not deleted.
  void Add(TStructValEx& object);
  // Clears the in-trash byte and drops the entry; a missing entry raises "элемент не найден".
  void Remove(TStructValEx& object);
  // Drops the object's entry when there is one (the final release keeps the list in step, also when the
  // journal is replayed); answers whether it did.
  bool Forget(uint32_t ido);
  // Sends to their final release the top-level objects whose header says they are in the trash while
  // the list holds no entry for them (a purge of an older version dropped entries of objects it never
  // released); logged when there are any. Reads every stored object once. Nothing on a store that keeps
  // released records readable (the personal service's unitary store), where the two look alike and a
  // release frees nothing. Answers how many were sent.
  int32_t ReleaseOrphans();
  // The calling session's open depth.
  int32_t OpenDepth();

  const TDObjTrashParams& Params() const { return *params_; }
  // Frees the parameters it replaces (none: defaults).
  void SetParams(std::unique_ptr<TDObjTrashParams> params);

 private:
  struct TOpenState {
    int32_t Depth = 0;
    std::unique_ptr<TOuterListVal> List;
    bool ListWasNew = false;
    TAttr* Attr = nullptr;
  };
  TOpenState& SessionState();
  TOuterListVal& OpenList();
  void CloseSilently() noexcept;

  std::mutex lock_;
  std::unordered_map<const void*, TOpenState> open_;
  std::unique_ptr<TDObjTrashParams> params_;
};

}  // namespace kx
