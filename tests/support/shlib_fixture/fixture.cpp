// A tiny library that the loader's tests copy into temporary installations
// and load by name: one plain function and the version entry points that
// the version lookup may choose.
extern "C" {
int shlib_fixture_answer(void) { return 42; }
int get_shlib_fixture_version(void) { return 7; }
int get_icuuc40_version(void) { return 40; }
int get_lib_version(void) { return 61; }
int get_version(void) { return 1; }
}
