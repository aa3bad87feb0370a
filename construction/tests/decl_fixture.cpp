/*
 * Builds metadata declarations for tests from a line-based text description, in two ways. TBuilder
 * writes the entities straight into a declaration, so it can also make holes, broken numbers and
 * dangling links; TConstructorBuilder makes the same kind of model through the constructor's own
 * operations and refuses the rest. Both split the text into lines, turn each into Windows-1251
 * tokens and report a bad line by throwing with its number and text. TBuilder works in three
 * passes: statements in order, then socket links, then damage. The fixture's lookups take UTF-8
 * dotted names and reuse TBuilder's searches on the finished declaration.
 */
#include "construction/tests/decl_fixture.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>
#include <stdexcept>
#include <vector>

#include "construction/meta_constructor.h"
#include "construction/relation.h"
#include "foundation/text.h"
#include "objmodel/meta_obj.h"
#include "objmodel/tests/test_declaration.h"

namespace kx::testing {

namespace {

// Targets of dangling links: they live as long as the test program, so a declaration that refers to
// them never refers to freed memory, whoever frees it first.
std::vector<std::unique_ptr<TDeclEntity>>& DanglingTargets() {
  // Entries are only added. When the vector grows it moves the owning pointers, not the entities,
  // so raw pointers held by a declaration stay valid.
  static std::vector<std::unique_ptr<TDeclEntity>> targets;
  return targets;
}

// Copied whole into the pending links and the damage list, so a failure found after the last
// statement can still name the line that caused it.
struct TLine {
  int Number = 0;
  std::string Text;  // UTF-8, for messages
  std::vector<std::string> Tokens;  // Windows-1251
};

// Because it never returns, a function that must give a value, such as
// TConstructorBuilder::NeedType, may end with a call to it.
[[noreturn]] void Fail(const TLine& line, const std::string& what) {
  throw std::invalid_argument("line " + std::to_string(line.Number) + " (" + line.Text + "): " + what);
}

// Blank-separated tokens; a quoted part may hold blanks and loses its quotes; "#" outside quotes ends
// the line.
std::vector<std::string> Tokenize(const std::string& text) {
  std::vector<std::string> tokens;
  std::string current;
  // "any" tells an empty token from no token: a pair of quotes with nothing between them gives an
  // empty string, while a run of blanks gives nothing. Quotes may open inside a word, so a"b c" is
  // the single token "ab c".
  bool quoted = false, any = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (!quoted && c == '#') {
      break;
    } else if (!quoted && (c == ' ' || c == '\t' || c == '\r')) {
      if (any) tokens.push_back(current);
      current.clear();
      any = false;
    } else {
      current += c;
      any = true;
    }
  }
  // The last token has no blank after it, and a "#" leaves the loop at once, so the token in
  // progress is stored here. A quote left open runs to the end of the line and is stored here too.
  if (any) tokens.push_back(current);
  return tokens;
}

// The whole text must be a decimal number that fits in 32 bits: "-4" passes, while "12a", "+5" and
// an empty text fail. On "12a" the value has already become 12, so a caller must not use it after
// false.
bool ParseInt(std::string_view text, int32_t& value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end;
}

// Gives one part more than there are separators, empty parts included: "a,,b" gives "a", "" and
// "b", and an empty text gives one empty part. Callers that allow stray separators skip the empty
// parts themselves.
std::vector<std::string> Split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(separator, start);
    parts.emplace_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

// Options of a line: "key=value" and bare flags.
struct TOptions {
  // A key given twice keeps its last value.
  std::map<std::string, std::string> Values;
  std::set<std::string> Flags;

  bool Flag(const std::string& name) const { return Flags.count(name) != 0; }
  bool Has(const std::string& key) const { return Values.count(key) != 0; }
  // The key must be present, so callers ask Has first; otherwise the map's own exception would
  // come out without the line number.
  int32_t Int(const TLine& line, const std::string& key) const {
    int32_t value = 0;
    if (!ParseInt(Values.at(key), value)) Fail(line, key + " is not a number");
    return value;
  }
};

TOptions ReadOptions(const TLine& line, size_t from, const std::set<std::string>& keys,
                     const std::set<std::string>& flags) {
  TOptions options;
  for (size_t i = from; i < line.Tokens.size(); ++i) {
    const std::string& token = line.Tokens[i];
    const size_t eq = token.find('=');
    // A token with "=" is always an option and one without is always a flag. This lets a socket
    // line use the same word both ways: bare "get" chooses the kind, "get=TYPE.ATTR" makes a link.
    // Only the first "=" splits, so a value may contain others.
    if (eq == std::string::npos) {
      if (!flags.count(token)) Fail(line, "unknown word \"" + ToUtf8(token) + "\"");
      options.Flags.insert(token);
    } else {
      const std::string key = token.substr(0, eq);
      if (!keys.count(key)) Fail(line, "unknown option \"" + key + "\"");
      options.Values[key] = token.substr(eq + 1);
    }
  }
  return options;
}

const std::set<std::string> kAttrKeys = {"array", "physic", "store", "idv", "cid", "guid", "rel", "link", "key"};
const std::set<std::string> kAttrFlags = {"list", "interval", "deleted", "hidden"};

// Holds no more than a reference until Run is called, so the fixture can make a temporary builder
// over a finished declaration just to search it.
class TBuilder {
 public:
  explicit TBuilder(TDeclaration& declaration) : d_(declaration) {}

