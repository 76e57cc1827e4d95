#include "platform/cdaudio/CdAudio.h"

#define DO_NOT_WANT_PARANOIA_COMPATIBILITY
#include <cdio/cdio.h>
#include <cdio/cd_types.h>
#include <cdio/logging.h>
#include <cdio/cdtext.h>
#include <cdio/paranoia/cdda.h>
#include <cdio/paranoia/paranoia.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace cdaudio {

namespace {

// Paranoia's callback has no user pointer; reads run one per thread.
thread_local bool tlsReadFailed = false;

void CdAudioParanoiaCallback(long, paranoia_cb_mode_t mode) {
    if (mode == PARANOIA_CB_READERR || mode == PARANOIA_CB_SKIP) tlsReadFailed = true;
}

// Retries of one sector before paranoia gives up (its full mode otherwise retries forever).
constexpr int kReadRetries = 20;

void CdAudioQuietLog() {
    static std::once_flag once;
    std::call_once(once, [] { cdio_loglevel_default = CDIO_LOG_ERROR; });
}

// libcdio-paranoia resizes its read buffers (up to about 3 MB) with realloc again and
// again. Until glibc has freed one mapped block of that size it maps each such buffer on
// its own, and every shrink and regrowth hands back fresh pages: the first disc read in a
// process spent about two thirds of its time in page faults, later ones almost none.
// Freeing one mapped block of 8 MB raises glibc's mapping threshold to that and its trim
// threshold to twice that, as the end of that first read would have (M_MMAP_THRESHOLD in
// mallopt(3)); paranoia's buffers then stay in the heap, which is no longer cut under them.
void CdAudioRaiseMapThreshold() {
    static std::once_flag once;
    std::call_once(once, [] {
        void* volatile block = std::malloc(std::size_t(8) << 20);
        std::free(block);
    });
}

bool IsCueFile(const std::string& device) {
    return device.size() > 4 && strcasecmp(device.c_str() + device.size() - 4, ".cue") == 0;
}

CdIo_t* CdAudioOpen(const std::string& device) {
    CdAudioQuietLog();
    if (IsCueFile(device)) return cdio_open_cue(device.c_str());
    return cdio_open(device.c_str(), DRIVER_DEVICE);
}

class ParanoiaReader : public SectorReader {
public:
    ParanoiaReader(cdrom_drive_t* drive, cdrom_paranoia_t* paranoia, std::int32_t leadOut)
        : drive_(drive), paranoia_(paranoia), leadOut_(leadOut) {}
    ~ParanoiaReader() override {
        cdio_paranoia_free(paranoia_);
        cdio_cddap_close(drive_);  // closes its CdIo too
    }
    bool Seek(std::int32_t lsn) override {
        // A track begins where the one before it ended: reading on from there keeps
        // paranoia's verified reads, which its seek throws away to match them afresh.
        if (flowing_ && lsn == position_) return true;
        flowing_ = false;
        position_ = lsn;
        return lsn >= 0 && lsn < leadOut_ && cdio_paranoia_seek(paranoia_, lsn, SEEK_SET) >= 0;
    }
    bool ReadNext(std::int16_t* samples) override {
        // Paranoia hands out silence past the end of the disc (an image cut short
        // ends there) instead of failing.
        flowing_ = false;
        if (position_ < 0 || position_ >= leadOut_) return false;
        ++position_;
        tlsReadFailed = false;
        const std::int16_t* data = cdio_paranoia_read_limited(paranoia_, &CdAudioParanoiaCallback, kReadRetries);
        if (!data || tlsReadFailed) return false;
        std::memcpy(samples, data, kSectorBytes);
        flowing_ = true;
        return true;
    }

private:
    cdrom_drive_t* drive_;
    cdrom_paranoia_t* paranoia_;
    std::int32_t leadOut_;
    std::int32_t position_ = -1;
    bool flowing_ = false;  // the last read succeeded: paranoia stands at `position_`
};

class CdioDisc : public Disc {
public:
    CdioDisc(CdIo_t* cdio, std::string device) : cdio_(cdio), device_(std::move(device)) {}
    ~CdioDisc() override { cdio_destroy(cdio_); }

    bool ReadToc(Toc& toc) override {
        toc = Toc();
        const track_t first = cdio_get_first_track_num(cdio_);
        const track_t count = cdio_get_num_tracks(cdio_);
        if (first == CDIO_INVALID_TRACK || count == CDIO_INVALID_TRACK || count == 0) return false;
        toc.first = first;
        toc.last = first + count - 1;
        for (int n = toc.first; n <= toc.last; ++n) {
            TocTrack track;
            track.number = n;
            const lsn_t lsn = cdio_get_track_lsn(cdio_, track_t(n));
            if (lsn == CDIO_INVALID_LSN) return false;
            track.lsn = lsn;
            track.audio = cdio_get_track_format(cdio_, track_t(n)) == TRACK_FORMAT_AUDIO;
            toc.tracks.push_back(track);
        }
        const lsn_t leadOut = cdio_get_track_lsn(cdio_, CDIO_CDROM_LEADOUT_TRACK);
        if (leadOut == CDIO_INVALID_LSN) return false;
        toc.leadOut = leadOut;
        return true;
    }

