/*
 * Saves and restores a plug-in's settings in two forms: a little-endian state body, and big-endian
 * program and bank files with 'CcnK' headers. Plug-ins flagged for chunks are saved as one opaque
 * chunk from effGetChunk. Others are saved by selecting each program and reading its name and
 * every parameter value, then selecting the current program again so saving leaves the plug-in as
 * it was. The Apply functions check the size cap, headers and counts before the plug-in hears
 * anything. They then apply only as many programs and values as both sides have, and reselect a
 * saved current program that is in range.
 */
#include "vsthost/ProgramFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/win/Text.h"
#include "vsthost/PluginLoader.h"

namespace plugwell {
namespace {

// Little-endian for the state, big-endian for the files.
void PutLe32(Bytes& out, uint32_t v) {
    // Lowest byte first: 0x01020304 goes out as 04 03 02 01, while PutBe32 writes 01 02 03 04.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutBe32(Bytes& out, uint32_t v) {
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
uint32_t GetLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint32_t GetBe32(const uint8_t* p) {
    return uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
}
// Values travel as their raw bit pattern, so a float survives a round trip bit for bit.
uint32_t FloatBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}
float BitsFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}
// Zero-fills the whole field and copies at most field − 1 bytes, so the stored name always ends in
// a zero; a longer name is cut bytewise.
void PutName(Bytes& out, const std::string& name, std::size_t field) {
    std::size_t at = out.size();
    out.resize(at + field, 0);
    std::memcpy(out.data() + at, name.data(), std::min(name.size(), field - 1));
}
// A name field of a file or stream, which need not end in a zero byte.
std::string NameField(const uint8_t* p, std::size_t field) {
    // Stops at the first zero or at the field's end, whichever comes first.
    std::size_t n = 0;
    while (n < field && p[n]) ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
}
void SendProgramName(vst::AEffect* effect, const std::string& name) {
    // The name is cut to kNameBuffer − 1 bytes and zero-ended, whatever room the plug-in expects.
    char buffer[kNameBuffer] = {};
    std::memcpy(buffer, name.data(), std::min(name.size(), kNameBuffer - 1));
    Dispatch(effect, vst::effSetProgramName, 0, 0, buffer);
}
bool HasChunks(vst::AEffect* effect) { return (effect->flags & vst::effFlagsProgramChunks) != 0; }
// A negative count from the plug-in is read as none.
int32_t Programs(vst::AEffect* effect) { return std::max(effect->numPrograms, 0); }
// A plug-in without programs still has its current settings: they count as one program
// in the state, or they would be lost.
int32_t StatePrograms(vst::AEffect* effect) { return std::max(effect->numPrograms, 1); }
// Without programs there is nothing to select, so the single program that StatePrograms counts
// reads the current settings.
void SelectProgram(vst::AEffect* effect, int32_t index) {
    if (effect->numPrograms > 0) Dispatch(effect, vst::effSetProgram, 0, index);
}
int32_t Params(vst::AEffect* effect) { return std::max(effect->numParams, 0); }

// The plug-in's chunk; empty when it gives none or an impossible size.
Bytes GetChunk(vst::AEffect* effect, int32_t index) {
    void* data = nullptr;
    // Callers pass 0 for the state and bank, and 1 for a program file; the plug-in returns the
    // size and points data at its own memory, copied out at once.
    intptr_t size = Dispatch(effect, vst::effGetChunk, index, 0, &data);
    // A null pointer, a size of zero or less, or one above kMaxSettingsBytes all give an empty
    // chunk.
    if (!data || size <= 0 || static_cast<std::size_t>(size) > kMaxSettingsBytes) return {};
    const auto* p = static_cast<const uint8_t*>(data);
    return Bytes(p, p + size);
}
void SetChunk(vst::AEffect* effect, int32_t index, const uint8_t* data, std::size_t size) {
    // The plug-in may keep the pointer until the call returns only; it gets its own copy.
    Bytes copy(data, data + size);
    Dispatch(effect, vst::effSetChunk, index, static_cast<intptr_t>(size), copy.empty() ? nullptr : copy.data());
}

// One fxProgram with values ('FxCk') of the current program.
void PutProgramRecord(Bytes& out, vst::AEffect* effect) {
    const int32_t n = Params(effect);
    PutBe32(out, vst::kChunkMagic);
    // The size word counts the bytes after the first eight; values start at byte 56, so with n = 3
    // the record is 68 bytes and says 60.
    PutBe32(out, static_cast<uint32_t>(48 + 4 * n));
    PutBe32(out, vst::kProgramMagic);
    PutBe32(out, 1);
    PutBe32(out, static_cast<uint32_t>(effect->uniqueID));
    PutBe32(out, static_cast<uint32_t>(effect->version));
    PutBe32(out, static_cast<uint32_t>(n));
    PutName(out, CurrentProgramName(effect, kFileNameBytes - 1), kFileNameBytes);
    for (int32_t i = 0; i < n; ++i) PutBe32(out, FloatBits(effect->getParameter(effect, i)));
}

// The header every file starts with: 'CcnK', a size, the form's magic, a version, the
// plug-in's id. True when the magics are `chunkMagic`/`form` and the id is the plug-in's.
bool HeaderMatches(vst::AEffect* effect, const uint8_t* data, std::size_t size, uint32_t form) {
    // Twenty bytes reach the id word; the size and version words are not checked.
    if (size < 20) return false;
    return GetBe32(data) == vst::kChunkMagic && GetBe32(data + 8) == form &&
           static_cast<int32_t>(GetBe32(data + 16)) == effect->uniqueID;
}

}  // namespace

