/*
 * Turns a cover's content into archive bytes and back. Writer appends little-endian values to one
 * byte vector and keeps one running index shared by class records and objects, so the first object
 * of each class is preceded by its class name and later ones by a tag naming that class's index.
 * Reader walks a borrowed buffer with a count of bytes left and rebuilds the same index table as
 * it goes. It throws Malformed for anything the writer would not produce, or OutOfBounds with a
 * message for the user when a size or count could not be printed. ReadCover and ReadObjectList
 * catch these, empty the output and return false, so a caller never receives half a document.
 */
#include "cover/CoverArchive.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "cover/CoverResources.h"
#include "platform/com/Bstr.h"
#include "platform/ui/Resources.h"

namespace cover {

// Empties all three parts; ReadCover calls it before reading and again on any failure.
void CoverContent::Clear() {
    canvases.clear();
    fields.clear();
    tracks.clear();
}

CCanvas* CoverContent::FindCanvas(int kind) const {
    for (const auto& c : canvases)
        if (c->m_nKind == kind) return c.get();
    return nullptr;
}

namespace {

// The classes a file may name; the order is their id below.
enum ClassId { kBaseObject, kRectangleObj, kTextObj, kImageObj, kCanvas, kDiscCanvas, kTrackInfo, kClassCount };
// Matched by exact, case-sensitive name when a class record is read; a name not in this table is
// malformed.
constexpr std::array<const char*, kClassCount> kClassNames = {
    "CBaseObject", "CRectangleObj", "CTextObj", "CImageObj", "CCanvas", "CDiscCanvas", "CTrackInfo"};

// An index of 0x7FFF would make the tag 0x8000 | 0x7FFF = 0xFFFF, the new-class tag, so indexes
// from 0x7FFF on take the long form.
constexpr std::uint32_t kShortTagLimit = 0x7FFE;  // larger indexes take the long form
// Opens a class record: a schema word, the name's length and the name follow.
constexpr std::uint16_t kNewClassTag = 0xFFFF;
// Escape for large indexes: a uint32 carrying the class bit 0x80000000 follows.
constexpr std::uint16_t kBigObjectTag = 0x7FFF;

// One Writer serves one archive, because the class table and the index counter carry over from
// record to record.
class Writer {
public:
    Bytes out;

    void U8(std::uint8_t v) { out.push_back(v); }
    // Low byte first; U32 and I32 build on this, so every number is little-endian.
    void U16(std::uint16_t v) {
        U8(static_cast<std::uint8_t>(v));
        U8(static_cast<std::uint8_t>(v >> 8));
    }
    void U32(std::uint32_t v) {
        U16(static_cast<std::uint16_t>(v));
        U16(static_cast<std::uint16_t>(v >> 16));
    }
    void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
    // A file name keeps bytes that are no UTF-8 (as lone surrogates), so the picture is
    // found again; shown text is always written as well-formed UTF-16.
    void Str(const std::string& text, bool name = false) {
        std::u16string wide = name ? win::Utf8ToUtf16RoundTrip(text) : win::Utf8ToUtf16Replacing(text);
        // The bytes FF FE FF mark UTF-16 text, followed by the length in code units in the
        // shortest of three forms. Example: 300 units give FF FE FF, then FF 2C 01, then 600 bytes
        // of text.
        U8(0xFF);
        U16(0xFFFE);
        std::size_t n = wide.size();
        if (n < 0xFF) {
            U8(static_cast<std::uint8_t>(n));
        } else if (n < 0xFFFE) {
            U8(0xFF);
            U16(static_cast<std::uint16_t>(n));
        } else {
            U8(0xFF);
            U16(0xFFFF);
            U32(static_cast<std::uint32_t>(n));
        }
        for (char16_t c : wide) U16(c);
    }
    // The class record the first time, a class tag later; the object takes the next index.
    void ObjectHeader(const char* className) {
        // On first sight of a class, the record is written and the class takes index next_; the
        // object takes the index after it. Later objects of that class write 0x8000 | class index.
        // Example: a fresh writer's first CCanvas takes class index 1 and object index 2, and a
        // second CCanvas writes tag 0x8001 and takes index 3.
        auto found = classes_.find(className);
        if (found == classes_.end()) {
            U16(kNewClassTag);
            U16(1);
            std::size_t len = std::strlen(className);
            U16(static_cast<std::uint16_t>(len));
            out.insert(out.end(), className, className + len);
            classes_[className] = next_++;
        } else if (found->second <= kShortTagLimit) {
            U16(static_cast<std::uint16_t>(0x8000 | found->second));
        } else {
            U16(kBigObjectTag);
            U32(0x80000000u | found->second);
        }
        ++next_;
    }

