// The Kestrovane program. The windowed client is assembled here as its subsystems are completed; until
// then the program reports which libraries it was built with.
#include <cstdio>

int main() {
  std::puts("Kestrovane: the engine libraries are built (platform, foundation and the subsystems present).");
  std::puts("The windowed client is not assembled yet; run the tests to exercise the libraries.");
  return 0;
}
