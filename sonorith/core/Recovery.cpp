#include "sonorith/core/Recovery.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "sonorith/core/Crc32.h"
#include "sonorith/core/FileFormat.h"

namespace sonorith {
namespace {
// The peak file belongs to the audio file when its header names the same file id.
bool IsCompanion(const std::string& peaksPath, std::uint64_t fileId) {
    int fd = open(peaksPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOATIME);
    if (fd < 0 && errno == EPERM) fd = open(peaksPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    unsigned char buf[file::kFileHeaderBytes];
    bool ok = pread(fd, buf, sizeof buf, 0) == ssize_t(sizeof buf);
    close(fd);
    file::FileHeader h;
    return ok && file::ReadFileHeader(buf, true, &h) && h.fileId == fileId;
}

// The offset of the next block magic at or after `offset`, or -1.
std::int64_t NextBlockMagic(const StorageFile& f, std::int64_t offset, std::int64_t fileSize) {
    unsigned char magic[4];
    file::Put32(magic, file::kBlockMagic);
    std::vector<unsigned char> buffer(1 << 16);
    while (offset + 4 <= fileSize) {
        const std::size_t n = std::size_t(std::min<std::int64_t>(std::int64_t(buffer.size()), fileSize - offset));
        if (!f.ReadAt(buffer.data(), n, offset)) return -1;
        const auto end = buffer.begin() + std::ptrdiff_t(n);
        const auto found = std::search(buffer.begin(), end, std::begin(magic), std::end(magic));
        if (found != end) return offset + (found - buffer.begin());
        // A magic may straddle the chunks.
        offset += std::int64_t(n) - 3;
    }
    return -1;
}
}  // namespace

HRESULT RecoverStores(const std::string& audioPath, const std::string& peaksPath, RecoveredFile* out) {
    out->sessions.clear();
    std::shared_ptr<StorageFile> f;
    HRESULT hr = StorageFile::OpenLeftover(audioPath, &f);
    if (FAILED(hr)) return hr;
    unsigned char head[file::kFileHeaderBytes];
    file::FileHeader fh;
    if (!f->ReadAt(head, sizeof head, 0) || !file::ReadFileHeader(head, false, &fh)) return S_FALSE;
    struct stat st{};
    const std::int64_t fileSize = stat(audioPath.c_str(), &st) == 0 ? std::int64_t(st.st_size) : 0;

    std::shared_ptr<Store> current;
    std::uint32_t session = 0;
    std::uint64_t sequence = 0;
    std::int64_t offset = file::kFileHeaderBytes;
    std::vector<unsigned char> payload;
    std::vector<float> decoded;
    bool damaged = false;  // a block failed its check since the last good one
    for (;;) {
        unsigned char bh[file::kBlockHeaderBytes];
        file::BlockHeader b;
        if (!f->ReadAt(bh, sizeof bh, offset)) break;
        // Runs that nothing referred to any more were given back as zeros (holes).
        if (std::all_of(std::begin(bh), std::end(bh), [](unsigned char c) { return c == 0; })) {
            offset = f->SkipZeros(offset);
            if (offset < 0) break;
            continue;
        }
        // A block whose check fails says nothing sure about itself, its length
        // included: the next one is looked for by its magic, and only a block that
        // passes its check counts. What lies between becomes silence (below).
        auto lookFurther = [&] {
            damaged = true;
            offset = NextBlockMagic(*f, offset + 1, fileSize);
        };
        if (!file::ReadBlockHeader(bh, &b) || std::int64_t(b.payloadBytes) > fileSize) {
            lookFurther();
            if (offset < 0) break;
            continue;
        }
        payload.resize(b.payloadBytes);
        const bool whole = f->ReadAt(payload.data(), payload.size(), offset + std::int64_t(sizeof bh));
        std::uint32_t crc = Crc32(bh, file::kBlockCrcOffset);
        if (!whole || Crc32(payload.data(), payload.size(), crc) != b.crc) {
            lookFurther();
            if (offset < 0) break;
            continue;
        }
        if (b.sequence < sequence) break;
        const bool continues = current && b.session == session;
        if (continues) {
            if (b.channels != current->Channels() || std::int32_t(b.rate) != current->Rate() ||
                std::int64_t(b.firstFrame) < current->Frames() ||
                (std::int64_t(b.firstFrame) > current->Frames() && !damaged))
                break;
        } else {
            // A session's first block may be the damaged one: then it starts later.
            if ((current && b.session < session) || (b.firstFrame != 0 && !damaged)) break;
            if (current) current->MutablePeaks().Finish();
            current = std::make_shared<Store>(f, std::int32_t(b.rate), b.channels);
            current->SetSession(b.session);
            out->sessions.push_back(current);
            session = b.session;
        }
        // The frames of damaged blocks before this one read as silence.
        if (const std::int64_t missing = std::int64_t(b.firstFrame) - current->Frames(); missing > 0) {
            const std::int64_t at = current->Frames();
            for (std::int64_t done = 0; done < missing;) {
                const std::int64_t n = std::min<std::int64_t>(missing - done, file::kMaxBlockFrames);
                decoded.assign(std::size_t(n) * b.channels, 0.0f);
                current->MutablePeaks().Add(decoded.data(), n);
                current->AppendBlock({at + done, kSilentPayload, std::uint32_t(n), Encoding::Float32});
                done += n;
            }
            current->AddMissing(at, missing);
        }
        damaged = false;
        const Encoding enc = static_cast<Encoding>(b.encoding);
        decoded.resize(std::size_t(b.frames) * b.channels);
        DecodeSamples(enc, payload.data(), decoded.size(), decoded.data());
        current->MutablePeaks().Add(decoded.data(), b.frames);
        current->AppendBlock({std::int64_t(b.firstFrame), offset + std::int64_t(sizeof bh), b.frames, enc});
        offset += std::int64_t(sizeof bh) + std::int64_t(b.payloadBytes);
        sequence = b.sequence + 1;
    }
    if (!current) return S_FALSE;
    current->MutablePeaks().Finish();
    if (!peaksPath.empty() && IsCompanion(peaksPath, fh.fileId)) f->SetCompanionPeaks(peaksPath);
    out->fileId = fh.fileId;
    return S_OK;
}

HRESULT RecoverStore(const std::string& audioPath, const std::string& peaksPath,
                     std::shared_ptr<const Store>* out) {
    RecoveredFile file;
    HRESULT hr = RecoverStores(audioPath, peaksPath, &file);
    if (hr != S_OK) return hr;
    if (file.sessions.back()->Frames() == 0) return S_FALSE;
    *out = file.sessions.back();
    return S_OK;
}

}  // namespace sonorith