  void Run(std::string_view description) {
    // Set before the lines are read, so that a "version" statement can replace it. The standard
    // types are also added first, because a line can only name types that are already in the
    // declaration.
    d_.ConstructorVersion = kConstructorVersion;
    AddStandardTestTypes(d_);
    int number = 0;
    for (const std::string& raw : Split(description, '\n')) {
      TLine line;
      // Blank and comment lines are counted too, so the number in a message matches the line's
      // place in the description.
      line.Number = ++number;
      line.Text = raw;
      line.Tokens = Tokenize(FromUtf8(raw));
      if (!line.Tokens.empty()) Statement(line);
    }
    // Links wait until all statements are done, so a socket may point to a type, attribute or
    // socket declared further down. Damage comes last because it spoils what the links are found
    // by: after "lost-attr" the slot is empty and FindSlot would no longer see the attribute.
    for (const TPendingLink& link : links_) BindLink(link);
    for (const TLine& line : damage_) Damage(line);
  }

  TType* FindType(const std::string& name) const {
    int32_t idt = 0;
    // A text that reads as a number is only ever a type number, from 1 to the count; it is not
    // tried as a name afterwards.
    if (ParseInt(name, idt)) return idt >= 1 && idt <= d_.Types().GetCount() ? d_.GetType(idt) : nullptr;
    for (int32_t i = 1; i <= d_.Types().GetCount(); ++i)
      if (d_.GetType(i)->name == name) return d_.GetType(i);
    return nullptr;
  }

  // The first slot of the type's map whose attribute has the name; 0 for none.
  static int32_t FindSlot(const TType& type, const std::string& name) {
    // Slots count from 1, which leaves 0 free to mean "none". Holes and slots emptied by damage
    // have no attribute and are passed over.
    for (int32_t ida = 1; ida <= type.Attrs().GetCount(); ++ida)
      if (const TAttr* a = type.Attrs().GetRecord(ida).Attr; a && a->Name == name) return ida;
    return 0;
  }

 private:
  // Direction is the index in the list of link options in Socket: 0 get, 1 set, 2 ctx, 3 ctx2.
  // BindLink switches on the same numbers, so the two must change together.
  struct TPendingLink {
    TLine Line;
    TSocket* Socket;
    int Direction;
    std::string Target;
  };

  // Damage lines are recognised by prefix alone and put aside. A misspelt one such as "bad-idx" is
  // therefore reported by Damage, after the rest of the description has been built.
  void Statement(const TLine& line) {
    const std::string& word = line.Tokens[0];
    if (word == "version") Version(line);
    else if (word == "type") Type(line);
    else if (word == "in") In(line);
    else if (word == "attr") Attr(line);
    else if (word == "redefine") Redefine(line);
    else if (word == "hole") Hole(line);
    else if (word == "socket") Socket(line);
    else if (word.rfind("bad-", 0) == 0 || word.rfind("lost-", 0) == 0) damage_.push_back(line);
    else Fail(line, "unknown statement");
  }

  TType& Current(const TLine& line) const {
    if (!current_) Fail(line, "no type before this line");
    return *current_;
  }

  TType* NeedType(const TLine& line, const std::string& name) const {
    TType* type = FindType(name);
    if (!type) Fail(line, "no type \"" + ToUtf8(name) + "\"");
    return type;
  }

  void Version(const TLine& line) {
    int32_t version = 0;
    if (line.Tokens.size() != 2 || !ParseInt(line.Tokens[1], version)) Fail(line, "version N");
    d_.ConstructorVersion = version;
  }

