// A program made of the libraries below the controls alone, every object file of theirs linked in
// (tools/CMakeLists.txt): it links only while none of them needs the window layer, SDL2, Cairo or Pango.
int main() { return 0; }
