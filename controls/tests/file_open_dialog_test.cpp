// The program's file-open dialog in a headless main window over a small folder tree made in the test's
// working folder: its listing and tree, and modal runs driven by clicks and keys that open a folder,
// pick a file with a Russian name, type a name, or cancel.
#include "controls/file_open_dialog.h"

#include <gtest/gtest.h>

#include <fstream>

#include "controls/message_box.h"
#include "controls/tests/dialog_fixture.h"
#include "foundation/file_services.h"

namespace kx::testing {
namespace {

class KxFileOpenDialog : public DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    std::filesystem::create_directories(tmp.Path() / "docs" / "inner");
    std::filesystem::create_directories(tmp.Path() / "Архив");
    for (const char* name : {"b.txt", "A.txt", "kx.kxr.extra"}) std::ofstream(tmp.Path() / name) << "x";
    std::ofstream(tmp.Path() / "docs" / "Отчёт.txt") << "r";
    std::ofstream(tmp.Path() / "docs" / "z.txt") << "z";
    root = NormalFolder(GetStartDir());
  }
  // The working folder as the dialog shows it.
  static std::string NormalFolder(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
  }
  TKxFileOpenDialog* Running() {
    for (int i = 0; i < form->ControlCount(); ++i)
      if (auto* d = dynamic_cast<TKxFileOpenDialog*>(form->Controls(i))) return d;
    ADD_FAILURE() << "no file-open dialog is running";
    return nullptr;
  }
  // The screen point inside the row of the list entry with the name.
  TPoint EntryPoint(TKxFileOpenDialog* d, std::string_view name) {
    for (size_t i = 0; i < d->Entries().size(); ++i)
      if (d->Entries()[i].Name == name) {
        TKxCustomTreeItem* item = d->FileList()->Items().GetItem(static_cast<int32_t>(i));
        const TRect r = d->FileList()->ItemRect(item);
        return d->FileList()->ClientPanel().ClientToScreen(TPoint{r.Left + 30, (r.Top + r.Bottom) / 2});
      }
    ADD_FAILURE() << "no entry " << name;
    return {};
  }
  std::vector<std::string> Names(TKxFileOpenDialog* d) {
    std::vector<std::string> names;
    for (const auto& e : d->Entries()) names.push_back((e.Folder ? "[" : "") + e.Name + (e.Folder ? "]" : ""));
    return names;
  }
  std::string root;
};

TEST_F(KxFileOpenDialog, StartsInTheWorkingFolderFoldersFirstInNameOrderWithWindows1251Names) {
  auto* d = new TKxFileOpenDialog(form);
  d->SetParent(desktop);
  EXPECT_EQ(d->Folder(), root);
  EXPECT_EQ(d->GetCaption()->Text(), "Открытие файла"_cp);
  // The registry store of the fixture lives here too ("kx.kxr").
  std::vector<std::string> names = Names(d);
  names.erase(std::remove(names.begin(), names.end(), "kx.kxr"), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"[docs]", std::string("[Архив]"_cp), "A.txt", "b.txt", "kx.kxr.extra"}));
  // The tree holds the way from "/" to the working folder, which is selected.
  TKxCustomTreeItem* selected = d->FolderTree()->GetSelectedItem();
  ASSERT_NE(selected, nullptr);
  EXPECT_EQ(static_cast<TKxTreeItem*>(selected)->Text(), root.substr(root.rfind('/') + 1));
  EXPECT_EQ(static_cast<TKxTreeItem*>(d->FolderTree()->Items().GetItem(0))->Text(), "/");
  // The folder's subfolders are in the tree; a folder without any loses its expand button once filled.
  ASSERT_EQ(selected->GetCount(), 2);
  EXPECT_EQ(static_cast<TKxTreeItem*>(selected->GetChild(1))->Text(), "Архив"_cp);
  selected->GetChild(1)->SetExpanded(true);
  EXPECT_FALSE(selected->GetChild(1)->CanExpand());
  EXPECT_FALSE(d->DialogAction(TKxCustomDialog::daOk)->Enabled());  // no name yet
  // Opening by a relative path, "..", and an unreadable or missing folder listing nothing.
  d->OpenFolder("docs/inner/..");
  EXPECT_EQ(d->Folder(), root + "/docs");
  EXPECT_EQ(Names(d), (std::vector<std::string>{"[inner]", "z.txt", std::string("Отчёт.txt"_cp)}));
  d->OpenFolder(root + "/missing");
  EXPECT_EQ(d->Folder(), root + "/missing");
  EXPECT_TRUE(d->Entries().empty());
  d->Free();
}

