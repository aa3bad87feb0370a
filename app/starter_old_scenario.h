#pragma once
// The starter application's designer forms kept the older way (doc/old_form_store.md), as a folder
// carried over from an older program holds them: each form a resource of its class in the metadata
// (numbered within the class, IDF), its record under the registry store's key "Scenario", with the form
// addresses it holds in the older (IDT, IDF) form, and "Scenario.kxr" in the working folder telling the
// designer's next session to convert it (designer/scenario_convert.h). The users' forms stay as they are.
#include <string_view>

namespace kx {

inline constexpr std::string_view kOldScenarioMarker = "Scenario.kxr";
inline constexpr std::string_view kOldScenarioRoot = "Scenario";

// In a folder the starter application completed whose designer has no forms yet (neither
// "ScenarioDesigner.stg" nor "Scenario.kxr"): every live form of the users' base configuration becomes a
// form resource of its class (the class's default forms follow) in a metadata alteration, and its record
// is written into the registry store under the class and that number; the marker file comes last, so a
// failure leaves no half scenario to convert. True when it wrote it, false when the designer has forms
// already. Needs the libraries started and the data stopped.
bool MakeStarterOldScenario();

}  // namespace kx
