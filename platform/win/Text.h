// Small text and path helpers every layer uses. Case folding is ASCII only: file
// extensions, registry names and the like, never user text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace win {

// `text` without the characters of `blanks` at its start, its end or both.
std::string_view TrimStart(std::string_view text, std::string_view blanks = " \t");
std::string_view TrimEnd(std::string_view text, std::string_view blanks = " \t");
std::string_view Trim(std::string_view text, std::string_view blanks = " \t");

std::string ToLowerAscii(std::string_view text);
bool EqualsNoCase(std::string_view a, std::string_view b);
bool EndsWithNoCase(std::string_view text, std::string_view tail);
// "folder" + "/" + "name", with exactly one slash between them ("" stays "name").
std::string JoinPath(std::string_view folder, std::string_view name);
// The folder part of a path, as dirname takes it: "." when there is none, "/" for a name
// in the root; a trailing slash ends the folder part ("a/b/" is in "a/b").
std::string ParentFolder(std::string_view path);
// All bytes of a regular file; nothing when it is no regular file or cannot be read (a
// folder or a pipe would otherwise read as empty or block).
std::optional<std::string> ReadWholeFile(const std::string& path);
// A number as the user types it into a field: spaces and tabs around it, a decimal
// point or a decimal comma ("0,5"); nothing when it is no finite number.
std::optional<double> ParseTypedNumber(std::string_view text);
// A whole number as a dialog's integer field reads it: spaces and tabs around it, a sign;
// nothing when it is no number or does not fit a long.
std::optional<long> ParseTypedInteger(std::string_view text);

// UTF-8 → UTF-16 for text a person reads: each ill-formed part becomes one U+FFFD.
std::u16string Utf8ToUtf16Replacing(std::string_view utf8);
// UTF-8 → UTF-16 for file names and stored values, which are bytes and need not be UTF-8
// (a Latin-1 name from an old disk): each byte of an ill-formed part becomes the lone
// surrogate U+DC00 + byte, which Utf16ToUtf8 turns back into that byte.
std::u16string Utf8ToUtf16RoundTrip(std::string_view utf8);
// UTF-16 → UTF-8; U+DC80..U+DCFF become their bytes again, any other unpaired surrogate
// U+FFFD. `exact` (when given) is cleared when an unpaired surrogate was met.
std::string Utf16ToUtf8(std::u16string_view utf16, bool* exact = nullptr);
bool IsValidUtf8(std::string_view text);
// The text with each ill-formed part as U+FFFD: what a window can show of a file name.
std::string ValidUtf8(std::string_view text);

}  // namespace win
