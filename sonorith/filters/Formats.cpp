#include "sonorith/filters/Formats.h"

#include <cerrno>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sonorith::filters {
namespace {

constexpr const char* kWaveEntry = "Wave-Dateien (*.wav;*.wave)|*.wav;*.wave|";
constexpr const char* kWavePatterns = "*.wav;*.wave";

const ImportKind kImports[] = {
    {Family::Wave, CLSID_WaveImport, "Sonorith.WaveImport", "Wave import filter", kWaveEntry, kWavePatterns, 100},
    {Family::Aiff, CLSID_AiffImport, "Sonorith.AiffImport", "AIFF import filter",
     "AIFF-Dateien (*.aif;*.aiff;*.aifc)|*.aif;*.aiff;*.aifc|", "*.aif;*.aiff;*.aifc", 100},
    {Family::Flac, CLSID_FlacImport, "Sonorith.FlacImport", "FLAC import filter", "FLAC-Dateien (*.flac)|*.flac|",
     "*.flac", 100},
    {Family::Ogg, CLSID_OggImport, "Sonorith.OggImport", "Ogg Vorbis and Opus import filter",
     "Ogg Vorbis- und Opus-Dateien (*.ogg;*.oga;*.opus)|*.ogg;*.oga;*.opus|", "*.ogg;*.oga;*.opus", 100},
    {Family::Mp3, CLSID_Mp3Import, "Sonorith.Mp3Import", "MP3 import filter",
     "MPEG Layer 3 Audio-Dateien (*.mp3)|*.mp3|", "*.mp3", 100},
};

const char* const kWaveExt[] = {"wav", "wave", nullptr};
const char* const kFlacExt[] = {"flac", nullptr};
const char* const kOggExt[] = {"ogg", "oga", nullptr};
const char* const kAiffExt[] = {"aif", "aiff", "aifc", nullptr};
const char* const kOpusExt[] = {"opus", nullptr};

const ExportKind kExports[] = {
    {Family::Wave, CLSID_WaveExport, "Sonorith.WaveExport", "Wave export filter", kWaveEntry, kWavePatterns, kWaveExt,
     100, false},
    {Family::Flac, CLSID_FlacExport, "Sonorith.FlacExport", "FLAC export filter", "FLAC-Dateien (*.flac)|*.flac|",
     "*.flac", kFlacExt, 100, false},
    {Family::Ogg, CLSID_OggExport, "Sonorith.OggExport", "Ogg Vorbis export filter",
     "Ogg Vorbis-Dateien (*.ogg)|*.ogg|", "*.ogg", kOggExt, 100, true},
    {Family::Aiff, CLSID_AiffExport, "Sonorith.AiffExport", "AIFF export filter",
     "AIFF-Dateien (*.aif;*.aiff)|*.aif;*.aiff|", "*.aif;*.aiff", kAiffExt, 100, false},
    {Family::Opus, CLSID_OpusExport, "Sonorith.OpusExport", "Ogg Opus export filter", "Opus-Dateien (*.opus)|*.opus|",
     "*.opus", kOpusExt, 100, true},
};

}  // namespace

const ImportKind* ImportKinds(std::size_t* count) {
    *count = std::size(kImports);
    return kImports;
}

const ExportKind* ExportKinds(std::size_t* count) {
    *count = std::size(kExports);
    return kExports;
}

bool FamilyAccepts(Family family, int sfFormat) {
    const int major = sfFormat & SF_FORMAT_TYPEMASK;
    const int sub = sfFormat & SF_FORMAT_SUBMASK;
    switch (family) {
        case Family::Wave:
            return major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64;
        case Family::Aiff:
            return major == SF_FORMAT_AIFF;
        case Family::Flac:
            return major == SF_FORMAT_FLAC;
        case Family::Ogg:
            return major == SF_FORMAT_OGG && (sub == SF_FORMAT_VORBIS || sub == SF_FORMAT_OPUS);
        case Family::Mp3:
            return major == SF_FORMAT_MPEG;
        case Family::Opus:
            return major == SF_FORMAT_OGG && sub == SF_FORMAT_OPUS;
    }
    return false;
}

std::string UnwritableEncodingOf(int sfFormat) {
    const int major = sfFormat & SF_FORMAT_TYPEMASK;
    if (!FamilyAccepts(Family::Wave, sfFormat) && major != SF_FORMAT_AIFF) return {};
    switch (sfFormat & SF_FORMAT_SUBMASK) {
        // The other sign of 8-bit samples keeps their values.
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_16:
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
            return {};
        case SF_FORMAT_DOUBLE: return "64-Bit-Gleitkomma";
        case SF_FORMAT_ULAW: return "µ-law";
        case SF_FORMAT_ALAW: return "A-law";
        case SF_FORMAT_IMA_ADPCM: return "IMA-ADPCM";
        case SF_FORMAT_MS_ADPCM: return "MS-ADPCM";
        case SF_FORMAT_GSM610: return "GSM 6.10";
        case SF_FORMAT_G721_32: return "G.721-ADPCM";
        case SF_FORMAT_G723_24:
        case SF_FORMAT_G723_40: return "G.723-ADPCM";
        case SF_FORMAT_NMS_ADPCM_16:
        case SF_FORMAT_NMS_ADPCM_24:
        case SF_FORMAT_NMS_ADPCM_32: return "NMS-ADPCM";
        case SF_FORMAT_DWVW_12:
        case SF_FORMAT_DWVW_16:
        case SF_FORMAT_DWVW_24:
        case SF_FORMAT_DWVW_N: return "DWVW";
        case SF_FORMAT_VOX_ADPCM: return "VOX-ADPCM";
        case SF_FORMAT_MPEG_LAYER_III: return "MPEG Layer III";
        default: {
            char name[32];
            std::snprintf(name, sizeof name, "Kodierung 0x%04X", unsigned(sfFormat & SF_FORMAT_SUBMASK));
            return name;
        }
    }
}

