/*
 * Exercises a registry engine that keeps HKEY_CURRENT_USER in a text hive file in the .reg export
 * format, through Win32-style calls (open, create, set, query, enumerate, delete) and helpers such
 * as RegSetStringValue, RegWriteBatch and RegFlush. Tests work on handles from the fixture's Key
 * helper and the hive path from UserHive(). Many checks run twice, once in memory and once after
 * RegResetForTesting makes the engine load the file afresh, so the second pass shows what the file
 * kept. Batches, threads, a file lock held from outside and a forked child cover how writes reach
 * the file and in what order.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <thread>

#include "Child.h"
#include "RegFixture.h"
#include "tests/common/ChildProcess.h"
#include "tests/common/Files.h"

namespace wintest {
namespace {

using Registry = RegistryFixture;

// Lists value names by asking for index 0, 1, 2, … until RegEnumValue returns anything but
// success. A value that fails to enumerate, say with ERROR_MORE_DATA, therefore cuts the list
// short there, just as the end does. Only names are asked for: the type and data pointers are
// null.
std::vector<std::string> ValueNames(HKEY key) {
    std::vector<std::string> names;
    for (DWORD i = 0;; ++i) {
        std::string name;
        // In/out: the capacity in characters going in, the name's length coming out, so it is
        // reset on every pass.
        DWORD chars = 16384;
        if (RegEnumValue(key, i, &name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.push_back(name);
    }
    return names;
}

// The same index walk for subkeys. 256 characters hold the longest key name the engine accepts,
// 255, plus its terminator, as BufferSizesAndTheEndOfEnumeration checks.
std::vector<std::string> KeyNames(HKEY key) {
    std::vector<std::string> names;
    for (DWORD i = 0;; ++i) {
        std::string name;
        DWORD chars = 256;
        if (RegEnumKeyEx(key, i, &name, &chars) != ERROR_SUCCESS) break;
        names.push_back(name);
    }
    return names;
}

// Reads a value's bytes in two calls: the first, with no buffer, learns the size (and the type, if
// asked for), and the second fills a vector of that size. A value that can't be queried yields the
// single byte 0xEE rather than an empty vector, so it cannot pass for a value that really is
// empty, such as "Empty" below.
std::vector<BYTE> Query(HKEY key, const std::string& name, DWORD* type = nullptr) {
    DWORD size = 0;
    if (RegQueryValueEx(key, name, nullptr, type, nullptr, &size) != ERROR_SUCCESS) return {0xEE};
    std::vector<BYTE> data(size);
    RegQueryValueEx(key, name, nullptr, type, data.data(), &size);
    return data;
}

TEST_F(Registry, ReadsAHiveWrittenByHandOrByRegedit) {
    // The hive mixes what hand-written files carry: a UTF-8 byte order mark, CRLF line ends, a
    // comment line, a child key's section before its parent's, the default value "@", escaped
    // backslashes and quotes, a hex list continued on the next line, hex(2), an empty hex value,
    // and a second section for the same key whose values merge into the first, adding "Later" and
    // overwriting "Path".
    WriteFile(UserHive(),
              "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
              "\r\n"
              "; written by hand\r\n"
              "[HKEY_CURRENT_USER\\Software\\Hand\\Child]\r\n"
              "\"InChild\"=dword:0000000A\r\n"
              "\r\n"
              "[HKEY_CURRENT_USER\\Software\\Hand]\r\n"
              "@=\"Default\"\r\n"
              "\"Path\"=\"C:\\\\Program Files\\\\X \\\"quoted\\\"\"\r\n"
              "\"Blob\"=hex:00,01,02,03,04,05,06,07,08,09,0A,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,\\\r\n"
              "  17,18,19\r\n"
              "\"Exp\"=hex(2):25,00,41,00,25,00,00,00\r\n"
              "\"Empty\"=hex:\r\n"
              "\r\n"
              "[HKEY_CURRENT_USER\\Software\\Hand]\r\n"
              "\"Later\"=\"merged\"\r\n"
              "\"Path\"=\"replaced\"\r\n");
    // The 26 bytes 0 through 25 that hex 00 … 19 spells out across the backslash continuation; the
    // line break must neither add nor drop a byte.
    std::vector<BYTE> blob;
    for (int i = 0; i < 26; ++i) blob.push_back(BYTE(i));
    struct Case {
        const char* key;
        const char* name;
        DWORD type;
        std::vector<BYTE> data;
    };
    // dword:0000000A is 10, stored little-endian as {10, 0, 0, 0}. "Path" must hold the second
    // section's text. The hex(2) bytes must equal Sz(u"%A%") byte for byte and carry
    // REG_EXPAND_SZ.
    const Case cases[] = {
        {"Software\\Hand\\Child", "InChild", REG_DWORD, {10, 0, 0, 0}},
        {"Software\\Hand", "", REG_SZ, Sz(u"Default")},
        {"Software\\Hand", "Path", REG_SZ, Sz(u"replaced")},
        {"Software\\Hand", "Blob", REG_BINARY, blob},
        {"Software\\Hand", "Exp", REG_EXPAND_SZ, Sz(u"%A%")},
        {"Software\\Hand", "Empty", REG_BINARY, {}},
        {"Software\\Hand", "Later", REG_SZ, Sz(u"merged")},
    };
    for (const Case& c : cases) {
        HKEY k = Key(HKEY_CURRENT_USER, c.key, KEY_READ);
        DWORD type = 0;
        EXPECT_EQ(Query(k, c.name, &type), c.data) << c.key << " " << c.name;
        EXPECT_EQ(type, c.type) << c.name;
    }
    // The parent key, first met only as part of Child's path, has Child as its one subkey. Values
    // list in the order first seen: "Path" keeps its place when the later section overwrites it,
    // and "Later" from that section goes last.
    EXPECT_EQ(KeyNames(Key(HKEY_CURRENT_USER, "Software\\Hand", KEY_READ)), std::vector<std::string>{"Child"});
    EXPECT_EQ(ValueNames(Key(HKEY_CURRENT_USER, "Software\\Hand", KEY_READ)),
              (std::vector<std::string>{"", "Path", "Blob", "Exp", "Empty", "Later"}));
    // A well-formed file, byte order mark and comment included, leaves no hive error behind.
    EXPECT_EQ(RegLastHiveError(), "");
}

// A damaged hive file is kept aside byte for byte. In its place goes what could be read of
// it: a flipped bit or a mistyped line costs the value or the key it hit, not every setting.
TEST_F(Registry, ADamagedHiveIsKeptAsideAndWhatCanBeReadOfItTakesItsPlace) {
    // Cases are built from a valid header and two one-value sections: X's value reads "x" and Y's
    // reads "y". Values that damage should cost carry "z" or sit on the broken line.
    const std::string header = "Windows Registry Editor Version 5.00\n\n";
    const std::string x = "[HKEY_CURRENT_USER\\Software\\X]\n\"a\"=\"x\"\n";
    const std::string y = "[HKEY_CURRENT_USER\\Software\\Y]\n\"b\"=\"y\"\n";
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> kept;  // "key/value" read back as their letter's text
        std::vector<std::string> lost;
    };
    // "binary junk" spells out its length, 8, because its leading NUL would end a conversion from
    // a C string. Header damage alone loses nothing yet still counts as damage, since the loop
    // expects an aside copy for every case. "value before any key" loses a value that no key
    // names, so nothing is listed as lost. In "a key's bracket replaced", X/a still reads "x", not
    // "z".
    const Case cases[] = {
        {"binary junk", std::string("\x00\x01\x02junk\xff", 8), {}, {"X/a"}},
        {"no header", x + y, {}, {"X/a", "Y/b"}},
        {"a header with a flipped bit", "Windows Registry Editor Version 5.01\n\n" + x + y, {"X/a", "Y/b"}, {}},
        {"the header's line break flipped", "Windows Registry Editor Version 5.00\x02\n" + x + y, {"X/a", "Y/b"}, {}},
        {"bad dword", header + x + "\"n\"=dword:xyz\n" + y, {"X/a", "Y/b"}, {"X/n"}},
        {"unterminated text", header + x + "\"n\"=\"no end\n" + y, {"X/a", "Y/b"}, {"X/n"}},
        {"a value's quote flipped", header + x + "#n\"=\"z\"\n\"c\"=\"x\"\n" + y, {"X/a", "X/c", "Y/b"}, {"X/n"}},
        {"value before any key", header + "\"n\"=\"z\"\n" + x + y, {"X/a", "Y/b"}, {}},
        // The values under a damaged key line go with it, not into the key above.
        {"key of another hive", header + x + "[HKEY_LOCAL_MACHINE\\Software\\Y]\n\"a\"=\"z\"\n",
         {"X/a"}, {"Y/a"}},
        {"a key's bracket replaced", header + x + "#HKEY_CURRENT_USER\\Software\\Y]\n\"a\"=\"z\"\n\"b\"=\"z\"\n",
         {"X/a"}, {"Y/b"}},
        // One flipped bit in a bracket or in the hive's name still names the key.
        {"a key's opening bracket flipped", header + x + "{HKEY_CURRENT_USER\\Software\\Y]\n\"b\"=\"y\"\n",
         {"X/a", "Y/b"}, {}},
        {"a key's closing bracket flipped", header + x + "[HKEY_CURRENT_USER\\Software\\Y}\n\"b\"=\"y\"\n",
         {"X/a", "Y/b"}, {}},
        {"the hive's name flipped", header + x + "[HKEY_CURRENT_USEQ\\Software\\Y]\n\"b\"=\"y\"\n",
         {"X/a", "Y/b"}, {}},
        {"a key's line break flipped", header + x + "[HKEY_CURRENT_USER\\Software\\Y]\x02\"a\"=\"z\"\n",
         {"X/a"}, {"Y/a"}},
        {"a hex value's byte flipped", header + x + "\"h\"=hex:01,0g,\\\n  03\n" + y, {"X/a", "Y/b"}, {"X/h"}},
        {"continuation at the end", header + y + x + "\"h\"=hex:01,02,\\\n", {"X/a", "Y/b"}, {"X/h"}},
        {"cut in the middle", header + y + x + "\"c\"=\"ha", {"X/a", "Y/b"}, {"X/c"}},
    };
    // Turns "X/a" into key Software\X and value "a". nullopt means either the key did not open or
    // the value would not read as a string, so a lost entry passes whichever of the two was
    // dropped. The handle is closed here rather than left to the fixture.
    auto read = [&](const std::string& path) -> std::optional<std::string> {
        const std::size_t slash = path.find('/');
        HKEY k = nullptr;
        if (RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\" + path.substr(0, slash), 0, KEY_READ, &k) != ERROR_SUCCESS)
            return std::nullopt;
        std::string text;
        const LONG rc = RegGetStringValue(k, path.substr(slash + 1), &text);
        RegCloseKey(k);
        return rc == ERROR_SUCCESS ? std::optional(text) : std::nullopt;
    };
    // A kept entry must read as its key's letter in lower case, e.g. "Y/b" as "y", so a kept name
    // that picked up "z" from a damaged line fails. A lost entry must not read at all.
    auto check = [&](const Case& c) {
        for (const std::string& v : c.kept)
            EXPECT_EQ(read(v), std::string(1, char(std::tolower(v[0])))) << v << " was not kept";
        for (const std::string& v : c.lost) EXPECT_EQ(read(v), std::nullopt) << v << " was read from a damaged line";
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The directory is listed before each case so that only the aside file this case makes is
        // picked out; those from earlier cases are still there.
        std::set<std::filesystem::path> before;
        for (const auto& e : std::filesystem::directory_iterator(dir_)) before.insert(e.path());
        std::filesystem::remove(UserHive());
        WriteFile(UserHive(), c.text);
        // The reset makes the engine read the damaged text, and the cleared error leaves only what
        // this load reports.
        RegResetForTesting();
        RegClearLastHiveError();

        // Reading comes before the directory is scanned, so the aside copy is looked for only
        // after the engine has met the damaged file.
        check(c);
        std::string aside;
        for (const auto& e : std::filesystem::directory_iterator(dir_))
            if (!before.count(e.path()) && e.path().filename().string().starts_with("HKCU.reg.corrupt-"))
                aside = e.path().string();
        ASSERT_FALSE(aside.empty());
        // The aside copy equals the damaged text byte for byte, the NULs of "binary junk"
        // included.
        EXPECT_EQ(testcommon::ReadWholeFile(aside), c.text);
        // A hive file stands in the damaged file's place only when something could be read.
        // "binary junk" and "no header" keep nothing, so for them no file is left.
        EXPECT_EQ(std::filesystem::exists(UserHive()), !c.kept.empty());
        std::string error = RegLastHiveError();
        // The error message must name both the hive and the place its damaged copy went.
        EXPECT_NE(error.find(UserHive()), std::string::npos) << error;
        EXPECT_NE(error.find(aside), std::string::npos) << error;

        // What took its place reads without a word, as another process reads it, and
        // takes new values.
        RegResetForTesting();
        // Cleared after a second fresh load, so the empty error checked at the end covers this
        // reload of the replacement and the write after it.
        RegClearLastHiveError();
        check(c);
        // A new value is written, reloaded and read back, and the check after it shows the write
        // brought back none of the dropped entries.
        EXPECT_EQ(RegSetDwordValue(Key(HKEY_CURRENT_USER, "Software\\Z"), "n", 1), ERROR_SUCCESS);
        RegResetForTesting();
        DWORD n = 0;
        EXPECT_EQ(RegGetDwordValue(Key(HKEY_CURRENT_USER, "Software\\Z", KEY_READ), "n", &n), ERROR_SUCCESS);
        EXPECT_EQ(n, 1u);
        check(c);
        EXPECT_EQ(RegLastHiveError(), "");
    }
}

// Software\MixedCase is reached under three spellings, all of which land in one key. A fourth
// spelling of Zeta then opens the existing key instead of making another.
TEST_F(Registry, NamesIgnoreCaseKeepTheirCaseAndTheirInsertionOrder) {
    Key(HKEY_CURRENT_USER, "Software\\MixedCase\\Zeta");
    Key(HKEY_CURRENT_USER, "software\\MIXEDCASE\\alpha");
    // Forward slashes separate path parts too: Mid ends up under MixedCase beside the others.
    Key(HKEY_CURRENT_USER, "SOFTWARE/mixedcase/Mid");
    DWORD disposition = 0;
    HKEY again = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "software\\mixedcase\\ZETA", 0, "", 0, KEY_READ, nullptr, &again,
                             &disposition),
              ERROR_SUCCESS);
    open_.push_back(again);
    EXPECT_EQ(disposition, DWORD(REG_OPENED_EXISTING_KEY));

    // Setting "VOLUME" overwrites "Volume" in place and keeps the first spelling. Deleting "BASS"
    // removes "bass", and "Bass" set afterwards is a new value with its own spelling, placed last.
    // Hence {Volume, Treble, Bass}, with "volume" reading 4.
    HKEY k = Key(HKEY_CURRENT_USER, "SoftWare\\MixedCase");
    RegSetDwordValue(k, "Volume", 1);
    RegSetDwordValue(k, "bass", 2);
    RegSetDwordValue(k, "Treble", 3);
    RegSetDwordValue(k, "VOLUME", 4);
    RegDeleteValue(k, "BASS");
    RegSetDwordValue(k, "Bass", 5);

    for (bool restarted : {false, true}) {
        SCOPED_TRACE(restarted ? "after re-reading the file" : "in memory");
        if (restarted) RegResetForTesting();
        // Subkeys keep the spelling and order of their creation, unsorted: Zeta, alpha, Mid.
        EXPECT_EQ(KeyNames(k), (std::vector<std::string>{"Zeta", "alpha", "Mid"}));
        EXPECT_EQ(ValueNames(k), (std::vector<std::string>{"Volume", "Treble", "Bass"}));
        DWORD v = 0;
        EXPECT_EQ(RegGetDwordValue(k, "volume", &v), ERROR_SUCCESS);
        EXPECT_EQ(v, 4u);
    }
}

TEST_F(Registry, BufferSizesAndTheEndOfEnumeration) {
    // Values go in at indexes 0 "short", 1 the 255-character name, 2 the three-unit name, 3 "long"
    // and 4 "after"; subkeys at 0 key255 and 1 the two-unit name. The cases below address them by
    // these indexes.
    HKEY k = Key(HKEY_CURRENT_USER, "Software\\Sizes");
    const std::string name255(255, 'n');
    const std::string key255(255, 'k');
    std::vector<BYTE> abc = Sz(u"abc");
    // 299 units plus the two-byte terminator Sz adds make 600 bytes, as the assert checks; "abc"
    // likewise takes 8.
    std::vector<BYTE> long600 = Sz(std::u16string(299, u'L'));
    ASSERT_EQ(long600.size(), 600u);
    RegSetValueEx(k, "short", 0, REG_SZ, abc.data(), DWORD(abc.size()));
    RegSetDwordValue(k, name255, 1);
    RegSetDwordValue(k, "\xF0\x9F\x8E\xB5x", 2);  // a note outside the BMP: two UTF-16 units, then one
    RegSetValueEx(k, "long", 0, REG_SZ, long600.data(), DWORD(long600.size()));
    RegSetStringValue(k, "after", "x");
    Key(k, key255);
    Key(k, "\xF0\x9F\x8E\xB5");

    struct Case {
        const char* what;
        std::function<LONG(DWORD&)> call;  // gets the in/out size or name length
        DWORD in;
        LONG status;
        DWORD out;
    };
    BYTE buffer[1024];
    std::string name;
    // Name lengths count UTF-16 units without the terminator. A name that fits returns its length,
    // e.g. 255, but needs room for one more unit, so 255 in 255 gives ERROR_MORE_DATA. Data sizes
    // are bytes, and too small a buffer reports the full size (8, 600). A missing value and an
    // index past the end leave the size as it was passed in.
    const Case cases[] = {
        {"query size only", [&](DWORD& n) { return RegQueryValueEx(k, "short", nullptr, nullptr, nullptr, &n); }, 0,
         ERROR_SUCCESS, 8},
        {"query one byte short", [&](DWORD& n) { return RegQueryValueEx(k, "short", nullptr, nullptr, buffer, &n); },
         7, ERROR_MORE_DATA, 8},
        {"query exact", [&](DWORD& n) { return RegQueryValueEx(k, "short", nullptr, nullptr, buffer, &n); }, 8,
         ERROR_SUCCESS, 8},
        {"query missing", [&](DWORD& n) { return RegQueryValueEx(k, "missing", nullptr, nullptr, buffer, &n); }, 8,
         ERROR_FILE_NOT_FOUND, 8},
        {"value name of 255 in 256",
         [&](DWORD& n) { return RegEnumValue(k, 1, &name, &n, nullptr, nullptr, nullptr, nullptr); }, 256,
         ERROR_SUCCESS, 255},
        {"value name of 255 in 255",
         [&](DWORD& n) { return RegEnumValue(k, 1, &name, &n, nullptr, nullptr, nullptr, nullptr); }, 255,
         ERROR_MORE_DATA, 255},
        {"surrogate pair counts twice, fits",
         [&](DWORD& n) { return RegEnumValue(k, 2, &name, &n, nullptr, nullptr, nullptr, nullptr); }, 4,
         ERROR_SUCCESS, 3},
        {"surrogate pair counts twice, too small",
         [&](DWORD& n) { return RegEnumValue(k, 2, &name, &n, nullptr, nullptr, nullptr, nullptr); }, 3,
         ERROR_MORE_DATA, 3},
        {"600 bytes in 512",
         [&](DWORD& n) {
             // The name's capacity is fixed here because in this case n stands for the data size.
             DWORD chars = 256;
             return RegEnumValue(k, 3, &name, &chars, nullptr, nullptr, buffer, &n);
         },
         512, ERROR_MORE_DATA, 600},
        {"value index past the end",
         [&](DWORD& n) { return RegEnumValue(k, 5, &name, &n, nullptr, nullptr, nullptr, nullptr); }, 256,
         ERROR_NO_MORE_ITEMS, 256},
        {"key name of 255 in 256", [&](DWORD& n) { return RegEnumKeyEx(k, 0, &name, &n); }, 256, ERROR_SUCCESS, 255},
        {"key name of 255 in 255", [&](DWORD& n) { return RegEnumKeyEx(k, 0, &name, &n); }, 255, ERROR_MORE_DATA,
         255},
        {"key name of 2 units in 3", [&](DWORD& n) { return RegEnumKeyEx(k, 1, &name, &n); }, 3, ERROR_SUCCESS, 2},
        {"key name of 2 units in 2", [&](DWORD& n) { return RegEnumKeyEx(k, 1, &name, &n); }, 2, ERROR_MORE_DATA, 2},
        {"key index past the end", [&](DWORD& n) { return RegEnumKeyEx(k, 2, &name, &n); }, 256,
         ERROR_NO_MORE_ITEMS, 256},
    };
    for (const Case& c : cases) {
        DWORD n = c.in;
        EXPECT_EQ(c.call(n), c.status) << c.what;
        EXPECT_EQ(n, c.out) << c.what;
    }

    // A listing that stops at the first failure stops at the 600-byte value.
    std::vector<std::string> listed;
    // The same walk with a 512-byte buffer, as a caller might write it; "after", at index 4, is
    // never reached.
    for (DWORD i = 0;; ++i) {
        DWORD chars = 256, size = 512;
        if (RegEnumValue(k, i, &name, &chars, nullptr, nullptr, buffer, &size) != ERROR_SUCCESS) break;
        listed.push_back(name);
    }
    EXPECT_EQ(listed, (std::vector<std::string>{"short", name255, "\xF0\x9F\x8E\xB5x"}));
}

// ro is read-only and newly created, and wo opens the same key for writing only. closed is shut
// before the cases run, and doomed points at a key SHDeleteKey has removed.
TEST_F(Registry, HandlesCarryTheirAccess) {
    DWORD disposition = 0;
    HKEY ro = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Fresh\\ReadOnly", 0, "", 0, KEY_READ, nullptr, &ro,
                             &disposition),
              ERROR_SUCCESS);
    open_.push_back(ro);
    EXPECT_EQ(disposition, DWORD(REG_CREATED_NEW_KEY));
    HKEY wo = Key(HKEY_CURRENT_USER, "Software\\Fresh\\ReadOnly", KEY_WRITE);
    HKEY closed = Key(HKEY_CURRENT_USER, "Software\\Fresh");
    RegCloseKey(closed);
    // Key's handle was the last entry in open_. Having been closed here, it is taken off, since a
    // second close fails, as the "closed handle" case shows.
    open_.pop_back();
    HKEY doomed = Key(HKEY_CURRENT_USER, "Software\\Doomed");
    ASSERT_EQ(SHDeleteKey(HKEY_CURRENT_USER, "Software\\Doomed"), ERROR_SUCCESS);

    DWORD value = 1;
    const BYTE* bytes = reinterpret_cast<const BYTE*>(&value);
    HKEY sub = nullptr;
    struct Case {
        const char* what;
        std::function<LONG()> call;
        LONG status;
    };
    // Cases run in order and share state: "read handle queries" succeeds only because "write
    // handle sets" made v first. Write access does not bring read access: wo can set v but not
    // query it.
    const Case cases[] = {
        {"read handle sets", [&] { return RegSetValueEx(ro, "v", 0, REG_DWORD, bytes, 4); }, ERROR_ACCESS_DENIED},
        {"read handle deletes a value", [&] { return RegDeleteValue(ro, "v"); }, ERROR_ACCESS_DENIED},
        {"read handle creates a subkey",
         [&] { return RegCreateKeyEx(ro, "Sub", 0, "", 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr); },
         ERROR_ACCESS_DENIED},
        {"write handle sets", [&] { return RegSetValueEx(wo, "v", 0, REG_DWORD, bytes, 4); }, ERROR_SUCCESS},
        {"write handle queries", [&] { return RegQueryValueEx(wo, "v", nullptr, nullptr, nullptr, nullptr); },
         ERROR_ACCESS_DENIED},
        {"read handle queries", [&] { return RegQueryValueEx(ro, "v", nullptr, nullptr, nullptr, nullptr); },
         ERROR_SUCCESS},
        {"null handle", [&] { return RegQueryValueEx(nullptr, "v", nullptr, nullptr, nullptr, nullptr); },
         ERROR_INVALID_HANDLE},
        {"made-up handle",
         [&] { return RegSetValueEx(reinterpret_cast<HKEY>(0x1234), "v", 0, REG_DWORD, bytes, 4); },
         ERROR_INVALID_HANDLE},
        {"closed handle", [&] { return RegCloseKey(closed); }, ERROR_INVALID_HANDLE},
        {"handle of a deleted key", [&] { return RegSetValueEx(doomed, "v", 0, REG_DWORD, bytes, 4); },
         ERROR_KEY_DELETED},
        {"key name of 256 characters",
         [&] {
             // One character over the 255 that a key name may have.
             return RegCreateKeyEx(HKEY_CURRENT_USER, std::string(256, 'k'), 0, "", 0, KEY_ALL_ACCESS, nullptr, &sub,
                                   nullptr);
         },
         ERROR_INVALID_PARAMETER},
        {"value name with a line break",
         [&] { return RegSetValueEx(wo, "two\nlines", 0, REG_DWORD, bytes, 4); }, ERROR_INVALID_PARAMETER},
        {"open of a missing key", [&] { return RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\None", 0, KEY_READ, &sub); },
         ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) EXPECT_EQ(c.call(), c.status) << c.what;
    // None of the failing creates or opens hands out a handle.
    EXPECT_EQ(sub, nullptr);
}

TEST_F(Registry, DeletingKeys) {
    // Builds Tree\A with B (value inB, subkey C with inC) and D, plus Sibling holding kept=3; tree
    // is a handle on Software\Tree.
    HKEY b = Key(HKEY_CURRENT_USER, "Software\\Tree\\A\\B");
    RegSetDwordValue(b, "inB", 1);
    RegSetDwordValue(Key(HKEY_CURRENT_USER, "Software\\Tree\\A\\B\\C"), "inC", 2);
    Key(HKEY_CURRENT_USER, "Software\\Tree\\A\\D");
    RegSetDwordValue(Key(HKEY_CURRENT_USER, "Software\\Tree\\Sibling"), "kept", 3);
    HKEY tree = Key(HKEY_CURRENT_USER, "Software\\Tree");

    EXPECT_EQ(RegDeleteKey(tree, "A"), ERROR_ACCESS_DENIED);  // has subkeys
    EXPECT_EQ(RegDeleteKey(tree, "A\\D"), ERROR_SUCCESS);
    // SHDeleteKey removes the whole subtree and matches "a" to A regardless of case; a second call
    // finds nothing.
    EXPECT_EQ(SHDeleteKey(tree, "a"), ERROR_SUCCESS);
    EXPECT_EQ(SHDeleteKey(tree, "A"), ERROR_FILE_NOT_FOUND);
    // The root itself, named by an empty path, cannot be deleted.
    EXPECT_EQ(SHDeleteKey(HKEY_CURRENT_USER, ""), ERROR_ACCESS_DENIED);
    // b outlived the delete: its handle is still known, so it answers ERROR_KEY_DELETED rather
    // than ERROR_INVALID_HANDLE.
    EXPECT_EQ(RegQueryValueEx(b, "inB", nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);

    // Checked once in memory and once after reloading, which shows the file lost the tree too and
    // kept Sibling.
    for (bool restarted : {false, true}) {
        if (restarted) RegResetForTesting();
        HKEY k = nullptr;
        EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Tree\\A\\B\\C", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(KeyNames(tree), std::vector<std::string>{"Sibling"});
        DWORD kept = 0;
        EXPECT_EQ(RegGetDwordValue(Key(tree, "Sibling", KEY_READ), "kept", &kept), ERROR_SUCCESS);
        EXPECT_EQ(kept, 3u);
    }
}

TEST_F(Registry, StringHelpers) {
    HKEY k = Key(HKEY_CURRENT_USER, "Software\\Strings");
    // "Größe" comes in as UTF-8 and is stored as UTF-16: 5 units of 2 bytes plus a 2-byte
    // terminator make 12 bytes.
    ASSERT_EQ(RegSetStringValue(k, "umlaut", "Größe"), ERROR_SUCCESS);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueEx(k, "umlaut", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 5u * 2 + 2);
    EXPECT_EQ(Query(k, "umlaut"), Sz(u"Größe"));

    // Bytes that are not valid UTF-8 are stored anyway, and the cases below expect them back
    // unchanged after a reload.
    RegSetStringValue(k, "not utf-8", "caf\xE9 \xFF\xFE");
    RegSetStringValue(k, "expand", "%HOME%/x", REG_EXPAND_SZ);
    RegSetDwordValue(k, "dword", 7);
    // The length 8 makes the u16string keep the NUL and the text after it, so the stored value
    // holds both.
    std::vector<BYTE> withNul = Sz(std::u16string(u"cut\0here", 8));
    RegSetValueEx(k, "embedded nul", 0, REG_SZ, withNul.data(), DWORD(withNul.size()));
    // RegSetStringValue takes only string types.
    EXPECT_EQ(RegSetStringValue(k, "bad type", "x", REG_DWORD), ERROR_INVALID_PARAMETER);

    // Reload first, so each case reads what the file kept.
    RegResetForTesting();
    struct Case {
        const char* name;
        LONG status;
        std::string text;
    };
    // Reading stops at the first NUL, so "embedded nul" gives "cut". On failure the text is left
    // empty.
    const Case cases[] = {
        {"umlaut", ERROR_SUCCESS, "Größe"},
        {"not utf-8", ERROR_SUCCESS, "caf\xE9 \xFF\xFE"},
        {"expand", ERROR_SUCCESS, "%HOME%/x"},
        {"embedded nul", ERROR_SUCCESS, "cut"},
        {"dword", ERROR_UNSUPPORTED_TYPE, ""},
        {"missing", ERROR_FILE_NOT_FOUND, ""},
    };
    for (const Case& c : cases) {
        std::string text;
        EXPECT_EQ(RegGetStringValue(k, c.name, &text), c.status) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
    }
    DWORD d = 0;
    // The type check holds both ways: a string is not read as a dword.
    EXPECT_EQ(RegGetDwordValue(k, "umlaut", &d), ERROR_UNSUPPORTED_TYPE);
}

TEST_F(Registry, ThreadsShareOneHive) {
    // Threads writing value by value, and threads each writing its values in a batch.
    constexpr int kThreads = 4, kValues = 40;
    for (bool batches : {false, true}) {
        SCOPED_TRACE(batches ? "in batches" : "value by value");
        // Each round writes to its own key, so the counts of the two rounds do not mix.
        const std::string path = batches ? "Software\\Threads in batches" : "Software\\Threads";
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // Each thread writes 40 distinct names, t0-0 … t3-39, so 160 values must exist, and
            // any lost update lowers the count. In batch mode the optional is destroyed when the
            // lambda returns, after RegCloseKey, and that ends the batch.
            threads.emplace_back([t, batches, path] {
                std::optional<RegWriteBatch> batch;
                if (batches) batch.emplace();
                HKEY k = nullptr;
                RegCreateKeyEx(HKEY_CURRENT_USER, path, 0, "", 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
                for (int i = 0; i < kValues; ++i) RegSetDwordValue(k, "t" + std::to_string(t) + "-" + std::to_string(i), i);
                RegCloseKey(k);
            });
        }
        for (auto& t : threads) t.join();
        // Reload before counting, so the count comes from the file rather than from memory.
        RegResetForTesting();
        HKEY k = Key(HKEY_CURRENT_USER, path, KEY_READ);
        DWORD values = 0;
        EXPECT_EQ(RegQueryInfoKey(k, nullptr, &values), ERROR_SUCCESS);
        EXPECT_EQ(values, DWORD(kThreads * kValues));
    }
}

// A write outside any batch is written at once, while another thread's batch is open,
// and without that batch's changes, which reach the file when it ends. A batch that
// writes into a key another open batch made ends with that key.
TEST_F(Registry, AnotherThreadsWriteDuringABatchIsWrittenAtOnceAndAlone) {
    HKEY k = Key(HKEY_CURRENT_USER, "Software\\Mixed");
    auto file = [&] { return testcommon::ReadWholeFile(UserHive()); };
    // A batch held open on this thread for most of the test; std::optional lets it be ended by
    // reset after its Commit.
    std::optional<RegWriteBatch> batch(std::in_place);
    ASSERT_EQ(RegSetDwordValue(k, "batch", 1), ERROR_SUCCESS);
    HKEY sub = Key(k, "Only in the batch");
    // A plain write from another thread, made while this thread's batch is open.
    std::thread([k] { EXPECT_EQ(RegSetDwordValue(k, "thread", 2), ERROR_SUCCESS); }).join();
    EXPECT_NE(file().find("\"thread\"=dword:00000002"), std::string::npos) << file();
    // "batch" must be absent both as a value name and inside the new subkey's name, so this one
    // search covers the key as well.
    EXPECT_EQ(file().find("batch"), std::string::npos) << file();
    DWORD v = 0;
    EXPECT_EQ(RegGetDwordValue(k, "batch", &v), ERROR_SUCCESS);
    EXPECT_EQ(RegGetDwordValue(k, "thread", &v), ERROR_SUCCESS);
    EXPECT_EQ(v, 2u);
    // This thread sees its own batch's changes before they reach the file. The listing puts
    // "thread" before "batch", here and after the reload at the end alike.
    EXPECT_EQ(ValueNames(k), (std::vector<std::string>{"thread", "batch"}));
    EXPECT_EQ(KeyNames(k), std::vector<std::string>{"Only in the batch"});
    // A second batch, on another thread, writes into the key made only in the open batch and
    // commits. The file then gets that key's section with the new value.
    std::thread([sub] {
        RegWriteBatch own;
        EXPECT_EQ(RegSetStringValue(sub, "from a thread", "t"), ERROR_SUCCESS);
        EXPECT_EQ(own.Commit(), ERROR_SUCCESS);
    }).join();
    EXPECT_NE(file().find("[HKEY_CURRENT_USER\\Software\\Mixed\\Only in the batch]\n\"from a thread\"=\"t\""),
              std::string::npos)
        << file();
    // The file now holds "Only in the batch" in a section name, so the search narrows to the dword
    // line of the value "batch".
    EXPECT_EQ(file().find("batch\"=dword"), std::string::npos) << file();
    // The main batch is still open, so x joins it.
    EXPECT_EQ(RegSetStringValue(sub, "x", "y"), ERROR_SUCCESS);
    // Commit, then end the batch. After the reload, both "batch" and the subkey's x are read from
    // the file.
    EXPECT_EQ(batch->Commit(), ERROR_SUCCESS);
    batch.reset();
    RegResetForTesting();
    EXPECT_EQ(ValueNames(k), (std::vector<std::string>{"thread", "batch"}));
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, "Software\\Mixed\\Only in the batch", "x"), "y");
}

// Batches ended in the background leave their thread at once, also while the hive file
// is held (as by a disk that takes seconds to sync): the process sees them meanwhile, the
// file gets them whole once it can, and a plain write after them, on any thread, comes
// after them in the file too.
TEST_F(Registry, BatchesEndedInTheBackgroundDoNotWaitForTheFile) {
    HKEY k = Key(HKEY_CURRENT_USER, "Software\\Recent");
    ASSERT_EQ(RegSetStringValue(k, "File1", "old.wav"), ERROR_SUCCESS);
    auto file = [&] { return testcommon::ReadWholeFile(UserHive()); };
    // An exclusive flock on the hive's ".lock" file, taken from outside the engine, stands for a
    // file that cannot be written yet.
    const int held = open((UserHive() + ".lock").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    // Each batch is committed in the background and must return success at once, though the lock
    // is held.
    for (const char* name : {"first.wav", "second.wav"}) {
        RegWriteBatch batch(RegCommit::InBackground);
        ASSERT_EQ(RegSetStringValue(k, "File1", name), ERROR_SUCCESS);
        ASSERT_EQ(RegSetStringValue(k, std::string("had ") + name, "1"), ERROR_SUCCESS);
        EXPECT_EQ(batch.Commit(), ERROR_SUCCESS);
    }
    // Memory has the second batch's value, while the file still has old.wav and none of the "had"
    // values.
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, "Software\\Recent", "File1"), "second.wav");
    EXPECT_NE(file().find("\"File1\"=\"old.wav\""), std::string::npos) << file();
    EXPECT_EQ(file().find("had "), std::string::npos) << file();
    // A plain write from another thread, started before the lock is freed; it must land after both
    // batches.
    std::thread later([k] { EXPECT_EQ(RegSetStringValue(k, "File1", "third.wav"), ERROR_SUCCESS); });
    // Closing the only descriptor releases the flock and lets the waiting writes through.
    close(held);
    later.join();
    // Once RegFlush succeeds, the file holds all three lines. After the reload File1 reads
    // third.wav, so the plain write came last in the file.
    EXPECT_EQ(RegFlush(), ERROR_SUCCESS);
    for (const char* line : {"\"File1\"=\"third.wav\"", "\"had first.wav\"=\"1\"", "\"had second.wav\"=\"1\""})
        EXPECT_NE(file().find(line), std::string::npos) << line << "\n" << file();
    RegResetForTesting();
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, "Software\\Recent", "File1"), "third.wav");
    EXPECT_EQ(RegLastHiveError(), "");
}

// A child forked while a background write waits for the file (a test's child that goes on
// using the engine): it reads and flushes the registry as any process does, once the file
// is free. It waited for good on the copy of a committer it does not have.
TEST_F(Registry, AChildForkedWhileABackgroundWriteWaitsUsesTheRegistry) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer ends a forked child of a threaded process once it starts a thread";
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
    GTEST_SKIP() << "ThreadSanitizer ends a forked child of a threaded process once it starts a thread";
#endif
#endif
    // The lock is held as in the test above.
    HKEY k = Key(HKEY_CURRENT_USER, "Software\\Recent");
    const int held = open((UserHive() + ".lock").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    {
        // Leaving this scope ends the batch, which is set to commit in the background and so waits
        // at the held lock.
        RegWriteBatch batch(RegCommit::InBackground);
        ASSERT_EQ(RegSetStringValue(k, "File1", "waiting.wav"), ERROR_SUCCESS);
    }
    // The committer is at the file's lock by now, or soon: either way the child must not wait on it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    int readEnd = -1;
    const pid_t pid = testcommon::ForkWithPipe(
        [held](int report) {
            close(held);  // the file's lock is the parent's to give back
            // The child reads the value from the memory it inherited and must flush on its own:
            // fork copies only the calling thread, so no committer runs in the child.
            const char ok = RegReadString(HKEY_CURRENT_USER, "Software\\Recent", "File1") == "waiting.wav" &&
                                    RegFlush() == ERROR_SUCCESS
                                ? 'k'
                                : 'x';
            // _exit skips the atexit handlers and static destructors copied from the parent. A
            // failed report write exits with 3.
            if (write(report, &ok, 1) != 1) _exit(3);
            _exit(0);
        },
        &readEnd);
    ASSERT_GT(pid, 0);
    // A flock belongs to the open file description that fork shares, so the lock is freed only
    // when both parent and child have closed their copies.
    close(held);
    char c = 0;
    // The 30 seconds bound the wait, so a child stuck on the registry shows as a timeout rather
    // than a hang.
    EXPECT_TRUE(testcommon::ReadReport(readEnd, c, std::chrono::seconds(30))) << "the child waits on the registry";
    EXPECT_EQ(c, 'k');
    close(readEnd);
    // Killed in case it is still running.
    testcommon::KillChild(pid);
    // Now that the lock is free, the parent's own background write reaches the file.
    EXPECT_EQ(RegFlush(), ERROR_SUCCESS);
}

}  // namespace
}  // namespace wintest