  void Type(const TLine& line) {
    if (line.Tokens.size() < 2) Fail(line, "type NAME");
    // The search also takes numbers, so a new type cannot be named "5" once type 5 exists.
    if (FindType(line.Tokens[1])) Fail(line, "the type is declared already");
    std::vector<TType*> ancestors;
    size_t i = 2;
    if (i < line.Tokens.size() && line.Tokens[i] == ":") {
      // Ancestors run up to the first option or flag. Each token is split at commas and empty
      // parts are dropped, so "A,B", "A, B" and "A , B" all give the two ancestors A and B.
      for (++i; i < line.Tokens.size() && line.Tokens[i].find('=') == std::string::npos &&
                line.Tokens[i] != "deleted" && line.Tokens[i] != "hidden";
           ++i) {
        for (const std::string& part : Split(line.Tokens[i], ','))
          if (!part.empty()) ancestors.push_back(NeedType(line, part));
      }
      if (ancestors.empty()) Fail(line, "no ancestor after \":\"");
    }
    const TOptions o = ReadOptions(line, i, {"kind", "guid", "cid"}, {"deleted", "hidden"});
    // Without kind= the type takes the kind of its first ancestor, or tkRoot when it has none.
    const uint8_t kind = o.Has("kind") ? static_cast<uint8_t>(o.Int(line, "kind"))
                                       : (ancestors.empty() ? static_cast<uint8_t>(tkRoot) : ancestors.front()->kind);
    TType* type = AddTestType(d_, line.Tokens[1], kind, nullptr);
    // The order of the list matters: where several ancestors fill the same slot, InheritFrom takes
    // the attribute from the earliest one.
    for (TType* a : ancestors) type->Ancestors.Add(a);
    // Done before any "attr" line can add to the type, so inherited attributes keep the slot
    // numbers they have in the ancestors and own attributes follow after them.
    InheritFrom(*type, ancestors);
    if (o.Has("guid")) type->GUID = o.Values.at("guid");
    if (o.Has("cid")) type->ChangeVersion = o.Int(line, "cid");
    type->Deleted = o.Flag("deleted");
    type->isHidden = o.Flag("hidden");
    current_ = type;
  }

  void In(const TLine& line) {
    if (line.Tokens.size() != 2) Fail(line, "in NAME");
    current_ = NeedType(line, line.Tokens[1]);
    // Descendants copied their ancestors' slots when they were declared. An attribute added to
    // this type now would not reach them, so a type that has descendants cannot be reopened.
    if (TType* child = nullptr; current_->NextChildType(child)) Fail(line, "the type has descendants already");
  }

  // Every slot that an ancestor fills (the first such ancestor gives it) is inherited; the others are
  // holes.
  static void InheritFrom(TType& type, const std::vector<TType*>& ancestors) {
    // The longest ancestor sets the number of slots. If A has slots 1 to 3 with a hole at 2, and B
    // fills 1 to 5, then a type with ancestors A, B gets 1 and 3 from A and 2, 4 and 5 from B.
    int32_t count = 0;
    for (const TType* a : ancestors) count = std::max(count, a->Attrs().GetCount());
    for (int32_t ida = 1; ida <= count; ++ida) {
      TAttrRec rec;
      rec.State = amrsHole;
      for (const TType* a : ancestors) {
        if (!a->HasAttrSlot(ida)) continue;
        const TAttrRec& from = a->Attrs().GetRecord(ida);
        if (from.State == amrsHole || !from.Attr) continue;
        rec.State = amrsInherited;
        // The slot points to the ancestor's own attribute object, not to a copy. A change made
        // through it would change the ancestor as well, which is why Redefine copies first.
        rec.Attr = from.Attr;
        // This is the direct ancestor the slot was taken from, even when that ancestor inherited
        // the attribute itself.
        rec.SourceIDT = a->IDT;
        rec.Order = from.Order;
        break;
      }
      type.Attrs().Add(rec);
    }
  }

