// The import path on arbitrary bytes: the WAVE chunk reader straight on the input,
// then every import filter on it as a file (CanOpen, Open, the information a caller
// reads, and the decoding task into a sink).
//
// With SONAVELLE_FUZZ_SEEDS=<folder> the target first writes one small file of each
// format there, and damaged ones, as a starting corpus.
#include <sndfile.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/engine/Anchors.h"
#include "common/engine/Engine.h"
#include "common/engine/Filters.h"
#include "common/engine/Wave.h"
#include "sonorith/filters/Extras.h"
#include "sonorith/filters/WaveChunks.h"

using namespace sonorith;

namespace {

// Path of the one temporary file each input is written to, so the filters that open by path can
// read it; the process id in it keeps parallel fuzz jobs from sharing a file.
std::string gInput;

// Sink that discards every decoded block; a null block is the only thing it refuses, so any
// decoding failure comes from the filter itself.
class NullSink final : public ComObject<NullSink, IWaveSink> {
public:
    HRESULT Write(SAFEARRAY* block) override { return block ? S_OK : E_POINTER; }
    HRESULT Open() override { return S_OK; }
    HRESULT Close() override { return S_OK; }
    HRESULT SetFormat(LONG, SHORT) override { return S_OK; }
};

// A file that cannot be opened is skipped without error; with a size of zero the file is created
// empty and nothing is written.
void WriteFile(const std::string& path, const void* data, std::size_t size) {
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
}

// Interleaved samples at amplitude 0.5, the phase stepping 0.05 per sample across all channels, so
// Tone(800, 2) gives 1600 values.
std::vector<float> Tone(int frames, int channels) {
    std::vector<float> v(std::size_t(frames * channels));
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = 0.5f * float(std::sin(0.05 * double(i)));
    return v;
}

// Returns an empty vector when the file is missing, which is how later steps notice that
// libsndfile could not write a seed and skip it.
std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(std::uint8_t(c));
        std::fclose(f);
    }
    return bytes;
}

void Append(std::vector<std::uint8_t>& out, const char* text, std::size_t n) { out.insert(out.end(), text, text + n); }
// Little-endian, as RIFF sizes are stored: 5 becomes 05 00 00 00.
void Append32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}

