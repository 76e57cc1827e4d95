// Pictures a test reads back are taken under a name of this process's own and put in
// their place in the build folder afterwards: copies of one test program running at once
// share that folder, and one read (or removed) the picture the other was writing.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace testcommon {

class ShotFile {
public:
    // `path`: where a person finds the picture once the test is done with it.
    explicit ShotFile(std::string path) : path_(std::move(path)) {
        const std::filesystem::path p(path_);
        taken_ = (p.parent_path() / (p.stem().string() + "." + std::to_string(getpid()) + p.extension().string())).string();
    }
    ~ShotFile() {
        std::error_code ignored;
        if (std::filesystem::exists(taken_, ignored)) std::filesystem::rename(taken_, path_, ignored);
    }
    ShotFile(const ShotFile&) = delete;
    ShotFile& operator=(const ShotFile&) = delete;

    // Where the picture is written and read while the test uses it.
    const std::string& Taken() const { return taken_; }
    const std::string& Path() const { return path_; }

private:
    std::string path_, taken_;
};

}  // namespace testcommon
