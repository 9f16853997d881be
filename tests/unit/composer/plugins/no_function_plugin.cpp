// A test plug-in library that forgot its registration function.
extern "C" __attribute__((visibility("default"))) int lumenplay_something_else() { return 1; }