TEST_F(KxFileOpenDialog, ClicksOpenAFolderAndPickAFileWithARussianName) {
  Steps({[&] { backend->DoubleClick(EntryPoint(Running(), "docs")); },
         [&] { EXPECT_EQ(Running()->Folder(), root + "/docs"); },
         [&] { ClickOn(Running()->FileList()); },  // an empty place or a row: nothing chosen yet
         [&] { backend->Click(EntryPoint(Running(), "Отчёт.txt"_cp)); },
         [&] { EXPECT_EQ(Running()->FileNameEdit()->Text().Text(), "Отчёт.txt"_cp); },
         [&] { ClickOn(Running()->DialogButton(TKxCustomDialog::daOk)); }});
  std::string path;
  EXPECT_TRUE(ExecuteFileOpenDialog(path));
  StopSteps();
  EXPECT_EQ(path, root + "/docs/" + std::string("Отчёт.txt"_cp));
  EXPECT_TRUE(FileExists(path));  // the Windows-1251 path names the UTF-8 file on disk
  EXPECT_EQ(Application->ModalLevel(), 0);
}

TEST_F(KxFileOpenDialog, KeysOpenAFolderAndATypedNameIsTheAnswer) {
  Steps({[&] { Running()->FileList()->SetFocus(); },
         [&] { backend->PressKey(VK_DOWN); },  // the first entry: "docs"
         [&] { backend->PressKey(VK_RETURN); },
         [&] { EXPECT_EQ(Running()->Folder(), root + "/docs"); },
         [&] { ClickOn(Running()->FileNameEdit()); },
         [&] { backend->TypeText("inner"); },
         [&] { backend->PressKey(VK_RETURN, ssCtrl); },  // a folder's name opens it, the dialog stays
         [&] { EXPECT_EQ(Running()->Folder(), root + "/docs/inner"); },
         [&] { EXPECT_EQ(Running()->FileNameEdit()->Text().Text(), ""); },
         [&] { backend->TypeText("../z.txt"); },
         [&] { backend->PressKey(VK_RETURN); }});  // a plain Enter in the name answers as OK does
  std::string path;
  EXPECT_TRUE(ExecuteFileOpenDialog(path));
  StopSteps();
  EXPECT_EQ(path, root + "/docs/z.txt");
}

