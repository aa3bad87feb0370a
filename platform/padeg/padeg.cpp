// Russian full names in other grammatical cases, as a shared library with C entry points over
// zero-terminated Windows-1251 strings:
//   GetFIOPadegFSAS(name, case, buffer, length): the full name "Surname Name Patronymic" declined into
//     case 2 (genitive) .. 5 (instrumental); case 1 and 6 give it back unchanged. Status 0 and the
//     length written, -1 a case out of 1..6, -3 a buffer too small (length then holds the size needed).
//   GetSex(name or patronymic): 1 male, 0 female, -1 unknown, by the ending of the last word.
//   GetFIOPadeg(name, male, case, buffer, length): the same declension with the sex given.
// The sex of a full name comes from its patronymic; an unknown one declines as male. The rules cover
// the common endings of surnames, first names and patronymics; other words stay as they are.
// Texts below are Windows-1251 byte escapes; the comment beside each gives the letters.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

char LowerCp1251(char c) {
  const auto b = static_cast<unsigned char>(c);
  if (b >= 0xC0 && b <= 0xDF) return static_cast<char>(b + 0x20);
  if (b == 0xA8) return static_cast<char>(0xB8);
  if (b >= 'A' && b <= 'Z') return static_cast<char>(b + 0x20);
  return c;
}

