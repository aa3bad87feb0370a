// The client application on the headless back end: initialisation, the posted start, exceptions turned
// into reports and notices, objects freed later, local sessions with their server half and plugins, and
// the title.
#include "scenario/client_application.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "controls/containers.h"
#include "controls/kx_form.h"
#include "controls/notices.h"
#include "controls/size_editor.h"
#include "controls/skins.h"
#include "controls/docking.h"
#include "foundation/config.h"
#include "foundation/errors.h"
#include "foundation/registry.h"
#include "foundation/sys_log.h"
#include "platform/tests/temp_folder.h"
#include "platform/ui/application.h"
#include "platform/ui/graphics.h"
#include "platform/ui/headless.h"
#include "scenario/core_transport.h"
#include "scenario/loop_back_transport.h"
#include "scenario/main_form.h"
#include "controls/desktop_painter.h"
#include "scenario/tests/client_app_fixture.h"
#include "values/kx_image.h"

namespace kx::testing {
namespace {

// The classes are registered as B, A and the plain one, yet A and B are expected in that order and
// the plain one not at all. Neither registration order nor mere registration decides the result.
TEST_F(ClientAppFixture, InitializeBuildsTheMainWindowStoresAndOnePluginPerClass) {
  {
    // The icon file and the setting that names it must both exist before Initialize, which loads
    // the icon. The 16 pixel width is checked again on the main window.
    platform::TBitmap icon(16, 16);
    icon.SaveToFile(tmp.File("app.png"));
  }
  Config("AppIcon=app.png\r\n");
  PluginClasses().RegisterClasses({&TClAppTestPluginB::StaticClass(), &TClAppTestPluginA::StaticClass(),
                                   &TClAppPlainPlugin::StaticClass()});
  MakeApp();
  app->Initialize();
  ASSERT_NE(app->MainForm(), nullptr);
  EXPECT_EQ(platform::Application->MainForm(), app->MainForm());
  EXPECT_EQ(app->MainForm()->Painter(), app->Painter());
  EXPECT_EQ(DockDesktop(), app->GetDesktop());
  ASSERT_NE(app->MainForm()->Icon(), nullptr);
  EXPECT_EQ(app->MainForm()->Icon()->Width(), 16);
  EXPECT_EQ(app->MainForm()->Caption(), "Kestrovane");
  // The exact positions are checked, not only that the two prefixes are known.
  EXPECT_EQ(ImageMan().IndexOfPrefix("sys"), 2);
  EXPECT_EQ(ImageMan().IndexOfPrefix("col"), 3);
  // Core plugins only, in class-name order, each given the application before its constructor ran.
  ASSERT_EQ(app->PluginCount(), 2);
  EXPECT_EQ(app->Plugin(0)->ClassName(), "TClAppTestPluginA");
  EXPECT_EQ(app->Plugin(1)->ClassName(), "TClAppTestPluginB");
  EXPECT_EQ(static_cast<TCoreClientPlugin*>(app->Plugin(0))->GetClientApplication(), app.get());
  EXPECT_NE(app->GetActionList().FindByName("PluginBAction"), nullptr);

  // A try block is used because the message is compared too. The plugin count afterwards shows
  // that the refused call added no second set.
  try {
    app->Initialize();
    ADD_FAILURE() << "second Initialize accepted";
  } catch (const EKxException& e) {
    EXPECT_EQ(std::string(e.what()), kFormAlreadyCreated);
  }
  EXPECT_EQ(app->PluginCount(), 2);
}

// A plugin that takes a picture and measures it while it is made, as a toolbar laying out its tools does,
// and keeps it for the session.
class TClAppPicturePlugin : public TCoreClientPlugin {
  KX_CLASS(TClAppPicturePlugin, TCoreClientPlugin)
 public:
  explicit TClAppPicturePlugin(platform::TComponent* owner) : TCoreClientPlugin(owner) {
    // Runs inside Initialize, so the result shows whether the pictures were ready at that moment.
    // A failed load leaves the size at zero.
    Kept = LoadKxImageByName("filesave");
    SizeAtStart = Kept ? Kept->GetSize() : TSize{};
  }
  // Held as long as the plugin lives, so a failed look-up kept by this image would also spoil the
  // later load in the test.
  std::unique_ptr<TKxImage> Kept;
  // Static, so the test can read it without finding the plugin; it therefore keeps its value
  // between runs and has to be reset before Initialize.
  static inline TSize SizeAtStart;
};

// The default pictures are in the system store before the plugins look them up: a look-up that failed
// is kept while its image lives, and every later tool of that picture showed blank for the session.
TEST_F(ClientAppFixture, PluginsFindTheDefaultPicturesOnTheFirstStart) {
  PluginClasses().RegisterClasses({&TClAppPicturePlugin::StaticClass()});
  TClAppPicturePlugin::SizeAtStart = {};
  MakeApp();
  app->Initialize();
  EXPECT_EQ(TClAppPicturePlugin::SizeAtStart.cx, 16);
  // Loaded while the plugin still holds its own image, the situation in which a bad look-up would
  // be seen again.
  std::unique_ptr<TKxImage> later = LoadKxImageByName("filesave");
  ASSERT_NE(later, nullptr);
  EXPECT_EQ(later->GetSize().cy, 16);
}

// Initialize has to finish without raising; a null icon on the form stands for the default.
TEST_F(ClientAppFixture, AMissingIconFileLeavesTheDefaultIcon) {
  Config("AppIcon=missing.png\r\n");
  MakeApp();
  app->Initialize();
  EXPECT_EQ(app->MainForm()->Icon(), nullptr);
}

// Three applications in turn use the same registry store: the first saves a colour, the second
// reads it back, and the third meets a damaged value.
TEST_F(ClientAppFixture, PainterIsKeptInTheApplicationsStoreAndReadBackAtInitialize) {
  MakeApp();
  app->Painter()->SetColor1(platform::RGB(10, 20, 30));
  app->SavePainter();
  app.reset();
  MakeApp();
  // The constructor alone does not read the store. This also proves that the chosen colour is not
  // the default, without which the equality after Initialize would prove nothing.
  EXPECT_NE(app->Painter()->Color1(), platform::RGB(10, 20, 30));
  app->Initialize();
  EXPECT_EQ(app->Painter()->Color1(), platform::RGB(10, 20, 30));
  EXPECT_EQ(app->GetDesktop()->Painter(), app->Painter());
  // A damaged stored value leaves the default painter and the start goes on.
  app.reset();
  {
    // The block ends the life of this store object before the next application opens its own.
    TConfigStore store{std::string(kClientAppStore)};
    const char garbage[] = "\x10\x00\x00\x64 not a record";
    // The size counts the closing zero of the array as well.
    store.WriteValue(kPainterKey, CreateCell(CELL_NONE, garbage, sizeof garbage));
  }
  MakeApp();
  app->LoadPainter();  // what Initialize runs first
  // Compared with a freshly made painter, so the test does not depend on which colour is the
  // default.
  EXPECT_EQ(app->Painter()->Color1(), TDesktopPainterImage().Color1());
}

TEST_F(ClientAppFixture, MainWindowCloseAndTerminateAndEveryRoutedMessage) {
  MakeApp();
  app->Initialize();
  TObject* closedBy = nullptr;
  // The handler is given the application as sender, not the form, and its choice travels back
  // through the action reference.
  app->OnMainFormClose = [&](TObject* sender, platform::TCloseAction& action) {
    closedBy = sender;
    action = platform::caNone;
  };
  // Starts as caFree, so finding caNone afterwards proves that the handler's value came back.
  platform::TCloseAction action = platform::caFree;
  // The event is called directly and no real close takes place, so the window remains for the
  // checks that follow.
  app->MainForm()->OnClose(app->MainForm(), action);
  EXPECT_EQ(closedBy, app.get());
  EXPECT_EQ(action, platform::caNone);

  int routed = 0;
  struct TCounter : TObject {
    int* Count;
    void Seen(platform::TComponent*, void* parameter) {
      // Only loop-back messages are counted, since other window messages may pass through the same
      // signal while the loop runs.
      if (static_cast<platform::TMsg*>(parameter)->message == WM_KX_LOOP_BACK) ++*Count;
    }
  } counter;
  counter.Count = &routed;
  app->OnMessage()->Connect(SignalMethod<&TCounter::Seen>(&counter));
  // The application has no action for command 99, yet the message still reaches the signal, so
  // routing does not depend on the command being known.
  PostToApp(99, {});
  Run();
  EXPECT_EQ(routed, 1);
  // The counter lives on the stack while the application lives until TearDown, which runs the loop
  // again; a connection left in place could call a dead object.
  app->OnMessage()->DisconnectObject(&counter);

  app->Terminate();
  EXPECT_TRUE(app->Terminating());
  EXPECT_TRUE(platform::Application->Terminated());
}

// While AppTitle is set, SetTitle changes neither the title nor the caption.
TEST_F(ClientAppFixture, ConfiguredTitleWinsOverEveryTitle) {
  Config("AppTitle=" + std::string("Моя программа"_cp) + "\r\n");  // ini files are Windows-1251
  MakeApp();
  app->Initialize();
  EXPECT_EQ(app->MainForm()->Caption(), "Моя программа"_cp);
  app->SetTitle("Рабочий стол"_cp);
  EXPECT_EQ(app->Title(), "Моя программа"_cp);
  EXPECT_EQ(app->MainForm()->Caption(), "Моя программа"_cp);

  // The same application goes on without the setting, and the next SetTitle takes effect, so the
  // setting is looked up again on each call and not kept from the start.
  Config("");
  app->SetTitle("Рабочий стол"_cp);
  EXPECT_EQ(app->MainForm()->Caption(), "Рабочий стол"_cp);
}

// Each activation posts a start of its own because nothing has run yet. The first one starts the
// application; the second is refused with an exception that ends up as a notice and a saved
// report.
TEST_F(ClientAppFixture, TwoActivationsBeforeTheStartRunStartOnceAndShowTheRefusal) {
  MakeApp();
  app->Initialize();
  TKxMainForm* main = app->MainForm();
  main->OnActivate(main);
  main->OnActivate(main);
  EXPECT_EQ(app->starts, 0);  // posted: runs from the loop
  Run();
  EXPECT_EQ(app->starts, 1);
  EXPECT_TRUE(app->Started());
  EXPECT_EQ(NoticeText(), kAppAlreadyStarted);
  EXPECT_EQ(ErrorFiles(), 2u);  // not quiet: reported (saved, no session)
  // Started: a later activation posts nothing.
  main->OnActivate(main);
  Run();
  EXPECT_EQ(app->starts, 1);
}

// Goes through a real Show where the test above calls the activation event by hand.
TEST_F(ClientAppFixture, ShowingTheMainWindowStartsTheApplicationFromTheLoop) {
  MakeApp();
  app->Initialize();
  app->MainForm()->Show();  // activated by the window layer
  Run();
  EXPECT_EQ(app->starts, 1);
  EXPECT_TRUE(app->Started());
  EXPECT_TRUE(app->GetDesktop()->Showing());
  // A second posted start would have left the refusal notice here.
  EXPECT_EQ(CurrentNoticeWindow(), nullptr);
}

// The attempt is counted although it failed, and Started answers false again, so a failed start is
// not taken for a running application.
TEST_F(ClientAppFixture, ARaisingStartClearsTheStartedBit) {
  MakeApp();
  app->Initialize();
  app->failStart = true;
  app->MainForm()->OnActivate(app->MainForm());
  Run();
  EXPECT_EQ(app->starts, 1);
  EXPECT_FALSE(app->Started());
  EXPECT_EQ(NoticeText(), "start failed");
}

TEST_F(ClientAppFixture, ExceptionsAreReportedAndShownByKind) {
  MakeApp();
  app->Initialize();
  // A silent abort leaves no trace, a quiet error only shows a notice, and the other two kinds are
  // both shown and reported.
  struct TCase {
    const char* what;
    std::function<void()> raise;
    bool shown;
    bool reported;
  } cases[] = {
      {"silent abort", [] { throw EAbort(); }, false, false},
      {"quiet error", [] { throw EKxException(std::string("тихая"_cp), true); }, true, false},
      {"own error", [] { throw EKxException(std::string("своя"_cp)); }, true, true},
      {"plain error", [] { throw Exception(std::string("простая"_cp)); }, true, true},
  };
  for (const TCase& c : cases) {
    // The notice and the files of the previous case must go first, or they would be taken for the
    // result of this one.
    ClearNotice();
    std::filesystem::remove_all(tmp.Path() / "Errors");
    try {
      c.raise();
    } catch (const std::exception& e) {
      // The exception is caught by reference, so its real type is kept and HandleException can
      // tell the kinds apart. One saved report makes two files.
      app->HandleException(e);
    }
    EXPECT_EQ(CurrentNoticeWindow() != nullptr, c.shown) << c.what;
    EXPECT_EQ(ErrorFiles(), c.reported ? 2u : 0u) << c.what;
  }
  // A report that cannot be written is dropped; the notice still shows.
  ClearNotice();
  std::filesystem::remove_all(tmp.Path() / "Errors");
  // A plain file of this name stops the folder from being created, so writing the report has to
  // fail.
  std::ofstream(tmp.Path() / "Errors") << "a file where the folder should be";
  app->HandleException(EKxException(std::string("без отчета"_cp)));
  EXPECT_EQ(NoticeText(), "без отчета"_cp);
}

TEST_F(ClientAppFixture, ExceptionsOfPostedWorkReachTheHandlerFromTheLoop) {
  MakeApp();
  app->Initialize();
  PostToApp(99, {});  // an unknown command is ignored
  Run();
  EXPECT_EQ(CurrentNoticeWindow(), nullptr);
  app->failStart = true;
  // The start is posted without an activation. Its exception must end in the application's handler
  // and not come out of Run, which would fail the test.
  PostToApp(kLoopBackStart, {});
  Run();
  EXPECT_EQ(NoticeText(), "start failed");
}

// The count goes from 4 waiting objects to 3 when one is freed directly, and to 0 once the loop
// has run.
TEST_F(ClientAppFixture, ReleaseLaterFreesAfterTheMessageAndNeverTwice) {
  MakeApp();
  bool freedA = false, freedB = false, freedC = false, freedPlain = false;
  auto* a = new TClAppTracked(&freedA);
  auto* b = new TClAppTracked(&freedB);
  auto* c = new TClAppTracked(&freedC);
  auto* plain = new TClAppPlainTracked(&freedPlain);
  app->ReleaseLater(a);
  // The caller's pointer is cleared at once, while the object itself lives until the loop runs.
  app->ReleaseLaterAndNil(c);
  EXPECT_EQ(c, nullptr);
  // This one is not a component, so waiting and freeing must work for plain objects as well.
  app->ReleaseLater(plain);
  app->ReleaseLater(b);
  app->ReleaseLater(nullptr);  // posts nothing
  EXPECT_EQ(app->PendingReleases(), 4);
  b->Free();  // freed otherwise meanwhile: its handle frees nothing
  EXPECT_EQ(app->PendingReleases(), 3);
  PostToApp(kLoopBackRelease, {uint32_t{0x7FFF0000}});  // a handle never given out
  // B is left out because it was already freed above; the others must survive until the loop runs.
  EXPECT_FALSE(freedA || freedC || freedPlain);
  Run();
  EXPECT_TRUE(freedA && freedB && freedC && freedPlain);
  EXPECT_EQ(app->PendingReleases(), 0);
}

TEST_F(ClientAppFixture, ObjectsStillWaitingAreFreedWithTheApplication) {
  MakeApp();
  bool freed = false;
  app->ReleaseLater(new TClAppTracked(&freed));
  // The loop never ran, so the release message was not handled and the application itself had to
  // free the object.
  app.reset();
  EXPECT_TRUE(freed);
}

TEST_F(ClientAppFixture, LocalSessionStartsItsServerHalfAndPluginsAndStopsThem) {
  PluginClasses().RegisterClasses({&TClAppTestPluginA::StaticClass(), &TClAppNetPlugin::StaticClass()});
  // Registered B first, while the trace below expects A to start first.
  ServerPluginClassList().RegisterClasses({&TClAppServerPluginB::StaticClass(), &TClAppServerPluginA::StaticClass()});
  MakeApp();
  app->Initialize();
  auto* net = static_cast<TClAppNetPlugin*>(app->FindPlugin(TClAppNetPlugin::StaticClass()));
  ASSERT_NE(net, nullptr);
  EXPECT_EQ(net->Connection()->LocalName(), "TClAppNetPlugin");
  EXPECT_EQ(net->Connection()->RemoteName(), "TClAppNetPlugin");
  // The plugin exists from Initialize on, but has a server session only while a local session
  // runs.
  EXPECT_EQ(net->GetServerSession(), nullptr);

  app->StartSession(true, TUserLoginInfo{"user", "pw", 2});
  // The order is the point: the client opens, the server plugins start, the server opens, the
  // plugins are told, and the client's after-open step comes last, when everything is ready. The
  // server session gets no after-open entry.
  EXPECT_EQ(ClAppTrace(), (std::vector<std::string>{"client open", "server plugin A designer", "server plugin B designer",
                                               "server open", "plugin A session started", "client after open"}));
  EXPECT_TRUE(app->SessionRunning());
  EXPECT_TRUE(app->IsLocal());
  EXPECT_TRUE(app->GetTransport()->Local());
  EXPECT_EQ(app->GetClientSession()->LoginInfo().UserName, "user");
  EXPECT_EQ(app->GetServerSession()->LoginInfo().UserKind, 2);
  EXPECT_EQ(app->GetClientSession()->Application(), app.get());
  EXPECT_EQ(net->GetServerSession(), app->GetServerSession());
  EXPECT_EQ(app->ServerPluginCount(), 2);
  // The one instance answers what its own client half sends.
  EXPECT_EQ(net->Connection()->Call(7, {}).GetInt(1), 70);
  EXPECT_EQ(net->commands, std::vector<int32_t>{7});

  // A refused second start must leave the running session as it was.
  try {
    app->StartSession(true, TUserLoginInfo{});
    ADD_FAILURE() << "second start accepted";
  } catch (const EKxException& e) {
    EXPECT_EQ(std::string(e.what()), kSessionAlreadyStarted);
  }
  EXPECT_TRUE(app->SessionRunning());

  ClAppTrace().clear();
  app->StopSession();
  // The server session is closed and freed before the client's, the plugins are told once both are
  // gone, and the server plugins are freed last, in the reverse of their starting order.
  EXPECT_EQ(ClAppTrace(), (std::vector<std::string>{"server close", "server freed", "client close", "client freed",
                                               "plugin A session stopped", "server plugin B freed",
                                               "server plugin A freed"}));
  EXPECT_EQ(app->GetClientSession(), nullptr);
  EXPECT_EQ(app->GetServerSession(), nullptr);
  EXPECT_EQ(net->GetServerSession(), nullptr);
  EXPECT_FALSE(app->SessionRunning());
  EXPECT_EQ(app->ServerPluginCount(), 0);
  app->StopSession();  // none runs: nothing happens
  // Still the seven entries of the first stop.
  EXPECT_EQ(ClAppTrace().size(), 7u);
}

// The client session raises while opening, after it has been made, so StartSession has to undo its
// work and still pass the exception on with its text unchanged.
TEST_F(ClientAppFixture, AFailingStartLeavesNoSession) {
  ServerPluginClassList().RegisterClasses({&TClAppServerPluginA::StaticClass()});
  MakeApp();
  app->Initialize();
  failClientOpen = true;
  try {
    app->StartSession(true, TUserLoginInfo{"user", "", 0});
    ADD_FAILURE() << "failing start accepted";
  } catch (const EKxException& e) {
    EXPECT_EQ(std::string(e.what()), "open failed");
  }
  EXPECT_EQ(app->GetClientSession(), nullptr);
  EXPECT_EQ(app->GetServerSession(), nullptr);
  EXPECT_FALSE(app->SessionRunning());
  EXPECT_EQ(app->ServerPluginCount(), 0);
  // Nothing stands in the way of the next login.
  failClientOpen = false;
  // The factory reads the flag anew, so the same application can log in after the failure.
  app->StartSession(true, TUserLoginInfo{"user", "", 0});
  EXPECT_TRUE(app->SessionRunning());
}

TEST_F(ClientAppFixture, WithoutASessionFactoryNoSessionStarts) {
  MakeApp();
  // Taken away after the application is made, which shows that the factory is needed when a
  // session starts and not before.
  clientFactory.reset();
  EXPECT_THROW(app->StartSession(false, TUserLoginInfo{}), EKxException);
  EXPECT_EQ(app->GetClientSession(), nullptr);
}

TEST_F(ClientAppFixture, ReportsOfALocalSessionGoToTheErrorsFolder) {
  MakeApp();
  app->Initialize();
  app->StartSession(true, TUserLoginInfo{});
  // Called with no exception in flight. The session is local, so the report is saved as two files
  // and not sent.
  app->ReportError();
  EXPECT_EQ(ErrorFiles(), 2u);
}

}  // namespace
}  // namespace kx::testing