TEST_F(KxFileOpenDialog, MultipleSelectionTakesCtrlAndShiftClicksAndShiftArrowsAndAnswersInListOrder) {
  auto withKey = [&](uint16_t vk, std::function<void()> act) {
    backend->KeyDown(vk);
    act();
    backend->KeyUp(vk);
  };
  Steps({[&] { backend->Click(EntryPoint(Running(), "b.txt")); },
         [&] { withKey(VK_SHIFT, [&] { backend->PressKey(VK_UP, ssShift); }); },  // b.txt and A.txt
         [&] { withKey(VK_CONTROL, [&] { backend->Click(EntryPoint(Running(), "kx.kxr.extra")); }); },
         [&] { EXPECT_EQ(Running()->FileNameEdit()->Text().Text(), "\"A.txt\" \"b.txt\" \"kx.kxr.extra\""); },
         [&] { ClickOn(Running()->DialogButton(TKxCustomDialog::daOk)); }});
  TFileDialogOptions options;
  options.MultipleSelection = true;
  options.FileMustExist = true;
  std::vector<std::string> paths;
  EXPECT_TRUE(ExecuteFileDialog(options, paths));
  StopSteps();
  EXPECT_EQ(paths, (std::vector<std::string>{root + "/A.txt", root + "/b.txt", root + "/kx.kxr.extra"}));

  // A Shift click selects the run from the last plain click, upwards too; a plain click then starts anew.
  Steps({[&] { backend->Click(EntryPoint(Running(), "kx.kxr.extra")); },
         [&] { withKey(VK_SHIFT, [&] { backend->Click(EntryPoint(Running(), "b.txt")); }); },
         [&] { EXPECT_EQ(Running()->FileList()->GetSelectedCount(), 3); },
         [&] { backend->Click(EntryPoint(Running(), "A.txt")); },
         [&] { EXPECT_EQ(Running()->FileList()->GetSelectedCount(), 1); },
         [&] { withKey(VK_SHIFT, [&] { backend->Click(EntryPoint(Running(), "b.txt")); }); },
         [&] { ClickOn(Running()->DialogButton(TKxCustomDialog::daOk)); }});
  paths.clear();
  EXPECT_TRUE(ExecuteFileDialog(options, paths));
  StopSteps();
  EXPECT_EQ(paths, (std::vector<std::string>{root + "/A.txt", root + "/b.txt"}));
  // Enter in the list answers every chosen file, not only the one under the cursor.
  Steps({[&] { backend->Click(EntryPoint(Running(), "b.txt")); },
         [&] { withKey(VK_SHIFT, [&] { backend->Click(EntryPoint(Running(), "A.txt")); }); },
         [&] { backend->PressKey(VK_RETURN); }});
  paths.clear();
  EXPECT_TRUE(ExecuteFileDialog(options, paths));
  StopSteps();
  EXPECT_EQ(paths, (std::vector<std::string>{root + "/A.txt", root + "/b.txt"}));
  // A double click still opens a folder, and a click then chooses one of its files.
  Steps({[&] { backend->DoubleClick(EntryPoint(Running(), "docs")); },
         [&] { EXPECT_EQ(Running()->Folder(), root + "/docs"); },
         [&] { backend->Click(EntryPoint(Running(), "z.txt")); },
         [&] { ClickOn(Running()->DialogButton(TKxCustomDialog::daOk)); }});
  paths.clear();
  EXPECT_TRUE(ExecuteFileDialog(options, paths));
  StopSteps();
  EXPECT_EQ(paths, std::vector<std::string>{root + "/docs/z.txt"});
  options.InitialFolder.clear();
  // Without the option a click chooses one file as before.
  Steps({[&] { backend->Click(EntryPoint(Running(), "A.txt")); },
         [&] { withKey(VK_CONTROL, [&] { backend->Click(EntryPoint(Running(), "b.txt")); }); },
         [&] { ClickOn(Running()->DialogButton(TKxCustomDialog::daOk)); }});
  options.MultipleSelection = false;
  paths.clear();
  EXPECT_TRUE(ExecuteFileDialog(options, paths));
  StopSteps();
  EXPECT_EQ(paths.size(), 1u);
}

TEST_F(KxFileOpenDialog, CancelEscapeAndOkWithoutANameAnswerNothing) {
  const std::vector<std::pair<const char*, std::function<void()>>> ways = {
      {"Cancel", [&] { ClickOn(Running()->DialogButton(TKxCustomDialog::daCancel)); }},
      {"Escape", [&] { backend->PressKey(VK_ESCAPE); }},
      {"close button", [&] { ClickOn(Running()->Header()->CloseButton()); }},
  };
  for (const auto& [how, cancel] : ways) {
    // OK is refused while the edit is empty, so the cancelling step ends the run.
    Steps({[&] { ClickOn(Running()->DialogButton(TKxCustomDialog::daOk)); },
           [&] { backend->PressKey(VK_RETURN, ssCtrl); }, cancel});
    std::string path = "unchanged";
    EXPECT_FALSE(ExecuteFileOpenDialog(path)) << how;
    StopSteps();
    EXPECT_EQ(path, "unchanged") << how;
  }
  EXPECT_EQ(Application->ModalLevel(), 0);
  EXPECT_EQ(form->ControlCount(), 1);  // every dialog was freed; the desktop stays
}

// The working folder's item in the tree is scrolled into view once the dialog shows, however far down
// the tree it stands (here under forty sibling folders).
TEST_F(KxFileOpenDialog, TheOpenFolderIsInViewInTheTreeWhenTheDialogShows) {
  for (int i = 0; i < 40; ++i) std::filesystem::create_directories(tmp.Path() / "deep" / ("a" + std::to_string(100 + i)));
  std::filesystem::create_directories(tmp.Path() / "deep" / "zz");
  TRect row, area;
  std::string selected;
  Steps({[&] {
           TKxTree* tree = Running()->FolderTree();
           TKxCustomTreeItem* item = tree->GetSelectedItem();
           ASSERT_NE(item, nullptr);
           selected = static_cast<TKxTreeItem*>(item)->Text();
           row = tree->ItemRect(item);
           area = tree->RowsArea();
         },
         [&] { ClickOn(Running()->DialogButton(TKxCustomDialog::daCancel)); }});
  // The dialog starts in the working folder, the way a document's file is asked for.
  const std::string working = platform::WorkingFolder();
  platform::SetWorkingFolder(root + "/deep/zz");
  std::string path;
  EXPECT_FALSE(ExecuteFileOpenDialog(path));
  platform::SetWorkingFolder(working);
  StopSteps();
  EXPECT_EQ(selected, "zz");
  EXPECT_FALSE(row.IsEmpty());
  EXPECT_GE(row.Top, area.Top);
  EXPECT_LE(row.Bottom, area.Bottom);
}

