// Start-up services: the engine session, the process-wide image table and the help
// viewer (a folder of HTML topics opened by the desktop's opener).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/engine/Engine.h"
#include "common/engine/Services.h"
#include "platform/com/Com.h"
#include "platform/win/Registry.h"
#include "sonorith/services/ServiceClasses.h"
#include "tests/common/Files.h"
#include "tests/common/ThreadWait.h"

namespace {

// Each instantiation of this template has its own function-local static, so the two registration
// calls run on the first Create for each interface type T, not once per process.
// CoCreateInstance's HRESULT is dropped, so callers check the returned pointer itself.
template <class T>
CComPtr<T> Create(REFCLSID clsid) {
    static bool registered = [] {
        SonorithRegisterStaticClasses();
        sonorith::RegisterServicesStaticClasses();
        return true;
    }();
    (void)registered;
    CComPtr<T> p;
    p.CoCreateInstance(clsid);
    return p;
}

// mkdtemp rewrites the XXXXXX in the buffer it is given, which is why pattern.data() is passed and
// pattern is then returned. The result is empty when creation fails, and callers assert against
// that.
std::string TempDir() {
    std::string pattern = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/servicesXXXXXX";
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

// A BMP file of width × height pixels at `bpp` bits.
std::vector<BYTE> Bmp(int width, int height, int bpp) {
    // Each BMP row is padded to a multiple of 4 bytes: 3 pixels at 24 bits give (72 + 31) / 32 * 4
    // = 12 bytes, and 16 pixels at 32 bits give 64.
    const std::uint32_t stride = std::uint32_t((width * bpp + 31) / 32 * 4);
    // A negative height marks top-down rows, so the row count is its absolute value whichever way
    // the rows run.
    const std::uint32_t pixels = stride * std::uint32_t(std::abs(height));
    // A 14-byte file header and a 40-byte info header come before the pixels. Header fields not
    // set below stay zero.
    std::vector<BYTE> b(14 + 40 + pixels, 0);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = BYTE(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    // The little-endian header fields are the file size at 2, the pixel offset 54 at 10, the info
    // header size at 14, width at 18 and height at 22. A negative height is written as its two's
    // complement.
    put32(2, std::uint32_t(b.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, std::uint32_t(width));
    put32(22, std::uint32_t(height));
    b[26] = 1;
    b[28] = BYTE(bpp);
    // Filling the pixels with the low byte of their offset lets the byte comparisons catch
    // reordered or dropped data.
    for (std::size_t i = 54; i < b.size(); ++i) b[i] = BYTE(i);
    return b;
}

CComPtr<IStream> StreamOf(const std::vector<BYTE>& bytes) {
    CComPtr<IStream> s;
    CreateMemoryStream(&s, bytes.data(), bytes.size());
    return s;
}

// Reading starts at the stream's current position and stops when Read fails or returns zero bytes.
std::vector<BYTE> BytesOf(IStream* s) {
    std::vector<BYTE> out;
    BYTE buf[4096];
    ULONG got = 0;
    while (SUCCEEDED(s->Read(buf, sizeof buf, &got)) && got) out.insert(out.end(), buf, buf + got);
    return out;
}

// A second registry object, created after the first is released, still sees the images the first
// one set. This shows the table outlives each object.
TEST(ImageRegistry, KeepsImagesForEveryObjectOfTheProcess) {
    const auto image = Bmp(16, -16, 32);
    {
        CComPtr<IImageRegistry> r = Create<IImageRegistry>(CLSID_ImageRegistry);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->SetImage(7, 1, StreamOf(image)), S_OK);
        // The target id comes first and the source id last: id 12 receives a copy of image 7 with
        // flags 1.
        EXPECT_EQ(r->CopyImage(12, 1, 7), S_OK);
    }  // released right away, as at start-up
    // As the start-up hands it over: the stream the image was just written into.
    CComPtr<IStream> written;
    CreateMemoryStream(&written);
    const auto other = Bmp(3, 2, 24);
    ULONG n = 0;
    // Nothing seeks back after Write, so SetImage must store the whole stream even though its
    // position is at the end. The check below confirms this.
    written->Write(other.data(), ULONG(other.size()), &n);
    CComPtr<IImageRegistry> later = Create<IImageRegistry>(CLSID_ImageRegistry);
    ASSERT_EQ(later->SetImage(8, 1, written), S_OK);
    {
        LONG flags = 0;
        CComPtr<IStream> s;
        ASSERT_EQ(later->GetImage(8, &flags, &s), S_OK);
        EXPECT_EQ(BytesOf(s), other);
    }
    for (LONG id : {7, 12}) {
        LONG flags = 0;
        CComPtr<IStream> s;
        ASSERT_EQ(later->GetImage(id, &flags, &s), S_OK);
        EXPECT_EQ(flags, 1);
        EXPECT_EQ(BytesOf(s), image);
    }
    LONG flags = 5;
    CComPtr<IStream> none;
    // An unknown id yields S_FALSE and no stream.
    EXPECT_EQ(later->GetImage(99, &flags, &none), S_FALSE);
    EXPECT_FALSE(none);
}

TEST(ImageRegistry, RefusesWhatIsNoImageAndKeepsTheOldOne) {
    CComPtr<IImageRegistry> r = Create<IImageRegistry>(CLSID_ImageRegistry);
    const auto good = Bmp(4, 4, 24);
    ASSERT_EQ(r->SetImage(30, 1, StreamOf(good)), S_OK);
    // A 64 × 64 image at 32 bits declares 256 × 64 = 16384 pixel bytes, so dropping one byte
    // leaves less than the header claims.
    auto truncated = Bmp(64, 64, 32);
    truncated.resize(truncated.size() - 1);
    auto noMagic = good;
    noMagic[0] = 'X';
    auto badDepth = good;
    badDepth[28] = 7;
    auto hugeWidth = good;
    // Byte 21 is the high byte of the width at offset 18, so the width becomes 0x7F000004.
    hugeWidth[21] = 0x7F;
    for (const auto& bad : {truncated, noMagic, badDepth, hugeWidth, std::vector<BYTE>{}})
        EXPECT_EQ(r->SetImage(30, 1, StreamOf(bad)), E_INVALIDARG);
    EXPECT_EQ(r->SetImage(30, 1, nullptr), E_POINTER);
    LONG flags = 0;
    CComPtr<IStream> s;
    ASSERT_EQ(r->GetImage(30, &flags, &s), S_OK);
    EXPECT_EQ(BytesOf(s), good);
    // Copying from an image nobody set changes nothing.
    EXPECT_EQ(r->CopyImage(31, 1, 2), E_INVALIDARG);
    CComPtr<IStream> missing;
    EXPECT_EQ(r->GetImage(31, &flags, &missing), S_FALSE);
}

// A stand-in for the desktop's opener on PATH records what it was asked to open.
class HelpViewer : public ::testing::Test {
protected:
    // A script named xdg-open in a private bin folder is put at the front of the process PATH. It
    // appends each argument it gets, one per line, to opened.txt. The viewer is created only after
    // PATH is changed.
    void SetUp() override {
        dir_ = TempDir();
        ASSERT_FALSE(dir_.empty());
        const std::string bin = dir_ + "/bin";
        mkdir(bin.c_str(), 0700);
        log_ = dir_ + "/opened.txt";
        std::ofstream(bin + "/xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << log_ << "'\n";
        chmod((bin + "/xdg-open").c_str(), 0700);
        setenv("PATH", (bin + ":" + std::getenv("PATH")).c_str(), 1);
        // This topic folder sits beside where the .chm path given to SetHelpFile points.
        help_ = dir_ + "/Sonavelle";
        mkdir(help_.c_str(), 0700);
        std::ofstream(help_ + "/Introduction.html") << "<html></html>";
        viewer_ = Create<IHelpViewer>(CLSID_HelpViewer);
        ASSERT_TRUE(viewer_);
    }

    // WaitFor keeps re-reading the log until it has content, because the opener may run after
    // ShowTopic returns.
    std::string Opened() {
        std::string text;
        testcommon::WaitFor([&] { return !(text = testcommon::ReadWholeFile(log_)).empty(); });
        return text;
    }

    std::string dir_, log_, help_;
    CComPtr<IHelpViewer> viewer_;
};

// SetHelpFile on one viewer object also governs a second one. A path ending in .chm names the
// folder of the same name without the extension.
TEST_F(HelpViewer, TheHelpFileNamesTheTopicFolder) {
    // As the start-up passes it: the installation folder and "Sonavelle.chm".
    EXPECT_EQ(viewer_->SetHelpFile(CComBSTR(dir_ + "/Sonavelle.chm")), S_OK);
    CComPtr<IHelpViewer> other = Create<IHelpViewer>(CLSID_HelpViewer);
    EXPECT_EQ(other->ShowTopic(CComBSTR("Introduction")), S_OK);
    EXPECT_EQ(Opened(), help_ + "/Introduction.html\n");
}

// A topic given as file.chm::/Name.html resolves to the same file as the bare name. Empty names,
// names with .. and names with shell characters or newlines are refused before any file is looked
// up.
TEST_F(HelpViewer, TopicsInTheProgramsSpellingAndBadNames) {
    ASSERT_EQ(viewer_->SetHelpFile(CComBSTR(help_)), S_OK);
    EXPECT_EQ(viewer_->ShowTopic(CComBSTR(dir_ + "/Sonavelle.chm::/Introduction.html")), S_OK);
    EXPECT_EQ(Opened(), help_ + "/Introduction.html\n");
    EXPECT_EQ(viewer_->ShowTopic(CComBSTR("Connecting_Equipment")), STG_E_FILENOTFOUND);
    for (const char* bad : {"", "../opened", "a/../../x", "x;rm -rf ~", "$(id)", "a\nb"})
        EXPECT_EQ(viewer_->ShowTopic(CComBSTR(bad)), E_INVALIDARG) << bad;
    // SetHelpFile with a missing folder returns S_FALSE, yet it still replaces the earlier folder,
    // since Introduction is no longer found afterwards.
    EXPECT_EQ(viewer_->SetHelpFile(CComBSTR(dir_ + "/nowhere.chm")), S_FALSE);
    EXPECT_EQ(viewer_->ShowTopic(CComBSTR("Introduction")), STG_E_FILENOTFOUND);
}

TEST(AudioEngine, InitializeChoosesTheSharedTemporaryFolder) {
    // The trailing slash is part of the expected string, so the session keeps the folder exactly
    // as the registry value spells it.
    const std::string shared = TempDir() + "/";
    HKEY h = nullptr;
    // Initialize reads the Temporary value under this key of the current user's registry.
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Brimwick\\Common\\Directories", 0, nullptr, 0, KEY_WRITE,
                             nullptr, &h, nullptr),
              ERROR_SUCCESS);
    RegSetStringValue(h, "Temporary", shared);
    RegCloseKey(h);
    CComPtr<IAudioEngine> engine = Create<IAudioEngine>(CLSID_AudioEngine);
    ASSERT_TRUE(engine);
    EXPECT_EQ(engine->Initialize(2, CComBSTR("Sonavelle Ferrow Edition"),
                                 CComBSTR("Software\\Brimwick\\Sonavelle Ferrow Edition 6")),
              S_OK);
    const sonorith::EngineSession s = sonorith::CurrentEngineSession();
    EXPECT_TRUE(s.initialized);
    EXPECT_EQ(s.mode, 2);
    EXPECT_EQ(s.appName, "Sonavelle Ferrow Edition");
    EXPECT_EQ(s.productKey, "Software\\Brimwick\\Sonavelle Ferrow Edition 6");
    EXPECT_EQ(s.temporaryFolder, shared);
    // No name given; a shared folder that is gone falls back to the system's.
    rmdir(shared.c_str());
    // Null names leave appName empty, and with the shared folder removed the session no longer
    // reports it.
    EXPECT_EQ(engine->Initialize(2, nullptr, nullptr), S_OK);
    EXPECT_EQ(sonorith::CurrentEngineSession().appName, "");
    EXPECT_NE(sonorith::CurrentEngineSession().temporaryFolder, shared);
}

}  // namespace
