#pragma once
// The designer's entity clipboard: placed entities, or a whole form, copied to the system clipboard as
// text and pasted into the same or another form, also of another running program.
//
// The text is the XML form of one record (scenario/record_xml.h, doc/record-xml.md):
//   field 1  STR   the identifier of the metadata the entities were copied from (the declaration's MetaUID)
//   field 2  BOOL  form mode: a whole form entity was copied
//   field 3  node  the items, from 1 in copy order; item i: field 1 INT its entity kind (1 constructor,
//                  2 execution, 3 report, 4 text report), field 2 its saved entity tree
// Object-model addresses travel in their UID form, so that a paste under the same metadata turns them
// back into ids; under other metadata they stay in UID form. Text that is no such document is pasted
// as a label (on constructor and execution forms only).
//
// User-interface thread only.
#include <string>
#include <string_view>
#include <vector>

#include "foundation/obj_container.h"
#include "foundation/text.h"
#include "scenario/client_application.h"
#include "scenario/sc_selection.h"

namespace kx {

class TClientSession;
class TDesignAction;
class TScenarioEntity;

inline constexpr std::string_view kEntityClipboardCaption = "Буфер обмена для сущностей"_cp;
inline constexpr std::string_view kEntityClipboardDescription = "Копирование сущностей через буфер обмена"_cp;
inline constexpr std::string_view kEntityClipboardGroup = "Дизайн"_cp;
inline constexpr std::string_view kCopyActionName = "Copy";
inline constexpr std::string_view kCopyActionCaption = "Копировать в буфер обмена"_cp;
inline constexpr std::string_view kCopyActionImage = "editcopy";
inline constexpr std::string_view kPasteActionName = "Paste";
inline constexpr std::string_view kPasteActionCaption = "Вставить из буфера обмена"_cp;
inline constexpr std::string_view kPasteActionImage = "editpaste";
inline constexpr std::string_view kPasteDesignChange = "Вставка из буфера обмена"_cp;
inline constexpr std::string_view kCopyFormWithOthers =
    "Невозможно скопировать форму и выделенные другие компоненты одновременно"_cp;
inline constexpr std::string_view kPasteFormNeedsForm = "Режим вставки формы. Необходимо указать форму."_cp;
inline constexpr std::string_view kPasteBadClipboard = "Ошибка в содержимом буфера обмена"_cp;

// The entities a copy takes: the selected ones in the order they were selected, each once, without those
// that have another selected entity among their ancestors.
std::vector<TScenarioEntity*> EntitiesToCopy(const TScenarioSelection& selection);
// The clipboard record of the entities (the caller owns it); raises kCopyFormWithOthers for a form
// among others.
TObjectPtr BuildClipboardRecord(TClientSession& session, const std::vector<TScenarioEntity*>& entities);
// The identifier of the current metadata; empty before metadata is loaded.
std::string CurrentMetadataId();

class TEntityClipboardPlugin : public TCoreClientPlugin {
  KX_CLASS(TEntityClipboardPlugin, TCoreClientPlugin)

 public:
  explicit TEntityClipboardPlugin(platform::TComponent* owner);
  // Both actions join the session's design actions.
  void SessionStarted() override;

  // The selection as XML text on the clipboard; nothing without a selection.
  void Copy();
  // The clipboard's text pasted into the primary selected entity.
  void Paste();
  // The text as entities (step 3) or as a label (step 4) into the target; the new entities.
  std::vector<TScenarioEntity*> PasteText(TClientSession& session, TScenarioEntity& target, std::string_view text);

  TDesignAction* CopyAction() const { return copy_; }
  TDesignAction* PasteAction() const { return paste_; }

 private:
  TClientSession* Session() const;
  std::vector<TScenarioEntity*> PasteEntities(TClientSession& session, TScenarioEntity& target, std::string_view text);
  std::vector<TScenarioEntity*> PasteLabel(TClientSession& session, TScenarioEntity& target, std::string_view text);

  TDesignAction* copy_;
  TDesignAction* paste_;
};

// Copy in design mode with a selection; Paste when the clipboard also holds text.
class TEntityClipboardMapper : public TCustomActionMapper {
  KX_CLASS(TEntityClipboardMapper, TCustomActionMapper)

 public:
  using TCustomActionMapper::TCustomActionMapper;
  void MapActions() override;
};

// The plugin into PluginClasses (when started) and the mapper into ActionMapperClassList, once.
void RegisterEntityClipboardPlugin();

}  // namespace kx