    // Writes the common part first (class, kind as 16 bits, then four int32 rectangle edges) and
    // the subtype's fields after it; Reader::Object reads them in exactly this order.
    void Object(const CBaseObject& o) {
        ObjectHeader(o.ClassName());
        U16(static_cast<std::uint16_t>(o.m_nKind));
        I32(o.m_rect.left);
        I32(o.m_rect.top);
        I32(o.m_rect.right);
        I32(o.m_rect.bottom);
        if (auto r = dynamic_cast<const CRectangleObj*>(&o)) {
            U32(r->m_crPen);
            U32(r->m_crFill);
        } else if (auto t = dynamic_cast<const CTextObj*>(&o)) {
            Str(t->m_strText);
            U32(t->m_crText);
            I32(t->m_nAlign);
            // The font record goes out as its raw in-memory bytes, sizeof(LOGFONTW) of them, and
            // the reader copies back the same count.
            const auto* raw = reinterpret_cast<const std::uint8_t*>(&t->m_logFont);
            out.insert(out.end(), raw, raw + sizeof(LOGFONTW));
        } else if (auto i = dynamic_cast<const CImageObj*>(&o)) {
            Str(i->m_strPath, true);
        }
    }
    // The count comes first so the reader knows how many objects follow; this alone is also the
    // whole clipboard format.
    void ObjectList(const std::vector<const CBaseObject*>& objects) {
        I32(static_cast<std::int32_t>(objects.size()));
        for (const CBaseObject* o : objects) Object(*o);
    }
    // Writes kind, size, fold count and folds, then the object list, and for a disc the hole last;
    // the reader checks size and folds before it reads any object.
    void Canvas(const CCanvas& c) {
        ObjectHeader(c.ClassName());
        U16(static_cast<std::uint16_t>(c.m_nKind));
        I32(c.m_nWidth);
        I32(c.m_nHeight);
        I32(static_cast<std::int32_t>(c.m_folds.size()));
        for (std::int32_t f : c.m_folds) I32(f);
        std::vector<const CBaseObject*> objects;
        for (const auto& o : c.m_objects) objects.push_back(o.get());
        ObjectList(objects);
        if (auto d = dynamic_cast<const CDiscCanvas*>(&c)) I32(d->m_nHole);
    }

private:
    // Maps a class name to its index in the archive's running numbering.
    std::map<std::string, std::uint32_t> classes_;
    // Starts at 1 because the reader refuses index 0.
    std::uint32_t next_ = 1;
};

// Windows-1252 for the unmarked 8-bit strings older writers left; 0x80–0x9F differ
// from Latin-1 (undefined ones read as U+FFFD).
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// Thrown for bytes the writer never produces or for a read past the end; it carries nothing, and
// ReadCover reports it as a plain false.
struct Malformed {};
// A value nothing could draw or print; `what` says which, for the user.
struct OutOfBounds {
    std::string what;
};

// 1/100 mm as millimetres with two decimals and a decimal comma.
std::string Millimetres(std::int64_t units) {
    // The magnitude is taken as unsigned so even the most negative value negates, and cents are
    // padded to two digits. Example: -5 gives "-0,05" and 327600 gives "3276,00".
    const bool negative = units < 0;
    const std::uint64_t a = negative ? 0 - static_cast<std::uint64_t>(units) : static_cast<std::uint64_t>(units);
    std::string cents = std::to_string(a % 100);
    return (negative ? "-" : "") + std::to_string(a / 100) + "," + (cents.size() < 2 ? "0" : "") + cents;
}

// Kinds 0…3 get their resource name; any other kind shows as its number.
std::string CanvasName(int kind) {
    static const UINT names[] = {IDS_CANVAS_BOOKLET, IDS_CANVAS_BOOKLET_BACK, IDS_CANVAS_INLAY, IDS_CANVAS_DISC};
    return kind >= 0 && kind < 4 ? LoadResString(names[kind]) : std::to_string(kind);
}

// Fills the %-placeholders of the resource string with args and throws, which unwinds the whole
// read.
[[noreturn]] void Refuse(UINT format, const std::vector<std::string>& args) {
    throw OutOfBounds{FormatPercentArgs(LoadResString(format), args)};
}

// Both sides must lie in 1…kMaxCoverLength hundredths of a millimetre.
void CheckCanvas(const CCanvas& c) {
    const std::string name = CanvasName(c.m_nKind);
    if (c.m_nWidth <= 0 || c.m_nHeight <= 0 || c.m_nWidth > kMaxCoverLength || c.m_nHeight > kMaxCoverLength)
        Refuse(IDS_BOUND_CANVAS_SIZE,
               {name, Millimetres(c.m_nWidth), Millimetres(c.m_nHeight), Millimetres(kMaxCoverLength)});
    // A disc's folds are insets from its edge; any other canvas's are x positions.
    const std::int32_t foldLimit = c.m_nKind == CANVAS_DISC ? std::min(c.m_nWidth, c.m_nHeight) / 2 : c.m_nWidth;
    // Example: a disc of 12000 × 11800 allows folds 0…5900, and an inlay 15000 wide allows
    // 0…15000.
    for (std::int32_t f : c.m_folds)
        if (f < 0 || f > foldLimit) Refuse(IDS_BOUND_FOLD, {name, Millimetres(f), Millimetres(foldLimit)});
}

// Each rectangle coordinate must lie within ±kMaxCoverLength, and a text's lfHeight, taken here as
// points, must lie within 1…kMaxTextPoints.
void CheckObject(const CCanvas& c, const CBaseObject& o) {
    for (std::int32_t v : {o.m_rect.left, o.m_rect.top, o.m_rect.right, o.m_rect.bottom})
        if (v < -kMaxCoverLength || v > kMaxCoverLength)
            Refuse(IDS_BOUND_POSITION, {CanvasName(c.m_nKind), Millimetres(v), Millimetres(kMaxCoverLength)});
    if (const auto* t = dynamic_cast<const CTextObj*>(&o)) {
        const std::int32_t points = t->m_logFont.lfHeight;
        if (points < 1 || points > kMaxTextPoints)
            Refuse(IDS_BOUND_FONT, {CanvasName(c.m_nKind), std::to_string(points), std::to_string(kMaxTextPoints)});
    }
}

// Reads from a buffer it does not own. p_ and left_ move together, and each read checks through
// Need first, so a short buffer throws Malformed instead of being read past its end.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size, std::string folder)
        : p_(data), left_(size), folder_(std::move(folder)) {}