bool EndsWith(const std::string& word, const char* suffix) {
  const size_t n = std::strlen(suffix);
  if (word.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (LowerCp1251(word[word.size() - n + i]) != suffix[i]) return false;
  return true;
}

// The lower-case letter before the last `skip` letters ('\0' when none).
char LetterBefore(const std::string& word, size_t skip) {
  return word.size() > skip ? LowerCp1251(word[word.size() - skip - 1]) : '\0';
}

bool IsIn(char c, const char* letters) { return c != '\0' && std::strchr(letters, c) != nullptr; }

const char* const kVowels = "\xE0\xE5\xB8\xE8\xEE\xF3\xFB\xFD\xFE\xFF";  // а е ё и о у ы э ю я
const char* const kVelarAndHushing = "\xE3\xEA\xF5\xE6\xF8\xF7\xF9";    // г к х ж ш ч щ
const char* const kHushingAndTs = "\xE6\xF8\xF7\xF9\xF6";               // ж ш ч щ ц

// Endings of cases 2..5 after dropping `drop` letters.
struct TEndings {
  size_t Drop;
  const char* Ends[4];
};

std::string Apply(const std::string& word, const TEndings& e, int grammaticalCase) {
  return word.substr(0, word.size() - e.Drop) + e.Ends[grammaticalCase - 2];
}

// Nouns in -а: сестра, Никита, Иванова's first name Анна.
std::string DeclineA(const std::string& word, int c) {
  const char before = LetterBefore(word, 1);
  const char* gen = IsIn(before, kVelarAndHushing) ? "\xE8" : "\xFB";          // и / ы
  const char* ins = IsIn(before, kHushingAndTs) ? "\xE5\xE9" : "\xEE\xE9";     // ей / ой
  return Apply(word, {1, {gen, "\xE5", "\xF3", ins}}, c);                     // е, у
}

// Nouns in -я (Мария, Илья, Таня).
std::string DeclineYa(const std::string& word, int c) {
  if (LetterBefore(word, 1) == '\xE8')                                         // -ия
    return Apply(word, {1, {"\xE8", "\xE8", "\xFE", "\xE5\xE9"}}, c);           // и и ю ей
  return Apply(word, {1, {"\xE8", "\xE5", "\xFE", "\xE5\xE9"}}, c);             // и е ю ей
}

std::string DeclineMaleWord(const std::string& word, int c, bool surname) {
  if (word.empty()) return word;
  if (EndsWith(word, "\xE8\xF7"))                                                // -ич
    return Apply(word, {0, {"\xE0", "\xF3", "\xE0", "\xE5\xEC"}}, c);           // а у а ем
  if (surname && (EndsWith(word, "\xE8\xE9") || EndsWith(word, "\xFB\xE9")))   // -ий, -ый
    return Apply(word, {2, {"\xEE\xE3\xEE", "\xEE\xEC\xF3", "\xEE\xE3\xEE", "\xE8\xEC"}}, c);  // ого ому ого им
  if (surname && EndsWith(word, "\xEE\xE9"))                                     // -ой
    return Apply(word, {2, {"\xEE\xE3\xEE", "\xEE\xEC\xF3", "\xEE\xE3\xEE", "\xFB\xEC"}}, c);  // ого ому ого ым
  if (surname && (EndsWith(word, "\xEE\xE2") || EndsWith(word, "\xE5\xE2") ||   // -ов -ев
                  EndsWith(word, "\xB8\xE2") || EndsWith(word, "\xE8\xED") ||   // -ёв -ин
                  EndsWith(word, "\xFB\xED")))                                  // -ын
    return Apply(word, {0, {"\xE0", "\xF3", "\xE0", "\xFB\xEC"}}, c);           // а у а ым
  if (EndsWith(word, "\xE9") || EndsWith(word, "\xFC"))                          // -й, -ь
    return Apply(word, {1, {"\xFF", "\xFE", "\xFF", "\xE5\xEC"}}, c);           // я ю я ем
  if (EndsWith(word, "\xE0")) return DeclineA(word, c);
  if (EndsWith(word, "\xFF")) return DeclineYa(word, c);
  const char last = LowerCp1251(word.back());
  if (IsIn(last, kVowels) || static_cast<unsigned char>(last) < 0xC0) return word;
  if (surname && (EndsWith(word, "\xFB\xF5") || EndsWith(word, "\xE8\xF5"))) return word;  // -ых, -их
  const char* ins = IsIn(last, kHushingAndTs) ? "\xE5\xEC" : "\xEE\xEC";         // ем / ом
  return Apply(word, {0, {"\xE0", "\xF3", "\xE0", ins}}, c);                    // а у а
}

std::string DeclineFemaleWord(const std::string& word, int c, bool surname) {
  if (word.empty()) return word;
  if (surname && (EndsWith(word, "\xEE\xE2\xE0") || EndsWith(word, "\xE5\xE2\xE0") ||  // -ова -ева
                  EndsWith(word, "\xB8\xE2\xE0") || EndsWith(word, "\xE8\xED\xE0") ||  // -ёва -ина
                  EndsWith(word, "\xFB\xED\xE0")))                                     // -ына
    return Apply(word, {1, {"\xEE\xE9", "\xEE\xE9", "\xF3", "\xEE\xE9"}}, c);         // ой ой у ой
  if (surname && EndsWith(word, "\xE0\xFF"))                                            // -ая
    return Apply(word, {2, {"\xEE\xE9", "\xEE\xE9", "\xF3\xFE", "\xEE\xE9"}}, c);     // ой ой ую ой
  if (surname && EndsWith(word, "\xFF\xFF"))                                            // -яя
    return Apply(word, {2, {"\xE5\xE9", "\xE5\xE9", "\xFE\xFE", "\xE5\xE9"}}, c);     // ей ей юю ей
  if (EndsWith(word, "\xE0")) return DeclineA(word, c);
  if (EndsWith(word, "\xFF")) return DeclineYa(word, c);
  if (!surname && EndsWith(word, "\xFC"))                                               // -ь (Любовь)
    return Apply(word, {1, {"\xE8", "\xE8", "\xFC", "\xFC\xFE"}}, c);                 // и и ь ью
  return word;
}

std::vector<std::string> SplitWords(const char* text) {
  std::vector<std::string> words;
  std::string word;
  for (const char* p = text; *p; ++p) {
    if (*p == ' ') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += *p;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

int32_t SexOfWord(const std::string& word) {
  if (EndsWith(word, "\xE8\xF7") || EndsWith(word, "\xEE\xE3\xEB\xFB")) return 1;  // -ич, -оглы
  if (EndsWith(word, "\xED\xE0") || EndsWith(word, "\xEA\xFB\xE7\xFB")) return 0;  // -на, -кызы
  return -1;
}

int32_t Decline(const char* fio, bool male, int32_t grammaticalCase, char* buffer, int32_t* length) {
  if (!fio || !length) return -3;
  if (grammaticalCase < 1 || grammaticalCase > 6) return -1;
  std::string result;
  const std::vector<std::string> words = SplitWords(fio);
  if (grammaticalCase == 1 || grammaticalCase == 6) {
    result = fio;
  } else {
    for (size_t i = 0; i < words.size(); ++i) {
      if (i) result += ' ';
      result += male ? DeclineMaleWord(words[i], grammaticalCase, i == 0)
                     : DeclineFemaleWord(words[i], grammaticalCase, i == 0);
    }
  }
  const auto needed = static_cast<int32_t>(result.size());
  if (!buffer || *length < needed) {
    *length = needed;
    return -3;
  }
  std::memcpy(buffer, result.data(), result.size());
  if (*length > needed) buffer[needed] = '\0';
  *length = needed;
  return 0;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t GetSex(const char* text) {
  if (!text) return -1;
  const std::vector<std::string> words = SplitWords(text);
  return words.empty() ? -1 : SexOfWord(words.back());
}

__attribute__((visibility("default"))) int32_t GetFIOPadegFSAS(const char* fio, int32_t grammaticalCase, char* buffer,
                                                               int32_t* length) {
  return Decline(fio, GetSex(fio) != 0, grammaticalCase, buffer, length);
}

#ifndef KX_PADEG_WITHOUT_INIT
__attribute__((visibility("default"))) int32_t GetFIOPadeg(const char* fio, int32_t male, int32_t grammaticalCase,
                                                           char* buffer, int32_t* length) {
  return Decline(fio, male != 0, grammaticalCase, buffer, length);
}
#endif

}  // extern "C"
