// A shared object that loads fine but is no component library.
extern "C" __attribute__((visibility("default"))) int SonavelleTestNotAComponent() { return 42; }