// The seeds damaged as downloads, copies and old disks damage files: what the
// decoders must read past.
void WriteDamagedSeeds(const std::string& folder, const std::vector<std::uint8_t>& wave) {
    // Rewrites the RIFF size at offset 4 as the total length minus the 8-byte RIFF header: a
    // 1000-byte file gets 992.
    auto riffSized = [](std::vector<std::uint8_t> w) {
        const std::uint32_t size = std::uint32_t(w.size() - 8);
        for (int i = 0; i < 4; ++i) w[4 + std::size_t(i)] = std::uint8_t(size >> (8 * i));
        return w;
    };
    // Only 8 bytes follow the LIST header, far fewer than the 10485760 (10 << 20) it claims.
    std::vector<std::uint8_t> tail = wave;  // a trailing LIST claiming 10 MB
    Append(tail, "LIST", 4);
    Append32(tail, 10u << 20);
    Append(tail, "INFOINAM", 8);
    tail = riffSized(tail);
    WriteFile(folder + "/damaged-tail.wav", tail.data(), tail.size());
    std::vector<std::uint8_t> noPad = wave;  // an odd-sized chunk without its pad byte
    Append(noPad, "note", 4);
    Append32(noPad, 5);
    Append(noPad, "hallo", 5);
    Append(noPad, "LIST", 4);
    // 16 is "INFO" (4) plus the INAM item's 8-byte header and its 4 bytes, so the LIST itself is
    // consistent and only the 5-byte "note" chunk before it lacks its pad.
    Append32(noPad, 16);
    Append(noPad, "INFOINAM", 8);
    Append32(noPad, 4);
    // Four bytes from a three-letter literal: the terminating NUL is included.
    Append(noPad, "Tit", 4);
    noPad = riffSized(noPad);
    WriteFile(folder + "/damaged-nopad.wav", noPad.data(), noPad.size());
    std::vector<std::uint8_t> cutList = wave;  // a trailing LIST whose last item the end cuts
    Append(cutList, "LIST", 4);
    // 38 = "INFO" (4) + INAM item (8 + 4) + ICMT item (8 + 14); "Ein Kommentar" is 13 letters plus
    // its NUL.
    Append32(cutList, 4 + 12 + 22);
    Append(cutList, "INFOINAM", 8);
    Append32(cutList, 4);
    Append(cutList, "Tit", 4);
    Append(cutList, "ICMT", 4);
    Append32(cutList, 14);
    Append(cutList, "Ein Kommentar", 14);
    cutList = riffSized(cutList);
    // The RIFF size is set before cutting, so the header still claims the full length while the
    // comment loses its last 10 of 14 bytes.
    cutList.resize(cutList.size() - 10);
    WriteFile(folder + "/damaged-cut-list.wav", cutList.data(), cutList.size());

    for (const char* name : {"seed.flac", "seed.ogg"}) {
        std::vector<std::uint8_t> b = ReadFile(folder + "/" + name);
        if (b.size() < 64) continue;
        // Three bytes from the middle are inverted and one low bit a third of the way in is
        // flipped; files under 64 bytes are left alone.
        for (std::size_t i = b.size() / 2; i < b.size() / 2 + 3; ++i) b[i] = std::uint8_t(~b[i]);
        b[b.size() / 3] ^= 0x01;
        WriteFile(folder + "/damaged-" + name, b.data(), b.size());
    }

    // The Opus whose tags page (the second) fails its check.
    if (std::vector<std::uint8_t> b = ReadFile(folder + "/seed-tags.opus"); b.size() > 27) {
        // An Ogg page header is 27 bytes with its segment count at byte 26; when the first page
        // has one segment, the second page begins after that one lacing value and its data, e.g.
        // 27 + 1 + 19 = 47.
        const std::size_t second = 27 + b[26] + std::size_t(b[27]);
        if (second + 100 < b.size()) {
            b[second + 80] ^= 0x04;
            WriteFile(folder + "/damaged-tags.opus", b.data(), b.size());
        }
    }
    // A FLAC whose STREAMINFO states a minimum block size its frames do not have.
    if (std::vector<std::uint8_t> b = ReadFile(folder + "/seed.flac"); b.size() > 12) {
        // In FLAC the STREAMINFO minimum block size is the big-endian pair at bytes 8 and 9, here
        // set to 16.
        b[8] = 0, b[9] = 16;
        WriteFile(folder + "/damaged-blocksize.flac", b.data(), b.size());
    }
    // An Ogg Vorbis whose first audio page (the third) and last page are damaged (one
    // page where they are the same).
    if (std::vector<std::uint8_t> b = ReadFile(folder + "/seed.ogg"); !b.empty()) {
        std::vector<std::size_t> pages;
        for (std::size_t i = 0; i + 4 <= b.size(); ++i)
            if (std::memcmp(b.data() + i, "OggS", 4) == 0) pages.push_back(i);
        if (pages.size() >= 3) {
            // The file's end is added as a sentinel so the third page's end (pages[3]) and the
            // last page's end both exist.
            pages.push_back(b.size());
            // The middle of the third page and the middle of the last page; with exactly three
            // pages both points lie in the same page.
            for (std::size_t at : {pages[2] + (pages[3] - pages[2]) / 2,
                                   pages[pages.size() - 2] + (b.size() - pages[pages.size() - 2]) / 2})
                for (std::size_t i = at; i < at + 3 && i < b.size(); ++i) b[i] = std::uint8_t(~b[i]);
            WriteFile(folder + "/damaged-pages.ogg", b.data(), b.size());
        }
    }
    // Six channels.
    {
        std::vector<std::uint8_t> six = wav::FinalHeader(8000, 6, 16, 1200, 0);
        // 1200 bytes of a repeating ramp follow the header.
        for (int i = 0; i < 1200; ++i) six.push_back(std::uint8_t(i * 7));
        WriteFile(folder + "/six-channels.wav", six.data(), six.size());
    }

    const std::vector<std::uint8_t> mp3 = ReadFile(folder + "/seed.mp3");
    if (mp3.empty()) return;
    // Zeros around a stray MPEG-2 header between two frames, and a first frame whose
    // sync is damaged.
    std::vector<std::size_t> syncs;
    for (std::size_t i = 0; i + 2 <= mp3.size(); ++i)
        if (mp3[i] == 0xFF && mp3[i + 1] == mp3[0 + 1] && mp3[0] == 0xFF) syncs.push_back(i);
    if (syncs.size() >= 3) {
        std::vector<std::uint8_t> stray(mp3.begin(), mp3.begin() + std::ptrdiff_t(syncs[2]));
        stray.insert(stray.end(), 40, 0);
        for (std::uint8_t x : {0xFF, 0xF3, 0x90, 0xC0}) stray.push_back(x);
        stray.insert(stray.end(), 40, 0);
        stray.insert(stray.end(), mp3.begin() + std::ptrdiff_t(syncs[2]), mp3.end());
        WriteFile(folder + "/damaged-stray.mp3", stray.data(), stray.size());
    }
    std::vector<std::uint8_t> firstDamaged = mp3;
    if (firstDamaged.size() > 2) firstDamaged[1] ^= 0x10;
    WriteFile(folder + "/damaged-first.mp3", firstDamaged.data(), firstDamaged.size());
    std::vector<std::uint8_t> junk;  // noise before the first frame
    // Fixed seed, so the 300 noise bytes are the same on every run.
    for (std::uint32_t x = 1; junk.size() < 300;) {
        x = x * 1103515245u + 12345u;
        junk.push_back(std::uint8_t(x >> 24));
    }
    junk.insert(junk.end(), mp3.begin(), mp3.end());
    WriteFile(folder + "/damaged-junk.mp3", junk.data(), junk.size());
    // Only the first 60 % of the bytes are written.
    WriteFile(folder + "/damaged-cut.mp3", mp3.data(), mp3.size() * 6 / 10);
    // Another format after it, as `cat` joins files.
    SF_INFO info{};
    info.samplerate = 16000;
    info.channels = 2;
    // 16 kHz stereo after the 8 kHz mono seed, so the joined file changes rate and channel count
    // part-way.
    info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    const std::string stereo = folder + "/stereo.tmp";
    if (SNDFILE* f = sf_open(stereo.c_str(), SFM_WRITE, &info)) {
        const auto tone = Tone(800, 2);
        sf_writef_float(f, tone.data(), 800);
        sf_close(f);
    }
    std::vector<std::uint8_t> joined = mp3;
    const std::vector<std::uint8_t> second = ReadFile(stereo);
    // The temporary file is removed before the join is written, so it never enters the corpus.
    std::remove(stereo.c_str());
    joined.insert(joined.end(), second.begin(), second.end());
    WriteFile(folder + "/damaged-joined.mp3", joined.data(), joined.size());
}

