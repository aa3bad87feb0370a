#pragma once
// The root class and class references live in platform/kx_object.h so that the window layer and every
// subsystem share one TObject.
#include "platform/kx_object.h"
