/*
 * Exercises the platform layer's IStream implementations through one parameterized suite that runs
 * each shared test against a memory stream and a file stream, plus separate tests for memory-only
 * and file-only behaviour. Each AnyStream test gets a fresh temporary directory and a new stream
 * in SetUp from its StreamKind's open callback, so tests share no state. The helpers build a
 * deterministic byte pattern and read a whole stream back from offset zero, which moves the
 * stream's position as a side effect. The file tests also check which HRESULT each refused open,
 * forbidden access or full device produces.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "platform/com/Com.h"

namespace {

// Makes a fresh directory under TMPDIR, or under /tmp when TMPDIR is unset or empty; if mkdtemp
// fails, the base directory itself is returned, so callers still get a usable path.
std::string TempDir() {
    const char* t = std::getenv("TMPDIR");
    std::string base = t && *t ? t : "/tmp";
    std::string pattern = base + "/comstreamXXXXXX";
    // mkdtemp rewrites the trailing XXXXXX in place, so it needs a writable, NUL-terminated copy
    // of the pattern.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    const char* made = ::mkdtemp(buf.data());
    return made ? made : base;
}

std::vector<BYTE> Pattern(std::size_t n) {
    std::vector<BYTE> v(n);
    // Bytes repeat with period 256 after truncation; for example, index 1 gives 10, and index 37
    // gives 262, which wraps to 6.
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<BYTE>(i * 7 + 3);
    return v;
}

std::vector<BYTE> ReadAll(IStream* s) {
    std::vector<BYTE> out;
    // Rewinds first, so the result is the whole content wherever the caller left the position;
    // afterwards the position is at the end.
    EXPECT_EQ(s->Seek(0, STREAM_SEEK_SET, nullptr), S_OK);
    BYTE chunk[333];
    for (;;) {
        ULONG got = 0;
        HRESULT hr = s->Read(chunk, sizeof chunk, &got);
        EXPECT_TRUE(SUCCEEDED(hr));
        // A zero-byte read marks the end; that read may return S_FALSE, which SUCCEEDED still
        // accepts.
        if (got == 0) break;
        out.insert(out.end(), chunk, chunk + got);
    }
    return out;
}

// The behaviour both streams share, run against each kind.
struct StreamKind {
    // Used as the test-name suffix and, through PrintTo, in failure output.
    const char* name;
    // Creates the stream under test inside the given per-test directory; the memory kind ignores
    // the directory.
    std::function<CComPtr<IStream>(const std::string& dir)> open;
};

void PrintTo(const StreamKind& kind, std::ostream* os) { *os << kind.name; }

class AnyStream : public ::testing::TestWithParam<StreamKind> {
protected:
    void SetUp() override {
        dir_ = TempDir();
        stream_ = GetParam().open(dir_);
        // Asserting in SetUp keeps the test body from running with a null stream.
        ASSERT_NE(stream_.p, nullptr);
    }
    std::string dir_;
    CComPtr<IStream> stream_;
};

TEST_P(AnyStream, RoundTripAndShortReads) {
    auto data = Pattern(1000);
    ULONG written = 0;
    ASSERT_EQ(stream_->Write(data.data(), 1000, &written), S_OK);
    EXPECT_EQ(written, 1000u);
    EXPECT_EQ(ReadAll(stream_), data);

    ULONGLONG pos = 0;
    // Seeking -10 from the end of the 1000-byte stream lands at 990, which leaves 10 bytes for the
    // 64-byte read.
    ASSERT_EQ(stream_->Seek(-10, STREAM_SEEK_END, &pos), S_OK);
    EXPECT_EQ(pos, 990u);
    BYTE buf[64];
    ULONG got = 0;
    EXPECT_EQ(stream_->Read(buf, sizeof buf, &got), S_OK);  // short read at the end
    EXPECT_EQ(got, 10u);
    EXPECT_EQ(stream_->Read(buf, sizeof buf, &got), S_FALSE);  // nothing left
    EXPECT_EQ(got, 0u);
    // StreamReadExact reports fewer bytes than requested as E_FAIL; here it gets 0 of 1 at the
    // end.
    EXPECT_EQ(StreamReadExact(stream_, buf, 1), E_FAIL);

    STATSTG st;
    // STATFLAG_NONAME asks Stat not to allocate a name, so st needs no cleanup.
    ASSERT_EQ(stream_->Stat(&st, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(st.cbSize, 1000u);
}

TEST_P(AnyStream, SeekBeyondEndThenWriteLeavesZeros) {
    const BYTE head[] = {1, 2, 3};
    ASSERT_EQ(StreamWriteAll(stream_, head, 3), S_OK);
    // After three bytes the position is 3, and seeking 10 from there moves it to 13, past the end;
    // the write at 13 leaves offsets 3 to 12 zero, giving 14 bytes.
    ASSERT_EQ(stream_->Seek(10, STREAM_SEEK_CUR, nullptr), S_OK);
    const BYTE tail[] = {9};
    ASSERT_EQ(StreamWriteAll(stream_, tail, 1), S_OK);
    std::vector<BYTE> expected = {1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9};
    EXPECT_EQ(ReadAll(stream_), expected);
}

TEST_P(AnyStream, SeekErrorsAndSetSize) {
    ULONGLONG pos = 77;
    // A negative absolute offset and an unknown origin such as 7 are both refused.
    EXPECT_EQ(stream_->Seek(-1, STREAM_SEEK_SET, &pos), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(stream_->Seek(0, 7, &pos), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(pos, 77u) << "a refused seek reports nothing";
    // The refused seeks left the position unchanged, so it is still 0.
    ASSERT_EQ(stream_->Seek(0, STREAM_SEEK_CUR, &pos), S_OK);
    EXPECT_EQ(pos, 0u);

    const auto data = Pattern(100);
    ASSERT_EQ(StreamWriteAll(stream_, data.data(), 100), S_OK);
    // Shrinking to 40 drops the tail; growing to 50 must zero offsets 40 to 49 rather than bring
    // back the old bytes (Pattern gives 62 at index 45), which grown[45] checks.
    ASSERT_EQ(stream_->SetSize(40), S_OK);
    EXPECT_EQ(ReadAll(stream_), std::vector<BYTE>(data.begin(), data.begin() + 40));
    ASSERT_EQ(stream_->SetSize(50), S_OK);
    auto grown = ReadAll(stream_);
    ASSERT_EQ(grown.size(), 50u);
    EXPECT_EQ(grown[45], 0);
}

TEST_P(AnyStream, CloneSharesBytesWithItsOwnPosition) {
    ASSERT_EQ(StreamWriteAll(stream_, "abcdef", 6), S_OK);
    ASSERT_EQ(stream_->Seek(2, STREAM_SEEK_SET, nullptr), S_OK);
    CComPtr<IStream> clone;
    // The clone starts at the original's position 2, so its first read gets 'c' and its write
    // lands at offset 3, replacing 'd'.
    ASSERT_EQ(stream_->Clone(&clone), S_OK);
    char c = 0;
    ASSERT_EQ(StreamReadExact(clone, &c, 1), S_OK);
    EXPECT_EQ(c, 'c');
    ASSERT_EQ(StreamWriteAll(clone, "X", 1), S_OK);  // visible through the original
    // The original is still at 2, so it reads 'c' and then the 'X' the clone wrote at 3.
    ASSERT_EQ(StreamReadExact(stream_, &c, 1), S_OK);
    EXPECT_EQ(c, 'c') << "the original kept its position";
    ASSERT_EQ(StreamReadExact(stream_, &c, 1), S_OK);
    EXPECT_EQ(c, 'X');
    // The clone must also answer QueryInterface for ISequentialStream.
    CComQIPtr<ISequentialStream> seq(clone.p);
    EXPECT_NE(seq.p, nullptr);
}

TEST_P(AnyStream, CopyToAnotherStream) {
    auto data = Pattern(200 * 1024);
    ASSERT_EQ(StreamWriteAll(stream_, data.data(), static_cast<ULONG>(data.size())), S_OK);
    ASSERT_EQ(stream_->Seek(1000, STREAM_SEEK_SET, nullptr), S_OK);
    CComPtr<IStream> target;
    ASSERT_EQ(CreateMemoryStream(&target), S_OK);
    ULONGLONG read = 0, written = 0;
    // Copying starts at the current position 1000, and ~0ull asks for everything up to the end, so
    // both counts should be 204800 - 1000 = 203800.
    ASSERT_EQ(stream_->CopyTo(target, ~0ull, &read, &written), S_OK);
    EXPECT_EQ(read, data.size() - 1000);
    EXPECT_EQ(written, read);
    std::vector<BYTE> copied;
    ASSERT_EQ(GetMemoryStreamData(target, &copied), S_OK);
    EXPECT_TRUE(std::equal(copied.begin(), copied.end(), data.begin() + 1000));
    // A null target is expected to be refused with STG_E_INVALIDPOINTER.
    EXPECT_EQ(stream_->CopyTo(nullptr, 10, nullptr, nullptr), STG_E_INVALIDPOINTER);
}

// Runs every AnyStream test once per kind; the name generator appends "memory" or "file" to each
// test name.
INSTANTIATE_TEST_SUITE_P(
    Kinds, AnyStream,
    ::testing::Values(
        StreamKind{"memory",
                   [](const std::string&) {
                       CComPtr<IStream> s;
                       // A null handle with TRUE asks for a new growable memory block that the
                       // stream releases itself.
                       EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
                       return s;
                   }},
        StreamKind{"file",
                   [](const std::string& dir) {
                       CComPtr<IStream> s;
                       // Creates or truncates s.bin in the test's own directory with read and
                       // write access.
                       EXPECT_EQ(SHCreateStreamOnFile(dir + "/s.bin", STGM_CREATE | STGM_READWRITE, &s), S_OK);
                       return s;
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MemoryStream, InitialBytesAndData) {
    const char text[] = "Kapitel";
    CComPtr<IStream> s;
    // The stream starts with the seven given bytes at position 0, so the first read returns them.
    ASSERT_EQ(CreateMemoryStream(&s, text, 7), S_OK);
    char buf[7];
    ASSERT_EQ(StreamReadExact(s, buf, 7), S_OK);
    EXPECT_EQ(std::string(buf, 7), "Kapitel");
    std::vector<BYTE> data;
    ASSERT_EQ(GetMemoryStreamData(s, &data), S_OK);
    EXPECT_EQ(std::string(data.begin(), data.end()), "Kapitel");

    CComPtr<IStream> none;
    // A null source with a nonzero size is refused, and so is any non-null handle passed to
    // CreateStreamOnHGlobal; neither failure fills none.
    EXPECT_EQ(CreateMemoryStream(&none, nullptr, 5), E_INVALIDARG);
    int fakeHandle = 0;
    EXPECT_EQ(CreateStreamOnHGlobal(&fakeHandle, TRUE, &none), E_INVALIDARG);
    EXPECT_EQ(none.p, nullptr);
}

TEST(FileStream, ReopenReadsWhatWasWritten) {
    std::string path = TempDir() + "/preset.bin";
    auto data = Pattern(1000);
    {
        CComPtr<IStream> s;
        ASSERT_EQ(SHCreateStreamOnFile(path, STGM_CREATE | STGM_WRITE, &s), S_OK);
        ASSERT_EQ(StreamWriteAll(s, data.data(), 1000), S_OK);
        EXPECT_EQ(s->Commit(0), S_OK);
        BYTE b;
        // got starts at 5 so the test can see that a refused read resets it to 0.
        ULONG got = 5;
        EXPECT_EQ(s->Read(&b, 1, &got), STG_E_ACCESSDENIED) << "opened for writing only";
        EXPECT_EQ(got, 0u);
    }
    CComPtr<IStream> r;
    // Opens the same path read-only after the writer's scope has released the first stream.
    ASSERT_EQ(SHCreateStreamOnFile(path, STGM_READ | STGM_SHARE_DENY_WRITE, &r), S_OK);
    std::vector<BYTE> back(1000);
    ASSERT_EQ(StreamReadExact(r, back.data(), 1000), S_OK);
    EXPECT_EQ(back, data);
    EXPECT_EQ(r->Write("x", 1, nullptr), STG_E_ACCESSDENIED);
    EXPECT_EQ(r->SetSize(0), STG_E_ACCESSDENIED);

    // Opening for writing without STGM_CREATE keeps the content.
    CComPtr<IStream> w;
    ASSERT_EQ(SHCreateStreamOnFile(path, STGM_WRITE, &w), S_OK);
    STATSTG st;
    ASSERT_EQ(w->Stat(&st, 0), S_OK);
    EXPECT_EQ(st.cbSize, 1000u);
}

TEST(FileStream, OpenErrors) {
    std::string dir = TempDir();
    // A one-byte regular file, used below as a non-directory path component and later as an
    // unreadable file.
    std::ofstream(dir + "/plain") << "x";
    struct Case {
        const char* name;
        std::string path;
        DWORD mode;
        HRESULT hr;
    } cases[] = {
        {"missing file", dir + "/nothing.bin", STGM_READ, STG_E_FILENOTFOUND},
        {"missing folder", dir + "/no/such.bin", STGM_CREATE | STGM_WRITE, STG_E_FILENOTFOUND},
        {"file as folder", dir + "/plain/x.bin", STGM_READ, STG_E_FILENOTFOUND},
        {"empty path", "", STGM_READ, STG_E_FILENOTFOUND},
        {"folder", dir, STGM_READ, STG_E_ACCESSDENIED},
        {"folder for writing", dir, STGM_CREATE | STGM_WRITE, STG_E_ACCESSDENIED},
        {"create read-only", dir + "/new.bin", STGM_CREATE | STGM_READ, STG_E_INVALIDFUNCTION},
        {"bad access bits", dir + "/plain", 0x3, STG_E_INVALIDFUNCTION},
    };
    for (const auto& c : cases) {
        CComPtr<IStream> s;
        EXPECT_EQ(SHCreateStreamOnFile(c.path, c.mode, &s), c.hr) << c.name;
        // Every failed open must also leave the out pointer null.
        EXPECT_EQ(s.p, nullptr) << c.name;
    }
    // The "create read-only" case must be refused before any file is made.
    EXPECT_NE(::access((dir + "/new.bin").c_str(), F_OK), 0) << "a refused create makes no file";

    if (::geteuid() != 0) {  // root reads anything
        ::chmod((dir + "/plain").c_str(), 0);
        CComPtr<IStream> s;
        EXPECT_EQ(SHCreateStreamOnFile(dir + "/plain", STGM_READ, &s), STG_E_ACCESSDENIED);
    }
}

TEST(FileStream, FullDeviceReportsMediumFull) {
    // /dev/full accepts opens but fails every write for lack of space; the test skips where the
    // device is missing or not writable.
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    CComPtr<IStream> s;
    ASSERT_EQ(SHCreateStreamOnFile("/dev/full", STGM_WRITE, &s), S_OK);
    auto data = Pattern(100);
    // written starts at 1 to check that a failed write reports zero bytes.
    ULONG written = 1;
    EXPECT_EQ(s->Write(data.data(), 100, &written), STG_E_MEDIUMFULL);
    EXPECT_EQ(written, 0u);
    // StreamWriteAll returns the same code instead of masking it.
    EXPECT_EQ(StreamWriteAll(s, data.data(), 100), STG_E_MEDIUMFULL);
}

}  // namespace