void WriteSeeds(const std::string& folder) {
    // WAVE with every chunk the reader knows.
    filters::Extras e;
    e.anchors = {{filters::AnchorKind::Marker, 10, 0, u"m", 1},
                 {filters::AnchorKind::Region, 20, 30, u"r", 1},
                 {filters::AnchorKind::Loop, 40, 50, u"l", 0}};
    e.unityNote = 61;
    e.tags = {u"t", u"a", u"b", u"2000", u"g"};
    e.tempo = {true, 3, 3, 4, 8, 100.0f};
    const std::vector<std::uint8_t> trailer = wav::BuildTrailer(filters::ToWave(e), 8000);
    // The trailer goes after the 400 data bytes, and its length is handed to the header that comes
    // first.
    std::vector<std::uint8_t> wave = wav::FinalHeader(8000, 1, 16, 400, trailer.size());
    for (int i = 0; i < 400; ++i) wave.push_back(std::uint8_t(i * 13));
    wave.insert(wave.end(), trailer.begin(), trailer.end());
    WriteFile(folder + "/seed.wav", wave.data(), wave.size());

    // A format libsndfile cannot write here leaves no file, and the damaged seeds built from it
    // are then skipped.
    const std::pair<const char*, int> formats[] = {{"seed.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
                                                   {"seed.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
                                                   {"seed.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
                                                   {"seed.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS},
                                                   {"seed.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
                                                   // its fact chunk states the length, not its blocks
                                                   {"seed-gsm.wav", SF_FORMAT_WAV | SF_FORMAT_GSM610}};
    for (const auto& [name, format] : formats) {
        SF_INFO info{};
        info.samplerate = 8000;
        info.channels = 1;
        info.format = format;
        const std::string path = folder + "/" + name;
        if (SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info)) {
            const auto tone = Tone(800, 1);
            sf_writef_float(f, tone.data(), 800);
            sf_close(f);
        }
    }
    // Opus with tags on a page of their own: damaged below, they are left out.
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_OGG | SF_FORMAT_OPUS;
    if (SNDFILE* f = sf_open((folder + "/seed-tags.opus").c_str(), SFM_WRITE, &info)) {
        sf_set_string(f, SF_STR_COMMENT, std::string(2000, 'x').c_str());
        const auto tone = Tone(800, 1);
        sf_writef_float(f, tone.data(), 800);
        sf_close(f);
    }
    // Must come last: it reads back seed.flac, seed.ogg, seed-tags.opus and seed.mp3 written
    // above.
    WriteDamagedSeeds(folder, wave);
}

// Order follows a caller: CanOpen, Open, the length, format, tags and anchors, then the decoding
// task; only an Open returning exactly S_OK goes on.
void Drive(REFCLSID clsid) {
    CComPtr<IImportFilter> filter;
    if (FAILED(filter.CoCreateInstance(clsid))) return;
    CComBSTR path(gInput);
    filter->CanOpen(path);
    auto sink = MakeComObject<NullSink>();
    if (filter->Open(path, sink->GetUnknown()) != S_OK) return;
    LONGLONG length = 0;
    filter->GetLength(&length);
    if (CComQIPtr<IFormatInfo> format{filter.p}) {
        LONG rate = 0;
        SHORT channels = 0, bits = 0;
        format->GetFormat(&rate, &channels);
        format->GetResolution(&bits);
    }
    if (CComQIPtr<IMetaDataReader> tags{filter.p}) {
        CComBSTR t, a, b, y, g;
        tags->GetMetaData(&t, &a, &b, &y, &g);
    }
    if (CComQIPtr<IAnchorList> anchors{filter.p}) {
        LONGLONG pos = 0;
        anchors->GetHeadPosition(&pos);
        // The guard caps the walk at 100000 anchors so a list whose positions never reach zero
        // cannot hang the run.
        for (int guard = 0; pos && guard < 100000; ++guard) {
            CComPtr<IBaseAnchor> a, copy;
            if (SUCCEEDED(anchors->GetAt(pos, &a))) a->Clone(&copy);
            anchors->GetNext(&pos);
        }
    }
    CComQIPtr<ICoreTask> task(filter);
    if (task->Start() != S_OK) return;
    VARIANT_BOOL running = VARIANT_TRUE;
    // Polls every 50 microseconds; a failing IsRunning also ends the wait, and the result is then
    // read back.
    while (task->IsRunning(&running) == S_OK && running == VARIANT_TRUE)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    HRESULT result = S_OK;
    CComQIPtr<ITaskResult>(filter)->GetResult(&result);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SonorithRegisterStaticClasses();
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR falls back to /tmp just as an unset one does.
    gInput = std::string(tmp && *tmp ? tmp : "/tmp") + "/sonavelle_fuzz_input_" + std::to_string(getpid());
    if (const char* seeds = std::getenv("SONAVELLE_FUZZ_SEEDS")) WriteSeeds(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    wav::Layout layout;
    wav::Metadata meta;
    auto read = [&](std::uint64_t offset, void* buffer, std::size_t n) {
        // Checked without adding offset and n, so large values cannot wrap: with size 100, offset
        // 96 and n 8, 8 > 4 refuses the read.
        if (offset > size || n > size - offset) return false;
        std::memcpy(buffer, data + offset, n);
        return true;
    };
    // Whatever the chunk reader accepts is carried through Extras and back into a trailer, so both
    // conversions see parsed metadata.
    if (SUCCEEDED(wav::Parse(read, size, &layout, &meta))) {
        const filters::Extras extras = filters::FromWave(meta);
        wav::BuildTrailer(filters::ToWave(extras), layout.rate);
    }

    // The same file, rewritten for each input, is opened by all five filters in turn.
    WriteFile(gInput, data, size);
    for (const CLSID& clsid : {CLSID_WaveImport, CLSID_AiffImport, CLSID_FlacImport, CLSID_OggImport, CLSID_Mp3Import})
        Drive(clsid);
    return 0;
}
