#pragma once
// The model changes the crash writer of model changes (tools/model_change_crash_writer.cpp) applies
// over a stored base, one applied session each, and what its crash test expects of them. Session k
// first commits a person "N<k>" (its first phone "P<k>"), then changes the model in a cycle of nine:
// makes the attribute "Поле<k>" of Персона through the virtual attribute, renames it "Поле<k>" the
// next session, gives it the number type the session after, moves it to a free IDA, deletes it; makes
// "Общ<k>" in Персона and "Доп<k>" in Фирма, merges the two (both held by Клиент) into one number
// the next session;
// makes "Подъём<k>" in Сотрудник and lifts it into Персона; adds Фирма as an ancestor of Сотрудник
// (its attribute numbers overlap Сотрудник's own, which move), removes it the next session; relates
// Персона to Фирма ("Связь<k>" in Персона, "Обр<k>" in Фирма), deletes that relation the next session;
// and renames the user number type with a new exactness.
// The base declaration is kModelChangeBase (construction/tests/model_changes.h) at MetaVersion 0, so
// the metadata file of session k has MetaVersion k.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "construction/decl_props.h"
#include "construction/meta_constructor.h"
#include "construction/relation.h"
#include "construction/struct_alteration.h"
#include "construction/virtual_attr.h"
#include "construction/virtual_meta.h"
#include "foundation/text.h"
#include "objmodel/declaration.h"

namespace kx::testing {

inline constexpr int32_t kSequencePerson = 32;
inline constexpr int32_t kSequenceSum = 34;
inline constexpr int32_t kSequenceEmployee = 33;
inline constexpr int32_t kSequenceFirm = 36;
inline constexpr int32_t kSequenceClient = 37;
inline constexpr uint32_t kSequenceCycle = 13;

inline std::string SequenceName(uint32_t k) { return "N" + std::to_string(k); }
inline std::string SequencePhone(uint32_t k) { return "P" + std::to_string(k); }
inline std::string SequenceField(uint32_t k) { return std::string("Поле"_cp) + std::to_string(k); }
inline std::string SequenceSumName(uint32_t k) { return std::string("Сумма"_cp) + std::to_string(k); }
inline std::string SequenceOwn(uint32_t k) { return std::string("Доп"_cp) + std::to_string(k); }
inline std::string SequenceShared(uint32_t k) { return std::string("Общ"_cp) + std::to_string(k); }
inline std::string SequenceLifted(uint32_t k) { return std::string("Подъём"_cp) + std::to_string(k); }
inline std::string SequenceRelation(uint32_t k) { return std::string("Связь"_cp) + std::to_string(k); }
inline std::string SequenceBackEnd(uint32_t k) { return std::string("Обр"_cp) + std::to_string(k); }
inline int16_t SequenceExactness(uint32_t k) { return static_cast<int16_t>(k % 5); }

// One above the longest attribute map of the type and its descendants.
inline int32_t SequenceFreeIDA(const TType& type) {
  int32_t highest = type.Attrs().GetCount();
  for (TType* child = nullptr; type.NextChildType(child);) highest = std::max(highest, SequenceFreeIDA(*child) - 1);
  return highest + 1;
}

// The virtual attribute of Персона named `name`, changed and applied.
inline void ChangeSequenceField(TMetaConstructor& c, const std::string& name, const std::function<void(TAttrProps&)>& change) {
  const TType& person = *c.GetTypes().GetType(kSequencePerson);
  TVAttr attr(&c, true, std::make_unique<TAttrAddr>(kSequencePerson, person.FindAttrByName(name)->IDA));
  change(*attr.Props);
  attr.Apply();
}

// The model change of session k, inside the constructor's open session.
inline void ApplySequenceChange(TMetaConstructor& c, uint32_t k) {
  TType& person = *c.GetTypes().GetType(kSequencePerson);
  switch (k % kSequenceCycle) {
    case 1:
      TVAttr::CreateNewAttr(&c, true, 0, *c.GetTypes().GetStringType(), 0, SequenceField(k),
                            std::make_unique<TTypeAddr>(kSequencePerson));
      break;
    case 2:
      ChangeSequenceField(c, SequenceField(k - 1), [k](TAttrProps& p) { p.Name = SequenceField(k); });
      break;
    case 3:
      ChangeSequenceField(c, SequenceField(k - 1), [](TAttrProps& p) { p.SetAType(std::make_unique<TTypeAddr>(15)); });
      break;
    case 4:
      c.Alteration().MoveAttr(person, person.FindAttrByName(SequenceField(k - 2))->IDA, SequenceFreeIDA(person));
      break;
    case 5:
      c.Alteration().DeleteAttr(person, person.FindAttrByName(SequenceField(k - 3))->IDA);
      break;
    case 6:
      c.CreateSimpleAttr(kSequenceFirm, SequenceOwn(k), 0, 0, *c.GetTypes().GetStringType());
      c.CreateSimpleAttr(kSequencePerson, SequenceShared(k), 0, 0, *c.GetTypes().GetStringType());
      break;
    case 7: {
      const TType& client = *c.GetTypes().GetType(kSequenceClient);
      c.MergeAttrs(kSequenceClient, client.FindAttrByName(SequenceShared(k - 1))->IDA,
                   client.FindAttrByName(SequenceOwn(k - 1))->IDA);
      break;
    }
    case 8: {
      const int32_t ida = c.CreateSimpleAttr(kSequenceEmployee, SequenceLifted(k), 0, 0, *c.GetTypes().GetStringType())->IDA;
      c.LiftAttr(kSequenceEmployee, ida, kSequencePerson);
      break;
    }
    case 9:
      c.AddAncestor(kSequenceEmployee, kSequenceFirm);
      break;
    case 10:
      c.RemoveAncestor(kSequenceEmployee, kSequenceFirm);
      break;
    case 11:
      c.CreateRelation(false, person, 0, nullptr, 0, nullptr, 1, 0, rkSingle, SequenceBackEnd(k), SequenceRelation(k),
                       *c.GetTypes().GetType(kSequenceFirm));
      break;
    case 12:
      c.DeleteAttr(kSequencePerson, person.FindAttrByName(SequenceRelation(k - 1))->IDA);
      break;
    default: {
      auto type = TVType::CreateForIDT(&c, true, kSequenceSum);
      type->Props->name = SequenceSumName(k);
      type->Props->Exactness = SequenceExactness(k);
      type->Apply();
    }
  }
}

}  // namespace kx::testing