  void AttrOptions(const TLine& line, const TOptions& o, TType& type, int32_t ida, TAttr& attr) {
    // Must come before the array, list and interval options: it replaces the whole byte, while
    // they only add their bits. "physic=1 list" gives 0x11.
    if (o.Has("physic")) attr.Physic = static_cast<uint8_t>(o.Int(line, "physic"));
    if (o.Has("array")) {
      attr.Physic |= 0x80;
      attr.ElementCount = o.Int(line, "array");
    }
    if (o.Flag("list")) attr.Physic |= 0x10;
    if (o.Flag("interval")) attr.Physic |= 0x04;
    if (o.Has("store")) attr.Store = static_cast<uint8_t>(o.Int(line, "store"));
    // The order is kept in the type's slot record and not in the attribute, so this method needs
    // the type and slot number as well.
    if (o.Has("idv")) type.Attrs().SetOrder(ida, static_cast<int16_t>(o.Int(line, "idv")));
    if (o.Has("cid")) attr.ChangeVersion = o.Int(line, "cid");
    if (o.Has("guid")) attr.GUID = o.Values.at("guid");
    if (o.Has("key")) attr.KeyType = NeedType(line, o.Values.at("key"));
    if (o.Has("rel")) {
      // role,direction,kind,multiplicity: bytes 3 to 0 of the relation word.
      const std::vector<std::string> bytes = Split(o.Values.at("rel"), ',');
      uint64_t word = 0;
      int32_t b = 0;
      if (bytes.size() != 4) Fail(line, "rel is ROLE,DIRECTION,KIND,MULTIPLICITY");
      for (const std::string& part : bytes) {
        if (!ParseInt(part, b) || b < 0 || b > 255) Fail(line, "rel takes four bytes");
        // The first number ends up in the highest byte: rel=1,2,3,4 gives 0x01020304.
        word = word << 8 | static_cast<uint64_t>(b);
      }
      // The relation word fills the lower 32 bits of X1 and link= the upper 32. Each keeps the
      // other's half, so a line may give either or both.
      attr.X1 = (attr.X1 & ~uint64_t{0xFFFFFFFF}) | word;
    }
    if (o.Has("link")) attr.X1 = (attr.X1 & 0xFFFFFFFF) | static_cast<uint64_t>(static_cast<uint32_t>(o.Int(line, "link"))) << 32;
    // The flags can only switch these on. Left out, they leave the attribute as it was, which
    // matters for a redefined copy.
    if (o.Flag("deleted")) attr.Deleted = true;
    if (o.Flag("hidden")) attr.isHidden = true;
  }

  void Attr(const TLine& line) {
    TType& type = Current(line);
    // The colon must be a token of its own: "attr A : B" has the four tokens needed, "attr A: B"
    // only three and is refused.
    if (line.Tokens.size() < 4 || line.Tokens[2] != ":") Fail(line, "attr NAME : TYPE");
    TType* valueType = NeedType(line, line.Tokens[3]);
    // The value type and the options are checked before the attribute is added, so an unknown word
    // stops the line before it changes the type.
    const TOptions o = ReadOptions(line, 4, kAttrKeys, kAttrFlags);
    TAttr* attr = AddTestAttr(type, line.Tokens[1], valueType);
    AttrOptions(line, o, type, attr->IDA, *attr);
  }

  void Redefine(const TLine& line) {
    TType& type = Current(line);
    if (line.Tokens.size() < 2) Fail(line, "redefine NAME");
    const int32_t ida = FindSlot(type, line.Tokens[1]);
    // A hole is refused here as well as an own attribute: only an inherited one can be redefined.
    if (ida == 0 || type.Attrs().GetState(ida) != amrsInherited) Fail(line, "no inherited attribute of that name");
    const TOptions o = ReadOptions(line, 2, kAttrKeys, kAttrFlags);
    // The slot still points to the ancestor's attribute. The copy has to be in the slot before the
    // options are applied, so that they change this type's attribute and leave the ancestor's
    // alone.
    std::unique_ptr<TAttr> copy = type.Attrs().GetAttr(ida)->CopyAsInherited();
    TAttr* attr = copy.release();
    type.Attrs().SetAttr(ida, attr);
    type.Attrs().SetState(ida, amrsRedefined);
    AttrOptions(line, o, type, ida, *attr);
  }

  void Hole(const TLine& line) {
    if (line.Tokens.size() != 1) Fail(line, "hole takes nothing");
    // Uses up one slot number: after two attributes in slots 1 and 2, a hole takes 3 and the next
    // attribute gets 4.
    TAttrRec rec;
    rec.State = amrsHole;
    Current(line).Attrs().Add(rec);
  }

