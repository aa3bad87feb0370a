/*
 * Tests the object cache, the two image managers and the image stores they read from. The cache
 * tests use a small subclass whose objects count their own destruction; the other tests run in a
 * fixture that opens a registry store before each test and closes it afterwards. There, stores are
 * registered in a source manager under an index, and GetSource turns an address or a cell into a
 * counted record that ReleaseSource gives back. The modify manager is built over the source
 * manager, so it is declared after it and destroyed before it.
 */
#include "values/image_stores.h"

#include <gtest/gtest.h>

#include <cstring>

#include "foundation/registry.h"
#include "foundation/tests/log_capture.h"
#include "platform/tests/error_text.h"
#include "platform/tests/temp_folder.h"
#include "values/tests/image_test_support.h"

namespace kx {
namespace {

using kx::testing::MessageOf;
using testing::MakeTestImageCell;
using testing::TMemoryImageStore;

// ---- the cache ----

struct TCounted {
  explicit TCounted(int k, int* freed) : Key(k), Freed(freed) {}
  // Freed points at a counter in the test body. The tests declare it before the cache, so it is
  // still alive when the cache is destroyed.
  ~TCounted() { ++*Freed; }
  int Key;
  int* Freed;
};

// Matches compares only the key, and the fixed size of 10 makes TotalSize predictable: 1001
// objects give 10010.
class TTestCache : public TCustomCache<TCounted, int> {
 public:
  TTestCache(int32_t soft, int32_t hard) : TCustomCache(soft, hard) {}

 protected:
  bool Matches(const TCounted& o, const int& key) const override { return o.Key == key; }
  int32_t ObjectSize(const TCounted&) const override { return 10; }
};

TEST(ImageCache, PastTheSoftLimitTheOldestReleasedRecordIsReusedAndItsObjectFreed) {
  int freed = 0;
  TTestCache cache(1000, 10000);
  // IDs start at 1 and follow the order of adding, so key i sits in record i. The ASSERT stops the
  // test at the first gap, because the steps below rely on that.
  for (int i = 1; i <= 1000; ++i) ASSERT_EQ(cache.Add(std::make_unique<TCounted>(i, &freed)), i);
  // All referenced: the 1001st is appended.
  EXPECT_EQ(cache.Add(std::make_unique<TCounted>(1001, &freed)), 1001);
  EXPECT_EQ(cache.RecordCount(), 1001);

  // Released in the order 7, 3: record 3 was filled first, so it is the oldest released one.
  int32_t seven = 7, three = 3;
  // Release takes the ID by reference and sets it to 0, so it needs a variable rather than a
  // literal.
  cache.Release(seven);
  cache.Release(three);
  EXPECT_EQ(seven, 0);
  // Reuse goes by the order of filling, not of releasing: 7 was released first, yet 3 is taken.
  // The new object gets the old ID, and the object with key 3 is destroyed at this moment.
  EXPECT_EQ(cache.Add(std::make_unique<TCounted>(2000, &freed)), 3);
  EXPECT_EQ(freed, 1);
  // With false the lookup adds no reference; the sum checked at the end would otherwise be off by
  // one.
  EXPECT_EQ(cache.GetObject(3, false)->Key, 2000);
  // The reused record went to the tail of the chain: the next reuse takes 7.
  EXPECT_EQ(cache.Add(std::make_unique<TCounted>(2001, &freed)), 7);
  EXPECT_EQ(cache.RecordCount(), 1001);
  EXPECT_EQ(cache.ObjectCount(), 1001);
  // 1001 references, less two released, plus two from the reusing Adds.
  EXPECT_EQ(cache.ReferenceSum(), 1001);
  EXPECT_EQ(cache.TotalSize(), 10010);
}

TEST(ImageCache, AReleasedObjectStaysFindableUntilItsRecordIsReused) {
  int freed = 0;
  TTestCache cache(2, 3);
  int32_t a = cache.Add(std::make_unique<TCounted>(1, &freed));
  cache.Release(a);
  // FindAndAddRef takes a key and returns an ID, while IsShared takes an ID; both happen to be 1
  // here. The count goes from 0 to 1, which is not shared, and then to 2, which is.
  EXPECT_EQ(cache.FindAndAddRef(1), 1);
  EXPECT_FALSE(cache.IsShared(1));
  EXPECT_EQ(cache.FindAndAddRef(1), 1);
  EXPECT_TRUE(cache.IsShared(1));
  // An unknown key gives 0, which is no valid ID, instead of raising.
  EXPECT_EQ(cache.FindAndAddRef(9), 0);
}

TEST(ImageCache, MisuseRaisesItsOwnTexts) {
  int freed = 0;
  TTestCache cache(1, 2);
  int32_t id = cache.Add(std::make_unique<TCounted>(1, &freed));
  // The copy is needed because Release zeroes id. It still names record 1, so the second Release
  // meets a count of 0 rather than an ID of 0.
  int32_t again = id;
  cache.Release(id);
  EXPECT_EQ(MessageOf([&] { cache.Release(again); }), "Счетчик объекта уже равен 0"_cp);
  int32_t zero = 0;
  EXPECT_EQ(MessageOf([&] { cache.Release(zero); }), "Некорректный ID=0"_cp);
  EXPECT_EQ(MessageOf([&] { cache.GetObject(2, false); }), "Некорректный ID=2"_cp);
  EXPECT_EQ(MessageOf([&] { cache.IsShared(-1); }), "Некорректный ID=-1"_cp);

  // Soft 1, hard 2, both referenced: no record can take a third object.
  cache.FindAndAddRef(1);
  cache.Add(std::make_unique<TCounted>(2, &freed));
  EXPECT_EQ(MessageOf([&] { cache.Add(std::make_unique<TCounted>(3, &freed)); }),
            "Не удалось разместить данные / Переполнение КЭШ объектов"_cp);
}

// ---- stores and managers ----

class ImageStores : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(OpenRegistryStore("kx.kxr", 0)); }
  void TearDown() override { CloseRegistryStore(); }
  // As a member it is constructed before SetUp and destroyed after TearDown, so the folder exists
  // for as long as the registry store is open.
  kx::testing::TempFolder folder_;
};

