// The object-model value (value class 8): written and read back through its value cell, the exact
// bytes a reader takes, physics it refuses, and damaged data from the twin refused with nothing set.
#include "scenario/om_value.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "objmodel/value_views.h"
#include "platform/byte_order.h"
#include "scenario/tests/om_fixture.h"

namespace kx {
namespace {

constexpr int32_t kIdtNumberType = 15;

std::string ValueError(const std::function<void()>& f) {
  try {
    f();
  } catch (const EKxException& e) {
    return e.what();
  }
  return "(no error)";
}

class OMValueTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterOMValueClass(); }
  // A value of the string type holding the text.
  static std::unique_ptr<TOMValue> StringValue(std::string_view text) {
    auto value = std::make_unique<TOMValue>(kIdtString, 0);
    SetValString(&value->GetValue(), text);
    return value;
  }
  static std::vector<uint8_t> DataOf(const TCell* cell) {
    const uint8_t* data = GetCellData(cell);
    return std::vector<uint8_t>(data + 1, data + GetCellDataSize(cell));  // after the class id byte
  }
  test::TOMFixture fx;
};

TEST_F(OMValueTest, WrittenAndReadBackGivesAnEqualInnerValueTypeAndPhysics) {
  auto value = StringValue("Привет"_cp);
  value->Physics = 0x08;  // kept outside: not an array, not a list
  TCellPtr cell(TCustomValue::SaveToCell(value.get()));
  ASSERT_EQ(GetCellData(cell.get())[0], kOMValueClassId);
  std::unique_ptr<TCustomValue> read = CreateCustomValueFromCell(cell.get());
  auto* back = dynamic_cast<TOMValue*>(read.get());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->TypeIndex, kIdtString);
  EXPECT_EQ(back->Physics, 0x08);
  ASSERT_NE(back->PeekValue(), nullptr);
  EXPECT_EQ(GetValString(back->PeekValue(), ""), std::string("Привет"_cp));
  EXPECT_EQ(back->GetValue().Type, fx.td.Decl->Types().GetStringType());
  EXPECT_FALSE(back->IsEmpty());
  EXPECT_EQ(back->GetText(), "TAtomVal = \"" + std::string("Привет"_cp) + "\"");
  // A copy made by class takes the type too.
  std::unique_ptr<TCustomValue> copy = TCustomValue::Clone(back);
  EXPECT_EQ(GetValString(&static_cast<TOMValue&>(*copy).GetValue(), ""), std::string("Привет"_cp));
}

TEST_F(OMValueTest, TheDataOfAStringValueByteForByte) {
  TCellPtr cell(TCustomValue::SaveToCell(StringValue("ab").get()));
  const std::vector<uint8_t> expected = {0x0a, 0, 0, 0, 0, 0, 0, 0,                // type index, physics
                                         0x12, 0, 0, 0x64, 0x0c, 0, 0, 0, 4, 0, 0, 0,  // the image container
                                         6, 0, 0, 1, 'a', 'b'};                        // its root: a value
  EXPECT_EQ(DataOf(cell.get()), expected);
}

TEST_F(OMValueTest, ReadingTakesExactlyEightBytesAndTheImage) {
  auto value = StringValue("abc");
  const int32_t size = value->GetDataSize();
  TCellPtr cell(TCustomValue::SaveToCell(value.get()));
  std::vector<uint8_t> data = DataOf(cell.get());
  ASSERT_EQ(static_cast<int32_t>(data.size()), size);
  EXPECT_EQ(DecodeFixed32(data.data()), static_cast<uint32_t>(kIdtString));
  EXPECT_EQ(DecodeFixed32(data.data() + 4), 0u);
  EXPECT_EQ(DecodeFixed32(data.data() + 8) & 0xFFFFFF, static_cast<uint32_t>(size - 8));  // the image's size
  data.insert(data.end(), {1, 2, 3});  // whatever follows belongs to the next reader
  TValueDataReader reader(data.data(), data.size());
  TOMValue back;
  back.LoadData(reader);
  EXPECT_EQ(reader.Remaining(), 3u);
  EXPECT_EQ(GetValString(back.PeekValue(), ""), "abc");
}

TEST_F(OMValueTest, ArrayOrListPhysicsFailsTheFirstRequest) {
  for (uint8_t physics : {uint8_t{0x80}, uint8_t{0x10}, uint8_t{0x20}}) {
    TOMValue value(kIdtString, physics);
    EXPECT_EQ(ValueError([&] { value.GetValue(); }), kUnsupportedPhysics) << int(physics);
    EXPECT_EQ(value.PeekValue(), nullptr);
  }
}

TEST_F(OMValueTest, EqualityIsNotSupported) {
  auto a = StringValue("x");
  auto b = StringValue("x");
  EXPECT_EQ(ValueError([&] { TCustomValue::IsEqual(a.get(), b.get()); }), kOMValueNotSupported);
}

TEST_F(OMValueTest, DamagedDataIsRefusedAndLeavesTheValueAsItWas) {
  auto good = StringValue("abc");
  TCellPtr cell(TCustomValue::SaveToCell(good.get()));
  const std::vector<uint8_t> data = DataOf(cell.get());
  struct TCase {
    const char* What;
    std::function<void(std::vector<uint8_t>&)> Damage;
  };
  const std::vector<TCase> cases = {
      {"image longer than the data", [](std::vector<uint8_t>& d) { d.resize(d.size() - 1); }},
      {"image size below a container", [](std::vector<uint8_t>& d) { EncodeFixed32(d.data() + 8, (100u << 24) | 8); }},
      {"image not an object cell", [](std::vector<uint8_t>& d) { d[11] = 8; }},
      {"type index names no type", [](std::vector<uint8_t>& d) { EncodeFixed32(d.data(), 9999); }},
      {"negative type index", [](std::vector<uint8_t>& d) { EncodeFixed32(d.data(), 0xFFFFFFFF); }},
      {"root link outside the image", [](std::vector<uint8_t>& d) { EncodeFixed32(d.data() + 12, 0x7FFF); }},
      // A negative root link names a pool of cells apart in a live container; bytes never do.
      {"root link naming cells apart", [](std::vector<uint8_t>& d) { EncodeFixed32(d.data() + 12, 0xFFFFFFF0); }},
      {"only the head", [](std::vector<uint8_t>& d) { d.resize(8); }},
  };
  for (const TCase& c : cases) {
    std::vector<uint8_t> damaged = data;
    c.Damage(damaged);
    TOMValue target(kIdtNumberType, 0);
    SetValFloat(&target.GetValue(), 5);
    TValueDataReader reader(damaged.data(), damaged.size());
    EXPECT_THROW(target.LoadData(reader), EKxException) << c.What;
    EXPECT_EQ(target.TypeIndex, kIdtNumberType) << c.What;
    EXPECT_EQ(GetValFloat(target.PeekValue(), 0), 5) << c.What;
  }
}

}  // namespace
}  // namespace kx
