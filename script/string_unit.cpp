/*
 * Implements the script functions that work on texts, each as a declaration class whose
 * constructor declares its script name and parameters and whose Execute reads the arguments,
 * computes and returns a new value. Most share a base that describes arguments and result as text,
 * and override that description where it does not fit. FORMAT and JOIN also run script code for
 * list items, so break, continue and return can arise in the middle of their loops.
 * RegisterFunctions at the end hands the classes to the context.
 */
#include "script/string_unit.h"

#include "foundation/utilities.h"
#include "platform/char_tables.h"
#include "script/script_kinds.h"
#include "script/script_system.h"
#include "values/templates.h"

namespace kx {

namespace {

// Both helpers make a new value on each call and give the caller the raw pointer, which Execute
// returns as its result or, in SPLIT, adds to the list.
TValue* NewStrText(std::string_view text) { return new TValueAtom(std::make_unique<TAtomString>(text)); }
TValue* NewStrNumber(long double number) { return new TValueAtom(number); }

// A function of text arguments giving a text.
class TFD_StrTextFunction : public TFunctionDecl {
  KX_CLASS(TFD_StrTextFunction, TFunctionDecl)

 public:
  // The default for every subclass: a text result and text parameters, whatever the parameter. A
  // subclass with a list, logic or number in either place has to override the matching method.
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetStringPhys(phys); }
  void GetParamPhys(int32_t, std::string_view, TValuePhys& phys) override { SetStringPhys(phys); }
};

// ---- FORMAT ----

// The text of item n (1-based) of the list evaluated in the context; false when there is none to give.
bool FormatItemText(TValue* list, uint64_t n, TContext* context, std::string& text) {
  if (list == nullptr || !list->InheritsFrom(TValueListCustom::StaticClass())) return false;
  auto* items = static_cast<TValueListCustom*>(list);
  // The zero test comes first because n is unsigned and n - 1 would wrap. The upper bound also
  // makes the narrowing to int32_t below exact. With two items, %1 reads index 0, %2 reads index
  // 1, and %0 and %3 are refused.
  if (n == 0 || n > static_cast<uint64_t>(items->GetCount())) return false;
  try {
    TValueRef item(items->GetItem(static_cast<int32_t>(n - 1)));
    if (!item) return false;
    // The item evaluated as Evaluate would, a number or truth taken bare (its text is the atom's text)
    // rather than made into an atom first.
    TScriptRunScope scope;
    TRunState run;
    TScriptResult result = RunValue(item.get(), context, run, TWant::wNumber);
    // RunValue reports break, continue and return through the run state, but Execute has no run
    // state to pass them on in. They become exceptions here so that they reach the enclosing loop
    // or function.
    switch (run.Completion) {
      case TCompletion::ccBreak: throw EScriptBreak();
      case TCompletion::ccContinue: throw EScriptContinue();
      case TCompletion::ccReturn: throw EScriptReturn(run.Returned.TakeValue());
      default: break;
    }
    switch (result.Kind()) {
      // Whole and fractional numbers both go through the float text form, so a bare number reads
      // the same as one held in an atom.
      case TScriptResult::rkInteger:
      case TScriptResult::rkNumber: text = FloatToAtomText(result.Number()); return true;
      case TScriptResult::rkLogic: text = TAtomLogic(result.Logic()).GetText(); return true;
      default: break;
    }
    // A value with no text form, such as a nested list, counts as no item, and the caller writes
    // the error mark.
    if (AsAtomValue(result.Peek()) == nullptr) return false;
    text = AtomText(result.Peek());
    return true;
  } catch (const EScriptHidden&) {
    throw;  // return, break and continue are not errors of the item
  } catch (const Exception&) {
    // Any failure of the item shows as the error mark in the text, as documented for FORMAT.
    return false;
  }
}

// Copies the text in one pass from left to right, replacing each % and its digits with the item of
// that number. An item is run when its placeholder is reached: one that is not mentioned is not
// run, and one mentioned twice is run twice.
std::string FormatText(std::string_view text, TValue* list, TContext* context) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    // A % that ends the text has nothing after it to read and is copied as it stands.
    if (c != '%' || i + 1 >= text.size()) {
      out += c;
      ++i;
      continue;
    }
    const char next = text[i + 1];
    if (next == '%') {
      out += '%';
      i += 2;
      continue;
    }
    // Only the % is copied here; the character after it goes through the loop as ordinary text, so
    // "5%a" stays "5%a".
    if (next < '0' || next > '9') {
      out += c;
      ++i;
      continue;
    }
    size_t end = i + 1;
    uint64_t n = 0;
    bool tooLarge = false;
    // Takes the whole run of digits, so %12 means item 12 and not item 1 followed by "2".
    for (; end < text.size() && text[end] >= '0' && text[end] <= '9'; ++end) {
      // Up to this limit n * 10 + 9 still fits in 64 bits. Past it n stops growing but the loop
      // goes on, so an overlong number is consumed whole and gives one error mark.
      if (n > (UINT64_MAX - 9) / 10) tooLarge = true;
      else n = n * 10 + static_cast<uint64_t>(text[end] - '0');
    }
    std::string item;
    if (!tooLarge && FormatItemText(list, n, context, item)) out += item;
    else out += kFormatErrorText;
    // Counts the output so far plus the unread rest of the text, so growth from inserted items is
    // checked at every placeholder.
    CheckScriptTextSize(out.size() + (text.size() - end));
    i = end;  // the inserted text is never scanned again
  }
  return out;
}