TEST_F(KxFileOpenDialog, AFilterListsFoldersAndTheFilesOfTheChosenMasksInAnyCase) {
  std::ofstream(tmp.Path() / "photo.JPG") << "j";
  std::ofstream(tmp.Path() / "icon.ico") << "i";
  auto* d = new TKxFileOpenDialog(form);
  d->SetParent(desktop);
  d->SetFilter("Изображения (jpg, ico)|*.jpg;*.ico|Тексты|?.txt|Все файлы (*.*)|*.*"_cp);
  ASSERT_NE(d->FilterCombo(), nullptr);
  EXPECT_EQ(d->FilterCombo()->GetCount(), 3);
  EXPECT_EQ(Names(d), (std::vector<std::string>{"[docs]", std::string("[Архив]"_cp), "icon.ico", "photo.JPG"}));
  d->FilterCombo()->SetItemIndex(1);  // as the user picks it
  EXPECT_EQ(d->FilterIndex(), 1);
  EXPECT_EQ(Names(d), (std::vector<std::string>{"[docs]", std::string("[Архив]"_cp), "A.txt", "b.txt"}));
  d->SetFilterIndex(2);
  EXPECT_EQ(Names(d).size(), 8u);  // every file, the registry store's too
  d->Free();
}

TEST_F(KxFileOpenDialog, AMissingFileThatMustExistKeepsTheDialogOpenWithAnError) {
  TFileDialogOptions options;
  options.Title = "Загрузка"_cp;
  options.FileMustExist = true;
  bool titled = false, errorShown = false;
  Steps({[&] { titled = Running()->GetCaption()->Text() == "Загрузка"_cp; },
         [&] { ClickOn(Running()->FileNameEdit()); },
         [&] { backend->TypeText("none.txt"); },
         [&] { backend->PressKey(VK_RETURN, ssCtrl); },
         [&] {
           for (int i = 0; i < form->ControlCount(); ++i)
             if (auto* box = dynamic_cast<TKxMessageBox*>(form->Controls(i)))
               errorShown = box->TextPanel()->Text().Text() == "Файл \"none.txt\" не найден."_cp;
         },
         [&] { backend->PressKey(VK_ESCAPE); },  // the error box goes; the dialog is still there
         [&] { EXPECT_NE(Running(), nullptr); },
         [&] { Running()->FileNameEdit()->Text().SetText("b.txt"); },
         [&] { ClickOn(Running()->DialogButton(TKxCustomDialog::daOk)); }});
  std::string path;
  EXPECT_TRUE(ExecuteFileDialog(options, path));
  StopSteps();
  EXPECT_TRUE(titled);
  EXPECT_TRUE(errorShown);
  EXPECT_EQ(path, root + "/b.txt");
  EXPECT_EQ(options.InitialFolder, root);  // the next run starts where this one ended
}

