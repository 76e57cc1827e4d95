#include "cover/CoverModel.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/com/Bstr.h"
#include "platform/ui/UiHost.h"

namespace cover {

CoverRect CoverRect::Ordered() const {
    return CoverRect{std::min(left, right), std::max(top, bottom), std::max(left, right), std::min(top, bottom)};
}

bool CoverRect::Contains(std::int32_t x, std::int32_t y) const {
    return std::min(left, right) <= x && x < std::max(left, right) && std::min(top, bottom) <= y &&
           y < std::max(top, bottom);
}

std::string FaceName(const LOGFONTW& font) {
    std::size_t n = 0;
    while (n < 32 && font.lfFaceName[n]) ++n;
    return win::Utf16ToUtf8(std::u16string_view(font.lfFaceName, n));
}

void SetFaceName(LOGFONTW& font, const std::string& name) {
    std::u16string wide = win::Utf8ToUtf16Replacing(name);
    if (wide.size() > 31) wide.resize(31);
    std::fill(std::begin(font.lfFaceName), std::end(font.lfFaceName), u'\0');
    std::copy(wide.begin(), wide.end(), font.lfFaceName);
}

CTextObj::CTextObj(const CoverRect& rect) : CBaseObject(OBJ_TEXT, rect) {
    m_logFont.lfHeight = 12;
    SetFaceName(m_logFont, "Arial");
}

namespace {

std::uint32_t BigEndian(const unsigned char* p, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | p[i];
    return v;
}
std::int32_t LittleEndian(const unsigned char* p, int n) {
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
    return n == 2 ? std::int16_t(v) : std::int32_t(v);
}

bool JpegSize(std::FILE* f, int& width, int& height) {
    // Segments after the start marker up to the first frame header, which holds the size.
    for (int segments = 0; segments < 10000; ++segments) {
        int c = std::fgetc(f);
        while (c == 0xFF) c = std::fgetc(f);
        if (c == EOF) return false;
        const int marker = c;
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) continue;
        unsigned char length[2];
        if (std::fread(length, 1, 2, f) != 2) return false;
        const long n = long(BigEndian(length, 2));
        if (n < 2) return false;
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            unsigned char h[5];
            if (std::fread(h, 1, 5, f) != 5) return false;
            height = int(BigEndian(h + 1, 2));
            width = int(BigEndian(h + 3, 2));
            return true;
        }
        if (std::fseek(f, n - 2, SEEK_CUR) != 0) return false;
    }
    return false;
}

}  // namespace

bool ReadImageSize(const std::string& path, int& width, int& height) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f) return false;
    unsigned char h[26] = {};
    const std::size_t n = std::fread(h, 1, sizeof h, f.get());
    static const unsigned char png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (n >= 24 && std::memcmp(h, png, 8) == 0 && std::memcmp(h + 12, "IHDR", 4) == 0) {
        width = int(std::min<std::uint32_t>(BigEndian(h + 16, 4), INT32_MAX));
        height = int(std::min<std::uint32_t>(BigEndian(h + 20, 4), INT32_MAX));
        return true;
    }
    if (n >= 26 && h[0] == 'B' && h[1] == 'M') {
        const bool core = LittleEndian(h + 14, 4) == 12;  // the old header of 16-bit sizes
        width = core ? LittleEndian(h + 18, 2) : LittleEndian(h + 18, 4);
        height = core ? LittleEndian(h + 20, 2) : LittleEndian(h + 22, 4);
        if (height == INT32_MIN) return false;
        height = std::abs(height);  // negative: rows from the top
        return width >= 0;
    }
    if (n >= 3 && h[0] == 0xFF && h[1] == 0xD8) {
        if (std::fseek(f.get(), 2, SEEK_SET) != 0) return false;
        return JpegSize(f.get(), width, height);
    }
    return false;
}

