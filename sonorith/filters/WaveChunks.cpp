/*
 * Reads and writes RIFF, RF64 and BW64 WAVE files through a caller's read function. Parse walks
 * the chunk headers from offset 12. It records the format and the place of the audio in Layout,
 * and the cue, list, sampler and acid chunks in Metadata. A metadata chunk that fails its parser
 * is rolled back through MetaMark and named in `skipped`. InitialHeader and FinalHeader build
 * headers of one size for the same rate, channels and bits, so audio written after the first
 * header stays in place when the second overwrites it. BuildTrailer serializes Metadata into
 * chunks to append after the audio, and FinalHeader takes their byte count as `trailerBytes`.
 * EncodeText and DecodeText move tag text between UTF-16 and either UTF-8 or Windows-1252.
 */
#include "sonorith/filters/WaveChunks.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/com/Bstr.h"

namespace sonorith::wav {
namespace {

// Packs the four characters little-endian, so a literal compares equal to U32 of the same four
// bytes read from the file.
constexpr std::uint32_t FourCC(const char (&s)[5]) {
    return std::uint32_t(std::uint8_t(s[0])) | (std::uint32_t(std::uint8_t(s[1])) << 8) |
           (std::uint32_t(std::uint8_t(s[2])) << 16) | (std::uint32_t(std::uint8_t(s[3])) << 24);
}

// Little-endian readers; the caller makes sure 2, 4 or 8 bytes are there.
std::uint16_t U16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
std::uint32_t U32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}
std::uint64_t U64(const std::uint8_t* p) { return std::uint64_t(U32(p)) | (std::uint64_t(U32(p + 4)) << 32); }

// Metadata chunks are read whole; anything bigger is not metadata a person wrote.
constexpr std::uint64_t kMaxMetaChunk = 64ull << 20;
// Parse fails once it has walked this many chunk headers, which bounds the work on a file of
// countless tiny chunks.
constexpr std::size_t kMaxChunks = 1u << 20;
// A 32-bit size of all ones: RF64 puts it where the real size sits in ds64, and an unfinished
// plain file leaves it in `data`.
constexpr std::uint32_t kOpenSize = 0xFFFFFFFFu;

// A chunk id as the damaged-metadata note names it.
std::string ChunkName(const std::uint8_t* id) {
    // Any byte outside printable ASCII turns the whole id into "?", so every kind of garbage id
    // gets one shared name.
    for (int i = 0; i < 4; ++i)
        if (id[i] < 0x20 || id[i] > 0x7E) return "?";
    return std::string(reinterpret_cast<const char*>(id), 4);
}

// Whether a whole chunk header stands at `pos`: an id of letters, digits and spaces
// and a body that fits.
bool HoldsChunk(const ReadAtFn& read, std::uint64_t pos, std::uint64_t fileSize) {
    std::uint8_t h[8];
    // `pos > fileSize` is tested first so that `fileSize - pos` cannot wrap around.
    if (pos > fileSize || fileSize - pos < 8 || !read(pos, h, 8)) return false;
    for (int i = 0; i < 4; ++i)
        if (!((h[i] >= '0' && h[i] <= '9') || (h[i] >= 'A' && h[i] <= 'Z') || (h[i] >= 'a' && h[i] <= 'z') || h[i] == ' '))
            return false;
    // The stated body must fit in what follows the 8-byte header; the pad byte is not counted.
    return U32(h + 4) <= fileSize - pos - 8;
}

// Text up to the first NUL.
std::string CString(const std::uint8_t* p, std::size_t n) {
    // Without a NUL, all `n` bytes are taken.
    const auto* end = static_cast<const std::uint8_t*>(std::memchr(p, 0, n));
    return std::string(reinterpret_cast<const char*>(p), end ? std::size_t(end - p) : n);
}

// What a chunk's parser may have added, to take it back when the chunk turns out bad.
class MetaMark {
public:
    // Takes a snapshot of the vector lengths and scalar fields. Restore truncates back to those
    // lengths, which undoes a parser because every parser here only appends to the vectors. The
    // fields the parsers overwrite are saved by value.
    explicit MetaMark(const Metadata& m)
        : cues_(m.cues.size()), labels_(m.labels.size()), texts_(m.texts.size()), loops_(m.loops.size()),
          hasSampler_(m.hasSampler), unityNote_(m.unityNote), fineTune_(m.fineTune), hasAcid_(m.hasAcid), acid_(m.acid),
          tags_{m.title, m.artist, m.album, m.year, m.genre} {}
    void Restore(Metadata* m) const {
        m->cues.resize(cues_);
        m->labels.resize(labels_);
        m->texts.resize(texts_);
        m->loops.resize(loops_);
        m->hasSampler = hasSampler_;
        m->unityNote = unityNote_;
        m->fineTune = fineTune_;
        m->hasAcid = hasAcid_;
        m->acid = acid_;
        m->title = tags_[0];
        m->artist = tags_[1];
        m->album = tags_[2];
        m->year = tags_[3];
        m->genre = tags_[4];
    }

private:
    std::size_t cues_, labels_, texts_, loops_;
    bool hasSampler_;
    std::uint32_t unityNote_, fineTune_;
    bool hasAcid_;
    Acid acid_;
    std::string tags_[5];
};

bool ParseCue(const std::vector<std::uint8_t>& c, Metadata* meta) {
    // A cue chunk is a 4-byte count followed by 24-byte entries. The count is checked by division
    // so it cannot overflow: a 52-byte body allows (52 - 4) / 24 = 2 entries.
    if (c.size() < 4) return false;
    const std::uint64_t count = U32(c.data());
    if (count > (c.size() - 4) / 24) return false;
    meta->cues.reserve(meta->cues.size() + count);
    for (std::uint64_t i = 0; i < count; ++i) {
        // From each entry only the id at offset 0 and the sample offset at 20 are kept.
        // BuildTrailer writes the position into both slots.
        const std::uint8_t* p = c.data() + 4 + i * 24;
        // id, play position, chunk id, chunk start, block start, sample offset
        meta->cues.push_back(CuePoint{U32(p), U32(p + 20)});
    }
    return true;
}

// `cut`: the chunk ran past the file's end and `c` is what is there; the items that lie
// whole in it are kept, the one the end cut is not.
bool ParseList(const std::vector<std::uint8_t>& c, Metadata* meta, bool cut = false) {
    // The list type sits in the first 4 bytes; items follow as id, size, body and an even pad.
    // Lists other than adtl and INFO are walked but add nothing.
    if (c.size() < 4) return false;
    const std::uint32_t type = U32(c.data());
    const bool adtl = type == FourCC("adtl");
    const bool info = type == FourCC("INFO");
    if (adtl) {
        // Counted first: a file's thousands of labels go in without the vector moving them.
        std::size_t labels = 0, texts = 0;
        for (std::size_t at = 4; at + 8 <= c.size();) {
            const std::uint32_t id = U32(c.data() + at);
            const std::uint64_t size = U32(c.data() + at + 4);
            labels += id == FourCC("labl");
            texts += id == FourCC("ltxt");
            // The step is capped at the body's size, so a huge stated size ends the loop rather
            // than wrapping `at`.
            at += 8 + std::size_t(std::min<std::uint64_t>(size + (size & 1), c.size()));
        }
        meta->labels.reserve(meta->labels.size() + labels);
        meta->texts.reserve(meta->texts.size() + texts);
    }
    std::size_t pos = 4;
    while (pos + 8 <= c.size()) {
        const std::uint32_t id = U32(c.data() + pos);
        const std::uint64_t size = U32(c.data() + pos + 4);
        pos += 8;
        // `pos` is at most `c.size()` here because the loop checked `pos + 8`. With `cut`, the
        // items read so far are kept and true is returned. Otherwise the caller undoes the whole
        // list.
        if (size > c.size() - pos) return cut;
        const std::uint8_t* p = c.data() + pos;
        if (adtl) {
            if (id == FourCC("labl")) {
                // labl: a 4-byte cue id, then NUL-terminated text.
                if (size < 4) return false;
                meta->labels.emplace_back(U32(p), CString(p + 4, std::size_t(size - 4)));
            } else if (id == FourCC("ltxt")) {
                // ltxt: cue id, length and purpose at 0, 4 and 8; the 8 bytes at 12 are skipped
                // and the text starts at 20.
                if (size < 20) return false;
                meta->texts.push_back(LabeledText{U32(p), U32(p + 4), U32(p + 8), CString(p + 20, std::size_t(size - 20))});
            }
        } else if (info) {
            // INFO items overwrite any earlier value, so the last of a repeated tag wins.
            std::string text = CString(p, std::size_t(size));
            if (id == FourCC("INAM")) meta->title = std::move(text);
            else if (id == FourCC("IART")) meta->artist = std::move(text);
            else if (id == FourCC("IPRD")) meta->album = std::move(text);
            else if (id == FourCC("ICRD")) meta->year = std::move(text);
            else if (id == FourCC("IGNR")) meta->genre = std::move(text);
        }
        // Adds the pad byte for odd sizes; `size` fits in what is left, so this stays within the
        // body plus one.
        pos += std::size_t(size) + (size & 1);
    }
    return true;
}

bool ParseSampler(const std::vector<std::uint8_t>& c, Metadata* meta) {
    // A 36-byte header holds the unity note at 12, the fine tune at 16 and the loop count at 28.
    // Loops of 24 bytes follow it.
    if (c.size() < 36) return false;
    const std::uint8_t* p = c.data();
    const std::uint64_t count = U32(p + 28);
    if (count > (c.size() - 36) / 24) return false;
    meta->hasSampler = true;
    meta->unityNote = U32(p + 12);
    meta->fineTune = U32(p + 16);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint8_t* l = p + 36 + i * 24;
        // Each loop keeps cue id, type, start and end from 0–15 and the play count from 20; the 4
        // bytes at 16 are skipped.
        meta->loops.push_back(SampleLoop{U32(l), U32(l + 4), U32(l + 8), U32(l + 12), U32(l + 20)});
    }
    return true;
}

