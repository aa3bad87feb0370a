#pragma once
// Iterators of the data engine.
//
// Socket-chain iterators walk the model from one object along socket links: TGetIterator follows get
// links (the objects a socket reads from) and computes each found point's value through the socket's
// outgoing functional; TSetIterator follows set links (the objects a socket feeds). At each link the
// value of the link's attribute is enumerated: an embedded object, a reference (its object when the
// address has an object identifier) or a list of references (each element's object). Objects reached
// through an address carrying another relation than the socket's, of a type outside the socket's
// filter, or refused by Skip are passed over. A main or parameter socket enumerates the start object
// itself.
//
// Value iterators walk the values of one attribute: the elements of an array (or the one value of a
// non-array), the elements of a list, or every value of every element; TDObjIterator turns those values
// into object views and ends at the first empty value reference.
//
// Values are read through the data engine when one is given and the view is an engine view, else
// through the view's own GetAttrVal. Iterators own the views they open and free them when dropped.
// Socket fields used: Setting is the relation number (1..255; 0 none), LinkType the type filter,
// option 1 the relation flag.
#include <cstdint>
#include <memory>

#include "engine/data_engine.h"
#include "objmodel/attrs.h"
#include "objmodel/impulses.h"
#include "objmodel/value_views.h"
#include "values/path_atoms.h"

namespace kx {

inline constexpr std::string_view kIterUnexpectedValue = "if EnumedValue.Val is";
inline constexpr std::string_view kIterBranchNotExpected =
    "Ветка не ожидалась к исполнению {30F9C94E-CA37-4D21-A34E-0C501C6FE254}"_cp;
inline constexpr std::string_view kIterStateCase = "State";

inline constexpr int kSocketOptRelationFlag = 1;
inline uint32_t SocketRelationNumber(const TSocket& socket) { return socket.Setting; }
inline bool SocketCarriesRelation(const TSocket& socket) { return socket.HasOption(kSocketOptRelationFlag); }

// Reads one attribute element of the object (none when nothing is there); sets unfinished when the
// engine reports an unfinished value.
std::unique_ptr<TCustomVal> IterReadValue(TDataEngine* engine, TStructVal& object, TAttr& attr, int32_t element,
                                          TSocket* socket, bool& unfinished);

class TCustomIterator : public TObject {
  KX_CLASS(TCustomIterator, TObject)

 public:
  TCustomIterator(TDataEngine* engine, TStructVal* start, TAttr* attr, TSocket* socket, int32_t element);
  ~TCustomIterator() override;

  // True while a found point is available (FoundObject, FoundAttr, FoundSocket).
  bool Next();

  TStructVal* FoundObject = nullptr;  // the current object of the iterator that found it; not owned
  TAttr* FoundAttr = nullptr;
  TSocket* FoundSocket = nullptr;
  uint8_t Unfinished = 0;
  TCustomVal* Preset = nullptr;  // enumerated instead of the attribute's value when set; not owned
  uint8_t State = 0;             // 0 not started, 1 inside a list, 2 finished

  TStructVal* Start() const { return start_; }
  TAttr* Attr() const { return attr_; }
  TSocket* Socket() const { return socket_; }
  int32_t Element() const { return element_; }
  TStructVal* Current() const { return current_.get(); }
  // The address the current object was reached by (none for the start object or an embedded one).
  const TAtomDataAddr* CurrentAddr() const { return currentAddr_.get(); }

 protected:
  virtual TSocket* NextLink() = 0;
  virtual std::unique_ptr<TCustomIterator> MakeNested() = 0;
  virtual void OnFound(bool& accept);
  virtual bool Skip() { return false; }

  TCustomIterator* Nested() const { return nested_.get(); }

  TDataEngine* engine_;
  TStructVal* start_;
  TAttr* attr_;
  TSocket* socket_;
  int32_t element_;

 private:
  bool NextObject();
  bool YieldAddress(const TAtomValue* atom);
  bool Accepts();

  std::unique_ptr<TCustomVal> enumerated_;
  std::unique_ptr<TStructVal> current_;
  std::unique_ptr<TAtomDataAddr> currentAddr_;
  std::unique_ptr<TCustomIterator> nested_;
};

class TSetIterator : public TCustomIterator {
  KX_CLASS(TSetIterator, TCustomIterator)

