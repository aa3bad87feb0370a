// The renumbering operations (merging two attributes, lifting one into an ancestor, adding an ancestor
// over overlapping numbers) refuse, before anything changes, to move a record whose values live at its
// number: a record without IDV, one whose IDV is its number while new records get no IDV (Idvlock), or
// any record while the engine stores values by number.
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>

#include "construction/tests/constructor_test_support.h"
#include "construction/tests/error_utf8.h"
#include "construction/tests/model_changes.h"
#include "construction/value_slot_moves.h"
#include "functionals/functionals_library.h"
#include "objmodel/func_manager.h"

namespace kx::testing {
namespace {

// Every record of every type: number, state, IDV and attribute name, one line each.
std::string SlotMovesMapOf(const TDeclaration& declaration) {
  std::string text;
  for (int32_t idt = 1; idt <= declaration.Types().GetCount(); ++idt) {
    const TType* type = declaration.GetType(idt);
    if (!type) continue;
    text += "type " + std::to_string(idt) + " ancestors " + std::to_string(type->Ancestors.GetCount()) + "\n";
    const TAttrs& map = type->Attrs();
    for (int32_t ida = 1; ida <= map.GetCount(); ++ida) {
      text += "  " + std::to_string(ida) + " state " + std::to_string(map.GetState(ida));
      if (map.GetState(ida) != amrsHole)
        text += " idv " + std::to_string(map.GetOrder(ida)) + " " + ToUtf8(map.GetAttr(ida)->Name);
      text += "\n";
    }
  }
  return text;
}

// The model of the model changes with every " idv=N" taken out: its records keep values at their number.
std::string SlotMovesModelWithoutIdv() { return std::regex_replace(std::string(kModelChangeBase), std::regex(" idv=[0-9]+"), ""); }

struct TSlotMovesOperation {
  const char* Name;
  std::function<void(TMetaConstructor&)> Run;
};

const TSlotMovesOperation kSlotMovesOperations[] = {
    {"merge", [](TMetaConstructor& c) { c.MergeAttrs(kChangeClient, kChangeName, kChangeOwnAttr); }},
    {"lift", [](TMetaConstructor& c) { c.LiftAttr(kChangeEmployee, kChangeOwnAttr, kChangePerson); }},
    {"ancestor", [](TMetaConstructor& c) { c.AddAncestor(kChangeEmployee, kChangeFirm); }},
};

class ValueSlotMoves : public ConstructorBench {
 protected:
  ValueSlotMoves() {
    TFuncManager::Instance().RegisterStandardClasses();
    BindFunctionalsMembers(TFuncManager::Instance());
  }
  ~ValueSlotMoves() override { TFuncManager::Instance().Clear(); }

  // Runs the operation in an open session and answers its error ("(no error)" when it passes); with a
  // refusal, the declaration in memory must be as before, checked before the session's roll back.
  std::string RunExpectingNoChangeOnRefusal(const TSlotMovesOperation& operation) {
    const std::string before = SlotMovesMapOf(Decl());
    constructor->BeginAlteration();
    const std::string error = ErrorOf([&] { operation.Run(*constructor); });
    if (error != "(no error)") {
      EXPECT_EQ(SlotMovesMapOf(Decl()), before) << operation.Name;
    }
    constructor->EndAlteration(error == "(no error)");
    return error;
  }
};

const std::string kSlotMovesRefusal = "хранит значения по своему номеру";

TEST_F(ValueSlotMoves, RecordsWithoutIdvAreNotRenumbered) {
  for (const TSlotMovesOperation& operation : kSlotMovesOperations) {
    SCOPED_TRACE(operation.Name);
    Load(SlotMovesModelWithoutIdv());
    constructor->Alteration().AssignOrders = true;
    const std::string error = RunExpectingNoChangeOnRefusal(operation);
    EXPECT_NE(error.find(kSlotMovesRefusal), std::string::npos) << error;
    EXPECT_NE(error.find("типа "), std::string::npos) << error;
  }
}

// Each case: whether new records get an IDV (cleared under Idvlock), whether the engine stores by number,
// and whether the operations are refused over the model whose records have IDVs equal to their numbers.
TEST_F(ValueSlotMoves, RecordsWithIdvMoveUnlessTheirValuesStayAtTheNumber) {
  struct TCase {
    const char* Name;
    bool AssignOrders;
    uint8_t StoreByNumber;
    bool Refused;
  } cases[] = {
      {"new records get IDVs", true, 0, false},
      {"Idvlock: new records get none", false, 0, true},
      {"the engine stores by number", true, 1, true},
  };
  for (const TCase& c : cases) {
    for (const TSlotMovesOperation& operation : kSlotMovesOperations) {
      SCOPED_TRACE(std::string(c.Name) + " / " + operation.Name);
      Load(kModelChangeBase);
      constructor->Alteration().AssignOrders = c.AssignOrders;
      Decl().StoreByNumber = c.StoreByNumber;
      const std::string error = RunExpectingNoChangeOnRefusal(operation);
      if (c.Refused) {
        EXPECT_NE(error.find(kSlotMovesRefusal), std::string::npos) << error;
      } else {
        EXPECT_EQ(error, "(no error)");
        EXPECT_EQ(Type(kChangeEmployee).FindAttrByName(operation.Name == std::string("merge") ? "Имя"_cp : "Должность"_cp)->IDA,
                  kChangeOwnAttr + 1);
      }
    }
  }
}

// The check names the attribute and the type whose record keeps its values at the number: here a
// descendant that inherited the attribute without an IDV while its declarer has one.
TEST_F(ValueSlotMoves, TheRefusalNamesTheRecordBelowTheDeclarer) {
  Load(kModelChangeBase);
  Type(kChangeEmployee).Attrs().SetOrder(kChangeName, 0);
  const std::string error = ErrorOf([&] { CheckAttrMovable(Type(kChangePerson), kChangeName, true); });
  EXPECT_NE(error.find("Атрибут Имя(5) типа Сотрудник(33)"), std::string::npos) << error;
  EXPECT_EQ(ErrorOf([&] { CheckAttrMovable(Type(kChangeFirm), kChangeOwnAttr, true); }), "(no error)");
}

}  // namespace
}  // namespace kx::testing
