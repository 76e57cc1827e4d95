// Reading a whole file in a test: what a program wrote, compared byte for byte.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace testcommon {

// The file's bytes; empty when it cannot be read.
inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The same bytes in the caller's container (std::vector<unsigned char> …).
template <class Bytes>
Bytes ReadWholeFileAs(const std::string& path) {
    const std::string bytes = ReadWholeFile(path);
    return Bytes(bytes.begin(), bytes.end());
}

}  // namespace testcommon