SHORT ResolutionOf(int sfFormat) {
    switch (sfFormat & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
            return 8;
        case SF_FORMAT_PCM_16:
            return 16;
        case SF_FORMAT_PCM_24:
            return 24;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
        case SF_FORMAT_DOUBLE:
            return 32;
        default:
            return 16;
    }
}

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
    if (this != &o) Reset(o.Release());
    return *this;
}

void UniqueFd::Reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
}

HRESULT OpenRegularFile(const std::string& path, UniqueFd* fd, std::uint64_t* fileSize) {
    fd->Reset();
    if (path.empty()) return E_INVALIDARG;
    // Non-blocking so that a FIFO cannot hang the caller before it is refused.
    UniqueFd f(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (f.Get() < 0) return errno == EACCES || errno == EPERM ? STG_E_ACCESSDENIED : STG_E_FILENOTFOUND;
    struct stat st{};
    if (fstat(f.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return E_FAIL;
    fcntl(f.Get(), F_SETFL, fcntl(f.Get(), F_GETFL) & ~O_NONBLOCK);
    if (fileSize) *fileSize = std::uint64_t(st.st_size);
    *fd = std::move(f);
    return S_OK;
}

HRESULT OpenSoundFile(int fd, SndfilePtr* file, SF_INFO* info) {
    file->reset();
    *info = SF_INFO{};
    int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return E_OUTOFMEMORY;
    if (lseek(copy, 0, SEEK_SET) != 0) {
        close(copy);
        return E_FAIL;
    }
    SNDFILE* f = sf_open_fd(copy, SFM_READ, info, SF_TRUE);
    if (!f) return E_FAIL;  // libsndfile closed the copy
    file->reset(f);
    return S_OK;
}

namespace {

// A window of a file as libsndfile's virtual file, its patches laid over what it reads.
SF_VIRTUAL_IO kWindowIo = {
    [](void* w) -> sf_count_t { return sf_count_t(static_cast<RawWindow*>(w)->size); },
    [](sf_count_t offset, int whence, void* w) -> sf_count_t {
        auto* r = static_cast<RawWindow*>(w);
        const sf_count_t from = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? sf_count_t(r->pos) : sf_count_t(r->size);
        const sf_count_t to = from + offset;
        if (to < 0) return -1;
        r->pos = std::uint64_t(to);
        return to;
    },
    [](void* buffer, sf_count_t count, void* w) -> sf_count_t {
        auto* r = static_cast<RawWindow*>(w);
        if (count <= 0 || r->pos >= r->size) return 0;
        const std::size_t n = std::size_t(std::min<std::uint64_t>(std::uint64_t(count), r->size - r->pos));
        ssize_t got;
        do {
            got = pread(r->fd.Get(), buffer, n, off_t(r->base + r->pos));
        } while (got < 0 && errno == EINTR);
        if (got <= 0) return 0;
        ApplyPatches(r->patches, r->pos, buffer, std::size_t(got));
        r->pos += std::uint64_t(got);
        return got;
    },
    [](const void*, sf_count_t, void*) -> sf_count_t { return 0; },
    [](void* w) -> sf_count_t { return sf_count_t(static_cast<RawWindow*>(w)->pos); },
};

// The whole frames of the data chunk, read through a descriptor of their own; null when
// none can be had.
RawWindowPtr DataWindow(int fd, const wav::Layout& layout) {
    auto window = std::make_unique<RawWindow>();
    window->fd = UniqueFd(fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (window->fd.Get() < 0) return nullptr;
    window->base = layout.dataOffset;
    window->size = layout.dataSize - layout.dataSize % layout.blockAlign;
    return window;
}

}  // namespace

HRESULT OpenPlainPcm16Wave(int fd, const wav::Layout& layout, RawWindowPtr* raw, SF_INFO* info) {
    raw->reset();
    const std::uint16_t coding = layout.formatTag == 0xFFFE ? layout.subFormat : layout.formatTag;
    // A zero or open size libsndfile measures by rules of its own; RF64 is left to it too.
    if (layout.rf64 || layout.dataSizeOpen || layout.declaredDataSize == 0 || coding != 1 || layout.bits != 16 ||
        layout.channels == 0 || layout.blockAlign != layout.channels * 2 || layout.rate == 0 ||
        layout.rate > 0x7FFFFFFF || layout.dataSize < layout.blockAlign)
        return E_FAIL;
    RawWindowPtr window = DataWindow(fd, layout);
    if (!window) return E_OUTOFMEMORY;
    *info = SF_INFO{};
    info->frames = sf_count_t(window->size / layout.blockAlign);
    info->samplerate = int(layout.rate);
    info->channels = layout.channels;
    info->format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    *raw = std::move(window);
    return S_OK;
}

HRESULT OpenRawWave(int fd, const wav::Layout& layout, RawWindowPtr* raw, SndfilePtr* file, SF_INFO* info) {
    file->reset();
    raw->reset();
    const std::uint16_t coding = layout.formatTag == 0xFFFE ? layout.subFormat : layout.formatTag;
    int sub = 0;
    if (coding == 1) {
        sub = layout.bits == 8    ? SF_FORMAT_PCM_U8
              : layout.bits == 16 ? SF_FORMAT_PCM_16
              : layout.bits == 24 ? SF_FORMAT_PCM_24
              : layout.bits == 32 ? SF_FORMAT_PCM_32
                                  : 0;
    } else if (coding == 3) {
        sub = layout.bits == 32 ? SF_FORMAT_FLOAT : layout.bits == 64 ? SF_FORMAT_DOUBLE : 0;
    } else if (coding == 6 || coding == 7) {
        sub = layout.bits == 8 ? (coding == 6 ? SF_FORMAT_ALAW : SF_FORMAT_ULAW) : 0;
    }
    if (!sub || layout.channels == 0 || layout.rate == 0 || layout.rate > 0x7FFFFFFF ||
        layout.blockAlign != layout.channels * (layout.bits / 8))
        return E_FAIL;
    RawWindowPtr window = DataWindow(fd, layout);
    if (!window) return E_OUTOFMEMORY;

    *info = SF_INFO{};
    info->samplerate = int(layout.rate);
    info->channels = layout.channels;
    info->format = SF_FORMAT_RAW | sub | (sub == SF_FORMAT_PCM_U8 ? 0 : SF_ENDIAN_LITTLE);
    SNDFILE* f = sf_open_virtual(&kWindowIo, SFM_READ, info, window.get());
    if (!f) return E_FAIL;
    file->reset(f);
    *raw = std::move(window);
    return S_OK;
}

bool ReadAt(int fd, std::uint64_t offset, void* buffer, std::size_t size) {
    auto* p = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        ssize_t n = pread(fd, p, size, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        offset += std::uint64_t(n);
        size -= std::size_t(n);
    }
    return true;
}

void ApplyPatches(const std::vector<BytePatch>& patches, std::uint64_t offset, void* buffer, std::size_t size) {
    auto* p = static_cast<std::uint8_t*>(buffer);
    for (const BytePatch& patch : patches)
        for (std::uint64_t i = 0; i < sizeof patch.bytes; ++i)
            if (patch.at + i >= offset && patch.at + i < offset + size) p[patch.at + i - offset] = patch.bytes[i];
}

namespace {

std::uint32_t OggCrc(const std::uint8_t* p, std::size_t n, std::uint32_t crc = 0) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t r = i << 24;
            for (int b = 0; b < 8; ++b) r = r & 0x80000000u ? (r << 1) ^ 0x04C11DB7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    for (std::size_t i = 0; i < n; ++i) crc = (crc << 8) ^ table[((crc >> 24) ^ p[i]) & 0xFF];
    return crc;
}

std::uint32_t Le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

}  // namespace

bool OggHeadersWhole(int fd, std::uint64_t fileSize, std::vector<BytePatch>* patches) {
    constexpr std::size_t kHead = 27;
    constexpr std::uint64_t kMaxHeaderBytes = 64ull << 20;  // tags beyond this are no tags
    patches->clear();
    std::vector<std::uint8_t> page;
    std::uint64_t pos = 0;
    std::uint32_t serial = 0, sequence = 0;
    int packet = 0;          // the header packet the next byte belongs to
    bool continued = false;  // the last page ended inside a packet
    while (packet < 2) {
        std::uint8_t head[kHead + 255];
        if (pos + kHead > fileSize || pos > kMaxHeaderBytes || !ReadAt(fd, pos, head, kHead)) return false;
        const std::size_t segments = head[26];
        if (std::memcmp(head, "OggS", 4) != 0 || head[4] != 0 || pos + kHead + segments > fileSize ||
            !ReadAt(fd, pos + kHead, head + kHead, segments))
            return false;
        std::size_t body = 0;
        for (std::size_t i = 0; i < segments; ++i) body += head[kHead + i];
        const std::size_t length = kHead + segments + body;
        if (pos + length > fileSize) return false;
        // The page's own fields must be as this place in the stream has them: a flip there
        // is no damage to the tags alone.
        const std::uint8_t flags = head[5];
        std::uint64_t granule = 0;
        for (int k = 7; k >= 0; --k) granule = granule << 8 | head[6 + k];
        const std::uint32_t pageSerial = Le32(head + 14), pageSequence = Le32(head + 18);
        const bool first = pos == 0;
        if (first) serial = pageSerial;
        if ((flags & ~0x07) != 0 || bool(flags & 0x02) != first || (flags & 0x04) || bool(flags & 0x01) != continued ||
            pageSerial != serial || pageSequence != (first ? 0 : sequence + 1) || (granule != 0 && granule != ~0ull) ||
            segments == 0)
            return false;
        sequence = pageSequence;
        // Which packets it carries: a lacing value under 255 ends one.
        const int firstPacket = packet;
        bool endsPacket = false;
        for (std::size_t i = 0; i < segments; ++i)
            if (head[kHead + i] < 255) {
                ++packet;
                endsPacket = true;
            }
        continued = head[kHead + segments - 1] == 255;
        if (granule == ~0ull && endsPacket) return false;
        // The next page must begin where this one ends, or the lacing is not its own.
        std::uint8_t next[4];
        if (pos + length + 4 > fileSize || !ReadAt(fd, pos + length, next, 4) || std::memcmp(next, "OggS", 4) != 0)
            return false;
        page.resize(length);
        if (!ReadAt(fd, pos, page.data(), length)) return false;
        const std::uint32_t stated = Le32(page.data() + 22);
        std::memset(page.data() + 22, 0, 4);
        const std::uint32_t crc = OggCrc(page.data(), length);
        if (crc != stated) {
            const bool tagsAlone = firstPacket == 1 && (packet == 1 || (packet == 2 && !continued));
            if (!tagsAlone) return false;
            BytePatch patch;
            patch.at = pos + 22;
            for (int i = 0; i < 4; ++i) patch.bytes[i] = std::uint8_t(crc >> (8 * i));
            patches->push_back(patch);
        }
        if (first && packet != 1) return false;  // the identification header fills the first page alone
        pos += length;
    }
    return true;
}

bool FlacMetadataWhole(int fd, std::uint64_t fileSize) {
    unsigned char b[4];
    if (!ReadAt(fd, 0, b, 4) || std::memcmp(b, "fLaC", 4) != 0) return false;
    std::uint64_t pos = 4;
    for (bool first = true;; first = false) {
        if (pos + 4 > fileSize || !ReadAt(fd, pos, b, 4)) return false;
        const unsigned type = b[0] & 0x7F;
        const std::uint64_t length = std::uint64_t(b[1]) << 16 | std::uint64_t(b[2]) << 8 | b[3];
        if (type == 127 || first != (type == 0) || (type == 0 && length != 34)) return false;
        pos += 4 + length;
        if (b[0] & 0x80) break;
    }
    // The first frame's sync follows the last block.
    return ReadAt(fd, pos, b, 2) && b[0] == 0xFF && (b[1] & 0xFE) == 0xF8;
}

HRESULT OpenPatchedSoundFile(int fd, std::uint64_t fileSize, std::vector<BytePatch> patches, RawWindowPtr* raw,
                             SndfilePtr* file, SF_INFO* info) {
    file->reset();
    raw->reset();
    auto window = std::make_unique<RawWindow>();
    window->fd = UniqueFd(fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (window->fd.Get() < 0) return E_OUTOFMEMORY;
    window->size = fileSize;
    window->patches = std::move(patches);
    *info = SF_INFO{};
    SNDFILE* f = sf_open_virtual(&kWindowIo, SFM_READ, info, window.get());
    if (!f) return E_FAIL;
    file->reset(f);
    *raw = std::move(window);
    return S_OK;
}

namespace {

// The length in bytes of the MPEG audio frame whose header `h` is, and its kind (version,
// layer, whether a checksum follows, rate) for comparing it with the next; 0 for no valid
// header. A free-format header (bitrate 0) has the length `freeBytes` states (0: unknown).
std::size_t MpegFrameBytes(const unsigned char* h, unsigned* kind, std::size_t freeBytes = 0) {
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return 0;
    const int version = (h[1] >> 3) & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    const int layer = (h[1] >> 1) & 3;    // 3: I, 2: II, 1: III
    const int bitrate = h[2] >> 4;
    const int rate = (h[2] >> 2) & 3;
    if (version == 1 || layer == 0 || bitrate == 15 || rate == 3) return 0;
    const long padding = (h[2] >> 1) & 1;
    *kind = unsigned(h[1] & 0x1F) << 8 | unsigned(h[2] & 0x0C);
    if (bitrate == 0) return freeBytes ? freeBytes + std::size_t(padding * (layer == 3 ? 4 : 1)) : 0;
    static const int kKbps[5][15] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // MPEG-1 layer I
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // MPEG-1 layer II
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // MPEG-1 layer III
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},     // MPEG-2 layer I
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},          // MPEG-2 layers II, III
    };
    static const int kRates[3] = {44100, 48000, 32000};
    const bool mpeg1 = version == 3;
    const int table = mpeg1 ? 3 - layer : (layer == 3 ? 3 : 4);
    const long bitsPerSecond = kKbps[table][bitrate] * 1000L;
    const long hz = kRates[rate] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    if (layer == 3) return std::size_t((12 * bitsPerSecond / hz + padding) * 4);
    return std::size_t((layer == 1 && !mpeg1 ? 72 : 144) * bitsPerSecond / hz + padding);
}

// The frame length (padding aside) of the free-format stream whose header is at `p`:
// where the next header of the same kind and bitrate follows. 0 where none does.
std::size_t MpegFreeBytes(const unsigned char* p, std::size_t n) {
    constexpr std::size_t kMin = 48, kMax = 4096;
    const std::size_t padding = ((p[2] >> 1) & 1) * (((p[1] >> 1) & 3) == 3 ? 4 : 1);
    for (std::size_t j = kMin; j + 3 < n && j <= kMax; ++j)
        if (p[j] == 0xFF && p[j + 1] == p[1] && (p[j + 2] & 0xFC) == (p[2] & 0xFC)) return j - padding;
    return 0;
}

// Past the ID3v2 tags at `pos` (their size is four 7-bit bytes).
std::uint64_t SkipId3v2(int fd, std::uint64_t fileSize, std::uint64_t pos) {
    unsigned char id3[10];
    for (int guard = 0; guard < 4 && pos < fileSize && fileSize - pos >= 10 && ReadAt(fd, pos, id3, 10) &&
                        std::memcmp(id3, "ID3", 3) == 0;
         ++guard) {
        const std::uint64_t size = (std::uint64_t(id3[6] & 0x7F) << 21) | (std::uint64_t(id3[7] & 0x7F) << 14) |
                                   (std::uint64_t(id3[8] & 0x7F) << 7) | std::uint64_t(id3[9] & 0x7F);
        pos += 10 + size + ((id3[5] & 0x10) ? 10 : 0);
    }
    return pos;
}

// Reads a file in blocks that overlap by enough for a frame and the header after it.
class MpegBlocks {
public:
    MpegBlocks(int fd, std::uint64_t fileSize) : fd_(fd), size_(fileSize) {}
    // `size` bytes at `at` (fewer at the file's end; `*got` says how many), or null.
    const unsigned char* At(std::uint64_t at, std::size_t size, std::size_t* got) {
        if (at >= size_) return nullptr;
        const std::size_t want = std::size_t(std::min<std::uint64_t>(size, size_ - at));
        if (at < from_ || at + want > from_ + held_) {
            block_.resize(kBlock);
            held_ = std::size_t(std::min<std::uint64_t>(kBlock, size_ - at));
            if (!ReadAt(fd_, at, block_.data(), held_)) {
                held_ = 0;
                return nullptr;
            }
            from_ = at;
        }
        *got = std::size_t(std::min<std::uint64_t>(from_ + held_ - at, size));
        return block_.data() + (at - from_);
    }

private:
    static constexpr std::size_t kBlock = 64 * 1024 + 8192;
    int fd_;
    std::uint64_t size_;
    std::vector<unsigned char> block_;
    std::uint64_t from_ = 0;
    std::size_t held_ = 0;
};

// How far header `h` is from the stream's header `ref` in what every frame of a stream
// shares (sync, version, layer, checksum, rate, mono or not): the bits that differ.
int MpegHeaderDistance(const unsigned char* h, const unsigned char* ref) {
    const bool monoDiffers = ((h[3] >> 6) == 3) != ((ref[3] >> 6) == 3);
    return __builtin_popcount(unsigned(h[0] ^ ref[0]) | unsigned(h[1] ^ ref[1]) << 8 |
                              unsigned((h[2] ^ ref[2]) & 0x0C) << 16 |
                              (monoDiffers ? unsigned((h[3] ^ ref[3]) & 0xC0) << 24 : 0u));
}

// The header of the stream's kind (`ref`) that gives damaged header `h` the frame length
// `length`: its bitrate and padding chosen for it, its other fields the stream's.
bool MpegHeaderForLength(const unsigned char* h, const unsigned char* ref, std::uint64_t length, std::size_t freeBytes,
                         unsigned char* out) {
    if (length < 4 || length > 8192) return false;
    out[0] = ref[0];
    out[1] = ref[1];
    const bool monoDiffers = ((h[3] >> 6) == 3) != ((ref[3] >> 6) == 3);
    out[3] = monoDiffers ? ref[3] : h[3];
    unsigned kind = 0;
    for (int bitrate = 0; bitrate < 15; ++bitrate)
        for (int padding = 0; padding < 2; ++padding) {
            out[2] = std::uint8_t(bitrate << 4 | (ref[2] & 0x0C) | padding << 1 | (h[2] & 1));
            if ((bitrate == 0) != ((ref[2] >> 4) == 0)) continue;
            if (MpegFrameBytes(out, &kind, freeBytes) == length) return true;
        }
    return false;
}

// Whether the header at `q` goes on the stream of the frame at `p` (its kind, mono or not).
bool MpegFollows(const unsigned char* p, unsigned kind, const unsigned char* q, std::size_t freeBytes) {
    unsigned next = 0;
    return MpegFrameBytes(q, &next, freeBytes) != 0 && next == kind && ((q[3] >> 6) == 3) == ((p[3] >> 6) == 3);
}

// The first header from `pos` on (to `until`) of the kind `want` (any where `want` is
// ~0u) that the next frame's header of the same kind confirms, or that ends at the
// file's end; its free-format length in `freeBytes` where it has one. `size_` where none.
// The header after the next must follow too (or a tag, the end of the file). A next
// header damaged in a few bits confirms it where the frame after that one follows at a
// length a frame can have.
std::uint64_t MpegConfirmedHeader(MpegBlocks& blocks, std::uint64_t fileSize, std::uint64_t pos, std::uint64_t until,
                                  unsigned want, int wantMono, std::size_t* freeBytes) {
    constexpr std::size_t kLook = 8192;
    for (; pos + 4 <= fileSize && pos < until; ++pos) {
        std::size_t got = 0;
        const unsigned char* p = blocks.At(pos, kLook, &got);
        if (!p || got < 4) break;
        if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) continue;
        if (wantMono >= 0 && ((p[3] >> 6) == 3) != (wantMono == 1)) continue;
        unsigned kind = 0;
        std::size_t free = *freeBytes;
        if ((p[2] >> 4) == 0 && free == 0) free = MpegFreeBytes(p, got);
        const std::size_t bytes = MpegFrameBytes(p, &kind, free);
        if (bytes < 4 || (want != ~0u && kind != want)) continue;
        bool confirmed = pos + bytes == fileSize || (bytes + 4 <= got && MpegFollows(p, kind, p + bytes, free));
        if (confirmed && pos + bytes < fileSize) {
            // And the one after that: two stray headers in other bytes, or a first frame
            // whose header was damaged, can each point at a header of their kind.
            unsigned next = 0;
            const std::size_t third = bytes + MpegFrameBytes(p + bytes, &next, free);
            confirmed = pos + third >= fileSize || third + 4 > got || MpegFollows(p, kind, p + third, free) ||
                        std::memcmp(p + third, "TAG", 3) == 0 || std::memcmp(p + third, "APETAGEX", 4) == 0 ||
                        std::memcmp(p + third, "LYRICS", 4) == 0 || std::memcmp(p + third, "ID3", 3) == 0;
        }
        if (!confirmed && bytes + 4 <= got && MpegHeaderDistance(p + bytes, p) <= 3) {
            unsigned char fixed[4];
            for (std::size_t length = 4; !confirmed && bytes + length + 4 <= got && length <= 4096; ++length)
                confirmed = MpegFollows(p, kind, p + bytes + length, free) &&
                            MpegHeaderForLength(p + bytes, p, length, free, fixed);
        }
        if (!confirmed) continue;
        *freeBytes = free;
        return pos;
    }
    return fileSize;
}

}  // namespace