TEST_F(KxFileOpenDialog, SavingAddsTheDefaultExtensionAndAsksBeforeReplacing) {
  TFileDialogOptions options;
  options.Save = true;
  options.DefaultExt = "*.txt";
  options.OverwritePrompt = true;
  const auto answer = [&](TKxCustomDialog::TDialogAction which) {
    for (int i = 0; i < form->ControlCount(); ++i)
      if (auto* box = dynamic_cast<TKxMessageBox*>(form->Controls(i))) ClickOn(box->DialogButton(which));
  };
  std::string question;
  // Closes whatever is still open, so that a run that went wrong fails instead of waiting for ever.
  const auto escape = [&] { backend->PressKey(VK_ESCAPE); };
  Steps({[&] { EXPECT_EQ(Running()->GetCaption()->Text(), "Сохранение файла"_cp); },
         [&] { ClickOn(Running()->FileNameEdit()); },
         [&] { backend->TypeText("A"); },
         [&] { backend->PressKey(VK_RETURN, ssCtrl); },
         [&] {
           for (int i = 0; i < form->ControlCount(); ++i)
             if (auto* box = dynamic_cast<TKxMessageBox*>(form->Controls(i))) question = box->TextPanel()->Text().Text();
         },
         [&] { answer(TKxCustomDialog::daNo); },  // not replaced: the dialog stays
         [&] { EXPECT_NE(Running(), nullptr); },
         [&] { backend->PressKey(VK_RETURN, ssCtrl); },
         [&] { answer(TKxCustomDialog::daYes); },
         escape, escape});
  std::string path;
  EXPECT_TRUE(ExecuteFileDialog(options, path));
  StopSteps();
  EXPECT_EQ(question, "Файл \"A.txt\" уже существует.\rЗаменить его?"_cp);
  EXPECT_EQ(path, root + "/A.txt");

  // A new name is answered at once, with the extension added; one with its own extension keeps it.
  Steps({[&] { ClickOn(Running()->FileNameEdit()); }, [&] { backend->TypeText("new"); },
         [&] { backend->PressKey(VK_RETURN, ssCtrl); }, escape});
  EXPECT_TRUE(ExecuteFileDialog(options, path));
  StopSteps();
  EXPECT_EQ(path, root + "/new.txt");
  Steps({[&] { ClickOn(Running()->FileNameEdit()); }, [&] { backend->TypeText("new.png"); },
         [&] { backend->PressKey(VK_RETURN, ssCtrl); }, escape});
  EXPECT_TRUE(ExecuteFileDialog(options, path));
  StopSteps();
  EXPECT_EQ(path, root + "/new.png");
}

TEST_F(KxFileOpenDialog, FolderModeListsOnlyFoldersAndAnswersTheOpenOrTheNamedFolder) {
  // OK without a name answers the open folder; a folder clicked in the list is the answer; a name that
  // is no folder shows the error and keeps the dialog.
  TFileDialogOptions options;
  options.SelectFolder = true;
  std::vector<std::string> listed;
  bool captioned = false, errorShown = false;
  Steps({[&] {
           listed = Names(Running());
           captioned = Running()->GetCaption()->Text() == "Выбор папки"_cp;
         },
         [&] { backend->DoubleClick(EntryPoint(Running(), "docs")); },
         [&] { EXPECT_TRUE(Running()->DialogAction(TKxCustomDialog::daOk)->Enabled()); },
         [&] { ClickOn(Running()->DialogButton(TKxCustomDialog::daOk)); }});
  std::vector<std::string> paths;
  EXPECT_TRUE(ExecuteFileDialog(options, paths));
  StopSteps();
  EXPECT_TRUE(captioned);
  EXPECT_EQ(listed, (std::vector<std::string>{"[docs]", std::string("[Архив]"_cp)}));
  EXPECT_EQ(paths, std::vector<std::string>{root + "/docs"});

  options.InitialFolder = root;
  Steps({[&] { backend->Click(EntryPoint(Running(), "Архив"_cp)); },
         [&] { EXPECT_EQ(Running()->FileNameEdit()->Text().Text(), "Архив"_cp); },
         [&] { ClickOn(Running()->DialogButton(TKxCustomDialog::daOk)); }});
  std::string path;
  EXPECT_TRUE(ExecuteFileDialog(options, path));
  StopSteps();
  EXPECT_EQ(path, root + "/" + std::string("Архив"_cp));

  options.InitialFolder = root;
  Steps({[&] { Running()->FileNameEdit()->Text().SetText("b.txt"); },
         [&] { ClickOn(Running()->DialogButton(TKxCustomDialog::daOk)); },
         [&] {
           for (int i = 0; i < form->ControlCount(); ++i)
             if (auto* box = dynamic_cast<TKxMessageBox*>(form->Controls(i)))
               errorShown = box->TextPanel()->Text().Text() == "Папка \"b.txt\" не найдена."_cp;
         },
         [&] { backend->PressKey(VK_ESCAPE); },
         [&] { EXPECT_NE(Running(), nullptr); },
         [&] { backend->PressKey(VK_ESCAPE); }});
  EXPECT_FALSE(ExecuteFileDialog(options, path));
  StopSteps();
  EXPECT_TRUE(errorShown);
}

}  // namespace
}  // namespace kx::testing