namespace {

std::mutex decoderLock;
ImageDecoder& Decoder() {
    static ImageDecoder decoder;
    return decoder;
}

// Decoded pictures by file and size asked for: an image that an object, an undo step's
// object or a recent decode still holds is never decoded again while its file is
// unchanged. The last few stay held, so a redo brings back a removed image at once.
struct CachedImage {
    std::string path;
    int maxSide = 0;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified = 0;
    std::weak_ptr<const CoverImage> image;
};
constexpr std::size_t kHeldImages = 4;
std::mutex cacheLock;
std::vector<CachedImage> cache;
std::vector<std::shared_ptr<const CoverImage>> held;  // newest last

std::int64_t ModifiedNs(const struct stat& st) { return std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec; }

bool SameFile(const CachedImage& c, const std::string& path, int maxSide, const struct stat& st) {
    return c.path == path && c.maxSide == maxSide && c.device == st.st_dev && c.inode == st.st_ino &&
           c.size == st.st_size && c.modified == ModifiedNs(st);
}

std::shared_ptr<const CoverImage> Cached(const std::string& path, int maxSide, const struct stat& st) {
    std::lock_guard<std::mutex> hold(cacheLock);
    cache.erase(std::remove_if(cache.begin(), cache.end(), [](const CachedImage& c) { return c.image.expired(); }),
                cache.end());
    for (const CachedImage& c : cache)
        if (SameFile(c, path, maxSide, st)) return c.image.lock();
    return nullptr;
}

void Remember(const std::string& path, int maxSide, const struct stat& st, const std::shared_ptr<const CoverImage>& image,
              bool keep) {
    std::lock_guard<std::mutex> hold(cacheLock);
    cache.push_back(CachedImage{path, maxSide, st.st_dev, st.st_ino, st.st_size, ModifiedNs(st), image});
    if (!keep) return;
    held.erase(std::remove(held.begin(), held.end(), image), held.end());
    held.push_back(image);
    if (held.size() > kHeldImages) held.erase(held.begin());
}

enum class Outcome { kDecoded, kFailed, kRefused };

// `keep`: held among the recent ones (display copies; a print's copy goes with the print).
Outcome Decode(const std::string& path, int maxSide, bool keep, std::shared_ptr<const CoverImage>& out, int& width,
               int& height) {
    out.reset();
    struct stat st{};
    // Paths come from files of any origin: never a device, pipe or folder.
    if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Outcome::kFailed;
    if (auto found = Cached(path, maxSide, st)) {
        if (keep) Remember(path, maxSide, st, found, true);
        out = std::move(found);
        return Outcome::kDecoded;
    }
    width = height = 0;
    const bool sized = ReadImageSize(path, width, height);
    if (sized && (width > kMaxImageSide || height > kMaxImageSide ||
                  std::int64_t(width) * std::int64_t(height) > kMaxImagePixels))
        return Outcome::kRefused;
    ImageDecoder decoder;
    {
        std::lock_guard<std::mutex> hold(decoderLock);
        decoder = Decoder();
    }
    if (!decoder) return Outcome::kFailed;
    std::shared_ptr<const CoverImage> image;
    {
        std::optional<CWaitCursor> wait;
        if (!sized || std::int64_t(width) * height >= kWaitCursorPixels) wait.emplace();
        image = decoder(path, maxSide);
    }
    if (!image || image->width <= 0 || image->height <= 0) return Outcome::kFailed;
    Remember(path, maxSide, st, image, keep);
    out = std::move(image);
    return Outcome::kDecoded;
}

}  // namespace

void SetImageDecoder(ImageDecoder decoder) {
    {
        std::lock_guard<std::mutex> hold(decoderLock);
        Decoder() = std::move(decoder);
    }
    // Another decoder may decode the same files otherwise.
    std::lock_guard<std::mutex> hold(cacheLock);
    cache.clear();
    held.clear();
}

CImageObj::CImageObj(const std::string& path, const CoverRect& rect, const std::string& documentFolder)
    : CBaseObject(OBJ_IMAGE, rect) {
    SetPath(path, documentFolder);
}

void CImageObj::SetPath(const std::string& path, const std::string& documentFolder) {
    m_strPath = path;
    m_image.reset();
    m_nRefusedWidth = m_nRefusedHeight = 0;
    if (path.empty()) return;
    int w = 0, h = 0;
    Outcome outcome = Decode(path, kDisplayImageSide, true, m_image, w, h);
    if (outcome == Outcome::kRefused) {
        m_nRefusedWidth = std::max(1, w), m_nRefusedHeight = std::max(1, h);
        return;
    }
    if (m_image || documentFolder.empty()) return;
    std::size_t cut = path.find_last_of("\\/");
    std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    if (name.empty() || name == "." || name == "..") return;
    std::string beside = documentFolder + (documentFolder.back() == '/' ? "" : "/") + name;
    outcome = Decode(beside, kDisplayImageSide, true, m_image, w, h);
    if (outcome == Outcome::kRefused) m_nRefusedWidth = std::max(1, w), m_nRefusedHeight = std::max(1, h);
    if (m_image || outcome == Outcome::kRefused) m_strPath = beside;
}

std::shared_ptr<const CoverImage> CImageObj::ImageForSide(int maxSide) const {
    if (!m_image) return nullptr;
    const int fileSide = std::max(m_image->fileWidth, m_image->fileHeight);
    const int haveSide = std::max(m_image->width, m_image->height);
    if (haveSide >= fileSide || (maxSide > 0 && maxSide <= haveSide)) return m_image;
    std::shared_ptr<const CoverImage> image;
    int w = 0, h = 0;
    Decode(m_strPath, maxSide > 0 && maxSide < fileSide ? maxSide : 0, false, image, w, h);
    return image ? image : m_image;
}

CCanvas::CCanvas(const CCanvas& other)
    : CObject(other), m_nKind(other.m_nKind), m_nWidth(other.m_nWidth), m_nHeight(other.m_nHeight),
      m_folds(other.m_folds) {
    m_objects.reserve(other.m_objects.size());
    for (const auto& o : other.m_objects) m_objects.push_back(o->Clone());
}

CDiscCanvas::CDiscCanvas(std::int32_t hole, std::int32_t width, std::int32_t height)
    : CCanvas(CANVAS_DISC, width, height, {0, (height - hole) / 2}), m_nHole(hole) {}

}  // namespace cover
