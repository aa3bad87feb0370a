/*
 * Keeps a font list in step with two sources, the recent names in the configuration and the
 * installed fonts. LoadFonts reads the recent names, refills the list with notifications held
 * back, selects the earlier caption again and saves what it pruned. A user's choice passes through
 * SelectionChanged or AcceptHotItem to RememberChoice, which reorders and saves the names.
 * updateDepth_ and showing_ keep the program's own changes from counting as choices.
 */
#include "designer/font_combo.h"

#include <algorithm>
#include <memory>

#include "foundation/cells.h"
#include "foundation/config.h"
#include "platform/scope_exit.h"
#include "platform/ui/graphics.h"
#include "platform/ui/screen_fonts.h"
#include "scenario/app_signals.h"

namespace kx {
namespace {

TInstalledFontsSource gFontsSource = nullptr;

// CR and LF each end a piece and empty pieces are dropped, so "A\r\nB" gives A and B. After the
// last piece start becomes size + 1, which ends the loop.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    if (end > start) lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace

TInstalledFontsSource SetInstalledFontsSource(TInstalledFontsSource source) {
  TInstalledFontsSource old = gFontsSource;
  gFontsSource = source;
  return old;
}

std::vector<std::string> InstalledFonts() { return gFontsSource ? gFontsSource() : platform::ScreenFonts(); }

TFontCombobox::TFontCombobox(platform::TComponent* owner) : TKxComboBox(owner) {}

// A reopening may still be posted for this combo; uncancelled, it would run on a destroyed object.
TFontCombobox::~TFontCombobox() { CancelDeferredCalls(this); }

TKxComboItem* TFontCombobox::AddFont(std::string_view name) {
  TKxComboItem* item = AddItem(name, "", 0);
  auto font = std::make_unique<platform::TFont>();
  font->SetName(name);
  font->SetSize(kFontItemSize);
  // At the combo's resolution: an item added after the combo took the screen's scale grows with it.
  font->SetPixelsPerInch(Font().PixelsPerInch());
  item->GetTextContainer().SetOwnedFont(std::move(font));
  return item;
}

void TFontCombobox::LoadRecent() {
  TConfigStore store{std::string(kFontComboStore)};
  if (const TCell* cell = store.ReadValue(kFontComboRecentKey)) recentFonts_ = SplitLines(ReadStrCell(cell));
}

void TFontCombobox::SaveRecent() {
  // An empty list is not written, so the stored names and the dirty mark stay as they are.
  if (!recentDirty_ || recentFonts_.empty()) return;
  std::string text;
  for (const std::string& name : recentFonts_) {
    if (!text.empty()) text += "\r\n";
    text += name;
  }
  TConfigStore{std::string(kFontComboStore)}.WriteValue(kFontComboRecentKey, MakeStrCell(text));
  // Cleared only after the write, so that a write that raises is tried again by the next call.
  recentDirty_ = false;
}

void TFontCombobox::LoadFonts() {
  LoadRecent();
  ++updateDepth_;
  // The handler is taken out for the refill, and the scope exit puts it back even when loading
  // raises.
  TKxPanelNotify onChange = std::move(OnChange);
  OnChange = nullptr;
  auto restore = ScopeExit([&] {
    OnChange = std::move(onChange);
    --updateDepth_;
  });
  const TKxComboItem* selected = SelectedItem();
  const bool remembered = selected != nullptr;
  // The caption is copied because the item must not be used after Clear.
  const std::string caption = remembered ? selected->Text() : std::string();
  Clear();
  if (recentFonts_.empty()) showAll_ = true;
  const std::vector<std::string> installed = InstalledFonts();
  if (showAll_) {
    for (const std::string& name : installed) AddFont(name);
  } else {
    int32_t added = 0;
    // Going from the back puts the newest font on top, and an erase shifts only entries already
    // visited. With 12 installed names, indexes 11 to 2 are added and 1 and 0 erased.
    for (int32_t i = static_cast<int32_t>(recentFonts_.size()) - 1; i >= 0; --i) {
      const std::string& name = recentFonts_[static_cast<size_t>(i)];
      if (added < kRecentFontCount && std::find(installed.begin(), installed.end(), name) != installed.end()) {
        AddFont(name);
        ++added;
      } else {
        recentFonts_.erase(recentFonts_.begin() + i);
        recentDirty_ = true;
      }
    }
    AddItem(kMoreFontsCaption, "", 1);
  }
  if (remembered) SelectByText(caption);
  SaveRecent();
}

void TFontCombobox::DropDown() {
  // Recent mode refills on every opening, since a choice changes the order; the full list is
  // reused once it is filled.
  if (GetCount() == 0 || !showAll_) LoadFonts();
  TKxComboBox::DropDown();
}

void TFontCombobox::AcceptHotItem() {
  auto* hot = dynamic_cast<TKxComboItem*>(List().FocusedItem());
  if (!hot || hot->IntData != 1) {
    // Taking the font already selected changes no selection, yet it is the user's choice.
    const bool same = hot && hot == SelectedItem() && updateDepth_ == 0;
    TKxComboBox::AcceptHotItem();
    if (same) RememberChoice(*hot);
    return;
  }
  CloseUp();
  showAll_ = true;
  LoadFonts();
  // Without the application's signals the full list is loaded but stays closed.
  if (TAppSignals* signals = AppSignals()) signals->Post(DeferredMethod<&TFontCombobox::ReopenDropDown>(this));
}

void TFontCombobox::ReopenDropDown() { DropDown(); }

void TFontCombobox::SelectionChanged() {
  if (updateDepth_ > 0) return;
  ++updateDepth_;
  auto leave = ScopeExit([&] { --updateDepth_; });
  TKxComboBox::SelectionChanged();
  TKxComboItem* item = SelectedItem();
  // Only a font item: the "more fonts" item reached by the arrow keys is no font.
  if (!item || item->IntData != 0) return;
  // The text gets its own copy, because the item's font belongs to the item and a refill clears
  // the items.
  if (const platform::TFont* font = item->GetTextContainer().Font())
    Text().SetOwnedFont(std::make_unique<platform::TFont>(*font));
  // A name shown by the program is no choice of the user's.
  if (!showing_) RememberChoice(*item);
}


void TFontCombobox::ChangeScale(int num, int den) {
  TKxComboBox::ChangeScale(num, den);
  if (Text().OwnsFont() && Text().Font())
    Text().Font()->SetPixelsPerInch(platform::ScaleSize(Text().Font()->PixelsPerInch(), num, den));
}

void TFontCombobox::RememberChoice(TKxComboItem& item) {
  const std::string name = item.Text();
  // Removing the name before appending it prevents duplicates: A, B, C becomes B, C, A when A is
  // chosen. Names beyond the limit stay until LoadFonts next fills the recent list.
  recentFonts_.erase(std::remove(recentFonts_.begin(), recentFonts_.end(), name), recentFonts_.end());
  recentFonts_.push_back(name);
  recentDirty_ = true;
  showAll_ = false;
  SaveRecent();
}

void TFontCombobox::SelectByText(std::string_view name) {
  const bool wasShowing = showing_;
  showing_ = true;
  auto leave = ScopeExit([&] { showing_ = wasShowing; });
  TKxComboItem* item = FindByText(name);
  // A name not found is appended and then moved to index 0; an empty name without a match clears
  // the selection instead.
  if (!item && !name.empty()) {
    item = AddFont(name);
    item->SetIndex(0);
  }
  SetSelectedItem(item);
}

}  // namespace kx
