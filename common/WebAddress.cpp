#include "common/WebAddress.h"

#include "platform/win/Text.h"

bool IsWebAddress(const std::string& address) {
    const std::string lower = win::ToLowerAscii(address);
    std::size_t hostStart = lower.rfind("https://", 0) == 0 ? 8 : lower.rfind("http://", 0) == 0 ? 7 : 0;
    if (hostStart == 0 || hostStart >= lower.size()) return false;
    // No spaces or control characters anywhere; a host before any path.
    for (char c : address)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
    return lower[hostStart] != '/';
}