    bool HasCdText() override { return cdio_get_cdtext(cdio_) != nullptr; }

    std::optional<std::string> CdText(CdTextField field, int track) override {
        cdtext_t* text = cdio_get_cdtext(cdio_);
        if (!text || track < 0 || track > 99) return std::nullopt;
        const cdtext_field_t which = field == CdTextField::Title       ? CDTEXT_FIELD_TITLE
                                     : field == CdTextField::Performer ? CDTEXT_FIELD_PERFORMER
                                                                       : CDTEXT_FIELD_GENRE;
        const char* value = cdtext_get_const(text, which, track_t(track));
        if (!value) return std::nullopt;
        return std::string(value);
    }

    std::unique_ptr<SectorReader> OpenReader() override {
        CdIo_t* cdio = CdAudioOpen(device_);
        if (!cdio) return nullptr;
        const lsn_t leadOut = cdio_get_track_lsn(cdio, CDIO_CDROM_LEADOUT_TRACK);
        if (leadOut == CDIO_INVALID_LSN) {
            cdio_destroy(cdio);
            return nullptr;
        }
        cdrom_drive_t* drive = cdio_cddap_identify_cdio(cdio, CDDA_MESSAGE_FORGETIT, nullptr);
        if (!drive) {
            cdio_destroy(cdio);
            return nullptr;
        }
        if (cdio_cddap_open(drive) != 0) {
            cdio_cddap_close(drive);
            return nullptr;
        }
        // libcdio hands audio sectors over little-endian, from drives and images alike.
        // Left to guess, paranoia judges the byte order by how smooth the first sectors
        // look and swaps every sample of a disc whose audio is not.
        drive->bigendianp = 0;
        CdAudioRaiseMapThreshold();
        cdrom_paranoia_t* paranoia = cdio_paranoia_init(drive);
        if (!paranoia) {
            cdio_cddap_close(drive);
            return nullptr;
        }
        cdio_paranoia_modeset(paranoia, PARANOIA_MODE_FULL ^ PARANOIA_MODE_NEVERSKIP);
        return std::make_unique<ParanoiaReader>(drive, paranoia, leadOut);
    }

private:
    CdIo_t* cdio_;
    std::string device_;
};

}  // namespace

std::vector<Drive> ListDrives() {
    CdAudioQuietLog();
    std::vector<Drive> drives;
    if (char** devices = cdio_get_devices_with_cap(nullptr, CDIO_FS_AUDIO, false)) {
        for (char** d = devices; *d; ++d) drives.push_back(Drive{*d, *d});
        cdio_free_device_list(devices);
    }
    if (const char* images = std::getenv("SONAVELLE_CD_IMAGES")) {
        std::string list = images;
        for (std::size_t start = 0; start <= list.size();) {
            std::size_t end = list.find(':', start);
            if (end == std::string::npos) end = list.size();
            const std::string path = list.substr(start, end - start);
            if (IsCueFile(path)) drives.push_back(Drive{path, std::filesystem::path(path).filename().string()});
            start = end + 1;
        }
    }
    return drives;
}

std::vector<std::uint8_t> BuildTocRecord(const Toc& toc) {
    std::vector<std::uint8_t> record(kTocRecordBytes, 0);
    const std::size_t entries = std::min<std::size_t>(toc.tracks.size(), 99) + 1;
    const std::size_t length = 2 + entries * 8;
    record[0] = std::uint8_t(length >> 8);
    record[1] = std::uint8_t(length);
    record[2] = std::uint8_t(toc.first);
    record[3] = std::uint8_t(toc.last);
    auto put = [&](std::size_t index, int number, std::int32_t lsn, bool audio) {
        std::uint8_t* e = record.data() + 4 + index * 8;
        e[1] = std::uint8_t(0x10 | (audio ? 0x00 : 0x04));  // ADR 1, control: data bit
        e[2] = std::uint8_t(number);
        const auto v = std::uint32_t(lsn);
        e[4] = std::uint8_t(v >> 24);
        e[5] = std::uint8_t(v >> 16);
        e[6] = std::uint8_t(v >> 8);
        e[7] = std::uint8_t(v);
    };
    for (std::size_t i = 0; i + 1 < entries; ++i) put(i, toc.tracks[i].number, toc.tracks[i].lsn, toc.tracks[i].audio);
    put(entries - 1, kLeadOutNumber, toc.leadOut, false);
    return record;
}

std::unique_ptr<Disc> Disc::Open(const std::string& device) {
    CdIo_t* cdio = CdAudioOpen(device);
    if (!cdio) return nullptr;
    if (cdio_get_discmode(cdio) == CDIO_DISC_MODE_ERROR || cdio_get_num_tracks(cdio) == CDIO_INVALID_TRACK) {
        cdio_destroy(cdio);
        return nullptr;
    }
    return std::make_unique<CdioDisc>(cdio, device);
}

}  // namespace cdaudio
