// Read by LeakSanitizer in sanitizer builds; unused otherwise.
// libsndfile leaves the Vorbis decoder state of a malformed Ogg stream behind when
// its open fails (inside libvorbis; nothing of ours holds it).
extern "C" const char* __lsan_default_suppressions() { return "leak:vorbis_info_init\n"; }