class TFD_StrFormat : public TFD_StrTextFunction {
  KX_CLASS(TFD_StrFormat, TFD_StrTextFunction)

 public:
  TFD_StrFormat() {
    // These names are the keys that Execute and GetParamPhys look the arguments up by, so a
    // renamed parameter has to change in all three places.
    Declare("FORMAT",
            "Форматирование строки текста STR. Вместо символа \"%n\" подставляется n-тый элемент из списка LIST. "
            "Для ввода символа \"%\" используйте комбинацию \"%%\". Например: format(\"Hello, %1!\", [\"world\"]) "
            "= \"Hello, world!\""_cp,
            {"STR", "LIST"});
  }
  TValue* Execute(TContext* context, TParams* params) override {
    const std::string text = GetParamStr(params, context, "STR");
    TValueRef list(TParams::EvalParam(params, "LIST", context));
    return NewStrText(FormatText(text, list.get(), context));
  }
  void GetParamPhys(int32_t, std::string_view name, TValuePhys& phys) override {
    if (name == "LIST") SetAnyListPhys(phys);
    else SetStringPhys(phys);
  }
};

// ---- JOIN ----

class TFD_StrJoin : public TFD_StrTextFunction {
  KX_CLASS(TFD_StrJoin, TFD_StrTextFunction)

