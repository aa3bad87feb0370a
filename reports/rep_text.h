#pragma once
// Text reports: a page of a report form whose output is plain text written to files. The page
// (TRepTextPage) holds lines (TRepTextLine); a line holds elements: labels, special symbols, output,
// file and image fields (reports/rep_text_fields.h) and lists (TRepTextList). Printing a page walks its
// children in order; every element that offers IRepTextPrint writes through a print context, which
// appends to the current output file. A file field names the file and its code page; the page's last
// file goes to quick print (reports/quick_print.h) when the page is done.
//
// Print contexts: TRTPrintContext writes files (opened on the first write or at a change of name,
// closed with the notice "Файл выгружен:"); TTempContext collects text for containers that decide
// afterwards what to pass on. Every element writes through WriteText, which applies the encoding
// (0 Windows-1251 unchanged, 1 DOS 866, 2 and 3 "???", anything else nothing).
//
// The page keeps exactly one empty line at its end (EnsureTrailingLine): after loading, when its control
// is built, and through a merged posted call whenever its children or its lines' children change.
//
// Design controls (reports/rep_text_controls.h): the page shows a TRepTextPageCtl, a line a
// TRepTextLineCtl, a label a TRepTextElemCtl, a list a TRepTextListCtl. A label's text is its control's
// text while it has one (saved under the key "Text" of the entity).
//
// UI thread only.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/text.h"
#include "reports/rep_text_design.h"
#include "reports/report_model.h"
#include "scenario/scenario_entity.h"

namespace kx {

class TRTPrintContextCustom;

inline constexpr std::string_view kRepTextChannel = "RepText";
inline constexpr std::string_view kRepTextPrintIID = "{179F937A-DD56-4207-B596-6C9BC9F613C1}";
inline constexpr std::string_view kTextReportNoFileName = "Имя файла текстового отчёта не задано"_cp;
inline constexpr std::string_view kTextReportFileUnloaded = "Файл выгружен:"_cp;
// A file name from report data that holds control characters or NUL (followed by the name, each such
// character shown as "?").
inline constexpr std::string_view kTextReportBadFileName = "Недопустимое имя файла текстового отчёта: "_cp;
inline constexpr std::string_view kTextPageName = "Страница текстового отчёта"_cp;
inline constexpr std::string_view kTextLineName = "Строка текстового отчёта"_cp;
inline constexpr std::string_view kTextLabelName = "Текстовая метка"_cp;
inline constexpr std::string_view kTextLabelDefault = "Метка"_cp;
inline constexpr std::string_view kTextListName = "Список"_cp;
inline constexpr std::string_view kTextListCaptionFormat = "Список \"%s\""_cp;
inline constexpr std::string_view kKeyTextLabelText = "Text";

// The entity kind of text report entities (selects the report design commands).
inline constexpr int32_t kTextReportKind = 4;
// Container answers: a line-like container, a list.
inline constexpr int32_t kTextLineContainer = 2, kTextListContainer = 3;

// The interface {179F937A-DD56-4207-B596-6C9BC9F613C1}: an element that writes into a print context.
class IRepTextPrint {
 public:
  virtual ~IRepTextPrint() = default;
  virtual void Print(TRTPrintContextCustom& context) = 0;
};

// Prints each child of the entity that offers IRepTextPrint, in child order; others are skipped.
void PrintTextChildren(TCustomScenarioEntity& entity, TRTPrintContextCustom& context);

// Raises kTextReportBadFileName for a name holding a control character or NUL.
void CheckTextReportFileName(std::string_view name);

class TRTPrintContextCustom : public TObject {
  KX_CLASS(TRTPrintContextCustom, TObject)

 public:
  // ---- virtual operations, in slot order ----
  virtual void FileNameChanged() {}
  virtual void Write(std::string_view text) = 0;

  const std::string& GetFileName() const { return fileName_; }
  // Nothing when equal (exact comparison) to the name last given; else stores it and runs
  // FileNameChanged. GetFileName may then answer another path that the context chose for the name.
  void SetFileName(std::string_view name);
  uint8_t GetEncoding() const { return encoding_; }
  void SetEncoding(uint8_t encoding) { encoding_ = encoding; }
  // The text through the encoding, then Write.
  void WriteText(std::string_view text);

 protected:
  std::string fileName_;
  std::string requestedName_;
  uint8_t encoding_ = 0;
};

// Writes into files. A file opens at the first Write or at a change of name; the name is expanded
// against the working folder, its folder made, and a file held by another program gives the first free
// "<name>_<n><ext>". Freeing the context with a file open shows its notice and closes it.
class TRTPrintContext : public TRTPrintContextCustom {
  KX_CLASS(TRTPrintContext, TRTPrintContextCustom)

 public:
  TRTPrintContext() = default;
  ~TRTPrintContext() override;

  void FileNameChanged() override;
  void Write(std::string_view text) override;
  void OpenFile();
  // The notice, the file closed, and the current name handed to quick print.
  void Finish();
  // With a file open: the notice with its full path.
  void ShowUnloadedNotice();
  bool FileOpen() const { return file_ != nullptr; }

 private:
  void CloseFile();
  std::FILE* file_ = nullptr;
  std::string openPath_;  // the path of the open file (the name may already be the next one)
};

// Collects text: Write appends to Text.
class TTempContext : public TRTPrintContextCustom {
  KX_CLASS(TTempContext, TRTPrintContextCustom)

 public:
  void Write(std::string_view text) override { Text.append(text); }
  std::string Text;
};

class TRepTextPage : public TScenarioEntity {
  KX_CLASS(TRepTextPage, TScenarioEntity)