bool MpegFirstFrame(int fd, std::uint64_t fileSize, std::uint64_t window, MpegStart* start) {
    *start = MpegStart{};
    start->tagsEnd = SkipId3v2(fd, fileSize, 0);
    if (start->tagsEnd >= fileSize) return false;
    MpegBlocks blocks(fd, fileSize);
    const std::uint64_t until = window ? start->tagsEnd + window : fileSize;
    start->first = MpegConfirmedHeader(blocks, fileSize, start->tagsEnd, until, ~0u, -1, &start->freeBytes);
    return start->first < fileSize;
}

namespace {

// Where a layer III frame's audio begins, counted back from its own (its main_data_begin);
// 0 for the other layers.
unsigned MpegReservoirBytes(const unsigned char* h, std::size_t got) {
    if (((h[1] >> 1) & 3) != 1) return 0;
    const std::size_t at = (h[1] & 1) ? 4 : 6;
    if (got < at + 2) return 0;
    const bool mpeg1 = ((h[1] >> 3) & 3) == 3;
    return mpeg1 ? unsigned(h[at]) << 1 | unsigned(h[at + 1] >> 7) : h[at];
}

// The bytes of a layer III frame's side information.
std::size_t MpegSideBytes(const unsigned char* h) {
    const bool mono = (h[3] >> 6) == 3;
    return ((h[1] >> 3) & 3) == 3 ? (mono ? 17 : 32) : (mono ? 9 : 17);
}

// Whether the frame at `h` holds a frame index (Xing, Info, VBRI) after its side
// information, and the frames it counts (-1 where it counts none); where it is a Xing
// or Info index, where its side information begins (`sideAt`, else 0).
bool MpegFrameIndex(const unsigned char* h, std::size_t got, std::int64_t* frames, std::size_t* sideAt = nullptr) {
    *frames = -1;
    if (sideAt) *sideAt = 0;
    if (got < 64 || ((h[1] >> 1) & 3) != 1) return false;
    auto be32 = [&](std::size_t at) {
        return at + 4 <= got ? std::int64_t(std::uint32_t(h[at]) << 24 | std::uint32_t(h[at + 1]) << 16 |
                                            std::uint32_t(h[at + 2]) << 8 | h[at + 3])
                             : -1;
    };
    const std::size_t side = MpegSideBytes(h);
    for (std::size_t at : {4 + side, 6 + side})
        if (std::memcmp(h + at, "Xing", 4) == 0 || std::memcmp(h + at, "Info", 4) == 0) {
            if (be32(at + 4) & 1) *frames = be32(at + 8);
            if (sideAt) *sideAt = at - side;
            return true;
        }
    if (std::memcmp(h + 36, "VBRI", 4) == 0) {
        *frames = be32(36 + 14);
        return true;
    }
    return false;
}

std::uint16_t Crc16(const unsigned char* p, std::size_t n) {
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b) crc = std::uint16_t(crc & 1 ? (crc >> 1) ^ 0xA001 : crc >> 1);
    }
    return crc;
}