TEST_F(ImageStores, EachManagerIsMadeOnceAtATime) {
  {
    TImageSourceMan sources;
    EXPECT_EQ(MessageOf([] { TImageSourceMan again; }), "ImageSourceMan уже создан"_cp);
    // The end of this block destroys modified first and then sources, which is what lets a new
    // source manager be created below.
    TImageModifyMan modified(sources);
    EXPECT_EQ(MessageOf([&] { TImageModifyMan again(sources); }), "ImageModifyMan уже создан"_cp);
  }
  TImageSourceMan later;  // the first one is gone
  EXPECT_EQ(later.StoreCount(), 0);
}

TEST_F(ImageStores, StoresTakeTheirIndexOnceAndIndexZeroAppends) {
  TImageSourceMan sources;
  sources.RegisterStore(std::make_unique<TMemoryImageStore>("a", "a"), 2);
  // StoreCount is the highest index in use, not the number of stores: index 1 is empty and still
  // counted.
  EXPECT_EQ(sources.StoreCount(), 2);
  EXPECT_EQ(sources.StoreAt(1), nullptr);
  EXPECT_EQ(sources.StoreAt(2)->Prefix, "a");
  EXPECT_EQ(MessageOf([&] { sources.RegisterStore(std::make_unique<TMemoryImageStore>("b", "b"), 2); }),
            "Хранилище с заданным индексом уже зарегистрировано"_cp);
  sources.RegisterStore(std::make_unique<TMemoryImageStore>("c", "c"), 0);
  EXPECT_EQ(sources.StoreCount(), 3);
  EXPECT_FALSE(sources.StoreAt(3)->ImageDeleteCheck);  // appended stores get no checks
  EXPECT_TRUE(sources.StoreAt(2)->ImageDeleteCheck);
  // An index outside 1 to StoreCount gives null, the same as an empty slot.
  EXPECT_EQ(sources.StoreAt(0), nullptr);
  EXPECT_EQ(sources.StoreAt(4), nullptr);
}