 public:
  TSetIterator(TDataEngine* engine, TStructVal* start, TAttr* attr, TSocket* socket, int32_t element,
               uint32_t relation = 0)
      : TCustomIterator(engine, start, attr, socket, element), Relation(relation) {}

  std::unique_ptr<TCustomVal> FoundValue;
  uint32_t Relation;

 protected:
  TSocket* NextLink() override;
  std::unique_ptr<TCustomIterator> MakeNested() override;
  void OnFound(bool& accept) override;
};

class TGetIterator : public TCustomIterator {
  KX_CLASS(TGetIterator, TCustomIterator)

 public:
  TGetIterator(TDataEngine* engine, TStructVal* start, TAttr* attr, TSocket* socket, int32_t element)
      : TCustomIterator(engine, start, attr, socket, element) {}

  TIncomingImpulse* Impulse = nullptr;  // not owned
  TCustomVal* FarValue = nullptr;       // not owned
  TStructVal* Target = nullptr;         // not owned
  const TAtomDataAddr* TargetAddr = nullptr;  // the target's address for the in-memory walk; not owned
  // The computed value and key; they own their views even when the functional answered borrowed ones.
  std::unique_ptr<TValRef> Result;
  std::unique_ptr<TValRef> ResultKey;
  std::unique_ptr<TCustomVal> Context1, Context2;
  uint8_t MarkRelation = 0;
  uint32_t Relation = 0;
  uint8_t NoEvaluation = 0;

 protected:
  TSocket* NextLink() override { return socket_->GetS; }
  std::unique_ptr<TCustomIterator> MakeNested() override;
  void OnFound(bool& accept) override;
  bool Skip() override;

 private:
  bool Compute(TFunctional& func);
  bool IterateInMemory(TFunctional& func);
  void MarkResultRelation();
};

// ---- value iterators ----

class TAttrElmValsIterator : public TObject {
  KX_CLASS(TAttrElmValsIterator, TObject)

 public:
  TAttrElmValsIterator(TDataEngine* engine, TStructVal& object, TAttr& attr)
      : engine_(engine), object_(&object), attr_(&attr) {}
  bool Next();
  int32_t Element = 0;
  std::unique_ptr<TCustomVal> Value;

 private:
  TDataEngine* engine_;
  TStructVal* object_;
  TAttr* attr_;
  bool started_ = false;
};

class TValsIteratorCustom : public TObject {
  KX_CLASS(TValsIteratorCustom, TObject)

 public:
  virtual TCustomVal* Current() = 0;
  virtual bool Next() = 0;
};

// Over one value: the elements of a list (each as an atomic view), or the value itself.
class TValueValsIterator : public TValsIteratorCustom {
  KX_CLASS(TValueValsIterator, TValsIteratorCustom)

 public:
  explicit TValueValsIterator(TCustomVal* value) : value_(value) {}
  TCustomVal* Current() override { return held_ ? held_.get() : (single_ ? value_ : nullptr); }
  bool Next() override;

 private:
  TCustomVal* value_;  // not owned
  std::unique_ptr<TCustomVal> held_;
  bool started_ = false, single_ = false, ended_ = false;
};

// Every value of every element of one attribute, in element order.
class TAllAttrValsIterator : public TValsIteratorCustom {
  KX_CLASS(TAllAttrValsIterator, TValsIteratorCustom)

 public:
  TAllAttrValsIterator(TDataEngine* engine, TStructVal& object, TAttr& attr) : elements_(engine, object, attr) {}
  TCustomVal* Current() override { return values_ ? values_->Current() : nullptr; }
  bool Next() override;

 private:
  TAttrElmValsIterator elements_;
  std::unique_ptr<TValueValsIterator> values_;
};

class TDObjIterator : public TObject {
  KX_CLASS(TDObjIterator, TObject)

 public:
  explicit TDObjIterator(std::unique_ptr<TValsIteratorCustom> values) : values_(std::move(values)) {}
  bool Next();
  TStructVal* Current() const { return current_; }
  int32_t Count = 0;

 private:
  std::unique_ptr<TValsIteratorCustom> values_;
  TStructVal* current_ = nullptr;
  std::unique_ptr<TStructVal> opened_;
  bool ended_ = false;
};

}  // namespace kx