    std::size_t Left() const { return left_; }

    std::uint8_t U8() {
        Need(1);
        --left_;
        return *p_++;
    }
    std::uint16_t U16() {
        std::uint16_t lo = U8();
        return static_cast<std::uint16_t>(lo | (U8() << 8));
    }
    std::uint32_t U32() {
        std::uint32_t lo = U16();
        return lo | (static_cast<std::uint32_t>(U16()) << 16);
    }
    std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
    std::int16_t I16() { return static_cast<std::int16_t>(U16()); }
    // Compares in 64 bits so a count multiplied by a size from the file cannot wrap before the
    // check.
    void Need(std::uint64_t bytes) const {
        if (bytes > left_) throw Malformed{};
    }

    // Shown text comes out as UTF-8 the writer gives back unchanged: what a damaged file holds
    // (a lone surrogate) reads as U+FFFD. A file name keeps such bytes.
    std::string Str(bool name = false) {
        // Accepts more than the writer makes: unmarked 8-bit strings from older writers, and the
        // 64-bit length form that follows 0xFFFFFFFF.
        bool wide = false;
        std::uint64_t n = U8();
        if (n == 0xFF) {
            n = U16();
            if (n == 0xFFFE) {
                wide = true;
                n = U8();
                if (n == 0xFF) n = U16();
            }
            if (n == 0xFFFF) {
                n = U32();
                if (n == 0xFFFFFFFFu) {
                    std::uint64_t lo = U32();
                    n = lo | (static_cast<std::uint64_t>(U32()) << 32);
                }
            }
        }
        std::uint64_t unit = wide ? 2 : 1;
        // Checked against the bytes left before allocating, so a huge announced length throws
        // instead of reserving memory; dividing avoids overflow in n × unit.
        if (n > left_ / unit) throw Malformed{};
        std::u16string text(static_cast<std::size_t>(n), u'\0');
        for (auto& c : text) {
            if (wide) {
                c = static_cast<char16_t>(U16());
            } else {
                std::uint8_t b = U8();
                // Bytes 0x80–0x9F go through the Windows-1252 table; every other byte becomes the
                // same code point.
                c = b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : char16_t(b);
            }
        }
        std::string utf8 = win::Utf16ToUtf8(text);
        // Names skip validation so bytes kept as lone surrogates survive a save and load.
        return name ? utf8 : win::ValidUtf8(utf8);
    }

