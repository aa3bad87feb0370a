/*
 * Builds a small class tree under TObject and checks what the class references report and create:
 * name, parent, ancestry, and objects made with or without constructor arguments. Two of the
 * classes exist to be refused, one for being abstract and one for lacking a default constructor.
 */
#include "platform/kx_object.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/kx_exception.h"

namespace kx {
namespace {

class TShape : public TObject {
  KX_CLASS(TShape, TObject)
 public:
  using TVirtualConstructor = TShape*(int size);
  // The implicit default constructor of TSquare calls this one, which lets CreatePlain work there.
  TShape() = default;
  explicit TShape(int size) : size_(size) {}
  virtual int Area() const { return 0; }
  int size_ = 0;
};

class TSquare : public TShape {
  KX_CLASS(TSquare, TShape)
 public:
  using TShape::TShape;
  int Area() const override { return size_ * size_; }
};

class TAbstractShape : public TShape {
  KX_CLASS(TAbstractShape, TShape)
 public:
  virtual void Draw() = 0;
};

class TNoDefault : public TObject {
  KX_CLASS(TNoDefault, TObject)
 public:
  explicit TNoDefault(int) {}
};

TEST(KxObject, ClassReferencesKnowTheirNameAndAncestry) {
  const TClassInfo& sq = TSquare::StaticClass();
  EXPECT_EQ(sq.Name(), "TSquare");
  EXPECT_EQ(sq.Parent(), &TShape::StaticClass());
  EXPECT_TRUE(sq.InheritsFrom(TShape::StaticClass()));
  EXPECT_TRUE(sq.InheritsFrom(sq));
  EXPECT_TRUE(sq.InheritsFrom(TObject::StaticClass()));
  EXPECT_FALSE(TShape::StaticClass().InheritsFrom(sq));
  EXPECT_EQ(TObject::StaticClass().Parent(), nullptr);

  // Held through the base pointer, so the name must come from the object's actual class.
  std::unique_ptr<TObject> obj(new TSquare(3));
  EXPECT_EQ(obj->ClassName(), "TSquare");
  EXPECT_TRUE(obj->Is<TShape>());
  EXPECT_FALSE(TObject().Is<TShape>());
}

TEST(KxObject, PlainAndVirtualConstructorsCreateTheRightClass) {
  std::unique_ptr<TObject> plain(TSquare::StaticClass().CreatePlain());
  EXPECT_EQ(&plain->ClassType(), &TSquare::StaticClass());

  // The int matches the TVirtualConstructor signature of TShape. The area 4 * 4 = 16 proves that a
  // TSquare was made, as a TShape would answer 0.
  std::unique_ptr<TShape> made(TSquare::StaticClass().Create<TShape>(4));
  EXPECT_EQ(made->Area(), 16);

  EXPECT_FALSE(TAbstractShape::StaticClass().CanCreatePlain());
  EXPECT_THROW(TAbstractShape::StaticClass().CreatePlain(), EKxException);
  // This compiles, so the refusal comes at run time as an exception.
  EXPECT_THROW(TAbstractShape::StaticClass().Create<TShape>(1), EKxException);
  EXPECT_THROW(TNoDefault::StaticClass().CreatePlain(), EKxException);
}

}  // namespace
}  // namespace kx
