/*
 * Checks the helpers behind the file and folder dialogs with table-driven cases: shortening status
 * texts, splitting bar-separated filter strings and picking a type's extension, renaming a typed
 * save name when the type changes, and listing and chaining folders. Each row streams its input
 * into the failure message, so a failing row names itself. The folder tests build real directories
 * and symlinks under the sandbox fixture's Dir(), and the chain test relies on the user's home
 * folder not being the root.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "services/ExFileDialogLogic.h"
#include "services/FilterRegistry.h"
#include "services/FolderDialogLogic.h"
#include "tests/services/ServicesTestUtil.h"

namespace {

TEST(StatusText, LongTextsAreCutAfter35Characters) {
    struct Case {
        std::string in, out;
    };
    const std::string p35 = "/home/anna/Musik/Aufnahmen/2024/abc";  // 35 characters
    // Guards the table itself: if this literal changed length, the boundary rows below would no
    // longer sit on the boundary.
    ASSERT_EQ(p35.size(), 35u);
    // A 36-character input keeps its first 35 characters and gains "...", while exactly 35 stays
    // whole. In the umlaut row the kept prefix is 35 characters but more bytes, so the cut counts
    // characters, not bytes.
    const Case cases[] = {
        {"", ""},
        {"/home/anna/Musik/Demo", "/home/anna/Musik/Demo"},
        {p35, p35},
        {p35 + "c", p35 + "..."},
        {"/home/anna/Musik/Aufnahmen/2024/Konzert im Park", "/home/anna/Musik/Aufnahmen/2024/Kon..."},
        // Umlauts count as one character each and are never cut in half.
        {"/home/jörg/Übungen/Größere Stücke/Bär", "/home/jörg/Übungen/Größere Stücke/B..."},
    };
    for (const Case& c : cases) EXPECT_EQ(ShortenStatusText(c.in), c.out) << c.in;
}

TEST(FilterStrings, EntriesAndTheirExtensions) {
    const std::string filter =
        "Wave (*.wav;*.wave)|*.wav;*.wave|MP3 (*.mp3)|*.mp3|Alle Dateien (*.*)|*.*|Kurz|*|Leer||";
    // The string holds five description|patterns pairs, and the last one, "Leer", has empty
    // patterns; the closing "||" adds no sixth entry.
    auto entries = filterstring::Split(filter);
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].description, "Wave (*.wav;*.wave)");
    EXPECT_EQ(entries[0].patterns, "*.wav;*.wave");
    EXPECT_EQ(entries[4].patterns, "");

    struct Case {
        int index;
        std::string extension;
    };
    const Case cases[] = {
        {0, "wav"},  // the first of two patterns
        {1, "mp3"},
        {2, "*"},
        {3, ""},  // two characters or fewer
        {4, ""},
        {5, ""},  // no such entry
        {-1, ""},
    };
    // Indexes are zero-based and the first pattern loses its leading "*.": "*.wav;*.wave" gives
    // "wav" and "*.*" gives "*". The lone "*" and the empty pattern give "", as do 5 and -1, which
    // lie outside the five entries.
    for (const Case& c : cases) EXPECT_EQ(exfile::ExtensionOfType(filter, c.index), c.extension) << c.index;
    // A save dialog's string ends with a lone closing bar; it is no entry.
    EXPECT_EQ(filterstring::Split("Wave (*.wav)|*.wav||").size(), 1u);
    EXPECT_TRUE(filterstring::Split("").empty());
}

TEST(SaveDialogNames, TypeChangeRenamesTheTypedName) {
    struct Case {
        std::string typed, extension, expected;
    };
    const Case cases[] = {
        {"Lied.wav", "flac", "Lied.flac"},
        {"Lied", "flac", "Lied.flac"},
        {"", "flac", ""},
        {"Live 2.0.wav", "ogg", "Live 2.0.ogg"},
        {"Ordner.alt/Lied", "mp3", "Ordner.alt/Lied.mp3"},  // the dot of the folder is not the name's
        {"Ordner.alt/Lied.wav", "mp3", "Ordner.alt/Lied.mp3"},
        {"Lied.wav", "*", "Lied.wav"},  // "all files" names no extension
        {"Lied.wav", "", "Lied.wav"},
        {"LAUT.WAV", "wav", "LAUT.WAV"},  // the type's own extension stays as written
        {"LAUT.WAV", "flac", "LAUT.flac"},
    };
    // Only the last dot of the name part is replaced, so "Live 2.0.wav" keeps "2.0" and a dotted
    // folder is left alone. "*" and "" leave the name as typed, an empty name stays empty, and a
    // name already ending in the type's extension keeps its own case.
    for (const Case& c : cases) EXPECT_EQ(exfile::NameForType(c.typed, c.extension), c.expected) << c.typed;
}

TEST(SaveDialogNames, PathWithExtensionLooksAtTheFileNameOnly) {
    struct Case {
        std::string path, expected;
    };
    const Case cases[] = {
        {"/home/anna/Lied", "/home/anna/Lied.flac"},
        {"/home/anna/Lied.wav", "/home/anna/Lied.wav"},
        {"/home/anna/v1.2/Lied", "/home/anna/v1.2/Lied.flac"},
        {"/home/anna.b/Lied.x", "/home/anna.b/Lied.x"},
        {"Lied", "Lied.flac"},
        {"", ""},
    };
    // The extension is appended only when the file name has none, and any extension counts, so
    // "Lied.x" is kept even though it is not "flac".
    for (const Case& c : cases) EXPECT_EQ(exfile::PathWithExtension(c.path, "flac"), c.expected) << c.path;
    EXPECT_EQ(exfile::PathWithExtension("/a/Lied", ""), "/a/Lied");
    EXPECT_FALSE(exfile::HasExtension("/a.b/c"));
    // A name that begins with a dot counts as having an extension, while a dot in a folder does
    // not.
    EXPECT_TRUE(exfile::HasExtension("/a/.c"));
}

// Gives each test a sandbox directory through Dir().
class FolderTree : public servicestest::SandboxTest {};

TEST_F(FolderTree, SubfoldersAreSortedAndLeaveOutFilesAndHiddenOnes) {
    namespace fs = std::filesystem;
    const std::string root = Dir() + "/baum";
    for (const char* d : {"beta", "Alpha", "gamma/tief", ".versteckt", "Ümlaut"}) fs::create_directories(root + "/" + d);
    std::ofstream(root + "/datei.wav") << "x";
    fs::create_directory_symlink(root + "/beta", root + "/delta-link");
    fs::create_symlink(root + "/nirgends", root + "/kaputt");

    const std::vector<std::string> expected{root + "/Alpha", root + "/beta", root + "/delta-link", root + "/gamma",
                                            root + "/Ümlaut"};
    // The list is sorted with "Ümlaut" last and includes the directory symlink. It leaves out the
    // plain file, the hidden dotted folder and the dangling symlink "kaputt".
    EXPECT_EQ(foldertree::Subfolders(root), expected);
    EXPECT_TRUE(foldertree::HasSubfolders(root));
    EXPECT_TRUE(foldertree::HasSubfolders(root + "/gamma"));
    EXPECT_FALSE(foldertree::HasSubfolders(root + "/beta"));
    // A missing path and a path to a file both give an empty list rather than an error.
    EXPECT_TRUE(foldertree::Subfolders(root + "/fehlt").empty());
    EXPECT_TRUE(foldertree::Subfolders(root + "/datei.wav").empty());
    EXPECT_EQ(foldertree::DisplayName(root + "/gamma"), "gamma");
}

TEST_F(FolderTree, ChainRunsFromItsRootDownToTheFolder) {
    const std::string home = win::GetHomeFolder();
    // If home were "/", the two roots would coincide and the home rows could not be told apart
    // from the root rows.
    ASSERT_NE(home, "/");
    struct Case {
        std::string path;
        std::vector<std::string> chain;
    };
    const Case cases[] = {
        {"/usr/share/", {"/", "/usr", "/usr/share"}},
        {"/usr//lib/../share", {"/", "/usr", "/usr/share"}},
        {"/", {"/"}},
        {home + "/Musik/Alt", {home, home + "/Musik", home + "/Musik/Alt"}},
        {"~/Musik", {home, home + "/Musik"}},
        {home, {home}},
        {"", {}},
    };
    // Paths are normalised first: the trailing slash, doubled slashes and ".." are collapsed, and
    // "~" becomes home. Paths under home chain from home, all others from "/", and the empty path
    // gives no chain.
    for (const Case& c : cases) EXPECT_EQ(foldertree::Chain(c.path), c.chain) << c.path;
    EXPECT_EQ(foldertree::Roots(), (std::vector<std::string>{home, "/"}));
    // A root shows its whole path as its display name, unlike the last-component names of
    // subfolders.
    EXPECT_EQ(foldertree::DisplayName(home), home);
}

}  // namespace