  void Socket(const TLine& line) {
    TType& type = Current(line);
    if (line.Tokens.size() < 2) Fail(line, "socket ATTR");
    const int32_t ida = FindSlot(type, line.Tokens[1]);
    // An unknown name counts as a hole and fails the same check below. Inherited attributes fail
    // it too, because a socket added to one would land in the ancestor's attribute.
    const uint8_t state = ida ? type.Attrs().GetState(ida) : static_cast<uint8_t>(amrsHole);
    if (state != amrsBase && state != amrsRedefined) Fail(line, "no own attribute of that name");
    const TOptions o = ReadOptions(line, 2,
                                   {"elem", "priority", "flags", "cid", "get", "set", "ctx", "ctx2", "opt", "fk",
                                    "param", "type", "kind"},
                                   {"main", "param", "get", "set", "const", "in", "deleted", "hidden"});
    TAttr& attr = *type.Attrs().GetAttr(ida);
    TSocket* socket = AddTestSocket(attr, o.Has("priority") ? static_cast<int8_t>(o.Int(line, "priority")) : 0);
    // The place in this list is the number stored as Kind: main 0, param 1, get 2, set 3, const 4.
    // With several flags the last in the list wins, and kind=N, read afterwards, overrides them
    // all.
    const char* kinds[] = {"main", "param", "get", "set", "const"};
    for (uint8_t k = 0; k < 5; ++k)
      if (o.Flag(kinds[k])) socket->Kind = k;
    if (o.Flag("in")) socket->Vector = svIn;
    if (o.Has("kind")) socket->Kind = static_cast<uint8_t>(o.Int(line, "kind"));
    if (o.Has("elem")) socket->Elem = o.Int(line, "elem");
    if (o.Has("opt"))
      for (const std::string& bit : Split(o.Values.at("opt"), ',')) {
        int32_t n = 0;
        if (!ParseInt(bit, n) || n < 0 || n > 15) Fail(line, "opt is a list of option numbers");
        socket->SetOption(n, true);
      }
    if (o.Has("fk")) socket->FuncKind = static_cast<uint8_t>(o.Int(line, "fk"));
    if (o.Has("param")) socket->FuncParam = o.Int(line, "param");
    if (o.Has("type")) socket->LinkType = NeedType(line, o.Values.at("type"));
    // Flags belong to the attribute's socket map, not to the socket, so they are set by the
    // socket's number.
    if (o.Has("flags")) attr.Sockets().SetFlags(socket->IDS, static_cast<uint8_t>(o.Int(line, "flags")));
    if (o.Has("cid")) socket->ChangeVersion = o.Int(line, "cid");
    socket->Deleted = o.Flag("deleted");
    socket->isHidden = o.Flag("hidden");
    const char* directions[] = {"get", "set", "ctx", "ctx2"};
    // Only the text of the target is kept here; BindLink looks it up once every statement has been
    // carried out.
    for (int dir = 0; dir < 4; ++dir)
      if (o.Has(directions[dir])) links_.push_back({line, socket, dir, o.Values.at(directions[dir])});
  }

  void BindLink(const TPendingLink& link) {
    TAttr* attr = nullptr;
    TSocket* socket = nullptr;
    // Makes a new attribute and socket that belong to no declaration. The list of targets owns
    // them, so the link points to live memory that the declaration does not know.
    if (link.Target == "dangling") {
      auto orphanAttr = std::make_unique<TAttr>();
      orphanAttr->IDA = 1;
      orphanAttr->Name = "dangling";
      auto orphanSocket = std::make_unique<TSocket>();
      orphanSocket->IDS = 1;
      attr = orphanAttr.get();
      socket = orphanSocket.get();
      DanglingTargets().push_back(std::move(orphanAttr));
      DanglingTargets().push_back(std::move(orphanSocket));
    } else {
      const std::vector<std::string> parts = Split(link.Target, '.');
      // With two parts the link names an attribute only and its socket pointer stays null; a third
      // part, as in "A.B.1", adds socket 1 of that attribute.
      if (parts.size() < 2 || parts.size() > 3) Fail(link.Line, "a link is TYPE.ATTR or TYPE.ATTR.IDS");
      attr = AttrOf(link.Line, parts[0], parts[1]);
      if (parts.size() == 3) socket = SocketOf(link.Line, *attr, parts[2]);
    }
    TSocket& s = *link.Socket;
    switch (link.Direction) {
      case 0: s.GetA = attr, s.GetS = socket; break;
      case 1: s.SetA = attr, s.SetS = socket; break;
      case 2: s.GetCtxA = attr, s.GetCtxS = socket; break;
      default: s.GetCtxA2 = attr, s.GetCtxS2 = socket; break;
    }
  }

  TAttr* AttrOf(const TLine& line, const std::string& typeName, const std::string& attrName) const {
    TType* type = NeedType(line, typeName);
    const int32_t ida = FindSlot(*type, attrName);
    if (ida == 0) Fail(line, "no attribute \"" + ToUtf8(attrName) + "\" in \"" + ToUtf8(typeName) + "\"");
    // For an inherited slot this is the ancestor's object, so "bad-ida" on a descendant's
    // inherited attribute also changes the ancestor's.
    return type->Attrs().GetAttr(ida);
  }

  static TSocket* SocketOf(const TLine& line, const TAttr& attr, const std::string& idsText) {
    int32_t ids = 0;
    // The slot is checked before the socket is read, and the socket for null, since a slot may
    // exist without one.
    if (!ParseInt(idsText, ids) || !attr.Sockets().HasSlot(ids) || !attr.Sockets().GetSocket(ids))
      Fail(line, "no socket " + idsText);
    return attr.Sockets().GetSocket(ids);
  }

