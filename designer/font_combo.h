#pragma once
// TFontCombobox: a combo box of font names, each item drawn in its own face (size 10).
//
// It is in recent mode or all-fonts mode. In recent mode it lists the fonts chosen last (at most 10,
// most recent first) followed by the item "Еще шрифты >>>" (data 1); taking that item switches to
// all-fonts mode, which lists every installed font, and reopens the list (a deferred call). The next
// selection made by the user moves the font to the end of the recent list and switches back. With no
// recent font it starts in all-fonts mode.
//
// The recent fonts are kept in the configuration store "FontComboBox" under "LastFonts": a STR cell, one
// name a line, lines separated by CR LF, oldest first. Reading drops the names of fonts no longer
// installed and those beyond the 10 most recent; a write follows only a change of the list.
//
// Showing a name (SelectByText) selects the item of that caption; a name not in the list is added at the
// top and selected, and enters the recent fonts only when the user selects it (taking the item already
// selected from the list counts as a choice).
//
// The installed fonts come from the platform's screen font list, through a seam that tests replace.
//
// User-interface thread only.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "controls/combo_box.h"
#include "platform/scoped_seam.h"

namespace kx {

inline constexpr std::string_view kFontComboStore = "FontComboBox";
inline constexpr std::string_view kFontComboRecentKey = "LastFonts";
inline constexpr std::string_view kMoreFontsCaption = "Еще шрифты >>>"_cp;
inline constexpr int32_t kRecentFontCount = 10;
inline constexpr int kFontItemSize = 10;

// The installed font names in the platform's order; installing null restores the platform's list.
using TInstalledFontsSource = std::vector<std::string> (*)();
TInstalledFontsSource SetInstalledFontsSource(TInstalledFontsSource source);
using TScopedInstalledFonts = platform::TScopedSeam<TInstalledFontsSource, SetInstalledFontsSource>;
std::vector<std::string> InstalledFonts();

class TFontCombobox : public TKxComboBox {
  KX_CLASS(TFontCombobox, TKxComboBox)

 public:
  explicit TFontCombobox(platform::TComponent* owner);
  ~TFontCombobox() override;

  // Appends an item of the font (its caption drawn in that face) and returns it.
  TKxComboItem* AddFont(std::string_view name);
  // Refills the list for the mode; the selection's caption stays selected. Editors call it once made.
  void LoadFonts();
  // Reads the recent fonts when a value is stored (a stored value that is not a string raises the cell
  // reader's error) / writes them when they changed and are not empty.
  void LoadRecent();
  void SaveRecent();

  void AcceptHotItem() override;
  void SelectionChanged() override;
  void SelectByText(std::string_view name) override;
  void DropDown() override;

  const std::vector<std::string>& RecentFonts() const { return recentFonts_; }
  bool ShowAll() const { return showAll_; }
  bool RecentDirty() const { return recentDirty_; }

 protected:
  // The chosen font's face, shown in the combo's text, takes the scale with the combo.
  void ChangeScale(int num, int den) override;

 private:
  // The font becomes the most recent; recent mode again.
  void RememberChoice(TKxComboItem& item);
  // The deferred reopening after "Еще шрифты >>>".
  void ReopenDropDown();

  std::vector<std::string> recentFonts_;  // oldest first
  bool showAll_ = false;
  int32_t updateDepth_ = 0;
  bool recentDirty_ = false;
  bool showing_ = false;  // SelectByText at work: not the user's choice
};

}  // namespace kx