TEST_F(ImageStores, PartsOfOneImageShareOneSourceAndEqualCellsShareByMD5) {
  TImageSourceMan sources;
  auto store = std::make_unique<TMemoryImageStore>("mem", "m");
  store->Images["f\\pic"].reset(MakeTestImageCell(4, 3, 10));
  // Taken before the move; the manager then owns the store, so the pointer is good for as long as
  // sources lives.
  TMemoryImageStore* mem = store.get();
  sources.RegisterStore(std::move(store), 1);

  TSourceRec* a = sources.GetSource(TImageSource::OfAddress(1, "f\\pic"));
  TSourceRec* b = sources.GetSource(TImageSource::OfAddress(1, "f\\pic"));
  EXPECT_EQ(a, b);
  EXPECT_EQ(mem->Reads, 1);
  EXPECT_EQ(a->Bitmap->Width, 4);
  EXPECT_EQ(sources.Cache().ReferenceSum(), 2);
  // Names are compared case-sensitively.
  TSourceRec* other = sources.GetSource(TImageSource::OfAddress(1, "F\\pic"));
  EXPECT_NE(other, a);

  // Two separate allocations with equal bytes, so sharing cannot come from comparing pointers.
  TCellPtr one(MakeTestImageCell(2, 2, 50)), two(MakeTestImageCell(2, 2, 50));
  ASSERT_NE(one.get(), two.get());
  TSourceRec* c = sources.GetSource(TImageSource::OfCell(one.get()));
  TSourceRec* d = sources.GetSource(TImageSource::OfCell(two.get()));
  EXPECT_EQ(c, d);
  EXPECT_EQ(c->Bitmap->Width, 2);
  for (TSourceRec* r : {a, b, other, c, d}) sources.ReleaseSource(r);
  EXPECT_EQ(sources.Cache().ReferenceSum(), 0);
  // The loop released copies of the pointers, so a still points at its record, which stays cached
  // with a count of 0.
  TSourceRec* twice = a;
  EXPECT_EQ(MessageOf([&] { sources.ReleaseSource(twice); }), "Счетчик объекта уже равен 0"_cp);
}

TEST_F(ImageStores, AnImageThatDoesNotLoadIsLoggedOnceAndCachedEmpty) {
  kx::testing::TLogCapture log;
  TImageSourceMan sources;
  auto store = std::make_unique<TImageRegStore>("SystemImages", std::string("Системные иконы"_cp), "sys");
  sources.RegisterStore(std::move(store), 2);
  // A value that holds no whole cell, and an image cell whose check sum does not match.
  ASSERT_TRUE(WriteRegistryCellByPath("SystemImages\\bad", TCellPtr(MakeIntCell(5)).get()));
  TCellPtr damaged(MakeTestImageCell(2, 2, 1));
  // The compressed pixels start at offset 50, after the header that holds their MD5. Flipping a
  // bit at 60 changes the data but not the stored sum.
  GetCellData(damaged.get())[60] ^= 1;
  ASSERT_TRUE(WriteRegistryCellByPath("SystemImages\\sum", damaged.get()));

  // The text before the colon is the store's caption. No store is registered at index 7, so that
  // line has nothing there.
  struct Case {
    TImageSource source;
    const char* line;
  } cases[] = {
      {TImageSource::OfAddress(2, "nope"), "ImageMan: Open: Не удалось загрузить изображение \"Системные иконы: nope\""},
      {TImageSource::OfAddress(2, "bad"), "ImageMan: Open: Не удалось загрузить изображение \"Системные иконы: bad\""},
      {TImageSource::OfAddress(2, "sum"), "ImageMan: Open: Не удалось загрузить изображение \"Системные иконы: sum\""},
      {TImageSource::OfAddress(7, "x"), "ImageMan: Open: Не удалось загрузить изображение \": x\""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.line);
    const size_t before = log.Get().size();
    TSourceRec* r = sources.GetSource(c.source);
    // A failed load gives an empty 0 x 0 bitmap, not a null one.
    EXPECT_EQ(r->Bitmap->Width, 0);
    EXPECT_EQ(r->Bitmap->Height, 0);
    ASSERT_EQ(log.Get().size(), before + 1);
    EXPECT_EQ(log.Get().back(), c.line);
    TSourceRec* again = sources.GetSource(c.source);
    EXPECT_EQ(again, r);
    EXPECT_EQ(log.Get().size(), before + 1);  // cached: not read or logged again
    sources.ReleaseSource(r);
    sources.ReleaseSource(again);
  }
}

