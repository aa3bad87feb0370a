// Received tuples (doc/tuple.md): the input is the bytes a server half would send for one object. They go
// through TupleFromBytes to a client reader holding a fixed query over the engine tests' document
// (engine/tests/view_declaration.h): the number, the sum, an element of the array, the date period, the
// posted flag, the author's address and name, the embedded address's city, a second function on the
// number, and a keyed list kept inside. Every field is read into a fresh view of its kind (a list is
// walked element by element). Checks: every refusal is an error of the system (no crash, no hang); a
// field that reads once reads the same again; a tuple that was taken reads the same from its compact
// bytes.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine_library.h"
#include "engine/tests/view_declaration.h"
#include "engine/tuple_reader.h"
#include "engine/value_engine.h"
#include "foundation/startup.h"
#include "fuzz/fuzz_support.h"
#include "values/path_atoms.h"
#include "values/physics.h"

using namespace kx;

namespace {

enum class TFieldKind { Text, Number, Period, Logic, Address, List };

struct TTupleField {
  std::vector<uint32_t> Ids, Indexes;
  int32_t FuncIndex;
  TFieldKind Kind;
};

struct TTupleFuzzFixture {
  testing::TViewDeclaration declaration;
  TStartup startup;
  TObject tag;
  std::vector<TTupleField> fields;
  std::vector<std::unique_ptr<TAtomPath>> paths;

  TTupleFuzzFixture() {
    RegisterEngineLibrary(startup);
    using testing::kDocNumber;
    fields = {{{kDocNumber}, {0}, 0, TFieldKind::Text},
              {{testing::kDocSum}, {0}, 0, TFieldKind::Number},
              {{testing::kDocLines}, {2}, 0, TFieldKind::Number},
              {{testing::kDocPeriod}, {0}, 0, TFieldKind::Period},
              {{testing::kDocPosted}, {0}, 0, TFieldKind::Logic},
              {{testing::kDocAuthor}, {0}, 0, TFieldKind::Address},
              {{testing::kDocAuthor, 5}, {0, 0}, 0, TFieldKind::Text},
              {{testing::kDocAddress, testing::kAddressCity}, {0, 0}, 0, TFieldKind::Text},
              {{kDocNumber}, {0}, 3, TFieldKind::Text},
              {{testing::kDocChildren}, {0}, 0, TFieldKind::List}};
    for (const TTupleField& field : fields) paths.push_back(TAtomPath::CreateFromIds(field.Ids, field.Indexes));
  }

  std::unique_ptr<TCQuery> Query() {
    auto query = std::make_unique<TCQuery>();
    for (size_t i = 0; i < fields.size(); ++i)
      query->AddFunc(*paths[i], fields[i].FuncIndex, fields[i].FuncIndex ? &tag : nullptr, nullptr, nullptr);
    return query;
  }

  std::unique_ptr<TCustomVal> NewView(TFieldKind kind) {
    TTypes& types = declaration.Types();
    switch (kind) {
      case TFieldKind::Text: return CreateTypeAtomVal(*types.GetStringType(), 0, nullptr, 0);
      case TFieldKind::Number: return CreateTypeAtomVal(*types.GetNumberType(), 0, nullptr, 0);
      case TFieldKind::Period: return CreateTypeAtomVal(*types.GetDateType(), 1, nullptr, 0);
      case TFieldKind::Logic: return CreateTypeAtomVal(*types.GetLogicType(), 0, nullptr, 0);
      case TFieldKind::Address: return CreateTypeAtomVal(*declaration.Person, 0, nullptr, 0);
      case TFieldKind::List: {
        auto list = std::make_unique<TInnerListVal>();
        list->Type = types.GetStringType();
        list->KeyType = types.GetNumberType();
        return list;
      }
    }
    return nullptr;
  }
};

// The field's text as the client sees it: its value's text, a list element by element; or the error.
std::string ReadTupleField(TTupleFuzzFixture& fixture, TCortegeReader& reader, size_t i) {
  const TTupleField& field = fixture.fields[i];
  std::unique_ptr<TCustomVal> view = fixture.NewView(field.Kind);
  try {
    reader.GetValue(fixture.declaration.Doc, *view, *fixture.paths[i], field.FuncIndex,
                    field.FuncIndex ? &fixture.tag : nullptr);
    auto* list = dynamic_cast<TListVal*>(view.get());
    if (!list) return "=" + view->GetText();
    std::string text = "list";
    const int32_t count = list->Count();
    for (int32_t p = 0; p < count && p < 64; ++p) {
      list->SetPosition(p);
      text += "|" + TAtomValue::GetDescription(list->GetKey(), true) + ":" +
              TAtomValue::GetDescription(list->GetData(), true);
    }
    return text;
  } catch (const std::exception& e) {
    return std::string("!") + e.what();
  }
}

std::vector<std::string> ReadTupleFields(TTupleFuzzFixture& fixture, PObject tuple) {
  TCortegeReader reader;
  reader.SetQuery(fixture.Query());
  reader.SetResult(tuple);
  std::vector<std::string> texts;
  for (size_t i = 0; i < fixture.fields.size(); ++i) texts.push_back(ReadTupleField(fixture, reader, i));
  // Reading again gives the same.
  for (size_t i = 0; i < fixture.fields.size(); ++i) KX_FUZZ_CHECK(ReadTupleField(fixture, reader, i) == texts[i]);
  return texts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TTupleFuzzFixture* fixture = new TTupleFuzzFixture();
  TObjectPtr tuple;
  try {
    tuple = TupleFromBytes(data, size);
  } catch (const std::exception&) {
    return 0;
  }
  const std::vector<std::string> texts = ReadTupleFields(*fixture, tuple.get());
  // The compact bytes of the tuple read the same.
  const std::string compact = TupleBytes(tuple.get());
  TObjectPtr again = TupleFromBytes(compact.data(), compact.size());
  KX_FUZZ_CHECK(ReadTupleFields(*fixture, again.get()) == texts);
  return 0;
}
