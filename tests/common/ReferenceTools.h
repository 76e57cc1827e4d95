// The reference programs of the file tests (Debian packages sox and lame): fixtures
// made by other encoders and the frame counts other decoders read.
#pragma once

#include <sndfile.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/win/System.h"

namespace testcommon {

// Runs `name` from PATH with `args`; true when it ran and succeeded.
inline bool RunTool(const std::string& name, const std::vector<std::string>& args) {
    const std::string program = win::FindProgram(name);
    if (program.empty()) return false;
    win::SpawnOptions options;
    options.wait = true;
    return win::Spawn(program, args, options) == 0;
}

// The frames of a file libsndfile reads; -1 when it cannot.
inline std::int64_t SndfileFrames(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return -1;
    sf_close(f);
    return info.frames;
}

// A VBR MP3 of `seconds` of a sweep as older encoders and streams leave them: no
// Xing/Info frame, so its first frame's bitrate says nothing about its length.
inline bool MakeUntaggedVbrMp3(const std::string& path, int seconds) {
    const std::string wav = path + ".quelle.wav";
    const bool ok = RunTool("sox", {"-V1", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth",
                                    std::to_string(seconds), "sine", "300-3000", "sine", "440"}) &&
                    RunTool("lame", {"--quiet", "-t", "-V", "2", wav, path});
    std::remove(wav.c_str());
    return ok;
}

// The frames `lame --decode` makes of an MP3; -1 when it fails.
inline std::int64_t LameDecodedFrames(const std::string& path) {
    const std::string wav = path + ".lame.wav";
    const std::int64_t frames = RunTool("lame", {"--quiet", "--decode", path, wav}) ? SndfileFrames(wav) : -1;
    std::remove(wav.c_str());
    return frames;
}

}  // namespace testcommon