    // Reads a tag (and class record) and gives the class of the object that follows.
    ClassId ObjectClass() {
        // A new class record pushes two table entries, the class id and -1 for its object, which
        // matches the writer's two indexes.
        std::uint32_t tag = U16();
        bool classTag = false;
        std::uint32_t index = 0;
        if (tag == kNewClassTag) {
            U16();  // schema: any is accepted
            std::uint16_t len = U16();
            // Longer than any name in kClassNames, so it is refused before the bytes are read.
            if (len >= 64) throw Malformed{};
            Need(len);
            std::string name(reinterpret_cast<const char*>(p_), len);
            p_ += len;
            left_ -= len;
            int id = 0;
            while (id < kClassCount && name != kClassNames[id]) ++id;
            if (id == kClassCount) throw Malformed{};
            indexes_.push_back(id);
            indexes_.push_back(-1);  // the object
            return static_cast<ClassId>(id);
        }
        if (tag == kBigObjectTag) {
            std::uint32_t big = U32();
            classTag = (big & 0x80000000u) != 0;
            index = big & 0x7FFFFFFFu;
        } else {
            classTag = (tag & 0x8000) != 0;
            index = tag & 0x7FFF;
        }
        // Null tags and back references: no object is ever written twice.
        if (!classTag || index == 0 || index > indexes_.size()) throw Malformed{};
        // A tag must point at a class entry; pointing at an object (-1) is malformed. Example:
        // after one CTextObj record the table is [text, -1], so tag 0x8001 names the class and
        // 0x8002 throws.
        int id = indexes_[index - 1];
        if (id < 0) throw Malformed{};
        indexes_.push_back(-1);
        return static_cast<ClassId>(id);
    }