 public:
  // State bits 8 and 16.
  explicit TRepTextPage(platform::TComponent* owner);
  ~TRepTextPage() override;

  // The page control (alignment suspended while loading), then the trailing-line rule unless loading.
  void CreateControl() override;
  void DestroyControl() override;
  // Base, then the trailing-line rule.
  void AfterLoad() override;
  void StateFlagsChanged(uint8_t changed) override;
  // Base; follows the children-changed signals of its lines and posts the trailing-line rule.
  void ChildrenChanged(TCustomScenarioEntity* child, int32_t kind) override;
  int32_t EntityKind() const override { return kTextReportKind; }
  void ShowControl() override {}
  std::string GetDisplayName() const override { return std::string(kTextPageName); }

  // Exactly one childless child at the end: extra ones freed from the end, a new line when none.
  void EnsureTrailingLine();
  bool Updating() const { return updating_; }
  TRepTextPageCtl* PageControl() const { return pageControl_; }

 protected:
  void Notification(platform::TComponent* component, platform::TOperation operation) override;

 private:
  void LineChildrenChanged(platform::TComponent* sender, void* parameter);
  void PostTrailingLine();
  void ReleasePageControl();
  bool updating_ = false;
  bool destroying_ = false;
  TRepTextPageCtl* pageControl_ = nullptr;
};

class TRepTextLine : public TReportItem, public IRepTextPrint {
  KX_CLASS(TRepTextLine, TReportItem)

 public:
  static void DefineProperties(TPropertyBuilder<TRepTextLine>& p);
  explicit TRepTextLine(platform::TComponent* owner);

  // A line control with its line-feed button and a mover (top to bottom).
  void CreateControl() override;
  void DestroyControl() override;
  void AfterLoad() override;
  int32_t IsContainer() const override { return kTextLineContainer; }
  int32_t EntityKind() const override { return kTextReportKind; }
  std::string GetDisplayName() const override { return std::string(kTextLineName); }
  // The children, then "\r\n" when LineFeed is on.
  void Print(TRTPrintContextCustom& context) override;

  bool GetLineFeed() const { return lineFeed_; }
  void SetLineFeed(bool value);
  void ToggleLineFeed() { SetLineFeed(!lineFeed_); }
  TRepTextLineCtl* LineControl() const { return dynamic_cast<TRepTextLineCtl*>(slot_.Item()); }

 private:
  void ShowLineFeed();
  bool lineFeed_ = true;
  TRepTextItemSlot slot_;
};

// The base of labels, lists and special symbols.
class TRepTextLineElement : public TScenarioEntity {
  KX_CLASS(TRepTextLineElement, TScenarioEntity)

 public:
  using TScenarioEntity::TScenarioEntity;
  int32_t EntityKind() const override { return kTextReportKind; }
  void DestroyControl() override;

 protected:
  // An element control showing the text, bound with a mover (left to right).
  TRepTextElemCtl* AttachElemControl(std::string_view text);
  TRepTextItemSlot slot_;
};

class TRepTextLabel : public TRepTextLineElement, public IRepTextPrint {
  KX_CLASS(TRepTextLabel, TRepTextLineElement)

 public:
  explicit TRepTextLabel(platform::TComponent* owner);

  void CreateControl() override;
  void DestroyControl() override;
  void AfterLoad() override;
  std::string GetDisplayName() const override { return std::string(kTextLabelName); }
  void LoadFromMaker(TObjMaker& record) override;
  void SaveToMaker(TObjMaker& record) override;
  // The label's text, nothing added.
  void Print(TRTPrintContextCustom& context) override;

  // The control's text while there is a control.
  std::string GetText() const;
  void SetText(std::string_view text);

 private:
  std::string text_;
};

// Repeats its children once per report row of its bound data source.
class TRepTextListCustom : public TRepTextLineElement, public IRepTextPrint {
  KX_CLASS(TRepTextListCustom, TRepTextLineElement)

 public:
  using TRepTextLineElement::TRepTextLineElement;
  int32_t IsContainer() const override { return kTextListContainer; }
  int32_t EntityKind() const override { return kTextReportKind; }
  // A root data source is asked to start its report rows; a slave's come with its master's. Each row
  // prints every child once. Without a data source nothing.
  void Print(TRTPrintContextCustom& context) override;
};

class TRepTextList : public TRepTextListCustom {
  KX_CLASS(TRepTextList, TRepTextListCustom)

 public:
  using TRepTextListCustom::TRepTextListCustom;
  // A list control with the caption; new children of a collapsed list stay hidden.
  void CreateControl() override;
  void AfterLoad() override;
  void ControlCreated() override;
  void DataSourceChanged(TCustomDataSource* old) override;
  std::string GetDisplayName() const override { return std::string(kTextListName); }
  // "Список" without a data source, else "Список \"<the data source's caption>\"".
  std::string ListCaption() const;
  // The header shows the caption and the image ("list" without a data source, else its icon).
  void UpdateCaption();
};

// Prints one text page: a file context, every printable child, Finish; on an error the open file is
// closed with its notice, nothing goes to quick print, and the error passes on.
void PrintTextPage(TRepTextPage& page);

// Start-up of the text reports: the page, line, label and list into EntityClassList, and the report
// generation's text page hooks. The end takes the hooks out.
void RegisterRepTextClasses();
void UnregisterRepTextHooks();
// The whole unit's start: the classes above, the fields (RegisterRepTextFieldClasses) and the quick-print
// plugin (RegisterQuickPrintClasses).
void StartRepTextUnit();

}  // namespace kx
