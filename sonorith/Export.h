// What libsonorith.so exports besides its class table's entries (DllGetClassObject and its
// kind): the functions marked SONORITH_API, which programs and other libraries call
// directly, and those marked SONORITH_TEST_API, the registration of the engine's parts and
// the hooks that the tests (and benchmarks) linking the library call. The library is
// compiled with hidden visibility, so everything else stays inside it; white-box tests link
// the engine's objects (sonorith_objects). scripts/check-symbols.sh fails on an export of
// the first kind that no program or library calls.
#pragma once

#define SONORITH_API __attribute__((visibility("default")))
#define SONORITH_TEST_API SONORITH_API
