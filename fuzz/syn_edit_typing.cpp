// The script editor's text model under any bytes typed, pasted and deleted: undoing every step gives the
// start text back, and redoing every step gives the edited text again.
//
// Input: one byte n, then n bytes of start text, then commands: a byte whose low 3 bits choose the
// command (0 type the next byte, 1 paste the next (byte) bytes, 2 Backspace, 3 Delete, 4 caret to an
// index, 5 a selection between two indexes, 6 replace all of the next byte with the one after, 7 Enter).
#include <cstdint>
#include <string>

#include "designer/script_highlighter.h"
#include "designer/syn_edit_buffer.h"
#include "fuzz/fuzz_support.h"

using namespace kx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool init = (InitScriptHighlighterUnit(), true);
  (void)init;
  if (size == 0) return 0;
  const std::string_view input = fuzz::Bytes(data, size);
  const size_t n = std::min<size_t>(static_cast<uint8_t>(input[0]), input.size() - 1);
  TSynKxLSyn highlighter;
  TSynEditBuffer buffer;
  buffer.SetText(input.substr(1, n));
  buffer.SetHighlighter(&highlighter);
  const std::string start = buffer.Text();
  size_t i = 1 + n;
  auto next = [&]() -> uint8_t { return i < input.size() ? static_cast<uint8_t>(input[i++]) : 0; };
  auto index = [&]() -> int32_t {
    const int32_t hi = next();
    return hi * 256 + next();
  };
  while (i < input.size()) {
    const uint8_t op = next() & 7;
    switch (op) {
      case 0: {
        const char c = static_cast<char>(next());
        buffer.InsertText(std::string_view(&c, 1));
        break;
      }
      case 1: {
        const size_t len = std::min<size_t>(next(), input.size() - i);
        buffer.InsertText(input.substr(i, len));
        i += len;
        break;
      }
      case 2: buffer.DeleteLeft(); break;
      case 3: buffer.DeleteRight(); break;
      case 4: buffer.SetCaretIndex(index()); break;
      case 5: {
        const int32_t a = index();
        buffer.SetSelection(buffer.IndexToPos(a), buffer.IndexToPos(index()));
        break;
      }
      case 6: {
        const char s = static_cast<char>(next()), r = static_cast<char>(next());
        buffer.SearchReplace(std::string_view(&s, 1), std::string_view(&r, 1),
                             kSynSearchReplace | kSynSearchReplaceAll | kSynSearchEntireScope);
        break;
      }
      default: buffer.InsertText("\r\n"); break;
    }
    KX_FUZZ_CHECK(buffer.Caret() == buffer.Clamp(buffer.Caret()));
  }
  const std::string edited = buffer.Text();
  while (buffer.CanUndo()) buffer.Undo();
  KX_FUZZ_CHECK(buffer.Text() == start);
  while (buffer.CanRedo()) buffer.Redo();
  KX_FUZZ_CHECK(buffer.Text() == edited);
  // The cached starting ranges agree with a scan from scratch.
  TSynEditBuffer fresh;
  fresh.SetText(edited);
  fresh.SetHighlighter(&highlighter);
  for (int32_t line = 0; line < fresh.LineCount(); ++line) KX_FUZZ_CHECK(fresh.StartRange(line) == buffer.StartRange(line));
  return 0;
}
