// The script editor against highlighting the same text once from scratch in the same run:
//   TypeKeyIn20000Lines   a key typed in the middle of a 20,000-line script (the range re-scan of the
//                         changed line and the repaint of one screen of the editor)
//   OpenOneMegabyte       opening a 1 MB script (lines split, every line's starting range scanned)
//   ScanFromScratch/N     highlighting all N lines of the same text once (the yardstick of both)
#include <benchmark/benchmark.h>

#include <string>

#include "controls/controls_init.h"
#include "controls/skins.h"
#include "designer/script_highlighter.h"
#include "designer/syn_edit.h"
#include "platform/codepage.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "platform/ui/headless.h"
#include "values/kx_image.h"

namespace {

using namespace kx;
using namespace kx::platform;

// A script of n lines: comments, keywords, Russian strings and paths.
std::string Script(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) {
    switch (i % 5) {
      case 0: text += "(* шаг " + std::to_string(i) + " *)"; break;
      case 1: text += "$x" + std::to_string(i) + " := STR::LEN(\"Товар\") + 1;"; break;
      case 2: text += "IF $x > 0 THEN $y := %{Заказ.Клиент.Имя};"; break;
      case 3: text += "\tforeach $i in $list do $s := $s + $i;"; break;
      default: text += "return $y;"; break;
    }
    text += "\r\n";
  }
  return Utf8ToCp1251(text);
}

void ScanAll(TSynKxLSyn& h, const TSynEditBuffer& b) {
  h.ResetRange();
  for (int32_t i = 0; i < b.LineCount(); ++i) {
    h.SetLine(b.Line(i), i);
    while (!h.GetEol()) h.Next();
  }
}

void ScanFromScratch(benchmark::State& state) {
  InitScriptHighlighterUnit();
  TSynKxLSyn h;
  TSynEditBuffer b;
  b.SetText(Script(static_cast<int>(state.range(0))));
  for (auto _ : state) ScanAll(h, b);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(b.Text().size()));
}
BENCHMARK(ScanFromScratch)->Arg(20000)->Unit(benchmark::kMillisecond);

void TypeKeyIn20000Lines(benchmark::State& state) {
  InitScriptHighlighterUnit();
  InitImageUnit();
  InitSkins();
  RegisterControls();
  THeadlessBackend* backend = InitHeadlessApplication(1400, 900);
  auto* form = new TForm(Application);
  form->SetBounds(0, 0, 900, 700);
  TSynKxLSyn h;
  auto* edit = new TKxSynEdit(form);
  edit->SetBounds(0, 0, 900, 700);
  edit->SetParent(form);
  edit->SetHighlighter(&h);
  edit->SetText(Script(20000));
  form->Show();
  edit->SetFocus();
  edit->SetTopLine(10000);
  edit->SetCaret({10010, 4});
  backend->RunUntilIdle();
  bool add = true;
  for (auto _ : state) {
    if (add) edit->Buffer().InsertText("a");
    else edit->Buffer().DeleteLeft();
    add = !add;
    edit->InvalidateContent();  // one screen repainted
    backend->RunUntilIdle();
  }
  delete form;
  DestroyApplication();
  DoneSkins();
  DoneImageUnit();
}
BENCHMARK(TypeKeyIn20000Lines)->Unit(benchmark::kMillisecond);

void OpenOneMegabyte(benchmark::State& state) {
  InitScriptHighlighterUnit();
  std::string text = Script(30000);
  text.resize(1 << 20);
  TSynKxLSyn h;
  for (auto _ : state) {
    TSynEditBuffer b;
    b.SetHighlighter(&h);
    b.SetText(text);
    benchmark::DoNotOptimize(b.LineCount());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(OpenOneMegabyte)->Unit(benchmark::kMillisecond);

void ScanOneMegabyteFromScratch(benchmark::State& state) {
  InitScriptHighlighterUnit();
  std::string text = Script(30000);
  text.resize(1 << 20);
  TSynKxLSyn h;
  TSynEditBuffer b;
  b.SetText(text);
  for (auto _ : state) ScanAll(h, b);
}
BENCHMARK(ScanOneMegabyteFromScratch)->Unit(benchmark::kMillisecond);

}  // namespace
