/*
 * Table-driven tests of the text helpers: trimming a given set of blank characters at either end,
 * the parent folder of a path, lower-casing and comparing ASCII letters only, strict parsing of
 * typed integers within the range of a long, and reading a whole file, which gives nullopt for
 * anything but a regular file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/win/Text.h"

namespace wintest {
namespace {

TEST(Text, TrimTakesOnlyTheGivenBlanksAtEachEnd) {
    struct Row {
        const char* text;
        const char* blanks;
        const char* start;
        const char* end;
        const char* both;
    };
    // Only characters in the given set are removed: with blanks " ", the row " \tx\t " loses just
    // its outer spaces and keeps both tabs.
    const Row rows[] = {
        {"", " \t", "", "", ""},
        {" \t \t", " \t", "", "", ""},
        {" a b\t", " \t", "a b\t", " a b", "a b"},
        {"\r\nline\r\n", "\r\n", "line\r\n", "\r\nline", "line"},
        {" \tx\t ", " ", "\tx\t ", " \tx\t", "\tx\t"},
        {"word", " \t", "word", "word", "word"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(win::TrimStart(r.text, r.blanks), r.start) << '"' << r.text << '"';
        EXPECT_EQ(win::TrimEnd(r.text, r.blanks), r.end) << '"' << r.text << '"';
        EXPECT_EQ(win::Trim(r.text, r.blanks), r.both) << '"' << r.text << '"';
    }
}

TEST(Text, ParentFolderIsWhatDirnameGives) {
    // The slash is the only separator, so a backslash stays inside the last name and
    // "/home/u/a\\b.wav" has parent "/home/u". A bare name and an empty path both give ".", and
    // the root is its own parent.
    const std::pair<const char*, const char*> rows[] = {
        {"/home/u/a.wav", "/home/u"}, {"/a.wav", "/"}, {"/", "/"},       {"a.wav", "."},
        {"", "."},                    {"a/b/", "a/b"}, {"rel/x", "rel"}, {"/home/u/a\\b.wav", "/home/u"},
    };
    for (const auto& [path, parent] : rows) EXPECT_EQ(win::ParentFolder(path), parent) << path;
}

TEST(Text, LowerCaseTouchesOnlyAsciiLetters) {
    // Bytes of non-ASCII letters are left as they are; only A to Z change.
    EXPECT_EQ(win::ToLowerAscii("HTTP://Host/ÄÖ.WAV"), "http://host/ÄÖ.wav");
    EXPECT_EQ(win::ToLowerAscii(""), "");
    EXPECT_TRUE(win::EqualsNoCase("WaV", "wAv"));
    // The lengths must match too, so "wav" and "wave" differ.
    EXPECT_FALSE(win::EqualsNoCase("wav", "wave"));
}

// What a dialog's integer field takes; a number too large for a long is no number.
TEST(Text, TypedIntegerTakesBlanksAndASignAndNothingElse) {
    // The boundary rows assume a 64-bit long: LONG_MAX itself parses, while one more, or one less
    // than LONG_MIN, is refused. A hex prefix, a decimal point and trailing letters are refused as
    // well.
    const std::pair<const char*, std::optional<long>> rows[] = {
        {"42", 42},
        {" \t-17 \t", -17},
        {"+8", 8},
        {"0", 0},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-3", std::nullopt},
        {"4 2", std::nullopt},
        {"12abc", std::nullopt},
        {"1.5", std::nullopt},
        {"0x10", std::nullopt},
        {"9223372036854775807", LONG_MAX},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"99999999999999999999999", std::nullopt},
    };
    for (const auto& [typed, value] : rows) EXPECT_EQ(win::ParseTypedInteger(typed), value) << '"' << typed << '"';
}

TEST(Text, ReadWholeFileReadsEveryByteOfARegularFileOnly) {
    // The folder name carries the process id, so parallel runs of this test do not share it.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("text-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // The length is passed because the bytes include a NUL, which would end a C string early. A CR
    // LF pair and a 0xFF byte are also there, so any text-mode change would show.
    const std::string bytes("a\0b\r\n\xff", 6);
    const std::string file = (folder / "bytes.bin").string();
    std::ofstream(file, std::ios::binary) << bytes;
    std::ofstream((folder / "empty").string(), std::ios::binary);
    const std::string fifo = (folder / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    EXPECT_EQ(win::ReadWholeFile(file), bytes);
    // An empty file gives an empty string, not nullopt, so nullopt always means nothing could be
    // read.
    EXPECT_EQ(win::ReadWholeFile((folder / "empty").string()), std::string());
    EXPECT_EQ(win::ReadWholeFile((folder / "missing").string()), std::nullopt);
    // A folder and a FIFO are refused just like a missing path.
    EXPECT_EQ(win::ReadWholeFile(folder.string()), std::nullopt);
    EXPECT_EQ(win::ReadWholeFile(fifo), std::nullopt);  // would block, with no writer
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace wintest