// Where the frame at `h` holds a LAME tag (after a Xing or Info index, written by LAME or
// libavformat) whose check over the frame's first bytes fails by one flipped bit after the
// header: that bit, counted from the frame's first; 0 otherwise. A check of 16 bits tells
// every single flipped bit of these 156 bytes apart.
std::size_t LameTagFlippedBit(const unsigned char* h, std::size_t got) {
    if (got < 4 || ((h[1] >> 1) & 3) != 1) return 0;
    const std::size_t side = MpegSideBytes(h);
    for (std::size_t at : {4 + side, 6 + side}) {
        const std::size_t checked = at + 154;  // the check follows the bytes it covers
        if (checked + 2 > got) continue;
        // Both names as their writers put them, the one or the other before the repair.
        auto index = [at](const unsigned char* p) {
            return std::memcmp(p + at, "Xing", 4) == 0 || std::memcmp(p + at, "Info", 4) == 0;
        };
        auto tag = [at](const unsigned char* p) {
            const unsigned char* name = p + at + 120;
            return std::memcmp(name, "LAME", 4) == 0 || std::memcmp(name, "Lavf", 4) == 0 ||
                   std::memcmp(name, "Lavc", 4) == 0;
        };
        auto named = [&](const unsigned char* p) { return (index(p) ? 1 : 0) + (tag(p) ? 1 : 0); };
        if (named(h) == 0) continue;
        const std::uint16_t stated = std::uint16_t(h[checked] << 8 | h[checked + 1]);
        if (Crc16(h, checked) == stated) return 0;
        // With one name missing, only a bit of that name can be the one.
        std::size_t from = 32, to = checked * 8;
        if (named(h) == 1) {
            from = (index(h) ? at + 120 : at) * 8;
            to = from + 32;
        }
        std::vector<unsigned char> copy(h, h + checked);
        for (std::size_t bit = from; bit < to; ++bit) {
            copy[bit / 8] ^= std::uint8_t(0x80 >> (bit % 8));
            const bool fixes = Crc16(copy.data(), checked) == stated && named(copy.data()) == 2;
            copy[bit / 8] ^= std::uint8_t(0x80 >> (bit % 8));
            if (fixes) return bit;
        }
        return 0;
    }
    return 0;
}

