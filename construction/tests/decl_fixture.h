#pragma once
// Declarations for tests, described in a few lines of text (UTF-8) over the standard types and the
// standard class attributes of objmodel/tests/test_declaration.h:
//
//   version 14
//   type Персона : "Стандартный класс" guid={...}
//     attr Имя : строка store=1 idv=5
//     attr Телефоны : строка array=3 list
//     socket Имя param in get=Сотрудник.Должность.1
//   type Сотрудник : Персона, 31 cid=7
//     redefine Имя hidden
//     hole
//     attr Старый : строка deleted
//
// Lines:
//   version N                  the declaration's ConstructorVersion (15 when not given)
//   type NAME [: ANCESTOR, ...] [kind=N] [guid=G] [cid=N] [deleted] [hidden]
//                              a type; its attribute map inherits every slot of its ancestors (the
//                              first ancestor with an attribute at an IDA gives it, a slot none has is
//                              a hole); the kind is the first ancestor's unless given
//   in NAME                    the following lines add to that earlier type again (one without
//                              descendants yet), so that two classes can refer to each other
//   attr NAME : TYPE [array=N] [list] [interval] [physic=N] [store=N] [idv=N] [cid=N] [guid=G]
//                    [rel=ROLE,DIRECTION,KIND,MULTIPLICITY] [link=N] [key=TYPE] [deleted] [hidden]
//                              an own attribute of the last type, at the next IDA; rel gives the four
//                              bytes of its relation word, link the relation link (the halves of X1),
//                              key its key type
//   redefine NAME [the options of attr]
//                              the inherited attribute of that name becomes a redefined copy
//   hole                       the next IDA of the last type is a hole
//   socket ATTR [main|param|get|set|const] [in] [elem=N] [priority=N] [flags=N] [cid=N] [deleted]
//               [hidden] [get=LINK] [set=LINK] [ctx=LINK] [ctx2=LINK] [opt=N,N...] [fk=N] [param=N]
//               [type=TYPE] [kind=N]
//                              a socket of an own attribute of the last type, at the next IDS; a LINK
//                              is TYPE.ATTR.IDS, TYPE.ATTR (no socket) or "dangling" (an attribute and
//                              socket outside the declaration); links may name what is declared later,
//                              so cycles are written directly; opt sets the numbered options, fk the
//                              functional kind fed, param the parameter (ParamIndex), type the carried
//                              type, kind a raw kind number (damage)
// Damage, applied after everything else:
//   bad-idt TYPE N             the type's IDT becomes N
//   bad-ida TYPE.ATTR N        the attribute's IDA becomes N
//   bad-ids TYPE.ATTR.IDS N    the socket's IDS becomes N
//   lost-attr TYPE.ATTR        the slot keeps its state but loses its attribute
//   lost-socket TYPE.ATTR.IDS  the same for a socket slot
// A type is named by its name or its IDT; a token with blanks is quoted ("Стандартный класс"). "#"
// starts a comment. A description that cannot be built raises std::invalid_argument naming the line.
#include <memory>
#include <string>
#include <string_view>

#include "objmodel/declaration.h"

namespace kx::testing {

class TDeclFixture {
 public:
  explicit TDeclFixture(std::string_view description);

  TDeclaration& Decl() const { return *Decl_; }
  // Hands the declaration over; the lookups below answer nothing afterwards.
  std::unique_ptr<TDeclaration> Take() { return std::move(Decl_); }

  // Entities by UTF-8 name ("Персона", "Персона.Имя", "Персона.Имя.2"), deleted ones included;
  // std::invalid_argument when there is none.
  TType* Type(std::string_view name) const;
  TAttr* Attr(std::string_view typeDotAttr) const;
  TSocket* Socket(std::string_view typeDotAttrDotIds) const;

 private:
  std::unique_ptr<TDeclaration> Decl_;
};

// The attribute of the type with that UTF-8 name; std::invalid_argument when the type has none.
TAttr& AttrOfType(TDeclaration& decl, int32_t idt, std::string_view name);

// The declaration of a description.
inline std::unique_ptr<TDeclaration> BuildDeclaration(std::string_view description) {
  return TDeclFixture(description).Take();
}

// The description's types (with their ancestors), attributes and GUIDs made through the metadata
// constructor's operations over a new standard declaration, and its relations from lines
//   relate CLASS.NAME : OTHER.NAME kind=N [mult=N] [dir=N]
// (the end NAME in CLASS holding OTHER objects, the other end in OTHER), and an attribute option at=N
// that moves the new attribute up to IDA N (the slots between stay holes); the function registry must hold the
// standard functionals. Lines the constructor cannot make raise std::invalid_argument; a refusal of the
// constructor passes on. With idvlock clear every attribute gets its value identifier (IDV) as it is made,
// as a designer's applied metadata has them; with it set (the default) none gets one.
std::unique_ptr<TDeclaration> BuildThroughConstructor(std::string_view description, bool idvlock = true);

}  // namespace kx::testing