std::string CurrentProgramName(vst::AEffect* effect, std::size_t maxBytes) {
    return AskString(effect, vst::effGetProgramName, 0, maxBytes);
}

// Chunk plug-ins give the current program number and then the bank chunk. Others give program and
// parameter counts, the current program, and per program its name field and each value, read by
// selecting the programs in turn.
Bytes BuildStateBody(vst::AEffect* effect) {
    Bytes out;
    const int32_t current = static_cast<int32_t>(Dispatch(effect, vst::effGetProgram));
    if (HasChunks(effect)) {
        PutLe32(out, static_cast<uint32_t>(current));
        Bytes chunk = GetChunk(effect, 0);
        out.insert(out.end(), chunk.begin(), chunk.end());
        return out;
    }
    const int32_t programs = StatePrograms(effect), params = Params(effect);
    PutLe32(out, static_cast<uint32_t>(programs));
    PutLe32(out, static_cast<uint32_t>(params));
    PutLe32(out, static_cast<uint32_t>(current));
    for (int32_t i = 0; i < programs; ++i) {
        SelectProgram(effect, i);
        PutName(out, CurrentProgramName(effect, kStateNameBytes - 1), kStateNameBytes);
        for (int32_t j = 0; j < params; ++j) PutLe32(out, FloatBits(effect->getParameter(effect, j)));
    }
    SelectProgram(effect, current);
    return out;
}

// Sizes a parameter body from its first two words, or gives −1 when a count is negative or a size
// passes kMaxSettingsBytes. Example: 2 programs of 3 values need 12 + 2 × (kStateNameBytes + 12)
// bytes. The record size is bounded before it is multiplied by the program count.
long long ParameterBodySize(const uint8_t* header, std::size_t size) {
    if (size < 12) return -1;
    const long long programs = static_cast<int32_t>(GetLe32(header));
    const long long params = static_cast<int32_t>(GetLe32(header + 4));
    if (programs < 0 || params < 0) return -1;
    const long long record = static_cast<long long>(kStateNameBytes) + 4 * params;
    if (record > static_cast<long long>(kMaxSettingsBytes)) return -1;
    const long long total = 12 + programs * record;
    if (total > static_cast<long long>(kMaxSettingsBytes)) return -1;
    return total;
}

HRESULT ApplyStateBody(vst::AEffect* effect, const uint8_t* body, std::size_t size) {
    // A chunk body is only the 4-byte program number followed by the chunk; anything shorter than
    // 4 bytes fails.
    if (HasChunks(effect)) {
        if (size < 4) return E_FAIL;
        // The program number is not applied: the bank chunk holds the plug-in's state.
        SetChunk(effect, 0, body + 4, size - 4);
        return S_OK;
    }
    const long long needed = ParameterBodySize(body, size);
    // A body shorter than its counts claim fails before any value is set; extra trailing bytes are
    // ignored.
    if (needed < 0 || static_cast<unsigned long long>(needed) > size) return E_FAIL;
    const int32_t programs = static_cast<int32_t>(GetLe32(body));
    const int32_t params = static_cast<int32_t>(GetLe32(body + 4));
    const int32_t current = static_cast<int32_t>(GetLe32(body + 8));
    const std::size_t record = kStateNameBytes + 4 * static_cast<std::size_t>(params);
    // Applies only the programs and values both sides have: 8 saved programs on a plug-in with 4
    // set programs 0 to 3, and surplus plug-in parameters keep their settings.
    const int32_t apply = std::min(programs, StatePrograms(effect));
    const int32_t values = std::min(params, Params(effect));
    for (int32_t i = 0; i < apply; ++i) {
        const uint8_t* p = body + 12 + i * record;
        SelectProgram(effect, i);
        SendProgramName(effect, NameField(p, kStateNameBytes));
        for (int32_t j = 0; j < values; ++j)
            effect->setParameter(effect, j, BitsFloat(GetLe32(p + kStateNameBytes + 4 * j)));
    }
    // A saved current program outside the plug-in's range is not selected, and for a plug-in
    // without programs none is.
    if (current >= 0 && current < Programs(effect)) Dispatch(effect, vst::effSetProgram, 0, current);
    return S_OK;
}

