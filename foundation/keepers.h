#pragma once
// Keepers: a node of a hierarchical document seen through one small interface (a name, a value, named
// attributes, named child values and child elements). TXMLKeeper is that interface over an element of
// an XML document; TXMLFileKeeper is an XML document kept in a file, whose root element is "Top".
//
// Ownership: GetChild, FindChild and AddChild hand out a new keeper that belongs to the caller; freeing
// a keeper never changes the document. A keeper keeps its document alive, so a child keeper stays
// valid after the file keeper that gave it is gone (it then refers to a document nobody saves).
// One thread uses a document and its keepers at a time.
//
// Text: names and values are Windows-1251 inside the program. Files are written in UTF-8 with a
// declaration and automatic indentation; reading takes UTF-8 (or UTF-16 with a byte-order mark),
// ISO-8859-1 and a declared windows-1251. A character that Windows-1251 lacks reads as "?".
//
// Values: an XML value is text in the document, so a value read back is always a text variant (an
// element without text and an attribute without a value read as ""); a missing attribute or child
// element reads as the empty variant. Written variants become text:
//   empty    ""                                   integer  decimal digits, "-" for a negative
//   floating shortest text that reads back to the same double, with "," as the decimal separator
//            ("2,5", "1E20", "-0,125"); infinities and NaN as "INF", "-INF", "NAN"
//   date     "dd.mm.yyyy", with " hh:nn:ss" behind when the time of day is not 0 (day number from
//            30.12.1899, seconds rounded)
//   text     as is                                boolean  "True" or "False"
// Element and attribute names must be XML names; another name raises EKxException.
#include <memory>
#include <string>
#include <string_view>

#include "foundation/streams.h"
#include "foundation/variant.h"
#include "platform/kx_exception.h"

namespace pugi {
class xml_document;
class xml_node;
}  // namespace pugi

namespace kx {

// A document that does not read as XML: the message names the reason and the byte offset.
class EXMLError : public EKxException {
 public:
  using EKxException::EKxException;
};

class TKeeper {
 public:
  virtual ~TKeeper() = default;

  virtual std::string GetName() const = 0;
  // Child elements only (text, comments and other nodes are not counted).
  virtual int GetChildCount() const = 0;
  virtual bool HasChild(std::string_view name) const = 0;
  virtual int GetAttributeCount() const = 0;
  virtual TKxVariant GetValue() const = 0;
  virtual void SetValue(const TKxVariant& value) = 0;
  // The value of the first child element of that name; the empty variant when there is none (reading
  // never adds the element).
  virtual TKxVariant GetChildValue(std::string_view name) const = 0;
  // Sets the first child element of that name, appending one when there is none.
  virtual void SetChildValue(std::string_view name, const TKxVariant& value) = 0;
  virtual TKxVariant GetAttribute(std::string_view name) const = 0;
  virtual void SetAttribute(std::string_view name, const TKxVariant& value) = 0;
  virtual bool HasAttribute(std::string_view name) const = 0;
  // The n-th child element (1-based, elements only); none when there are fewer.
  virtual std::unique_ptr<TKeeper> GetChild(int n) const = 0;
  // The first child element of that name; none when absent.
  virtual std::unique_ptr<TKeeper> FindChild(std::string_view name) const = 0;
  // A child element of that name appended after the existing children.
  virtual std::unique_ptr<TKeeper> AddChild(std::string_view name) = 0;
};

class TXMLKeeper : public TKeeper {
 public:
  // The node must be an element of the document.
  TXMLKeeper(std::shared_ptr<pugi::xml_document> document, const pugi::xml_node& node);
  ~TXMLKeeper() override;

  std::string GetName() const override;
  int GetChildCount() const override;
  bool HasChild(std::string_view name) const override;
  int GetAttributeCount() const override;
  TKxVariant GetValue() const override;
  void SetValue(const TKxVariant& value) override;
  TKxVariant GetChildValue(std::string_view name) const override;
  void SetChildValue(std::string_view name, const TKxVariant& value) override;
  TKxVariant GetAttribute(std::string_view name) const override;
  void SetAttribute(std::string_view name, const TKxVariant& value) override;
  bool HasAttribute(std::string_view name) const override;
  std::unique_ptr<TKeeper> GetChild(int n) const override;
  std::unique_ptr<TKeeper> FindChild(std::string_view name) const override;
  std::unique_ptr<TKeeper> AddChild(std::string_view name) override;

 private:
  std::shared_ptr<pugi::xml_document> document_;
  std::unique_ptr<pugi::xml_node> node_;
  // The child element GetChild gave last and its number: a walk over the children by number, forwards
  // or backwards, moves from there instead of counting from the first child each time. Children are
  // only ever appended and nodes never move, so the pair stays right.
  mutable std::unique_ptr<pugi::xml_node> lastChild_;
  mutable int lastChildNumber_ = 0;
};

// A document that loads from and saves to a stream and gives its root keeper.
class TCustomStreamKeeper {
 public:
  virtual ~TCustomStreamKeeper() = default;
  // Replaces the document by the one read from the stream (from its position to its end). A document
  // that does not read raises EXMLError and leaves the present document as it was.
  virtual void LoadFromStream(TStream& stream) = 0;
  virtual void SaveToStream(TStream& stream) = 0;
  // A new keeper for the root element.
  virtual std::unique_ptr<TKeeper> GetRoot() = 0;
};

// A stream document kept in a file.
class TCustomFileKeeper : public TCustomStreamKeeper {
 public:
  virtual std::string GetFileName() const = 0;
  // Creates (or truncates) the file and saves the document into it.
  void Save();
};

class TXMLFileKeeper : public TCustomFileKeeper {
 public:
  // An empty document; nothing is read.
  explicit TXMLFileKeeper(std::string fileName);
  ~TXMLFileKeeper() override;

  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) override;
  // The document element; an element "Top" is added first when the document has none.
  std::unique_ptr<TKeeper> GetRoot() override;
  std::string GetFileName() const override { return fileName_; }
  // Reads the named file (EXMLError for a document that does not read, EFOpenError when it does not open).
  void Load();

 private:
  std::shared_ptr<pugi::xml_document> document_;
  std::string fileName_;
};

// The text a variant is written as (see the table above).
std::string XMLValueText(const TKxVariant& value);

}  // namespace kx
