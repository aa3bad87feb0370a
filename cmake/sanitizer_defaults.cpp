// Linked into every program of a sanitizer build (KX_SANITIZE or KX_FUZZ): the leak checker ignores
// memory that system libraries keep in process-wide caches until exit (font lists, type registries,
// display connections). Leaks of our own code are reported as usual. Weak, so that a test program
// that names its own suppressions keeps them.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libpango-1.0.so\n"
         "leak:libpangoft2-1.0.so\n"
         "leak:libcairo.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libSDL2-2.0.so\n"
         "leak:libX11.so\n"
         "leak:libdbus-1.so\n";
}
