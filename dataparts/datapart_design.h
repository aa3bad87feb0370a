#pragma once
// The design-mode side of the form data parts: the grid's plugin and mapper, the multi-field column and
// the attribute part's plugin and mapper, registered at start-up after the grid.
namespace kx {

// The multi-field column into the entity and field-kind registries, the plugins and mappers into theirs.
void RegisterDataPartDesign();

}  // namespace kx
