// What libladspahost.so exports besides its class table's entries (DllGetClassObject and its
// kind): the functions and classes marked LADSPAHOST_API, which programs and tests call directly.
// The library is compiled with hidden visibility, so everything else stays inside it.
#pragma once

#define LADSPAHOST_API __attribute__((visibility("default")))