  // The parts of a dotted name of the damage line's first argument, and its number argument.
  void Damage(const TLine& line) {
    const std::string& word = line.Tokens[0];
    const bool lost = word.rfind("lost-", 0) == 0;
    // A "lost-" line has two tokens and a "bad-" line three, the last being the number to write.
    // The branches below also check the number of dotted parts, so "bad-ida A 7" fails for lack of
    // an attribute name.
    if (line.Tokens.size() != (lost ? 2u : 3u)) Fail(line, lost ? word + " NAME" : word + " NAME N");
    int32_t n = 0;
    if (!lost && !ParseInt(line.Tokens[2], n)) Fail(line, "N is not a number");
    const std::vector<std::string> parts = Split(line.Tokens[1], '.');
    if (word == "bad-idt" && parts.size() == 1) {
      NeedType(line, parts[0])->IDT = n;
    } else if (word == "bad-ida" && parts.size() == 2) {
      AttrOf(line, parts[0], parts[1])->IDA = n;
    } else if (word == "bad-ids" && parts.size() == 3) {
      SocketOf(line, *AttrOf(line, parts[0], parts[1]), parts[2])->IDS = n;
    } else if (word == "lost-attr" && parts.size() == 2) {
      TType* type = NeedType(line, parts[0]);
      const int32_t ida = FindSlot(*type, parts[1]);
      if (ida == 0) Fail(line, "no attribute of that name");
      // MakeHole empties the slot and hands back its old record. Putting the old state back leaves
      // a slot that claims to hold an attribute but has none, which is the damage wanted.
      const TAttrRec old = type->Attrs().MakeHole(ida);
      type->Attrs().SetState(ida, old.State);
      // An inherited attribute is still held by the ancestor it came from. Only one taken out of
      // its own type needs a new owner.
      if (old.State != amrsInherited) KeepAlive(old.Attr);
    } else if (word == "lost-socket" && parts.size() == 3) {
      TAttr* attr = AttrOf(line, parts[0], parts[1]);
      int32_t ids = 0;
      if (!ParseInt(parts[2], ids) || !attr->Sockets().HasSlot(ids)) Fail(line, "no socket slot " + parts[2]);
      const TSocketRec old = attr->Sockets().MakeHole(ids);
      attr->Sockets().SetState(ids, old.State);
      if (old.State != srsInherited) KeepAlive(old.Socket);
    } else {
      Fail(line, "unknown damage or a name of the wrong form");
    }
  }

  // An entity taken out of its map stays alive outside the declaration (descendants and links may
  // still refer to it).
  void KeepAlive(TDeclEntity* entity) {
    // A second "lost-socket" for the same slot finds it already empty and arrives here with null.
    if (!entity) return;
    // An attribute takes its own sockets along, so they too must be cut off from the declaration.
    if (auto* attr = dynamic_cast<TAttr*>(entity))
      for (int32_t ids = 1; ids <= attr->Sockets().GetCount(); ++ids)
        if (TSocket* s = attr->Sockets().GetSocket(ids); s && attr->Sockets().GetState(ids) == srsBase) {
          d_.ForgetEntity(s);
          s->SetDeclaration(nullptr);
        }
    // The entity will outlive the declaration, so neither may go on referring to the other. The
    // list of targets then becomes its owner.
    d_.ForgetEntity(entity);
    entity->SetDeclaration(nullptr);
    DanglingTargets().emplace_back(entity);
  }

  TDeclaration& d_;
  // The type that "attr", "hole", "redefine" and "socket" lines apply to. It has no descendants:
  // "type" sets a new one and "in" refuses one that has any.
  TType* current_ = nullptr;
  std::vector<TPendingLink> links_;
  std::vector<TLine> damage_;
};

// The same description made through the metadata constructor's operations over a new standard
// declaration: types with their ancestors (the first one at creation, the others added), attributes and
// GUIDs, and relations ("relate" lines, made through the constructor only); "in NAME" adds the following
// attributes to an earlier type. What the constructor cannot make (holes, redefinitions, sockets, damage, numbers given by hand,
// deleted or hidden entities, raw relation words) is refused.
class TConstructorBuilder {
 public:
  explicit TConstructorBuilder(TMetaConstructor& constructor) : c_(constructor) {}

  void Run(std::string_view description) {
    int number = 0;
    for (const std::string& raw : Split(description, '\n')) {
      TLine line;
      line.Number = ++number;
      line.Text = raw;
      line.Tokens = Tokenize(FromUtf8(raw));
      if (line.Tokens.empty()) continue;
      const std::string& word = line.Tokens[0];
      if (word == "version") continue;  // the constructor writes its own version
      // Each line is carried out at once with nothing put off, so every type it names, including
      // both classes of a "relate", must come earlier in the description.
      if (word == "type") Type(line);
      else if (word == "attr") Attr(line);
      else if (word == "relate") Relate(line);
      else if (word == "in" && line.Tokens.size() == 2) current_ = NeedType(line, line.Tokens[1])->IDT;
      else Fail(line, "not made through the constructor");
    }
  }