    // Only the three drawable classes are accepted, and the stored kind must equal the kind their
    // class implies.
    std::unique_ptr<CBaseObject> Object() {
        ClassId id = ObjectClass();
        std::unique_ptr<CBaseObject> o;
        std::int32_t kind = 0;
        switch (id) {
        case kRectangleObj: o = std::make_unique<CRectangleObj>(); kind = OBJ_RECTANGLE; break;
        case kTextObj: o = std::make_unique<CTextObj>(); kind = OBJ_TEXT; break;
        case kImageObj: o = std::make_unique<CImageObj>(); kind = OBJ_IMAGE; break;
        default: throw Malformed{};  // a bare CBaseObject or no drawable object at all
        }
        if (I16() != kind) throw Malformed{};
        o->m_nKind = kind;
        o->m_rect.left = I32();
        o->m_rect.top = I32();
        o->m_rect.right = I32();
        o->m_rect.bottom = I32();
        if (auto r = dynamic_cast<CRectangleObj*>(o.get())) {
            r->m_crPen = U32();
            r->m_crFill = U32();
        } else if (auto t = dynamic_cast<CTextObj*>(o.get())) {
            t->m_strText = Str();
            t->m_crText = U32();
            t->m_nAlign = I32();
            Need(sizeof(LOGFONTW));
            std::memcpy(&t->m_logFont, p_, sizeof(LOGFONTW));
            p_ += sizeof(LOGFONTW);
            left_ -= sizeof(LOGFONTW);
            // Forces the 32-unit face name to end inside the array, whatever the file held.
            t->m_logFont.lfFaceName[31] = u'\0';
        } else if (auto i = dynamic_cast<CImageObj*>(o.get())) {
            // SetPath receives the document folder so images moved with the cover are looked for
            // there.
            i->SetPath(Str(true), folder_);
        }
        return o;
    }

    void ObjectList(cover::ObjectList& out) {
        // A negative or zero count reads nothing.
        std::int32_t n = I32();
        for (std::int32_t i = 0; i < n; ++i) out.push_back(Object());
    }

    std::unique_ptr<CCanvas> Canvas() {
        ClassId id = ObjectClass();
        std::unique_ptr<CCanvas> c;
        if (id == kCanvas)
            c = std::make_unique<CCanvas>();
        else if (id == kDiscCanvas)
            c = std::make_unique<CDiscCanvas>();
        else
            throw Malformed{};
        std::int16_t kind = I16();
        // The kind and the class agree: kind 3 is the disc, and only the disc.
        if ((id == kDiscCanvas) != (kind == CANVAS_DISC) || kind < 0 || kind > CANVAS_DISC) throw Malformed{};
        c->m_nKind = kind;
        c->m_nWidth = I32();
        c->m_nHeight = I32();
        std::int32_t folds = I32();
        // All folds are checked against the bytes left in one step, before the loop.
        if (folds > 0) Need(std::uint64_t(folds) * 4);
        for (std::int32_t i = 0; i < folds; ++i) c->m_folds.push_back(I32());
        CheckCanvas(*c);
        const std::int32_t objects = I32();
        // Each object takes at least 21 bytes; more than the bytes left is a cut file.
        if (objects > 0) Need(std::uint64_t(objects) * 21);
        // Width × height in hundredths of a millimetre, divided by 10000, is the area in mm², at
        // least 1. Example: 12000 × 12000 gives 14400 mm², which allows 4 320 000 objects at 300
        // per mm².
        const std::int64_t area = std::max<std::int64_t>(1, std::int64_t(c->m_nWidth) * c->m_nHeight / 10000);
        if (objects > area * kMaxObjectsPerMm2)
            Refuse(IDS_BOUND_OBJECTS, {CanvasName(kind), std::to_string(objects), std::to_string(area),
                                       std::to_string(area * kMaxObjectsPerMm2)});
        for (std::int32_t i = 0; i < objects; ++i) {
            c->m_objects.push_back(Object());
            // Each object is checked as soon as it is read, so a bad one ends the read before the
            // next is parsed.
            CheckObject(*c, *c->m_objects.back());
        }
        if (auto d = dynamic_cast<CDiscCanvas*>(c.get())) {
            d->m_nHole = I32();
            // The hole must be smaller than the disc's shorter side: 0 ≤ hole < limit.
            const std::int32_t limit = std::min(c->m_nWidth, c->m_nHeight);
            if (d->m_nHole < 0 || d->m_nHole >= limit)
                Refuse(IDS_BOUND_HOLE, {Millimetres(d->m_nHole), Millimetres(limit)});
        }
        return c;
    }

