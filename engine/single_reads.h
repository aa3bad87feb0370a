#pragma once
// Reads in the calling thread's session that start-up work and data-version routines use beside the
// short actions of quick_actions.h: the objects the root lists for a class or an object lists in an
// attribute, the first of them whose number attribute equals a number, an attribute read as text, the
// object a reference attribute holds. A session (read or modify) must be open; an attribute the object's
// class lacks reads as nothing.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kx {

class TType;

// The objects the root object lists for the class (the other end of the class's super-object
// attribute), in list order; empty when the class has no such list.
std::vector<uint32_t> ObjectsOfClass(const TType& type);
// The objects the list at (ida, element) of the object holds, in list order; elements that are not
// object addresses are left out; empty for an empty slot or an attribute the class lacks.
std::vector<uint32_t> ListedObjects(uint32_t ido, int32_t ida, int32_t element);
// The first of the objects whose attribute ida (element 0) holds a value equal to the number; 0 when
// none does (an empty value equals no number).
uint32_t FindObjectByNumber(std::span<const uint32_t> objects, int32_t ida, long double number);
// The text of the attribute's element; empty for an empty value or an attribute the class lacks.
std::string AttrText(uint32_t ido, int32_t ida, int32_t element);
// The object the reference attribute's element holds; 0 for none.
uint32_t ReferencedObject(uint32_t ido, int32_t ida, int32_t element);

}  // namespace kx