 private:
  TType* NeedType(const TLine& line, const std::string& name) const {
    const TTypes& types = c_.GetTypes();
    int32_t idt = 0;
    // As in TBuilder, a numeric text is only a type number; one out of range goes on to the
    // failure below and is not tried as a name.
    if (ParseInt(name, idt)) {
      if (idt >= 1 && idt <= types.GetCount()) return types.GetType(idt);
    } else if (TType* type = types.FindByName(name)) {
      return type;
    }
    Fail(line, "no type \"" + ToUtf8(name) + "\"");
  }

  void Type(const TLine& line) {
    if (line.Tokens.size() < 4 || line.Tokens[2] != ":") Fail(line, "type NAME : ANCESTOR, ...");
    std::vector<int32_t> ancestors;
    size_t i = 3;
    // Only a token with "=" ends the ancestors here. A word such as "deleted" is read as an
    // ancestor's name and refused as an unknown type.
    for (; i < line.Tokens.size() && line.Tokens[i].find('=') == std::string::npos; ++i)
      for (const std::string& part : Split(line.Tokens[i], ','))
        if (!part.empty()) ancestors.push_back(NeedType(line, part)->IDT);
    if (ancestors.empty()) Fail(line, "no ancestor after \":\"");
    const TOptions o = ReadOptions(line, i, {"guid"}, {});
    const TType& first = *c_.GetTypes().GetType(ancestors.front());
    const int32_t IDT = c_.CreateTypeObj(line.Tokens[1], first.kind, first.IDT)->IDT;
    // Starts at 1 because the first ancestor, which also gives the kind, was already passed when
    // the type was created.
    for (size_t n = 1; n < ancestors.size(); ++n) c_.AddAncestor(IDT, ancestors[n]);
    if (o.Has("guid")) c_.SetTypeGUID(IDT, o.Values.at("guid"));
    current_ = IDT;
  }

  void Attr(const TLine& line) {
    if (current_ == 0) Fail(line, "no type before this line");
    if (line.Tokens.size() < 4 || line.Tokens[2] != ":") Fail(line, "attr NAME : TYPE");
    const TType& valueType = *NeedType(line, line.Tokens[3]);
    const TOptions o = ReadOptions(line, 4, {"array", "physic", "store", "guid", "key", "at"}, {"list", "interval"});
    // The byte is put together in full before the call, since the constructor receives it when it
    // creates the attribute. The bits are the same as in TBuilder::AttrOptions.
    uint8_t physic = o.Has("physic") ? static_cast<uint8_t>(o.Int(line, "physic")) : 0;
    int32_t elements = 0;
    if (o.Has("array")) {
      physic |= 0x80;
      elements = o.Int(line, "array");
    }
    if (o.Flag("list")) physic |= 0x10;
    if (o.Flag("interval")) physic |= 0x04;
    const uint8_t store = o.Has("store") ? static_cast<uint8_t>(o.Int(line, "store")) : 0;
    const TType* keyType = o.Has("key") ? NeedType(line, o.Values.at("key")) : nullptr;
    int32_t IDA = c_.CreateAttrObj(current_, line.Tokens[1], store, 0, "", elements, 0, keyType, nullptr, physic,
                                   valueType)->IDA;
    // at=N: the new attribute moved to a higher number, the slots it leaves become holes.
    if (o.Has("at") && o.Int(line, "at") != IDA) {
      const int32_t at = o.Int(line, "at");
      if (at < IDA) Fail(line, "at= can only move an attribute up");
      c_.Alteration().MoveAttr(*c_.GetTypes().GetType(current_), IDA, at);
      // The GUID below must go to the attribute at its new number. With IDA 4 and at=6 it is set
      // on 6, not on the slot just left.
      IDA = at;
    }
    if (o.Has("guid")) c_.SetAttrGUID(current_, IDA, o.Values.at("guid"));
  }

