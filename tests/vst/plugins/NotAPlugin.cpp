// A shared library without any VST entry point.
extern "C" __attribute__((visibility("default"))) int not_a_plugin() { return 42; }