TEST_F(ImageStores, DeleteChecksRefuseWhatIsOpen) {
  TImageSourceMan sources;
  auto store = std::make_unique<TMemoryImageStore>("mem", "m");
  store->Images["icons\\a"].reset(MakeTestImageCell(2, 2, 1));
  TMemoryImageStore* mem = store.get();
  sources.RegisterStore(std::move(store), 3);
  TSourceRec* open = sources.GetSource(TImageSource::OfAddress(3, "icons\\a"));

  // The memory store runs the inherited check before it erases anything, so a refusal leaves the
  // image in the map, as the count below confirms.
  EXPECT_EQ(MessageOf([&] { mem->DeleteFolder("icons"); }), "Данная папка открыта - удаление невозможно"_cp);
  EXPECT_EQ(MessageOf([&] { mem->DeleteImage("icons\\a"); }), "Данное изображение открыто - удаление невозможно"_cp);
  EXPECT_NO_THROW(mem->DeleteFolder("other"));
  EXPECT_NO_THROW(mem->DeleteImage("icons\\b"));
  EXPECT_EQ(mem->Images.count("icons\\a"), 1u);

  sources.ReleaseSource(open);  // still cached, but no longer open
  EXPECT_NO_THROW(mem->DeleteImage("icons\\a"));
  EXPECT_EQ(mem->Images.count("icons\\a"), 0u);
}

TEST_F(ImageStores, RegistryStoreKeepsFoldersAsKeysAndImagesAsCells) {
  TImageRegStore store("ImageCollection", "col", "col");
  {
    // Nothing written yet: the store lists nothing (the image dialog opens on a new folder).
    TImageItemEnumRec fresh;
    // EnumInit, then EnumNext until it returns false, then EnumDone. A root key that does not
    // exist yet counts as empty.
    store.EnumInit("", fresh);
    EXPECT_FALSE(store.EnumNext(fresh));
    store.EnumDone(fresh);
  }
  TCellPtr cell(MakeTestImageCell(3, 3, 7));
  store.CreateFolder("people");
  store.WriteImage(cell.get(), "people\\anna");
  store.WriteImage(cell.get(), "top");
  TCellPtr back(store.ReadImage("people\\anna"));
  EXPECT_TRUE(CellsEqual(back.get(), cell.get()));

  TImageItemEnumRec e;
  store.EnumInit("", e);
  // A sorted map, so the order in which the registry lists the items does not matter.
  std::map<std::string, bool> seen;
  while (store.EnumNext(e)) seen[e.Name] = e.IsFolder;
  store.EnumDone(e);
  EXPECT_EQ(seen, (std::map<std::string, bool>{{"people", true}, {"top", false}}));

  store.DeleteImage("people\\anna");
  EXPECT_EQ(MessageOf([&] { store.ReadImage("people\\anna"); }),
            "Не удалось прочесть изображение из реестра \"ImageCollection\\people\\anna\""_cp);
  // A missing value and a missing key (the next case) raise different texts.
  EXPECT_EQ(MessageOf([&] { store.DeleteImage("people\\anna"); }),
            "Не удалось удалить в реестре \"ImageCollection\\people\\anna\""_cp);
  EXPECT_EQ(MessageOf([&] { store.DeleteImage("none\\x"); }),
            "Не удалось открыть ключ в реестре \"ImageCollection\\none\""_cp);
  store.DeleteFolder("people");
  store.EnumInit("people", e);
  // Unlike the root, a missing subfolder raises, and only at EnumNext: EnumInit has accepted the
  // name. EnumDone is still called afterwards.
  EXPECT_EQ(MessageOf([&] { store.EnumNext(e); }), "Не удалось открыть ключ в реестре ImageCollection\\people"_cp);
  store.EnumDone(e);
}