  // relate CLASS.NAME : OTHER.NAME kind=N [mult=N] [dir=N]: a relation whose end NAME lies in CLASS and
  // holds OTHER objects, its other end in OTHER.
  void Relate(const TLine& line) {
    if (line.Tokens.size() < 5 || line.Tokens[2] != ":") Fail(line, "relate CLASS.NAME : OTHER.NAME kind=N");
    const std::vector<std::string> thisEnd = Split(line.Tokens[1], '.');
    const std::vector<std::string> otherEnd = Split(line.Tokens[3], '.');
    if (thisEnd.size() != 2 || otherEnd.size() != 2) Fail(line, "an end is CLASS.NAME");
    const TOptions o = ReadOptions(line, 4, {"kind", "mult", "dir"}, {});
    if (!o.Has("kind")) Fail(line, "relate needs kind=N");
    const TType& thisClass = *NeedType(line, thisEnd[0]);
    const TType& otherClass = *NeedType(line, otherEnd[0]);
    // The other end's name goes before this end's, the reverse of the order in the line. Without
    // options, mult is 1 and dir is 0.
    c_.CreateRelation(false, thisClass, 0, nullptr, 0, nullptr, o.Has("mult") ? o.Int(line, "mult") : 1,
                      static_cast<uint8_t>(o.Has("dir") ? o.Int(line, "dir") : 0),
                      static_cast<uint8_t>(o.Int(line, "kind")), otherEnd[1], thisEnd[1], otherClass);
  }

  TMetaConstructor& c_;
  // A type number and not a pointer, because the constructor's operations take numbers; 0 means
  // that no type has been chosen yet.
  int32_t current_ = 0;
};

// The name is converted before it is split, so the parts can be compared directly with the names
// in the declaration. A name that itself contains a dot cannot be looked up this way.
std::vector<std::string> NameParts(std::string_view utf8, size_t count) {
  std::vector<std::string> parts = Split(FromUtf8(utf8), '.');
  if (parts.size() != count) throw std::invalid_argument("not a name of " + std::to_string(count) + " parts: " + std::string(utf8));
  return parts;
}

}  // namespace

TDeclFixture::TDeclFixture(std::string_view description) : Decl_(std::make_unique<TDeclaration>()) {
  // A bad description throws from here, so a fixture never exists with a half-built declaration.
  TBuilder(*Decl_).Run(description);
}

TType* TDeclFixture::Type(std::string_view name) const {
  // The pointer is null once the declaration has been given away, and the lookups of attributes
  // and sockets pass through this check too.
  if (!Decl_) throw std::invalid_argument("the declaration was handed over");
  TType* type = TBuilder(*Decl_).FindType(NameParts(name, 1)[0]);
  if (!type) throw std::invalid_argument("no type " + std::string(name));
  return type;
}

TAttr* TDeclFixture::Attr(std::string_view typeDotAttr) const {
  const std::vector<std::string> parts = NameParts(typeDotAttr, 2);
  // The parts are in Windows-1251 by now, while Type expects UTF-8, so the name is converted back.
  const TType* type = Type(ToUtf8(parts[0]));
  const int32_t ida = TBuilder::FindSlot(*type, parts[1]);
  if (ida == 0) throw std::invalid_argument("no attribute " + std::string(typeDotAttr));
  return type->Attrs().GetAttr(ida);
}

TSocket* TDeclFixture::Socket(std::string_view typeDotAttrDotIds) const {
  const std::vector<std::string> parts = NameParts(typeDotAttrDotIds, 3);
  const TAttr* attr = Attr(ToUtf8(parts[0] + "." + parts[1]));
  int32_t ids = 0;
  if (!ParseInt(parts[2], ids) || !attr->Sockets().HasSlot(ids) || !attr->Sockets().GetSocket(ids))
    throw std::invalid_argument("no socket " + std::string(typeDotAttrDotIds));
  return attr->Sockets().GetSocket(ids);
}

std::unique_ptr<TDeclaration> BuildThroughConstructor(std::string_view description, bool idvlock) {
  TMetaConstructor constructor(std::make_unique<TMetaConstructorParams>(idvlock, true));
  std::unique_ptr<TDeclaration> standard = constructor.CreateStandardDeclaration();
  // The constructor must have a declaration before the counter is initialised and the description
  // is run on it. The whole description then goes through a single Alter call.
  constructor.SetMetaRef(TMetaObjectRef::CreateWithDeclaration(standard.release(), true, true));
  constructor.Alteration().InitCIDCounter();
  constructor.Alter([&] { TConstructorBuilder(constructor).Run(description); });
  // Takes the declaration out before the local constructor is destroyed, so the caller becomes its
  // only owner.
  return std::unique_ptr<TDeclaration>(constructor.GetMetaRef()->TakeDeclaration());
}

TAttr& AttrOfType(TDeclaration& decl, int32_t idt, std::string_view name) {
  TType* type = decl.GetType(idt);
  // An unknown type number and an unknown attribute end in the same exception, which carries only
  // the attribute's name.
  TAttr* attr = type ? type->FindAttrByName(FromUtf8(name)) : nullptr;
  if (!attr) throw std::invalid_argument(std::string(name));
  return *attr;
}

}  // namespace kx::testing
