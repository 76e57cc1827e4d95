// Small text and path helpers every layer uses. Case folding is ASCII only: file
// extensions, registry names and the like, never user text.
#pragma once

#include <string>
#include <string_view>

namespace win {

std::string ToLowerAscii(std::string_view text);
bool EqualsNoCase(std::string_view a, std::string_view b);
bool EndsWithNoCase(std::string_view text, std::string_view tail);
// "folder" + "/" + "name", with exactly one slash between them ("" stays "name").
std::string JoinPath(std::string_view folder, std::string_view name);

}  // namespace win
