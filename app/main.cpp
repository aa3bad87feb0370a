// The Kestrovane program: the client of a business database application, in a window of its own.
#include "app/client_run.h"

int main() { return kx::RunKestrovane(); }
