// The plug-in's settings as bytes: the state stream (after its 260-byte library path),
// program files (.fxp) and bank files (.fxb). Everything read here is outside input:
// each parser checks the whole layout against the bytes present before it sends the
// plug-in anything, and cuts counts to what the plug-in has.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/engine/EffectHosts.h"
#include "platform/vst/Vst.h"
#include "vsthost/Export.h"

namespace plugwell {

using Bytes = std::vector<uint8_t>;

constexpr std::size_t kStatePathBytes = kVstStatePathBytes;
constexpr std::size_t kStateNameBytes = 25;
constexpr std::size_t kFileNameBytes = 28;
// Larger program, bank or state data is refused.
constexpr std::size_t kMaxSettingsBytes = 64u << 20;

// The state after the path: the parameter form or, for a plug-in with program chunks,
// the current program and the bank chunk.
PLUGWELL_TEST_API Bytes BuildStateBody(vst::AEffect* effect);
// Applies a state body. `body` holds the bytes after the path up to the stream's end
// (the parameter form needs only its counted part). E_FAIL, with nothing sent, for a
// body that does not hold what its counts say.
PLUGWELL_TEST_API HRESULT ApplyStateBody(vst::AEffect* effect, const uint8_t* body, std::size_t size);
// The bytes of the parameter form's body its first 12 bytes announce, or -1 when they
// are malformed (negative counts, more than the limit).
long long ParameterBodySize(const uint8_t* header, std::size_t size);

PLUGWELL_TEST_API Bytes BuildProgramFile(vst::AEffect* effect);
PLUGWELL_TEST_API Bytes BuildBankFile(vst::AEffect* effect);
// E_FAIL (nothing sent) for wrong magics, another plug-in's id or a malformed layout.
PLUGWELL_TEST_API HRESULT ApplyProgramFile(vst::AEffect* effect, const uint8_t* data, std::size_t size);
PLUGWELL_TEST_API HRESULT ApplyBankFile(vst::AEffect* effect, const uint8_t* data, std::size_t size);

// Reads a regular file of at most kMaxSettingsBytes; false otherwise.
bool ReadSettingsFile(const std::string& path, Bytes* out);
// Creates or truncates the file and writes all of `data`.
bool WriteSettingsFile(const std::string& path, const Bytes& data);
// The path with `extension` (".fxp") appended unless it already ends in it (any case).
std::string WithExtension(const std::string& path, const char* extension);

// The program's name as the plug-in gives it, cut to `maxBytes`.
std::string CurrentProgramName(vst::AEffect* effect, std::size_t maxBytes);

}  // namespace plugwell