Bytes BuildProgramFile(vst::AEffect* effect) {
    Bytes out;
    if (!HasChunks(effect)) {
        PutProgramRecord(out, effect);
        return out;
    }
    // A chunk program file keeps the name after the seven header words, the chunk's size at byte
    // 56 and the chunk at 60, so its size word is 52 plus the chunk.
    Bytes chunk = GetChunk(effect, 1);
    PutBe32(out, vst::kChunkMagic);
    PutBe32(out, static_cast<uint32_t>(52 + chunk.size()));
    PutBe32(out, vst::kProgramChunkMagic);
    PutBe32(out, 1);
    PutBe32(out, static_cast<uint32_t>(effect->uniqueID));
    PutBe32(out, static_cast<uint32_t>(effect->version));
    PutBe32(out, static_cast<uint32_t>(Params(effect)));
    PutName(out, CurrentProgramName(effect, kFileNameBytes - 1), kFileNameBytes);
    PutBe32(out, static_cast<uint32_t>(chunk.size()));
    out.insert(out.end(), chunk.begin(), chunk.end());
    return out;
}

// The bank header is 156 bytes: eight words and 124 zero bytes. A parameter bank then holds one 56
// + 4 × params record per program, so 2 programs of 3 values make 156 + 136 bytes with a size word
// of 284. A chunk bank puts the chunk's size at byte 156 and the chunk at 160.
Bytes BuildBankFile(vst::AEffect* effect) {
    Bytes out;
    const int32_t programs = StatePrograms(effect), params = Params(effect);
    const int32_t current = static_cast<int32_t>(Dispatch(effect, vst::effGetProgram));
    Bytes chunk;
    if (HasChunks(effect)) chunk = GetChunk(effect, 0);
    PutBe32(out, vst::kChunkMagic);
    PutBe32(out, static_cast<uint32_t>(HasChunks(effect) ? 152 + chunk.size() : 148 + programs * (56 + 4 * params)));
    PutBe32(out, HasChunks(effect) ? vst::kBankChunkMagic : vst::kBankMagic);
    PutBe32(out, 1);
    PutBe32(out, static_cast<uint32_t>(effect->uniqueID));
    PutBe32(out, static_cast<uint32_t>(effect->version));
    PutBe32(out, static_cast<uint32_t>(programs));
    PutBe32(out, static_cast<uint32_t>(current));
    out.resize(out.size() + 124, 0);
    if (HasChunks(effect)) {
        PutBe32(out, static_cast<uint32_t>(chunk.size()));
        out.insert(out.end(), chunk.begin(), chunk.end());
        return out;
    }
    for (int32_t i = 0; i < programs; ++i) {
        SelectProgram(effect, i);
        PutProgramRecord(out, effect);
    }
    SelectProgram(effect, current);
    return out;
}

// The file's program goes into the plug-in's current program; no program is selected first.
HRESULT ApplyProgramFile(vst::AEffect* effect, const uint8_t* data, std::size_t size) {
    if (size > kMaxSettingsBytes) return E_FAIL;
    if (HasChunks(effect)) {
        // Sixty bytes reach the start of the chunk, and every byte after it goes to the plug-in.
        if (!HeaderMatches(effect, data, size, vst::kProgramChunkMagic) || size < 60) return E_FAIL;
        SendProgramName(effect, NameField(data + 28, kFileNameBytes));
        SetChunk(effect, 1, data + 60, size - 60);
        return S_OK;
    }
    if (!HeaderMatches(effect, data, size, vst::kProgramMagic) || size < 56) return E_FAIL;
    const int32_t params = static_cast<int32_t>(GetBe32(data + 24));
    // The value count must fit the file: 3 values need 56 + 12 = 68 bytes.
    if (params < 0 || 56 + 4 * static_cast<std::size_t>(params) > size) return E_FAIL;
    SendProgramName(effect, NameField(data + 28, kFileNameBytes));
    // Surplus values in the file are ignored, and missing ones leave the plug-in's values
    // unchanged.
    const int32_t values = std::min(params, Params(effect));
    for (int32_t i = 0; i < values; ++i) effect->setParameter(effect, i, BitsFloat(GetBe32(data + 56 + 4 * i)));
    return S_OK;
}

