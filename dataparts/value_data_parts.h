#pragma once
// Registration of the value data parts: the calculator, the variable, the list-value and the
// script-computed parts into DataPartClasses, the variables' design plugin into the plugin classes and
// its action mapper into the action-mapper classes. Later calls do nothing.
namespace kx {

void RegisterValueDataParts();

}  // namespace kx