// An icon drawn larger keeps its edges; a larger picture drawn larger, and any picture drawn smaller,
// is resampled smoothly.
TEST_F(ImageStores, EnlargedIconsKeepTheirEdgesAndPicturesAreResampled) {
  TImageSourceMan sources;
  TImageModifyMan modified(sources);
  // Compares the manager's bitmap byte for byte with one made directly by the expected method. An
  // ASSERT inside a lambda leaves only the lambda, so later cases still run.
  auto made = [&](int side, int to, auto expected) {
    TCellPtr cell(MakeTestImageCell(side, side, 0, 1));
    TKxBitmap source;
    source.LoadFromCell(cell.get());
    TImageParams params{};
    params[kSizeItem] = {to, to};
    TModifyRec* rec = modified.GetModified(TImageSource::OfCell(cell.get()), params, 0);
    ASSERT_NE(rec->Bitmap, nullptr);
    auto want = expected(source);
    ASSERT_NE(want, nullptr);
    EXPECT_EQ(std::memcmp(rec->Bitmap->FramePixels(0), want->FramePixels(0), want->FrameBytes()), 0)
        << side << " to " << to;
  };
  made(16, 24, [&](TKxBitmap& b) { return b.Enlarge(0, 24, 24); });
  // One past kIconSideMax is the first side that is no longer treated as an icon.
  made(kIconSideMax + 1, 100, [&](TKxBitmap& b) { return b.Resample(0, 100, 100); });
  made(16, 10, [&](TKxBitmap& b) { return b.Resample(0, 10, 10); });
}

TEST_F(ImageStores, ModifiedBitmapsAreResampledOnceAndUpdatedInPlaceUnlessShared) {
  TImageSourceMan sources;
  TImageModifyMan modified(sources);
  TCellPtr cell(MakeTestImageCell(16, 16, 0, 2));
  const TImageSource src = TImageSource::OfCell(cell.get());
  TImageParams params{};
  params[kSizeItem] = {8, 4};
  params[0] = {99, 99};  // only item 5 counts

  TModifyRec* a = modified.GetModified(src, params, 1);
  ASSERT_NE(a->Bitmap, nullptr);
  EXPECT_EQ(a->Bitmap->Width, 8);
  EXPECT_EQ(a->Bitmap->Height, 4);
  // Items that do not count are reset in the record, so they cannot split the cache between equal
  // results.
  EXPECT_EQ(a->Params[0], TImageParam{});
  TModifyRec* b = modified.GetModified(src, params, 1);
  EXPECT_EQ(a, b);
  EXPECT_NE(modified.GetModified(src, params, 0), a);  // another frame

  params[kSizeItem] = {1, 5};  // below 2: nothing is made
  // a and b are one record with two references. Update may not change it under the other holder,
  // so it moves this reference to a new record and leaves a with one.
  TModifyRec* shared = modified.Update(b, params);
  EXPECT_NE(shared, a);
  EXPECT_EQ(shared->Bitmap, nullptr);
  params[kSizeItem] = {4, 4};
  // With a single reference left the record itself is remade: same pointer, width now 4 instead of
  // 8.
  TModifyRec* inPlace = modified.Update(a, params);  // a is no longer shared
  EXPECT_EQ(inPlace, a);
  EXPECT_EQ(a->Bitmap->Width, 4);
  modified.Release(inPlace);
  modified.Release(shared);
}

}  // namespace
}  // namespace kx