HRESULT ApplyBankFile(vst::AEffect* effect, const uint8_t* data, std::size_t size) {
    if (size > kMaxSettingsBytes) return E_FAIL;
    if (HasChunks(effect)) {
        if (!HeaderMatches(effect, data, size, vst::kBankChunkMagic) || size < 160) return E_FAIL;
        SetChunk(effect, 0, data + 160, size - 160);
        return S_OK;
    }
    if (!HeaderMatches(effect, data, size, vst::kBankMagic) || size < 156) return E_FAIL;
    const int32_t programs = static_cast<int32_t>(GetBe32(data + 24));
    const int32_t current = static_cast<int32_t>(GetBe32(data + 28));
    if (programs <= 0) return E_FAIL;
    // The bytes after the header are split evenly among the records: 292 bytes with 2 programs
    // give records of 68 bytes, and the remainder of an uneven split is ignored.
    const std::size_t record = (size - 156) / static_cast<std::size_t>(programs);
    // A record too small for its own 56-byte header fails the whole bank.
    if (record < 56) return E_FAIL;
    // Every record must hold the values it counts before the plug-in hears of any.
    for (int32_t i = 0; i < programs; ++i) {
        const int32_t params = static_cast<int32_t>(GetBe32(data + 156 + i * record + 24));
        if (params < 0 || 56 + 4 * static_cast<std::size_t>(params) > record) return E_FAIL;
    }
    // Programs past the plug-in's count are dropped, while each record's values are cut to the
    // plug-in's parameter count.
    const int32_t apply = std::min(programs, StatePrograms(effect));
    for (int32_t i = 0; i < apply; ++i) {
        const uint8_t* p = data + 156 + i * record;
        const int32_t values = std::min(static_cast<int32_t>(GetBe32(p + 24)), Params(effect));
        SelectProgram(effect, i);
        SendProgramName(effect, NameField(p + 28, kFileNameBytes));
        for (int32_t k = 0; k < values; ++k) effect->setParameter(effect, k, BitsFloat(GetBe32(p + 56 + 4 * k)));
    }
    if (current >= 0 && current < Programs(effect)) Dispatch(effect, vst::effSetProgram, 0, current);
    return S_OK;
}

bool ReadSettingsFile(const std::string& path, Bytes* out) {
    out->clear();
    // O_NONBLOCK keeps the open from waiting on a FIFO, which the regular-file check then refuses.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat sb {};
    bool ok = fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode) && sb.st_size >= 0 &&
              static_cast<unsigned long long>(sb.st_size) <= kMaxSettingsBytes;
    if (ok) {
        out->resize(static_cast<std::size_t>(sb.st_size));
        std::size_t done = 0;
        while (done < out->size()) {
            ssize_t got = read(fd, out->data() + done, out->size() - done);
            // An interrupted read is retried; an error or end of file stops with what was read so
            // far.
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            done += static_cast<std::size_t>(got);
        }
        out->resize(done);  // a file that shrank while being read is taken as it was read
    }
    close(fd);
    // True means the file qualified, even when fewer bytes came back than its size.
    return ok;
}

bool WriteSettingsFile(const std::string& path, const Bytes& data) {
    // An existing file is truncated first; a short write or a failing close reports false, and the
    // partly written file stays in place.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t put = write(fd, data.data() + done, data.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) break;
        done += static_cast<std::size_t>(put);
    }
    bool ok = done == data.size();
    if (close(fd) != 0) ok = false;
    return ok;
}

std::string WithExtension(const std::string& path, const char* extension) {
    // The extension check ignores case: "a.FXP" with ".fxp" stays as it is, while "a" becomes
    // "a.fxp".
    return win::EndsWithNoCase(path, extension) ? path : path + extension;
}

}  // namespace plugwell
