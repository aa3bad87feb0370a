#pragma once
// A text report world without a session: a working folder, a recorder of the notices the print context
// shows, a data part whose value the test sets, and helpers that build a page of lines and elements as
// the loader would (no controls).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/kx_edit.h"
#include "objmodel/value_views.h"
#include "platform/tests/temp_folder.h"
#include "reports/rep_text.h"
#include "reports/rep_text_fields.h"
#include "scenario/data_part.h"
#include "values/atoms.h"
#include "values/typed_values.h"

namespace kx::testing {

// A data part whose text (or atom) the test gives; Texts, when set, answers one text per read.
class TRepTextTestPart : public TCustomDataPart {
  KX_CLASS(TRepTextTestPart, TCustomDataPart)
 public:
  using TCustomDataPart::TCustomDataPart;
  std::unique_ptr<TAtomVal> CreateValue() override {
    return std::make_unique<TAtomVal>(MakeAtom ? MakeAtom() : std::make_unique<TAtomString>(Text), nullptr);
  }
  // Every read takes the value the test gives now.
  void ReadValue() override { ReplaceValue(CreateValue()); }
  void GetText(std::string& text) override { text = Source ? Source() : Text; }
  std::string Text;
  std::function<std::string()> Source;
  std::function<std::unique_ptr<TAtomValue>()> MakeAtom;
};

struct TRepTextWorld {
  void Start() {
    previousNotice_ = NoticeHook;
    NoticeHook = [this](std::string_view text, std::string_view caption) {
      notices.push_back(std::string(caption) + " " + std::string(text));
    };
  }
  void Stop() {
    if (page) page->Free();
    page = nullptr;
    NoticeHook = previousNotice_;
  }

  TRepTextPage* NewPage() {
    page = new TRepTextPage(nullptr);
    return page;
  }
  TRepTextLine* Line(bool lineFeed = true) {
    auto* line = new TRepTextLine(page);
    line->SetLineFeed(lineFeed);
    line->SetParentEntity(page);
    return line;
  }
  template <class T>
  T* Add(TCustomScenarioEntity* parent) {
    auto* e = new T(page);
    e->SetParentEntity(parent);
    return e;
  }
  TRepTextLabel* Label(TCustomScenarioEntity* parent, std::string_view text) {
    auto* label = Add<TRepTextLabel>(parent);
    label->SetText(text);
    return label;
  }
  TRepTextSpecSymbol* Symbol(TCustomScenarioEntity* parent, std::string_view symbol) {
    auto* s = Add<TRepTextSpecSymbol>(parent);
    s->SetSymbol(std::string(symbol));
    return s;
  }
  // A field of the class with a test part giving the text; answers the part.
  template <class T>
  TRepTextTestPart* Field(TCustomScenarioEntity* parent, std::string_view text, T** field = nullptr) {
    auto* f = Add<T>(parent);
    auto part = std::make_unique<TRepTextTestPart>(nullptr);
    part->Text = std::string(text);
    TRepTextTestPart* raw = part.get();
    f->SetDataPart(std::move(part));
    if (field) *field = f;
    return raw;
  }
  TRepTextFileField* FileField(TCustomScenarioEntity* parent, std::string_view name, uint8_t encoding = 0) {
    TRepTextFileField* f = nullptr;
    Field<TRepTextFileField>(parent, name, &f);
    f->SetEncoding(encoding);
    return f;
  }

  // The bytes of a file under the working folder (or of a fixture); "<missing>" when absent.
  std::string Bytes(const std::filesystem::path& p) const {
    const std::filesystem::path full = p.is_absolute() ? p : tmp.Path() / p;
    if (!std::filesystem::exists(full)) return "<missing>";
    std::ifstream in(full, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // The names of the files under the working folder, relative, sorted.
  std::vector<std::string> Files() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(tmp.Path()))
      if (e.is_regular_file()) out.push_back(std::filesystem::relative(e.path(), tmp.Path()).string());
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string Full(const std::string& relative) const { return tmp.File(relative); }
  std::string Unloaded(const std::string& relative) const { return std::string(kTextReportFileUnloaded) + " " + Full(relative); }

  TempFolder tmp;
  TRepTextPage* page = nullptr;
  std::vector<std::string> notices;

 private:
  TKxNoticeProc previousNotice_;
};

class RepTextFixture : public ::testing::Test, public TRepTextWorld {
 protected:
  void SetUp() override { Start(); }
  void TearDown() override { Stop(); }
};

}  // namespace kx::testing
