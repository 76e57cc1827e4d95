/*
 * Tests of the CRegistry wrapper against the current user's registry. Each test of the fixture
 * starts with the test key open for writing, then writes values and reads them back through the
 * wrapper's typed getters, its enumerators and its stream copies. The checks pin down the
 * fallbacks: a failed open, or a value of the wrong type or length, yields the caller's default.
 * Enumerating string values stops at one that is too long, and deleting a key takes its subkeys
 * with it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/Registry.h"
#include "platform/com/Com.h"

namespace {

const char* kKey = "Software\\Brimwick\\Test";

class RegistryWrapper : public ::testing::Test {
protected:
    void SetUp() override {
        // The false argument opens the key for writing, and ASSERT stops the test before any of
        // its writes when that open fails.
        ASSERT_EQ(reg.Open(HKEY_CURRENT_USER, kKey, false), ERROR_SUCCESS);
    }
    CRegistry reg;
};

TEST_F(RegistryWrapper, ReadOnlyOpenOfMissingUserKeyCreatesIt) {
    CRegistry ro;
    // The open is read-only, yet the missing key is still created: the parent, also opened
    // read-only, then lists exactly that one new subkey.
    EXPECT_EQ(ro.Open(HKEY_CURRENT_USER, "Software\\Brimwick\\Fresh\\Key", true), ERROR_SUCCESS);
    EXPECT_TRUE(ro.IsOpen());
    std::vector<std::string> names;
    CRegistry parent;
    ASSERT_EQ(parent.Open(HKEY_CURRENT_USER, "Software\\Brimwick\\Fresh", true), ERROR_SUCCESS);
    parent.EnumKeys(names);
    EXPECT_EQ(names, std::vector<std::string>{"Key"});
}

TEST_F(RegistryWrapper, FailedOpenLeavesReadsAtTheirDefaults) {
    CRegistry none;
    // The handle names no key the system knows, so the open fails, and every read after it must
    // return its default.
    EXPECT_NE(none.Open(reinterpret_cast<HKEY>(0x1234), "x", true), ERROR_SUCCESS);
    EXPECT_FALSE(none.IsOpen());
    EXPECT_EQ(none.GetString("a", "dflt"), "dflt");
    EXPECT_EQ(none.GetDword("a", 7u), 7u);
    EXPECT_FALSE(none.ValueExists("a"));
}

TEST_F(RegistryWrapper, GetStringFallsBackOnWrongTypeAndLength) {
    // 254 characters come back whole while 255 give the default, so the getter's length limit lies
    // between them.
    reg.SetString("s254", std::string(254, 'x'));
    reg.SetString("s255", std::string(255, 'x'));
    reg.SetString("umlaut", "Größe");
    reg.SetDword("dword", 5);
    std::u16string expand = u"%HOME%";
    std::vector<BYTE> bytes;
    // The value is written as UTF-16 little-endian with its two-byte terminator, bypassing the
    // wrapper so that it carries the expand type; like a DWORD, it reads back as the default.
    for (char16_t c : expand) { bytes.push_back(BYTE(c & 0xFF)); bytes.push_back(BYTE(c >> 8)); }
    bytes.push_back(0); bytes.push_back(0);
    ASSERT_EQ(RegSetValueEx(reg.GetHandle(), "expand", 0, REG_EXPAND_SZ, bytes.data(), DWORD(bytes.size())),
              ERROR_SUCCESS);

    struct Case { const char* name; std::string expected; };
    const Case cases[] = {
        {"s254", std::string(254, 'x')},
        {"s255", "default"},
        {"umlaut", "Größe"},
        {"dword", "default"},
        {"expand", "default"},
        {"missing", "default"},
    };
    for (const Case& c : cases) EXPECT_EQ(reg.GetString(c.name, "default"), c.expected) << c.name;
}

TEST_F(RegistryWrapper, DwordAndBinaryRoundTrip) {
    reg.SetDword("d", 0xDEADBEEF);
    EXPECT_EQ(reg.GetDword("d", 0), 0xDEADBEEFu);
    EXPECT_EQ(reg.GetValueType("d"), REG_DWORD);
    EXPECT_EQ(reg.GetDword("none", 42), 42u);

    const BYTE blob[5] = {1, 2, 3, 0, 5};
    EXPECT_EQ(reg.SetBinary("b", blob, sizeof blob), ERROR_SUCCESS);
    BYTE back[5] = {};
    EXPECT_EQ(reg.GetBinary("b", back, sizeof back), ERROR_SUCCESS);
    EXPECT_EQ(0, memcmp(blob, back, sizeof blob));
    BYTE small[2];
    // A buffer smaller than the 5-byte value gets ERROR_MORE_DATA instead of a partial copy.
    EXPECT_EQ(reg.GetBinary("b", small, sizeof small), ERROR_MORE_DATA);
}

TEST_F(RegistryWrapper, EnumStringValuesStopsAtAValueTooLongForItsBuffer) {
    CRegistry key;
    ASSERT_EQ(key.Open(HKEY_CURRENT_USER, "Software\\Brimwick\\Enum", false), ERROR_SUCCESS);
    key.SetString("one", "1");
    key.SetDword("skipped", 3);
    key.SetString("two", "2");
    key.SetString("three", std::string(299, 'y'));  // 600 bytes with the terminator
    key.SetString("four", "4");
    std::vector<std::string> data, names;
    key.EnumStringValues(data, names);
    // "four" is a string value and still missing: enumeration ends at "three", while the DWORD
    // "skipped" is only passed over.
    EXPECT_EQ(names, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(data, (std::vector<std::string>{"1", "2"}));

    std::vector<std::string> all;
    key.EnumValueNames(all);
    EXPECT_EQ(all, (std::vector<std::string>{"one", "skipped", "two", "three", "four"}));
}

TEST_F(RegistryWrapper, StreamRoundTripKeepsEveryByte) {
    // Sizes run from an empty stream to sizes on and off multiples of 256; the bytes follow i*7+3
    // modulo 256, so a shifted or dropped byte shows.
    for (std::size_t size : {std::size_t(0), std::size_t(256), std::size_t(512), std::size_t(1000)}) {
        std::vector<BYTE> bytes(size);
        for (std::size_t i = 0; i < size; ++i) bytes[i] = BYTE(i * 7 + 3);
        CComPtr<IStream> in;
        ASSERT_EQ(CreateMemoryStream(&in, bytes.data(), bytes.size()), S_OK);
        EXPECT_EQ(reg.SetBinaryFromStream(in, "stream"), ERROR_SUCCESS);

        CComPtr<IStream> out;
        ASSERT_EQ(CreateMemoryStream(&out), S_OK);
        EXPECT_EQ(reg.GetBinaryToStream("stream", out), ERROR_SUCCESS);
        std::vector<BYTE> back;
        ASSERT_EQ(GetMemoryStreamData(out, &back), S_OK);
        EXPECT_EQ(back, bytes) << size;
    }
}

TEST_F(RegistryWrapper, DeleteKeyRemovesTheTree) {
    CRegistry deep;
    // The value lies three levels below "A", so DeleteKey must remove the whole subtree; a second
    // delete of the vanished key reports false.
    ASSERT_EQ(deep.Open(HKEY_CURRENT_USER, std::string(kKey) + "\\A\\B\\C", false), ERROR_SUCCESS);
    deep.SetString("v", "x");
    deep.Close();
    EXPECT_TRUE(reg.DeleteKey("A"));
    std::vector<std::string> keys;
    reg.EnumKeys(keys);
    EXPECT_TRUE(keys.empty());
    EXPECT_FALSE(reg.DeleteKey("A"));

    reg.SetString("gone", "x");
    reg.DeleteValue("gone");
    EXPECT_FALSE(reg.ValueExists("gone"));
}

}  // namespace