bool ParseAcid(const std::vector<std::uint8_t>& c, Metadata* meta) {
    if (c.size() < 24) return false;
    const std::uint8_t* p = c.data();
    meta->hasAcid = true;
    // Offsets 6–11 are not read. The tempo is a float stored as its 32-bit pattern.
    meta->acid.flags = U32(p);
    meta->acid.rootNote = U16(p + 4);
    meta->acid.beats = U32(p + 12);
    meta->acid.denominator = U16(p + 16);
    meta->acid.numerator = U16(p + 18);
    std::uint32_t bits = U32(p + 20);
    std::memcpy(&meta->acid.tempo, &bits, 4);
    // A tempo that is NaN, infinite or not positive fails the chunk, and Parse then undoes
    // `hasAcid` and the fields through MetaMark.
    return std::isfinite(meta->acid.tempo) && meta->acid.tempo > 0.0f;
}

bool ParseFormat(const std::vector<std::uint8_t>& c, Layout* layout) {
    // Reads tag, channels, rate, block align and bits. The byte rate at 8 is ignored. For the
    // extensible tag, the first two bytes of the sub-format GUID at 24 give the coding.
    if (c.size() < 16) return false;
    layout->formatTag = U16(c.data());
    layout->channels = U16(c.data() + 2);
    layout->rate = U32(c.data() + 4);
    layout->blockAlign = U16(c.data() + 12);
    layout->bits = U16(c.data() + 14);
    if (layout->formatTag == 0xFFFE && c.size() >= 26) layout->subFormat = U16(c.data() + 24);
    return true;
}

