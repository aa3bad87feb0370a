#pragma once
// Start-up of the application plugins: the unit "TableDriver" registers the table drivers and, at its
// end, frees the driver and index-list registries; "DP_Recalc", "DP_Search" and "DP_ExecuteInfo" the
// recalculation button, the object search field and execution info; "DP_AppOptions" the options dialog's
// plugin; "DP_DesktopOptions" the desktop page of the options dialog and the desktop's run-time menu;
// "DP_PluginMan" the system action list page; "DP_ScreenShot" the form screenshot and its page;
// "DP_DataImport" the data import plugin; "DP_BlobStore" the documents in the database; "DP_UserHelp" user
// help; "DP_WindowList" the window list; "DP_Calculator" the calculator; "OmImagesStore" the class-icon
// image store "om" (index 4); "DP_DataAnalysis" the referential-integrity check; "DP_Halt" the halt, the
// save indicator and the statistics window; "DP_TransactBrowserSrv" and "DP_TransactBrowser" the two halves
// of the transaction browser; "FirstAppTaskDVAlt", "SecondAppTaskDVAlt" and "ThirdAppTaskDVAlt" the
// data-version tasks of three application configurations; "omAnalyser" the model analyser's signs registry
// and "DP_OMAnalize" its plugin.
namespace kx {

class TStartup;

void RegisterPluginsLibrary(TStartup& startup);

}  // namespace kx
