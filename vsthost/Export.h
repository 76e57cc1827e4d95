// What libplugwell.so exports besides its class table's entries (DllGetClassObject and its
// kind): the functions marked PLUGWELL_API, which programs and other libraries call directly
// (none: they reach the host through its classes), and those marked PLUGWELL_TEST_API, which
// the tests, benchmarks and fuzz targets linking the library call. The library is compiled
// with hidden visibility, so everything else stays inside it; scripts/check-symbols.sh fails
// on an export of the first kind that no program or library calls.
#pragma once

#define PLUGWELL_API __attribute__((visibility("default")))
#define PLUGWELL_TEST_API PLUGWELL_API