// The 4 bytes at `at` (fewer at the file's end: false).
bool MpegHeaderAt(MpegBlocks& blocks, std::uint64_t at, unsigned char* h) {
    std::size_t got = 0;
    const unsigned char* p = blocks.At(at, 4, &got);
    if (!p || got < 4) return false;
    std::memcpy(h, p, 4);
    return true;
}

}  // namespace

bool MpegWalkFrames(int fd, std::uint64_t fileSize, std::uint64_t window, MpegWalk* walk) {
    *walk = MpegWalk{};
    if (!MpegFirstFrame(fd, fileSize, window, &walk->start)) return false;
    std::uint64_t pos = walk->start.first;
    const std::size_t freeBytes = walk->start.freeBytes;
    MpegBlocks blocks(fd, fileSize);
    std::size_t got = 0;
    const unsigned char* h = blocks.At(pos, 8192, &got);
    unsigned firstKind = 0;
    if (!h || got < 4 || MpegFrameBytes(h, &firstKind, freeBytes) == 0) return false;
    unsigned char ref[4] = {h[0], h[1], h[2], h[3]};
    std::memcpy(walk->silentHeader, ref, 4);
    walk->silentHeader[2] = std::uint8_t(ref[2] & ~0x02);
    walk->silentBytes = MpegFrameBytes(walk->silentHeader, &firstKind, freeBytes);
    const bool firstMono = (h[3] >> 6) == 3;
    std::vector<unsigned char> written(h, h + got);
    if (const std::size_t bit = LameTagFlippedBit(written.data(), written.size())) {
        written[bit / 8] ^= std::uint8_t(0x80 >> (bit % 8));
        walk->rewritten.push_back({pos + bit / 8, {written[bit / 8]}});
    }
    std::size_t sideAt = 0;
    walk->indexed = MpegFrameIndex(written.data(), got, &walk->indexFrames, &sideAt);
    const std::size_t side = MpegSideBytes(h);
    if (walk->rewritten.empty() && sideAt &&
        std::any_of(h + sideAt, h + sideAt + side, [](unsigned char c) { return c != 0; }))
        walk->rewritten.push_back({pos + sideAt, std::vector<unsigned char>(side)});
    const bool firstIsIndex = walk->indexed;
    std::int64_t audio = 0;            // the audio frames walked (the index's frame aside)
    std::uint64_t audioBytes = 0;      // and their bytes
    // Whether every audio frame has one bitrate (a CBR stream), and which.
    int bitrate = -1;
    bool oneBitrate = true;
    auto countFrame = [&](std::uint64_t bytes, bool index, const unsigned char* header = nullptr) {
        ++walk->frames;
        if (index) return;
        ++audio;
        audioBytes += bytes;
        if (!header) return;
        if (bitrate < 0) bitrate = header[2] >> 4;
        oneBitrate = oneBitrate && bitrate == header[2] >> 4;
    };
    auto repair = [&](std::uint64_t at, const unsigned char* header, bool index) {
        MpegRepair r;
        r.offset = at;
        std::memcpy(r.header, header, 4);
        r.audioFrame = index ? -1 : audio;
        walk->repaired.push_back(r);
    };
    // Holes whose frames are counted once the walk has seen the stream: their gaps in bytes.
    std::vector<std::uint64_t> holeBytes;
    auto hole = [&](std::uint64_t from, std::uint64_t to) {
        MpegHole lost;
        lost.from = from;
        lost.to = to;
        lost.audioFrame = audio;
        std::size_t n = 0;
        const unsigned char* p = blocks.At(to, 16, &n);
        lost.reservoir = p && MpegReservoirBytes(p, n) > 0;
        walk->lost.push_back(lost);
        holeBytes.push_back(to - from);
    };
    // A frame whose header was read as damaged in its length, where its own header and
    // a hole after it explain the bytes as well: the repair, and where the hole would be.
    struct Reading {
        std::size_t repair;
        std::uint64_t from, to;
    };
    std::vector<Reading> otherReadings;

    // The bytes before the first frame: a frame whose header was damaged (its length one
    // the stream's frames can have, its header near the stream's), the index's or one of
    // audio; a first frame whose header was overwritten; or other bytes.
    // Fewer bytes than a header are no frame: there is no header in them to compare.
    const std::uint64_t before = walk->start.first - walk->start.tagsEnd;
    if (before >= 4 && before <= 8192) {
        std::vector<unsigned char> b(static_cast<std::size_t>(before));
        unsigned char fixed[4];
        std::int64_t indexFrames = -1;
        if (ReadAt(fd, walk->start.tagsEnd, b.data(), b.size())) {
            if (MpegHeaderDistance(b.data(), ref) <= 3 &&
                MpegHeaderForLength(b.data(), ref, before, freeBytes, fixed)) {
                std::memcpy(b.data(), fixed, 4);
                const bool index = MpegFrameIndex(b.data(), b.size(), &indexFrames);
                // Audio comes after the index, never before it.
                if (!walk->indexed) {
                    if (index) {
                        walk->indexed = true;
                        walk->indexFrames = indexFrames;
                    }
                    repair(walk->start.tagsEnd, fixed, index);
                    countFrame(before, index);
                    walk->start.first = walk->start.tagsEnd;
                }
            } else if (!walk->indexed && (b[3] & 0xC0) == (ref[3] & 0xC0) &&
                       MpegHeaderForLength(b.data(), ref, before, freeBytes, fixed)) {
                // A stream's first audio frame takes nothing from before it.
                std::memcpy(b.data(), fixed, 4);
                if (MpegReservoirBytes(b.data(), b.size()) == 0) {
                    hole(walk->start.tagsEnd, walk->start.first);
                    walk->start.first = walk->start.tagsEnd;
                }
            }
        }
    }

    // Frame by frame to the end of the audio (a tag, noise or the file's end).
    auto sameStream = [&](const unsigned char* p, std::size_t* bytes) {
        unsigned kind = 0;
        *bytes = MpegFrameBytes(p, &kind, freeBytes);
        return *bytes != 0 && kind == firstKind && ((p[3] >> 6) == 3) == firstMono;
    };
    bool first = true;
    for (; pos + 4 <= fileSize && (h = blocks.At(pos, 8192, &got)) != nullptr && got >= 4; first = false) {
        unsigned kind = 0;
        const std::size_t bytes = MpegFrameBytes(h, &kind, freeBytes);
        const bool mono = (h[3] >> 6) == 3;
        if (bytes != 0 && (kind != firstKind || mono != firstMono)) {
            // Taken only where the frame after it confirms the new format.
            const bool last = pos + bytes >= fileSize;
            if (last || (bytes + 4 <= got && MpegFollows(h, kind, h + bytes, freeBytes))) {
                static const long kRates[3] = {44100, 48000, 32000};
                const int version = (h[1] >> 3) & 3;
                walk->changed = true;
                walk->change.offset = pos;
                walk->change.frame = walk->frames;
                walk->change.rate = kRates[(h[2] >> 2) & 3] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
                walk->change.channels = mono ? 1 : 2;
                break;
            }
        }
        std::size_t ownBytes = 0;
        const bool same = sameStream(h, &ownBytes);
        const bool index = first && firstIsIndex;
        const std::uint64_t next = pos + ownBytes;
        if (same) {
            unsigned char n[4];
            std::size_t nextBytes = 0;
            unsigned nextKind = 0;
            // The stream goes on where the frame says (in its format or another), or ends with the file.
            if (next + 4 > fileSize || (MpegHeaderAt(blocks, next, n) &&
                                        (sameStream(n, &nextBytes) || MpegFrameBytes(n, &nextKind, freeBytes) != 0))) {
                countFrame(ownBytes, index, h);
                pos = next;
                continue;
            }
        }
        // Where the stream goes on past what is not a frame of it.
        std::size_t free = freeBytes;
        const std::uint64_t resumed =
            MpegConfirmedHeader(blocks, fileSize, pos + 1, fileSize, firstKind, firstMono ? 1 : 0, &free);
        if (resumed >= fileSize) {
            // The end of the audio: a tag, other bytes, or a last frame cut short.
            if (same) {
                countFrame(ownBytes, index);
                pos = next;
            }
            break;
        }
        // The frame's header is whole and the next one's damaged; or the frame's own header
        // is damaged (its length the next frame's position gives); or frames were lost.
        unsigned char fixed[4], n[4];
        if (same && next < resumed && MpegHeaderAt(blocks, next, n) && MpegHeaderDistance(n, ref) <= 3 &&
            MpegHeaderForLength(n, ref, resumed - next, freeBytes, fixed)) {
            countFrame(ownBytes, index);
            repair(next, fixed, false);
            countFrame(resumed - next, false);
        } else if (MpegHeaderDistance(h, ref) <= 3 && MpegHeaderForLength(h, ref, resumed - pos, freeBytes, fixed) &&
                   // A valid header of the stream's is read as damaged in its length by one flipped bit.
                   (!same || __builtin_popcount(unsigned(h[2] ^ fixed[2]) & 0xF2u) <= 1)) {
            if (same && next < resumed && !index) otherReadings.push_back({walk->repaired.size(), next, resumed});
            repair(pos, fixed, index);
            countFrame(resumed - pos, index);
        } else if (same && next < resumed) {
            countFrame(ownBytes, index, h);
            hole(next, resumed);
        } else if (!first) {
            hole(pos, resumed);
        } else {
            walk->skipped.emplace_back(pos, resumed);
        }
        pos = resumed;
    }
    walk->end = pos;

    // A damaged length read into a CBR stream's frame where its own length leaves a hole;
    // or where the index counts more frames than the walk found and its holes explain.
    const bool indexCounts = walk->indexed && walk->indexFrames >= 0 && !walk->changed;
    const double meanBytes = audio > 0 ? double(audioBytes) / double(audio) : 417.0;
    std::int64_t unexplained = indexCounts ? walk->indexFrames - audio : 0;
    auto framesIn = [&](std::uint64_t bytes) { return std::int64_t(double(bytes) / meanBytes + 0.5); };
    for (const std::uint64_t bytes : holeBytes) unexplained -= std::max<std::int64_t>(1, framesIn(bytes));
    std::vector<std::size_t> dropped;
    for (auto reading = otherReadings.rbegin(); reading != otherReadings.rend(); ++reading) {
        const MpegRepair& r = walk->repaired[reading->repair];
        if (!(oneBitrate && bitrate >= 0 && (r.header[2] >> 4) != bitrate) && unexplained <= 0) continue;
        const std::int64_t frameAfter = r.audioFrame + 1;
        dropped.push_back(reading->repair);
        hole(reading->from, reading->to);
        walk->lost.back().audioFrame = frameAfter;
        unexplained -= std::max<std::int64_t>(1, framesIn(reading->to - reading->from));
    }
    if (!dropped.empty()) {
        std::sort(dropped.begin(), dropped.end());
        for (auto i = dropped.rbegin(); i != dropped.rend(); ++i)
            walk->repaired.erase(walk->repaired.begin() + std::ptrdiff_t(*i));
        std::vector<std::size_t> order(walk->lost.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(),
                  [&](std::size_t x, std::size_t y) { return walk->lost[x].from < walk->lost[y].from; });
        std::vector<MpegHole> lost;
        std::vector<std::uint64_t> bytes;
        for (std::size_t i : order) {
            lost.push_back(walk->lost[i]);
            bytes.push_back(holeBytes[i]);
        }
        walk->lost = std::move(lost);
        holeBytes = std::move(bytes);
    }

    // How many frames each hole stands for: what the index counts and the walk did not
    // find, where that fits the holes' bytes; else as many as their bytes make at the
    // frames' mean length. A hole of no frame is other bytes put between frames.
    if (!walk->lost.empty()) {
        std::vector<std::int64_t> count(walk->lost.size());
        std::int64_t estimated = 0;
        for (std::size_t i = 0; i < count.size(); ++i) {
            // Before the first frame the gap is one frame's length.
            count[i] = walk->lost[i].from == walk->start.tagsEnd ? 1 : framesIn(holeBytes[i]);
            estimated += count[i];
        }
        const std::int64_t holes = std::int64_t(count.size());
        const std::int64_t missing = indexCounts ? walk->indexFrames - audio : -1;
        if (missing >= 0 && std::llabs(missing - estimated) <= holes + 2) {
            // The hole whose frames would be longest gets one more, the shortest one less.
            while (estimated < missing) {
                std::size_t most = 0;
                for (std::size_t i = 1; i < count.size(); ++i)
                    if (double(holeBytes[i]) / double(count[i] + 1) > double(holeBytes[most]) / double(count[most] + 1))
                        most = i;
                ++count[most];
                ++estimated;
            }
            while (estimated > missing) {
                std::size_t least = count.size();
                for (std::size_t i = 0; i < count.size(); ++i)
                    if (count[i] > 0 && (least == count.size() || double(holeBytes[i]) / double(count[i]) <
                                                                       double(holeBytes[least]) / double(count[least])))
                        least = i;
                --count[least];
                --estimated;
            }
        } else {
            // Without a count: a hole that begins with a frame's header nearly is one.
            for (std::size_t i = 0; i < count.size(); ++i) {
                unsigned char n[4];
                if (count[i] == 0 && MpegHeaderAt(blocks, walk->lost[i].from, n) && MpegHeaderDistance(n, ref) <= 4)
                    count[i] = 1;
            }
        }
        std::vector<MpegHole> lost;
        for (std::size_t i = 0; i < count.size(); ++i) {
            if (count[i] == 0) {
                walk->skipped.emplace_back(walk->lost[i].from, walk->lost[i].to);
                continue;
            }
            walk->lost[i].frames = count[i];
            walk->frames += std::uint64_t(count[i]);
            lost.push_back(walk->lost[i]);
        }
        walk->lost = std::move(lost);
        std::sort(walk->skipped.begin(), walk->skipped.end());
    }
    return true;
}

bool AiffDeclaredFrames(int fd, std::uint64_t fileSize, std::uint64_t* frames) {
    auto be32 = [](const unsigned char* p) {
        return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
    };
    unsigned char head[12];
    if (fileSize < 12 || !ReadAt(fd, 0, head, 12) || std::memcmp(head, "FORM", 4) != 0) return false;
    std::uint64_t pos = 12;
    for (int guard = 0; guard < 100000 && fileSize - pos >= 8; ++guard) {
        unsigned char h[8];
        if (!ReadAt(fd, pos, h, 8)) return false;
        const std::uint64_t size = be32(h + 4);
        if (std::memcmp(h, "COMM", 4) == 0) {
            unsigned char c[6];
            if (size < 6 || !ReadAt(fd, pos + 8, c, 6)) return false;
            *frames = be32(c + 2);
            return true;
        }
        pos += 8 + size + (size & 1);
        if (pos > fileSize) return false;
    }
    return false;
}

}  // namespace sonorith::filters
