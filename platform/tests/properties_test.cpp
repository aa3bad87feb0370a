/*
 * Checks the property tables that classes describe in DefineProperties, first their contents and
 * order, then reading and writing a live object through them. TBox, TPanelBox and TPlainPanelBox
 * form a chain of descent, so the tables show what a class inherits, what it adds and what it has
 * when it adds nothing.
 */
#include "platform/properties.h"

#include <gtest/gtest.h>

#include "platform/kx_object.h"

namespace kx {
namespace {

class TBox : public TObject {
  KX_CLASS(TBox, TObject)
 public:
  int Width() const { return width_; }
  void SetWidth(int v) { width_ = v; }
  std::string Caption() const { return caption_; }
  void SetCaption(const std::string& v) { caption_ = v; }
  static void DefineProperties(TPropertyBuilder<TBox>& p) {
    p.Integer("Width", &TBox::Width, &TBox::SetWidth, 10).String("Caption", &TBox::Caption, &TBox::SetCaption);
  }

 private:
  int width_ = 10;
  std::string caption_;
};

enum class TAlign { alNone, alTop, alClient };

class TPanelBox : public TBox {
  KX_CLASS(TPanelBox, TBox)
 public:
  TAlign Align() const { return align_; }
  void SetAlign(TAlign a) { align_ = a; }
  static void DefineProperties(TPropertyBuilder<TPanelBox>& p) {
    // The names stand in the order of TAlign's values, because the property is read and written by
    // ordinal: 2 is alClient. Reordering one list without the other would pair names with the
    // wrong values.
    p.Enumeration("Align", {"alNone", "alTop", "alClient"}, &TPanelBox::Align, &TPanelBox::SetAlign, 0);
    p.Unsupported("Ratio", TPropKind::Float);
  }

 private:
  TAlign align_ = TAlign::alNone;
};

// Declares nothing of its own: it has exactly its parent's properties.
class TPlainPanelBox : public TPanelBox {
  KX_CLASS(TPlainPanelBox, TPanelBox)
};

TEST(PropertyTable, AncestorsFirstThenOwnInDeclarationOrder) {
  const auto& items = TPanelBox::StaticClass().Properties().Items();
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].Name, "Width");
  EXPECT_EQ(items[1].Name, "Caption");
  EXPECT_EQ(items[2].Name, "Align");
  // Ratio was declared with Unsupported, yet it still takes a place in the table and keeps its
  // kind.
  EXPECT_EQ(items[3].Kind, TPropKind::Float);
  EXPECT_EQ(TPlainPanelBox::StaticClass().Properties().Items().size(), 4u);
  EXPECT_EQ(TObject::StaticClass().Properties().Items().size(), 0u);
  // Built once: the same table every time.
  EXPECT_EQ(&TPanelBox::StaticClass().Properties(), &TPanelBox::StaticClass().Properties());
}

TEST(PropertyTable, AccessorsReachTheObject) {
  TPanelBox box;
  const TPropertyTable& t = TPanelBox::StaticClass().Properties();
  const TPropInfo* width = t.Find("Width");
  ASSERT_NE(width, nullptr);
  EXPECT_EQ(width->Default, 10);
  width->SetOrd(box, 42);
  EXPECT_EQ(box.Width(), 42);
  EXPECT_EQ(width->GetOrd(box), 42);
  // An enumeration goes through the same ordinal accessors as an integer.
  t.Find("Align")->SetOrd(box, 2);
  EXPECT_EQ(box.Align(), TAlign::alClient);
  t.Find("Caption")->SetStr(box, "x");
  EXPECT_EQ(t.Find("Caption")->GetStr(box), "x");
  EXPECT_EQ(t.Find("width"), nullptr);  // names are exact
}

}  // namespace
}  // namespace kx
