#pragma once
// A constructor over a described declaration, published as the global metadata constructor, for the
// tests of attribute conditions, the route scanner and value-source descriptions.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "construction/meta_constructor.h"
#include "construction/route_scanner.h"
#include "construction/source_scaners.h"
#include "construction/tests/constructor_test_support.h"
#include "construction/tests/decl_fixture.h"
#include "foundation/text.h"
#include "objmodel/attrs.h"
#include "objmodel/declaration.h"
#include "objmodel/meta_obj.h"
#include "objmodel/types.h"

namespace kx::testing {

struct TScanUnits {
  TScanUnits() {
    InitRouteScanerUnit();
    InitSourceManagerUnit();
  }
  ~TScanUnits() {
    DoneSourceManagerUnit();
    DoneRouteScanerUnit();
  }
};

class TScanBench {
 public:
  // The relation words of the description are put back only after the constructor took the declaration:
  // its cached properties look for the sockets that join the ends of a relation, which a description
  // does not lay. Relate records the other ends instead.
  explicit TScanBench(std::string_view description) : fixture_(std::make_unique<TDeclFixture>(description)) {
    std::vector<std::pair<TAttr*, uint64_t>> words;
    for (TType* type = nullptr; fixture_->Decl().NextType(type);)
      for (TAttr* attr = nullptr; type->NextAttr(attr);)
        if (attr->X1 != 0 && type->Attrs().GetState(attr->IDA) == amrsBase) {
          words.emplace_back(attr, attr->X1);
          attr->X1 = 0;
        }
    constructor_ = std::make_unique<TMetaConstructor>(TMetaConstructorParams::CreateDefault());
    constructor_->SetMetaRef(TMetaObjectRef::CreateWithDeclaration(&fixture_->Decl(), false, true));
    constructor_->Alteration().InitCIDCounter();
    for (auto& [attr, word] : words) attr->X1 = word;
    published_ = std::make_unique<TScopedMetaConstructor>(constructor_.get());
  }
  ~TScanBench() {
    published_.reset();
    constructor_.reset();
  }

  TMetaConstructor& Constructor() const { return *constructor_; }
  TDeclaration& Decl() const { return *constructor_->GetDeclaration(); }
  TType& Type(std::string_view name) const { return *fixture_->Type(name); }
  TAttr& Attr(std::string_view typeDotAttr) const { return *fixture_->Attr(typeDotAttr); }
  int32_t IDT(std::string_view name) const { return Type(name).IDT; }
  int32_t IDA(std::string_view typeDotAttr) const { return Attr(typeDotAttr).IDA; }
  // Makes the two attributes the ends of one relation as the constructor records them when it binds
  // the declaration (each one's RelatedAttr the other).
  void Relate(std::string_view a, std::string_view b) {
    Attr(a).RelatedAttr = &Attr(b);
    Attr(b).RelatedAttr = &Attr(a);
  }

 private:
  TConstructionUnits units_;
  TScanUnits scanUnits_;
  std::unique_ptr<TDeclFixture> fixture_;
  std::unique_ptr<TMetaConstructor> constructor_;
  std::unique_ptr<TScopedMetaConstructor> published_;
};

}  // namespace kx::testing