 public:
  TFD_StrJoin() {
    Declare("JOIN",
            "Объединение значений из списка LIST в строку с разделителем DELIM. Если условие COND возвращает true то "
            "значение включается в функцию. Текущее значение сидит в переменной $CUR. Функция BREAK может прервать "
            "исполнение цикла."_cp,
            {"LIST", "DELIM", "COND"});
  }
  TValue* Execute(TContext* context, TParams* params) override {
    TValueRef value(TParams::EvalParam(params, "LIST", context));
    TValueListCustom* list = AsScriptList(value.get());
    const std::string delimiter = GetParamStr(params, context, "DELIM");
    // Tells a call without COND, which keeps every item, from one whose COND has to be asked.
    const bool hasCondition = params->FindParam("COND") != nullptr;
    // One scope serves the whole list: items are evaluated in it, and COND finds $CUR there.
    TContext child(context, TContext::kScope);
    std::string out;
    for (auto it = list->CreateIterator(); it->Next();) {
      // The handlers sit inside the loop so that continue, raised by an item or by COND, skips
      // just that item, while break ends the loop and keeps the text joined so far.
      try {
        TValue* item = it->Current();
        TValueRef current(item ? item->Evaluate(&child) : nullptr);
        if (hasCondition) {
          SetScriptVar(&child, "CUR", current.get(), true);
          TValueRef answer(TParams::EvalParam(params, "COND", &child));
          if (!ScriptTruth(answer.get())) continue;
        }
        // Checked after COND, so a condition can filter out values that have no text form before
        // they raise the cast error.
        if (AsAtomValue(current.get()) == nullptr) throw EInvalidCast(std::string(kInvalidCastText));
        const std::string text = AtomText(current.get());
        CheckScriptTextSize(out.size() + delimiter.size() + text.size());
        // The delimiter is written only once there is text before it: "a", "b" with ", " gives "a,
        // b".
        if (!out.empty()) out += delimiter;
        out += text;
      } catch (const EScriptContinue&) {
        continue;
      } catch (const EScriptBreak&) {
        break;
      }
    }
    return NewStrText(std::move(out));
  }
  void GetParamPhys(int32_t, std::string_view name, TValuePhys& phys) override {
    if (name == "LIST") SetAnyListPhys(phys);
    else if (name == "COND") SetLogicPhys(phys);
    else SetStringPhys(phys);
  }
};

// ---- SPLIT ----

class TFD_StrSplit : public TFunctionDecl {
  KX_CLASS(TFD_StrSplit, TFunctionDecl)

 public:
  TFD_StrSplit() {
    Declare("SPLIT",
            "Разделение строки STR на список подстрок, используя разделитель DELIM. Логика ALLOWEMPTY разрешает "
            "пустые подстроки."_cp,
            {"STR", "DELIM", "ALLOWEMPTY"});
  }
  TValue* Execute(TContext* context, TParams* params) override {
    const std::string text = GetParamStr(params, context, "STR");
    const std::string delimiter = GetParamStr(params, context, "DELIM");
    const bool allowEmpty = GetParamBool(params, context, "ALLOWEMPTY", true);
    TValueRef list(new TValueListSimple());
    auto* items = static_cast<TValueListSimple*>(list.get());
    auto add = [&](std::string_view piece) {
      // Drops empty pieces when ALLOWEMPTY is false: "a,,b" split at "," gives "a", "", "b" by
      // default and "a", "b" without empties.
      if (!piece.empty() || allowEmpty) items->Add(NewStrText(std::string(piece)));
    };
    size_t start = 0;
    // An empty delimiter would be found at start every time and the loop would never advance, so
    // the text then stays one piece.
    if (!delimiter.empty()) {
      for (size_t at = text.find(delimiter); at != std::string::npos; at = text.find(delimiter, start)) {
        add(std::string_view(text).substr(start, at - start));
        start = at + delimiter.size();
      }
    }
    // The piece after the last delimiter. start is at most the text's size, so substr is valid
    // even when the text ends with a delimiter: "a," gives "a" and "". An empty STR gives one
    // empty item, or an empty list without empties.
    add(std::string_view(text).substr(start));
    return list.release();
  }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetStringListPhys(phys); }
  void GetParamPhys(int32_t, std::string_view name, TValuePhys& phys) override {
    if (name == "ALLOWEMPTY") SetLogicPhys(phys);
    else SetStringPhys(phys);
  }
};

// ---- one text in, one value out ----

class TFD_StrDosToWin : public TFD_StrTextFunction {
  KX_CLASS(TFD_StrDosToWin, TFD_StrTextFunction)

 public:
  TFD_StrDosToWin() { Declare("DOSTOWIN", "Преобразование строки STR из кодировки DOS в кодировку Windows."_cp, {"STR"}); }
  TValue* Execute(TContext* context, TParams* params) override {
    return NewStrText(platform::OemToCp1251(GetParamStr(params, context, "STR")));
  }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetAnyPhys(phys); }
};

