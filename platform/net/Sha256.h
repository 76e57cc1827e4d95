// The SHA-256 digest of a file, for the user to compare before opening a download.
#pragma once

#include <string>

namespace net {

// Lower-case hex; "" when the file cannot be read.
std::string Sha256OfFile(const std::string& path);

}  // namespace net