    CTrackInfo Track() {
        // Track records share the running numbering with canvases and objects; any other class
        // here is malformed.
        if (ObjectClass() != kTrackInfo) throw Malformed{};
        CTrackInfo t;
        t.m_strTitle = Str();
        t.m_strArtist = Str();
        t.m_strPlaytime = Str();
        return t;
    }

private:
    const std::uint8_t* p_;
    std::size_t left_;
    std::string folder_;
    std::vector<int> indexes_;  // index - 1 → class id, or -1 for an object
};

}  // namespace

// Writes the canvas count and canvases, then the field count and pairs, then the track count and
// tracks. A template writes both later counts as 0, so the reader finds the same layout. One
// writer serves the whole body, so track records continue the canvases' numbering.
Bytes WriteCover(const CoverContent& content, bool asTemplate) {
    Writer w;
    w.I32(static_cast<std::int32_t>(content.canvases.size()));
    for (const auto& c : content.canvases) w.Canvas(*c);
    w.I32(asTemplate ? 0 : static_cast<std::int32_t>(content.fields.size()));
    if (!asTemplate)
        for (const auto& [key, value] : content.fields) {
            w.Str(key);
            w.Str(value);
        }
    w.I32(asTemplate ? 0 : static_cast<std::int32_t>(content.tracks.size()));
    if (!asTemplate)
        for (const auto& t : content.tracks) {
            w.ObjectHeader("CTrackInfo");
            w.Str(t.m_strTitle);
            w.Str(t.m_strArtist);
            w.Str(t.m_strPlaytime);
        }
    return std::move(w.out);
}

// Uses a separate writer so the list's numbering starts fresh, as it does in ReadObjectList's
// reader.
Bytes WriteObjectList(const std::vector<const CBaseObject*>& objects) {
    Writer w;
    w.ObjectList(objects);
    return std::move(w.out);
}

bool ReadCover(const std::uint8_t* data, std::size_t size, CoverContent& out, const std::string& documentFolder,
               std::string* problem) {
    // Cleared first so that a failed or empty read leaves nothing from before.
    out.Clear();
    if (problem) problem->clear();
    // Zero bytes count as an empty document, not as a cut file.
    if (size == 0) return true;
    Reader r(data, size, documentFolder);
    try {
        std::int32_t canvases = r.I32();
        for (std::int32_t i = 0; i < canvases; ++i) out.canvases.push_back(r.Canvas());
        std::int32_t fields = r.I32();
        for (std::int32_t i = 0; i < fields; ++i) {
            // The key is read into its own variable first, which fixes that it comes from the
            // bytes before the value; a repeated key keeps the last value.
            std::string key = r.Str();
            out.fields[key] = r.Str();
        }
        std::int32_t tracks = r.I32();
        for (std::int32_t i = 0; i < tracks; ++i) out.tracks.push_back(r.Track());
    } catch (const Malformed&) {
        out.Clear();
        return false;
    } catch (const OutOfBounds& e) {
        out.Clear();
        if (problem) *problem = e.what;
        return false;
    }
    return true;
}

bool ReadCover(const Bytes& bytes, CoverContent& out, const std::string& documentFolder, std::string* problem) {
    return ReadCover(bytes.data(), bytes.size(), out, documentFolder, problem);
}

// Only Malformed is caught: the checks that throw OutOfBounds run in Reader::Canvas, which an
// object list never reaches.
bool ReadObjectList(const Bytes& bytes, ObjectList& out) {
    out.clear();
    Reader r(bytes.data(), bytes.size(), {});
    try {
        r.ObjectList(out);
    } catch (const Malformed&) {
        out.clear();
        return false;
    }
    return true;
}

}  // namespace cover
