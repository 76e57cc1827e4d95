#include "sonorith/core/Recovery.h"

#include <fcntl.h>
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
}  // namespace

HRESULT RecoverStores(const std::string& audioPath, const std::string& peaksPath, RecoveredFile* out) {
    out->sessions.clear();
    std::shared_ptr<StorageFile> f;
    HRESULT hr = StorageFile::OpenLeftover(audioPath, &f);
    if (FAILED(hr)) return hr;
    unsigned char head[file::kFileHeaderBytes];
    file::FileHeader fh;
    if (!f->ReadAt(head, sizeof head, 0) || !file::ReadFileHeader(head, false, &fh)) return S_FALSE;

    std::shared_ptr<Store> current;
    std::uint32_t session = 0;
    std::uint64_t sequence = 0;
    std::int64_t offset = file::kFileHeaderBytes;
    std::vector<unsigned char> payload;
    std::vector<float> decoded;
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
        if (!file::ReadBlockHeader(bh, &b) || b.sequence < sequence) break;
        payload.resize(b.payloadBytes);
        if (!f->ReadAt(payload.data(), payload.size(), offset + std::int64_t(sizeof bh))) break;
        std::uint32_t crc = Crc32(bh, file::kBlockCrcOffset);
        if (Crc32(payload.data(), payload.size(), crc) != b.crc) break;
        const bool continues = current && b.session == session;
        if (continues) {
            if (b.channels != current->Channels() || std::int32_t(b.rate) != current->Rate() ||
                std::int64_t(b.firstFrame) != current->Frames())
                break;
        } else {
            if ((current && b.session < session) || b.firstFrame != 0) break;
            if (current) current->MutablePeaks().Finish();
            current = std::make_shared<Store>(f, std::int32_t(b.rate), b.channels);
            current->SetSession(b.session);
            out->sessions.push_back(current);
            session = b.session;
        }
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
