// Shared pieces of the cover designer's tests: a private folder, byte helpers, a
// document that answers the new-cover question from the test.
#pragma once

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "cover/InlayraDoc.h"
#include "platform/ui/HeadlessHost.h"

namespace covertest {

namespace fs = std::filesystem;

// A folder of the test's own under the temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "cover-test-XXXXXX").string();
        path_ = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempFolder() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

inline cover::Bytes FromHex(const std::string& hex) {
    cover::Bytes out;
    std::string digits;
    for (char c : hex)
        if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) out.push_back(std::stoi(digits.substr(i, 2), nullptr, 16));
    return out;
}

inline void WriteFile(const std::string& path, const cover::Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}
inline void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A fresh CD cover with no fields or tracks, as stored.
inline const char* kFreshCdCover =
    "04000000 ffff0100 0b00 43446973634361 6e766173 0300 b42d0000 b42d0000 02000000 00000000 8e120000"
    "00000000 98080000 ffff0100 0700 4343616e766173 0200 fc3a0000 182e0000 02000000 8a020000 72380000"
    "00000000 0380 0000 442f0000 442f0000 00000000 00000000 0380 0100 442f0000 442f0000 00000000"
    "00000000 00000000 00000000";

// The document whose new-cover question the test answers (template path and layout).
class TestDoc : public cover::CInlayraDoc {
public:
    std::string nextTemplate;
    int nextLayout = 0;
    int newCoverQuestions = 0;

protected:
    void ChooseNewCover(std::string& templatePath, int& layout) override {
        ++newCoverQuestions;
        templatePath = nextTemplate;
        layout = nextLayout;
    }
};

// Runs the posted work until the pictures an open left to the worker are in; false
// when they are not within a generous minute.
inline bool WaitForImages(HeadlessUiHost& host) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (cover::ImageDecodesPending() || host.RunPending() > 0) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace covertest
