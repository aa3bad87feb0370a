#pragma once
// The scenario runtime's registration function: starts its units on the program's start-up, in order.
namespace kx {

class TStartup;

// Units: the plugin registry PluginClasses ("SC_Base"); the client's entity and action-mapper registries
// ("SC_Client"); the server plugin registry ("SC_Server"); the option-page registry ("AppOptions",
// scenario/app_options.h); the screen-shot holder, freed at the end
// ("ScreenShots"); the form load options' no-form marker ("FormLoadOptions"); the object-model value class 8
// ("omValue"); the image type plugin's class in the type-plugin registry ("ImageTypePlugin"); the DS and
// DIALOGS script units' factories and the dialogs behind DIALOGS ("ScriptDialogs").
void RegisterScenarioLibrary(TStartup& startup);

}  // namespace kx