// ---- writing ----

void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    // Writers append little-endian, mirroring U16, U32 and U64.
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}
void Put64(std::vector<std::uint8_t>& out, std::uint64_t v) {
    Put32(out, std::uint32_t(v));
    Put32(out, std::uint32_t(v >> 32));
}
void PutId(std::vector<std::uint8_t>& out, const char (&id)[5]) { out.insert(out.end(), id, id + 4); }

// Appends chunk `id` with `body`, padded to an even length.
void PutChunk(std::vector<std::uint8_t>& out, const char (&id)[5], const std::vector<std::uint8_t>& body) {
    PutId(out, id);
    Put32(out, std::uint32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    // The size field keeps the unpadded length and the pad byte follows it, as Parse's `size +
    // (size & 1)` expects.
    if (body.size() & 1) out.push_back(0);
}

std::vector<std::uint8_t> TextBody(const std::string& text) {
    // Tag bodies end with a NUL, which CString stops at on reading.
    std::vector<std::uint8_t> body(text.begin(), text.end());
    body.push_back(0);
    return body;
}

constexpr std::size_t kFormatBody = 40;  // always room for the extensible form

// `int32` marks 32-bit integer samples; 32 bits without it is float. More than two channels uses
// the extensible format. `trailerBytes` counts the chunks appended after the audio.
std::vector<std::uint8_t> Header(std::uint32_t rate, std::uint16_t channels, std::uint16_t bits, std::uint64_t dataBytes,
                                 std::uint64_t trailerBytes, bool int32) {
    const bool isFloat = bits == 32 && !int32;
    const std::uint16_t bytes = std::uint16_t((bits + 7) / 8);
    const std::uint16_t blockAlign = std::uint16_t(bytes * channels);
    // Frames for ds64 and fact: 1000 bytes of 16-bit stereo is 1000 / 4 = 250.
    const std::uint64_t frames = blockAlign ? dataBytes / blockAlign : 0;
    const bool extensible = channels > 2;

    std::vector<std::uint8_t> fmt;
    // Format tag 1 is PCM, 3 is IEEE float and 0xFFFE is extensible, whose real coding is in the
    // sub-format.
    Put16(fmt, extensible ? 0xFFFE : (isFloat ? 3 : 1));
    Put16(fmt, channels);
    Put32(fmt, rate);
    Put32(fmt, rate * blockAlign);
    Put16(fmt, blockAlign);
    Put16(fmt, bits);
    // The non-PCM plain form carries a 2-byte extension size of 0, making the body 18 bytes.
    if (isFloat && !extensible) Put16(fmt, 0);
    if (extensible) {
        // 22 extension bytes: valid bits, channel mask and sub-format GUID, for a 40-byte body
        // that equals kFormatBody.
        Put16(fmt, 22);
        Put16(fmt, bits);
        Put32(fmt, 0);  // no speaker positions
        // KSDATAFORMAT_SUBTYPE_PCM / _IEEE_FLOAT: {0000000x-0000-0010-8000-00aa00389b71}
        Put32(fmt, isFloat ? 3 : 1);
        Put16(fmt, 0x0000);
        Put16(fmt, 0x0010);
        const std::uint8_t tail[8] = {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        fmt.insert(fmt.end(), tail, tail + 8);
    }
    std::vector<std::uint8_t> fmtChunk;
    PutChunk(fmtChunk, "fmt ", fmt);
    // The fmt chunk always takes the same room, so the data never moves: a short
    // form is followed by a JUNK filler.
    const std::size_t fmtRoom = 8 + kFormatBody;
    if (fmtChunk.size() < fmtRoom) {
        // A JUNK chunk needs 8 bytes of its own; the short form leaves 24.
        std::vector<std::uint8_t> filler(fmtRoom - fmtChunk.size() - 8, 0);
        PutChunk(fmtChunk, "JUNK", filler);
    }

    std::vector<std::uint8_t> fact;
    // This vector only measures the fact chunk for `headerBytes`; the bytes themselves are written
    // further down.
    if (isFloat) PutChunk(fact, "fact", {0, 0, 0, 0});

    const std::uint64_t pad = dataBytes & 1;
    // RIFF header, the 36-byte JUNK or ds64 chunk, fmt with filler, fact, and the data header. For
    // PCM: 12 + 36 + 48 + 0 + 8 = 104.
    const std::uint64_t headerBytes = 12 + 36 + fmtChunk.size() + fact.size() + 8;
    // Everything after the first 8 bytes: 104 - 8 + 1000 data bytes with no trailer gives 1096.
    const std::uint64_t riffSize = headerBytes - 8 + dataBytes + pad + trailerBytes;
    const bool rf64 = riffSize > 0xFFFFFFFFull || dataBytes > 0xFFFFFFFFull;

    std::vector<std::uint8_t> out;
    PutId(out, rf64 ? "RF64" : "RIFF");
    // In RF64 the 32-bit field holds kOpenSize and the real size goes into ds64.
    Put32(out, rf64 ? kOpenSize : std::uint32_t(riffSize));
    PutId(out, "WAVE");
    // 28 bytes: JUNK in a plain file, ds64 in an RF64 one.
    PutId(out, rf64 ? "ds64" : "JUNK");
    Put32(out, 28);
    if (rf64) {
        Put64(out, riffSize);
        Put64(out, dataBytes);
        Put64(out, frames);
        // No entries in the ds64 size table.
        Put32(out, 0);
    } else {
        // The zeros reserve room, so that a final header that turns RF64 can write ds64 in the
        // same place without moving the audio.
        out.insert(out.end(), 28, 0);
    }
    out.insert(out.end(), fmtChunk.begin(), fmtChunk.end());
    if (isFloat) {
        PutId(out, "fact");
        Put32(out, 4);
        // A frame count past 32 bits is stored as kOpenSize.
        Put32(out, frames > 0xFFFFFFFFull ? kOpenSize : std::uint32_t(frames));
    }
    PutId(out, "data");
    Put32(out, rf64 ? kOpenSize : std::uint32_t(dataBytes));
    return out;
}

bool IsUtf8Bytes(const std::string& s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        // Accepts only the shortest encodings of scalar values up to U+10FFFF. C0, C1 and F5–FF
        // lead bytes fail. The narrowed second-byte ranges after E0, ED, F0 and F4 reject overlong
        // forms, surrogates and values past the top.
        const unsigned char b = p[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t need;
        unsigned char lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        // `i < n`, so `n - i - 1` cannot wrap. Example: C3 A9 has need 1, and A9 lies in 80–BF, so
        // `i` moves by 2.
        if (n - i - 1 < need || p[i + 1] < lo || p[i + 1] > hi) return false;
        for (std::size_t k = 2; k <= need; ++k)
            if ((p[i + k] & 0xC0) != 0x80) return false;
        i += need + 1;
    }
    return true;
}

}  // namespace

// Returns E_FAIL for anything unreadable and IMPORT_E_TRUNCATED when some but not all of the
// stated audio is there. With no `wantedMeta`, a scratch Metadata takes the fact and skipped
// bookkeeping, and only fmt and ds64 are parsed.
HRESULT Parse(const ReadAtFn& read, std::uint64_t fileSize, Layout* layout, Metadata* wantedMeta) {
    *layout = Layout{};
    Metadata scratch;
    Metadata* meta = wantedMeta ? wantedMeta : &scratch;
    *meta = Metadata{};
    std::uint8_t head[12];
    if (fileSize < 12 || !read(0, head, 12)) return E_FAIL;
    const std::uint32_t riff = U32(head);
    // BW64 is taken like RF64: its sizes come from ds64.
    if ((riff != FourCC("RIFF") && riff != FourCC("RF64") && riff != FourCC("BW64")) || U32(head + 8) != FourCC("WAVE"))
        return E_FAIL;
    layout->rf64 = riff != FourCC("RIFF");
    // Bytes past the end the RIFF header states (an ID3 tag some taggers append) are
    // not held to the chunk rules.
    const std::uint64_t riffSize = U32(head + 4);
    // With a RIFF size of 1000 in a 1200-byte file, chunks end at 1008, and a bad chunk after that
    // ends the walk once audio is found. RF64 and sizes under 4 use the whole file.
    const std::uint64_t riffEnd = layout->rf64 || riffSize < 4 ? fileSize : std::min(fileSize, 8 + riffSize);

    bool haveFormat = false, haveData = false;
    std::uint64_t ds64Data = 0;
    bool haveDs64 = false;
    std::uint64_t pos = 12;
    std::size_t chunks = 0;
    // `pos` never passes `fileSize`, so the subtraction cannot wrap.
    while (fileSize - pos >= 8) {
        if (++chunks > kMaxChunks) return E_FAIL;
        std::uint8_t h[8];
        if (!read(pos, h, 8)) return E_FAIL;
        const std::uint32_t id = U32(h);
        std::uint64_t size = U32(h + 4);
        const std::uint64_t body = pos + 8;
        const std::uint64_t room = fileSize - body;

        if (id == FourCC("data")) {
            // Only the first data chunk is the audio; a later one just has to fit.
            if (!haveData) {
                haveData = true;
                layout->dataOffset = body;
                if (layout->rf64 && size == kOpenSize) {
                    // RF64 needs its ds64 before the data chunk, since the size comes from there.
                    if (!haveDs64) return E_FAIL;
                    size = ds64Data;
                } else if (!layout->rf64 && size == kOpenSize) {
                    // Never finished: the audio is whatever follows.
                    layout->dataSizeOpen = true;
                    size = room;
                }
                layout->declaredDataSize = size;
                // Example: a declared 10000 bytes with 6000 left keeps 6000 here and ends in
                // IMPORT_E_TRUNCATED below.
                size = std::min(size, room);  // a file cut short keeps what is there
                layout->dataSize = size;
            } else if (size > room) {
                return E_FAIL;
            }
        } else {
            if (size > room) {
                // Past the stated RIFF end, with audio found, an overlong chunk just ends the
                // walk.
                if (pos >= riffEnd && haveData) break;
                // Once the audio is whole, a chunk after it that runs past the end (a
                // file cut in its metadata, a size a writer got wrong) costs only itself.
                if (haveData && layout->dataSize == layout->declaredDataSize) {
                    // Bytes that are no chunk header at all follow a chunk named already.
                    if (ChunkName(h) != "?" || meta->skipped.empty()) meta->skipped.push_back(ChunkName(h));
                    // A list keeps the items that lie whole in the file.
                    if (id == FourCC("LIST") && wantedMeta && room <= kMaxMetaChunk) {
                        std::vector<std::uint8_t> c(static_cast<std::size_t>(room));
                        const MetaMark mark(*meta);
                        if (room && !read(body, c.data(), c.size())) return E_FAIL;
                        // With `cut` set, the whole items in the remaining bytes are kept, and
                        // only a malformed list is undone.
                        if (!ParseList(c, meta, true)) mark.Restore(meta);
                    }
                    break;
                }
                return E_FAIL;
            }
            // Only the first fact chunk counts: `factFrames` stays negative until one is read.
            if (id == FourCC("fact") && size >= 4 && layout->factFrames < 0) {
                std::uint8_t n[4];
                if (!read(body, n, 4)) return E_FAIL;
                layout->factFrames = U32(n);
            }
            const bool wanted = id == FourCC("fmt ") || id == FourCC("cue ") || id == FourCC("LIST") ||
                                id == FourCC("smpl") || id == FourCC("acid") || id == FourCC("ds64");
            // An oversized chunk of a kind that would be read whole fails the whole file, not just
            // that chunk.
            if (wanted && size > kMaxMetaChunk) return E_FAIL;
            const bool forLayout = id == FourCC("fmt ") || id == FourCC("ds64");
            if (wanted && (wantedMeta || forLayout)) {
                std::vector<std::uint8_t> c(static_cast<std::size_t>(size));
                if (size && !read(body, c.data(), c.size())) return E_FAIL;
                bool ok = true;
                // A metadata chunk that does not add up is left out; the audio and
                // the sound chunks stay.
                const MetaMark mark(*meta);
                if (id == FourCC("fmt ")) {
                    // A second fmt is ignored and `ok` stays true, so the first one fixes the
                    // layout.
                    if (!haveFormat) ok = haveFormat = ParseFormat(c, layout);
                } else if (id == FourCC("ds64")) {
                    // ds64 starts with the RIFF size at 0; the data size at 8 is the only field
                    // used.
                    ok = c.size() >= 28;
                    if (ok) {
                        ds64Data = U64(c.data() + 8);
                        haveDs64 = true;
                    }
                } else if (id == FourCC("cue ")) {
                    ok = ParseCue(c, meta);
                } else if (id == FourCC("LIST")) {
                    ok = ParseList(c, meta);
                } else if (id == FourCC("smpl")) {
                    // Later smpl and acid chunks are ignored in the same way, keeping the first.
                    ok = !meta->hasSampler ? ParseSampler(c, meta) : true;
                } else if (id == FourCC("acid")) {
                    ok = !meta->hasAcid ? ParseAcid(c, meta) : true;
                }
                // Without a good fmt or ds64 the audio cannot be located, so unlike metadata this
                // fails the parse.
                if (!ok && (id == FourCC("fmt ") || id == FourCC("ds64"))) return E_FAIL;
                if (!ok) {
                    mark.Restore(meta);
                    meta->skipped.push_back(CString(h, 4));
                }
            }
        }
        // A missing pad byte at the very end is tolerated; one missing before the next
        // chunk (a common writer fault) too, where only the unpadded place holds a chunk.
        std::uint64_t next = body + size + (size & 1);
        // Example: a 7-byte body at 100 gives `next` 108. If 108 holds no chunk header but 107
        // does, reading goes on at 107.
        if ((size & 1) && !HoldsChunk(read, next, fileSize) && HoldsChunk(read, next - 1, fileSize)) --next;
        if (next <= pos) return E_FAIL;
        // A pad byte missing at the file's end gives `next = fileSize + 1`. Clamping ends the
        // loop.
        pos = std::min(next, fileSize);
        // Audio with an open size runs to the end of the file, so no chunk can follow it.
        if (layout->dataSizeOpen && haveData) break;
    }
    // A block alignment of 0, one flipped bit from a small one, where the coding fixes it.
    const std::uint16_t coding = layout->formatTag == 0xFFFE ? layout->subFormat : layout->formatTag;
    // A zero block alignment is rebuilt only for the listed codings with whole-byte samples, as
    // channels times bytes per sample when that fits 16 bits. Example: 2 channels of 24 bits gives
    // 6.
    if (haveFormat && layout->blockAlign == 0 && (coding == 1 || coding == 3 || coding == 6 || coding == 7) &&
        layout->bits >= 8 && layout->bits % 8 == 0 && std::uint32_t(layout->channels) * (layout->bits / 8u) <= 0xFFFF)
        layout->blockAlign = std::uint16_t(layout->channels * (layout->bits / 8));
    if (!haveFormat || !haveData || layout->channels == 0 || layout->blockAlign == 0) return E_FAIL;
    if (layout->dataSize < layout->declaredDataSize)
        return layout->dataSize >= layout->blockAlign ? IMPORT_E_TRUNCATED : E_FAIL;
    return S_OK;
}

std::vector<std::uint8_t> InitialHeader(std::uint32_t rate, std::uint16_t channels, std::uint16_t bits, bool int32) {
    return Header(rate, channels, bits, 0, 0, int32);
}

std::vector<std::uint8_t> FinalHeader(std::uint32_t rate, std::uint16_t channels, std::uint16_t bits,
                                      std::uint64_t dataBytes, std::uint64_t trailerBytes, bool int32) {
    return Header(rate, channels, bits, dataBytes, trailerBytes, int32);
}

// Chunks go in the order cue, adtl LIST, smpl, acid, then INFO LIST. An empty Metadata gives an
// empty trailer.
std::vector<std::uint8_t> BuildTrailer(const Metadata& meta, std::uint32_t rate) {
    std::vector<std::uint8_t> out;
    if (!meta.cues.empty()) {
        std::vector<std::uint8_t> body;
        Put32(body, std::uint32_t(meta.cues.size()));
        for (const CuePoint& c : meta.cues) {
            Put32(body, c.id);
            // The position goes into both the play position and the sample offset. ParseCue reads
            // it back from the latter.
            Put32(body, c.position);
            PutId(body, "data");
            Put32(body, 0);
            Put32(body, 0);
            Put32(body, c.position);
        }
        PutChunk(out, "cue ", body);
    }
    if (!meta.labels.empty() || !meta.texts.empty()) {
        std::vector<std::uint8_t> body;
        PutId(body, "adtl");
        for (const auto& [id, text] : meta.labels) {
            std::vector<std::uint8_t> l;
            Put32(l, id);
            std::vector<std::uint8_t> t = TextBody(text);
            l.insert(l.end(), t.begin(), t.end());
            PutChunk(body, "labl", l);
        }
        for (const LabeledText& t : meta.texts) {
            std::vector<std::uint8_t> l;
            Put32(l, t.id);
            Put32(l, t.length);
            Put32(l, t.purpose);
            Put16(l, 0);
            Put16(l, 0);
            Put16(l, 0);
            Put16(l, 0);
            // An empty text writes no NUL, so the ltxt body stays at 20 bytes.
            if (!t.text.empty()) {
                std::vector<std::uint8_t> tb = TextBody(t.text);
                l.insert(l.end(), tb.begin(), tb.end());
            }
            PutChunk(body, "ltxt", l);
        }
        PutChunk(out, "LIST", body);
    }
    if (meta.hasSampler) {
        std::vector<std::uint8_t> body;
        Put32(body, 0);  // manufacturer
        Put32(body, 0);  // product
        // The sample period in nanoseconds: 44100 Hz gives round(22675.7) = 22676.
        Put32(body, rate ? std::uint32_t(std::lround(1e9 / rate)) : 0);
        Put32(body, meta.unityNote);
        Put32(body, meta.fineTune);
        Put32(body, 0);  // SMPTE format
        Put32(body, 0);  // SMPTE offset
        Put32(body, std::uint32_t(meta.loops.size()));
        Put32(body, 0);  // sampler data
        for (const SampleLoop& l : meta.loops) {
            Put32(body, l.cueId);
            Put32(body, l.type);
            Put32(body, l.start);
            Put32(body, l.end);
            Put32(body, 0);
            Put32(body, l.playCount);
        }
        PutChunk(out, "smpl", body);
    }
    if (meta.hasAcid) {
        std::vector<std::uint8_t> body;
        Put32(body, meta.acid.flags);
        Put16(body, meta.acid.rootNote);
        Put16(body, 0x8000);
        Put32(body, 0);
        Put32(body, meta.acid.beats);
        Put16(body, meta.acid.denominator);
        Put16(body, meta.acid.numerator);
        std::uint32_t bits;
        std::memcpy(&bits, &meta.acid.tempo, 4);
        Put32(body, bits);
        PutChunk(out, "acid", body);
    }
    const std::pair<const char*, const std::string*> tags[] = {
        {"INAM", &meta.title}, {"IART", &meta.artist}, {"IPRD", &meta.album}, {"ICRD", &meta.year}, {"IGNR", &meta.genre}};
    std::vector<std::uint8_t> info;
    // INFO items are built here, not with PutChunk, because the ids are plain pointers, not
    // `char[5]` arrays. Each is padded to even length the same way, and empty tags are left out.
    for (const auto& [id, text] : tags) {
        if (text->empty()) continue;
        std::vector<std::uint8_t> t = TextBody(*text);
        info.insert(info.end(), id, id + 4);
        Put32(info, std::uint32_t(t.size()));
        info.insert(info.end(), t.begin(), t.end());
        if (t.size() & 1) info.push_back(0);
    }
    if (!info.empty()) {
        std::vector<std::uint8_t> body;
        PutId(body, "INFO");
        body.insert(body.end(), info.begin(), info.end());
        PutChunk(out, "LIST", body);
    }
    return out;
}

bool IsUtf8(const std::string& bytes) { return IsUtf8Bytes(bytes); }

namespace {
// Indexed by byte minus 0x80 for bytes 0x80–0x9F. EncodeText searches it and DecodeText indexes
// it.
const char16_t kCp1252High[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                  0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
}  // namespace

// Without `utf8`, tries Windows-1252 first. ASCII and U+00A0–U+00FF map to their own byte, and
// table entries map to 0x80 plus their index. If any character has no byte, the whole text is
// written as UTF-8.
std::string EncodeText(const std::u16string& text, bool utf8) {
    if (utf8) return win::Utf16ToUtf8(text);
    std::string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            out.push_back(char(c));
            continue;
        }
        const char16_t* hit = std::find(std::begin(kCp1252High), std::end(kCp1252High), c);
        if (hit == std::end(kCp1252High)) return win::Utf16ToUtf8(text);  // does not fit
        out.push_back(char(0x80 + (hit - kCp1252High)));
    }
    // Bytes that would read back as UTF-8 are no Windows-1252 text to a reader that guesses.
    if (IsUtf8Bytes(out) && out != win::Utf16ToUtf8(text)) return win::Utf16ToUtf8(text);
    return out;
}

std::u16string DecodeText(const std::string& bytes) {
    // Pure ASCII is widened byte by byte. Valid UTF-8 is decoded as such, and anything else is
    // Windows-1252. This matches how EncodeText chooses.
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::u16string(bytes.begin(), bytes.end());
    if (IsUtf8Bytes(bytes)) return win::Utf8ToUtf16Replacing(bytes);
    // Windows-1252; its five unassigned bytes map to themselves.
    const char16_t* k80 = kCp1252High;
    std::u16string out;
    out.reserve(bytes.size());
    for (unsigned char b : bytes) out.push_back(b >= 0x80 && b < 0xA0 ? k80[b - 0x80] : char16_t(b));
    return out;
}

}  // namespace sonorith::wav
