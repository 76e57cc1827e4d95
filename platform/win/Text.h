// Small text and path helpers every layer uses. Case folding is ASCII only: file
// extensions, registry names and the like, never user text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace win {

std::string ToLowerAscii(std::string_view text);
bool EqualsNoCase(std::string_view a, std::string_view b);
bool EndsWithNoCase(std::string_view text, std::string_view tail);
// "folder" + "/" + "name", with exactly one slash between them ("" stays "name").
std::string JoinPath(std::string_view folder, std::string_view name);
// A number as the user types it into a field: spaces and tabs around it, a decimal
// point or a decimal comma ("0,5"); nothing when it is no finite number.
std::optional<double> ParseTypedNumber(std::string_view text);

}  // namespace win