class TFD_StrNum : public TFD_StrTextFunction {
  KX_CLASS(TFD_StrNum, TFD_StrTextFunction)

 public:
  TFD_StrNum() {
    Declare("NUM", "Преобразование строки STR в число. Если передана пустая строка то возвращает 0."_cp, {"STR"});
  }
  TValue* Execute(TContext* context, TParams* params) override {
    const std::string text = GetParamStr(params, context, "STR");
    // The empty text, which a missing STR also gives, is answered with 0 before the number reader
    // is called.
    return NewStrNumber(text.empty() ? 0 : AtomTextToFloat(text));
  }
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetAnyPhys(phys); }
};

class TFD_StrTemplate : public TFD_StrTextFunction {
  KX_CLASS(TFD_StrTemplate, TFD_StrTextFunction)

 public:
  TFD_StrTemplate() {
    Declare("TEMPLATE",
            "Применение шаблона TEMPL к строке STR. Пример допустимых шаблонов: |s|*...|, |n|@990.00|, "
            "|d|D.M.YC h:m:s|."_cp,
            {"TEMPL", "STR"});
  }
  TValue* Execute(TContext* context, TParams* params) override {
    // Read in its own statement so that TEMPL is evaluated before STR; C++ leaves the order of
    // arguments within one call open.
    const std::string templateText = GetParamStr(params, context, "TEMPL");
    return NewStrText(FormatValueByMask(GetParamStr(params, context, "STR"), templateText));
  }
};

class TFD_StrGuid : public TFD_StrTextFunction {
  KX_CLASS(TFD_StrGuid, TFD_StrTextFunction)

 public:
  TFD_StrGuid() { Declare("GUID", "Создать GUID."_cp, {}); }
  TValue* Execute(TContext*, TParams*) override { return NewStrText(NewGUIDHex()); }
};

class TFD_StrLower : public TFD_StrTextFunction {
  KX_CLASS(TFD_StrLower, TFD_StrTextFunction)

 public:
  TFD_StrLower() { Declare("LOWER", "Возвращает строку STR в нижнем регистре."_cp, {"STR"}); }
  TValue* Execute(TContext* context, TParams* params) override {
    return NewStrText(platform::LowerTextCp1251(GetParamStr(params, context, "STR")));
  }
};

class TFD_StrUpper : public TFD_StrTextFunction {
  KX_CLASS(TFD_StrUpper, TFD_StrTextFunction)

 public:
  TFD_StrUpper() { Declare("UPPER", "Возвращает строку STR в верхнем регистре."_cp, {"STR"}); }
  TValue* Execute(TContext* context, TParams* params) override {
    return NewStrText(platform::UpperTextCp1251(GetParamStr(params, context, "STR")));
  }
};

class TFD_StrLen : public TFD_StrTextFunction {
  KX_CLASS(TFD_StrLen, TFD_StrTextFunction)

 public:
  TFD_StrLen() { Declare("LEN", "Возвращает длину строки STR."_cp, {"STR"}); }
  TValue* Execute(TContext* context, TParams* params) override {
    // Counts bytes, which equals characters because Windows-1251 uses one byte for each.
    return NewStrNumber(static_cast<long double>(GetParamStr(params, context, "STR").size()));
  }
  // The result is a number, so the text description inherited from the base is replaced.
  void GetResultPhys(TContext*, TParams*, TValuePhys& phys) override { SetFloatPhys(phys); }
};

}  // namespace

// A new function class has to be added to this list as well, since defining it does not register
// it.
void TFuncUnitString::RegisterFunctions(TContext* context) {
  RegisterFunctionsOf<TFD_StrFormat, TFD_StrJoin, TFD_StrSplit, TFD_StrDosToWin, TFD_StrNum, TFD_StrTemplate,
                      TFD_StrGuid, TFD_StrLower, TFD_StrUpper, TFD_StrLen>(context);
}

}  // namespace kx
