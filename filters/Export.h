// What libfiltrane.so exports besides its class table's entries (DllGetClassObject and its
// kind): the functions and classes marked FILTRANE_API, which programs and tests call directly.
// The library is compiled with hidden visibility, so everything else stays inside it.
#pragma once

#define FILTRANE_API __attribute__((visibility("default")))
