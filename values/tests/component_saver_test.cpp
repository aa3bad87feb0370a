#include "values/component_saver.h"

#include <gtest/gtest.h>

#include "foundation/obj_container.h"
#include "values/typed_values.h"

namespace kx {
namespace {

// A typed value holding one integer; "empty" while it is 0.
class TCountValue : public TCustomValue {
  KX_CLASS(TCountValue, TCustomValue)
 public:
  static const TValueClass Class;
  const TValueClass& ValueClass() const override { return Class; }
  bool IsEmpty() const override { return Count == 0; }
  int32_t GetDataSize() const override { return 4; }
  void SaveData(TValueDataWriter& w) const override { w.WriteValue(Count); }
  void LoadData(TValueDataReader& r) override { Count = r.ReadValue<int32_t>(); }
  void Assign(const TCustomValue& s) override { Count = static_cast<const TCountValue&>(s).Count; }
  int32_t Count = 0;
};
const TValueClass TCountValue::Class{"TCountValue", 201, &NewValueOf<TCountValue>};

class TFontLike : public TObject {
  KX_CLASS(TFontLike, TObject)
 public:
  std::string Name = "Tahoma";
  int Size = 8;
  static void DefineProperties(TPropertyBuilder<TFontLike>& p) {
    p.String("Name", [](const TFontLike& f) { return f.Name; }, [](TFontLike& f, const std::string& v) { f.Name = v; });
    p.Integer("Size", [](const TFontLike& f) { return f.Size; }, [](TFontLike& f, int v) { f.Size = v; }, 8);
  }
};

enum TAnchor { akLeft, akTop, akRight, akBottom };

class TWidget : public TObject {
  KX_CLASS(TWidget, TObject)
 public:
  int Width = 100;
  int Tag = 0;
  bool Visible = true;
  std::string Caption;
  uint32_t Anchors = 0;
  TFontLike Font;
  std::unique_ptr<TCountValue> Counter;  // made when read from a stored cell
  static void DefineProperties(TPropertyBuilder<TWidget>& p) {
    p.Integer("Width", [](const TWidget& w) { return w.Width; }, [](TWidget& w, int v) { w.Width = v; }, 100);
    p.Integer("Tag", [](const TWidget& w) { return w.Tag; }, [](TWidget& w, int v) { w.Tag = v; }, 0);
    p.Boolean("Visible", [](const TWidget& w) { return w.Visible; }, [](TWidget& w, bool v) { w.Visible = v; }, true);
    p.String("Caption", [](const TWidget& w) { return w.Caption; },
             [](TWidget& w, const std::string& v) { w.Caption = v; });
    p.Set("Anchors", {"akLeft", "akTop", "akRight", "akBottom"}, [](const TWidget& w) { return w.Anchors; },
          [](TWidget& w, uint32_t v) { w.Anchors = v; });
    p.Object<TFontLike>("Font", [](const TWidget& w) { return const_cast<TFontLike*>(&w.Font); }, nullptr);
    p.Object<TCountValue>("Counter", [](const TWidget& w) { return w.Counter.get(); },
                          [](TWidget& w, TCountValue* v) { w.Counter.reset(v); });
  }
};

class TGauge : public TWidget {
  KX_CLASS(TGauge, TWidget)
 public:
  static void DefineProperties(TPropertyBuilder<TGauge>& p) { p.Unsupported("Ratio", TPropKind::Float); }
};

std::vector<std::string> EntryNames(TObjMaker& m) {
  std::vector<std::string> names;
  for (uint32_t i = 2; i <= m.GetFieldCount(0); ++i) {
    m.Enter(i);
    names.push_back(m.GetStr(1));
    m.Leave();
  }
  return names;
}

TEST(PropertyRecord, EntriesAreKeptSortedByName) {
  TObjMaker m;
  TComponentSaver::StoreValue(m, "Width", MakeIntCell(1));
  TComponentSaver::StoreValue(m, "Height", MakeIntCell(2));
  TComponentSaver::StoreValue(m, "Left", MakeIntCell(3));
  EXPECT_EQ(m.FindCell(1), nullptr);
  EXPECT_EQ(EntryNames(m), (std::vector<std::string>{"Height", "Left", "Width"}));
  TComponentSaver::StoreValue(m, "Width", MakeIntCell(9));
  EXPECT_EQ(m.GetFieldCount(0), 4u);
  EXPECT_EQ(ReadIntCell(TComponentSaver::FindValue(m, "Width")), 9);
  EXPECT_EQ(ReadIntCell(TComponentSaver::FindValue(m, "Height")), 2);
  // The collation puts a lower-case name before its capital, and both before the next letter.
  TComponentSaver::StoreValue(m, "left", MakeIntCell(4));
  EXPECT_EQ(EntryNames(m), (std::vector<std::string>{"Height", "left", "Left", "Width"}));
  EXPECT_EQ(TComponentSaver::FindValue(m, "Top"), nullptr);
}

TEST(PropertyRecord, EmptyRecordAndTheOlderUnsortedForm) {
  TObjMaker empty;
  bool found = true;
  EXPECT_EQ(TComponentSaver::FindPosition(empty, "Name", found), 2u);
  EXPECT_FALSE(found);
  EXPECT_EQ(TComponentSaver::FindValue(empty, "Name"), nullptr);

  // Older form: entries from field 1 on, in any order.
  TObjMaker old;
  old.Enter(1);
  old.SetStr(1, "Name");
  old.SetStr(2, "Form1");
  old.Leave();
  old.Enter(2);
  old.SetStr(1, "Caption");
  old.SetStr(2, "x");
  old.Leave();
  EXPECT_EQ(ReadStrCell(TComponentSaver::FindValue(old, "Name")), "Form1");
  EXPECT_EQ(ReadStrCell(TComponentSaver::FindValue(old, "Caption")), "x");
  EXPECT_EQ(TComponentSaver::FindValue(old, "name"), nullptr);
}

TEST(PropertyRecord, DefaultsAndEmptyValuesAreNotWritten) {
  TWidget w;  // every value at its default, empty or absent
  TObjMaker m;
  TComponentSaver::WriteComponent(w, m);
  // Only the set (never skipped) and the nested font record are written.
  EXPECT_EQ(EntryNames(m), (std::vector<std::string>{"Anchors", "Font"}));
  EXPECT_EQ(ReadStrCell(TComponentSaver::FindValue(m, "Anchors")), "");

  TWidget back;
  back.Width = 7;
  TComponentSaver::ReadComponent(back, m);
  EXPECT_EQ(back.Width, 7);  // nothing stored: unchanged
}

TEST(PropertyRecord, ObjectsRoundTripWithEveryKind) {
  TWidget w;
  w.Width = 320;
  w.Visible = false;
  w.Caption = "\xCE\xEA";  // "Ок"
  w.Anchors = (1u << akLeft) | (1u << akBottom);
  w.Font.Name = "Arial";
  w.Font.Size = 12;
  w.Counter = std::make_unique<TCountValue>();
  w.Counter->Count = 5;
  TObjMaker m;
  TComponentSaver::WriteComponent(w, m);
  EXPECT_EQ(ReadStrCell(TComponentSaver::FindValue(m, "Anchors")), "akLeft,akBottom");
  EXPECT_EQ(GetCellType(TComponentSaver::FindValue(m, "Font")), CELL_OBJECT);

  // Through the filed form and back.
  TObjMaker copy(m.ExtractObject(true), true);
  TWidget back;
  TComponentSaver::ReadComponent(back, copy);
  EXPECT_EQ(back.Width, 320);
  EXPECT_FALSE(back.Visible);
  EXPECT_EQ(back.Caption, w.Caption);
  EXPECT_EQ(back.Anchors, w.Anchors);
  EXPECT_EQ(back.Font.Name, "Arial");
  EXPECT_EQ(back.Font.Size, 12);
  ASSERT_NE(back.Counter, nullptr);
  EXPECT_EQ(back.Counter->Count, 5);
}

TEST(PropertyRecord, ExcludedNamesAndUnsupportedKinds) {
  TWidget w;
  w.Tag = 3;
  w.Width = 5;
  TObjMaker m;
  TComponentSaver saver(&m, &w);
  saver.ExcludedNames = "Tag, Caption";
  saver.SaveProperties();
  EXPECT_EQ(saver.GetValue("Tag"), nullptr);
  EXPECT_EQ(ReadIntCell(saver.GetValue("Width")), 5);

  TGauge g;
  TObjMaker gm;
  try {
    TComponentSaver::WriteComponent(g, gm);
    FAIL();
  } catch (const EKxException& e) {
    EXPECT_EQ(e.Message, kUnsupportedPropertyKind);
  }
  TComponentSaver gs(&gm, &g);
  gs.ExcludedNames = "Ratio";
  gs.SaveProperties();  // excluded: no error
  // Reading raises only when the unsupported property has a stored value.
  TComponentSaver::ReadComponent(g, gm);
  TComponentSaver::StoreValue(gm, "Ratio", MakeIntCell(1));
  EXPECT_THROW(TComponentSaver::ReadComponent(g, gm), EKxException);
}

TEST(PropertyRecord, WrongStoredCellsRaiseTheReadersErrors) {
  TObjMaker m;
  TComponentSaver::StoreValue(m, "Width", MakeStrCell("wide"));
  TWidget w;
  EXPECT_THROW(TComponentSaver::ReadComponent(w, m), EKxException);
  TObjMaker s;
  TComponentSaver::StoreValue(s, "Anchors", MakeStrCell("akLeft,akMiddle"));
  EXPECT_THROW(TComponentSaver::ReadComponent(w, s), EKxException);
  TObjMaker f;
  TComponentSaver::StoreValue(f, "Font", MakeIntCell(1));
  EXPECT_THROW(TComponentSaver::ReadComponent(w, f), EKxException);
}

TEST(PropertyRecord, FontsTravelAsCompactContainers) {
  TFontLike font;
  font.Name = "Verdana";
  font.Size = 10;
  TCellPtr cell(TComponentSaver::WriteFont(font));
  EXPECT_EQ(GetCellType(cell.get()), CELL_OBJECT);
  TFontLike back;
  TComponentSaver::ReadFont(back, cell.get());
  EXPECT_EQ(back.Name, "Verdana");
  EXPECT_EQ(back.Size, 10);
}

TEST(PropertyRecord, ADamagedNestedContainerIsRefusedBeforeItIsRead) {
  TFontLike font;
  font.Name = "Verdana";
  TCellPtr cell(TComponentSaver::WriteFont(font));
  // The outer record was checked when it was read; a nested container's links point anywhere.
  reinterpret_cast<uint8_t*>(cell.get())[kObjectRootLinkOffset] = 0x7F;
  TFontLike back;
  try {
    TComponentSaver::ReadFont(back, cell.get());
    ADD_FAILURE() << "no error";
  } catch (const EKxException& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Объект поврежден"_cp, 0), 0u) << e.what();
  }
  TObjMaker m;
  TComponentSaver::StoreValue(m, "Font", CloneCell(cell.get()));
  TWidget w;
  EXPECT_THROW(TComponentSaver::ReadComponent(w, m), EKxException);
}

}  // namespace
}  // namespace kx
