/*
 * Reads picture sizes from PNG, BMP and JPEG headers, decodes pictures through a replaceable
 * decoder, and keeps decoded pictures in a process-wide cache keyed by file identity and requested
 * size. Image objects get their picture in SetPath: directly, or, inside a DecodeImagesLater
 * scope, through one background worker that posts each result to the user-interface loop, where
 * Arrived takes it. When a path fails, a file of the same name in the document's folder is tried.
 * Print asks ImageForSide or ImageForPrint for a sharper copy than the screen's. Canvases copy
 * their objects deeply.
 */
#include "cover/CoverModel.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/com/Bstr.h"
#include "platform/ui/UiHost.h"

namespace cover {

// The result has top ≥ bottom, since y grows upwards; e.g. left 50, right 10, top 0, bottom 30
// gives {10, 30, 50, 0}.
CoverRect CoverRect::Ordered() const {
    return CoverRect{std::min(left, right), std::max(top, bottom), std::max(left, right), std::min(top, bottom)};
}

// Half-open on both axes and indifferent to corner order: a point on the right or upper edge is
// outside.
bool CoverRect::Contains(std::int32_t x, std::int32_t y) const {
    return std::min(left, right) <= x && x < std::max(left, right) && std::min(top, bottom) <= y &&
           y < std::max(top, bottom);
}

std::string FaceName(const LOGFONTW& font) {
    // The scan stops at 32 characters, the size of lfFaceName, so a name with no terminator is
    // never read past the array.
    std::size_t n = 0;
    while (n < 32 && font.lfFaceName[n]) ++n;
    return win::Utf16ToUtf8(std::u16string_view(font.lfFaceName, n));
}

void SetFaceName(LOGFONTW& font, const std::string& name) {
    std::u16string wide = win::Utf8ToUtf16Replacing(name);
    // At most 31 characters are kept, and the array is zeroed first, so the last element always
    // stays a terminator.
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
// With n == 2 the value is sign-extended from 16 bits, so 0xFF 0xFF gives -1 rather than 65535.
std::int32_t LittleEndian(const unsigned char* p, int n) {
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
    return n == 2 ? std::int16_t(v) : std::int32_t(v);
}

bool JpegSize(std::FILE* f, int& width, int& height) {
    // Segments after the start marker up to the first frame header, which holds the size.
    for (int segments = 0; segments < 10000; ++segments) {
        // Any run of 0xFF fill bytes before a marker is skipped.
        int c = std::fgetc(f);
        while (c == 0xFF) c = std::fgetc(f);
        if (c == EOF) return false;
        const int marker = c;
        // The start marker, the restart markers and marker 0x01 carry no length field, so reading
        // goes straight on to the next marker.
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) continue;
        unsigned char length[2];
        if (std::fread(length, 1, 2, f) != 2) return false;
        // The length counts its own two bytes, so below 2 is invalid, and the skip further down is
        // n − 2; e.g. bytes 0x00 0x10 give 16, and 14 bytes are skipped.
        const long n = long(BigEndian(length, 2));
        if (n < 2) return false;
        // Start-of-frame markers, leaving out 0xC4, 0xC8 and 0xCC, which share the range but are
        // not frame headers.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            unsigned char h[5];
            if (std::fread(h, 1, 5, f) != 5) return false;
            // The frame header starts with one precision byte, then height and width as big-endian
            // 16-bit values.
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
    // 26 bytes cover the BMP sizes; a PNG needs only 24 and a JPEG only its first two, so a short
    // read is checked per format.
    const std::size_t n = std::fread(h, 1, sizeof h, f.get());
    static const unsigned char png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (n >= 24 && std::memcmp(h, png, 8) == 0 && std::memcmp(h + 12, "IHDR", 4) == 0) {
        // PNG sizes are unsigned 32-bit, so they are clamped to INT32_MAX before the cast to int.
        width = int(std::min<std::uint32_t>(BigEndian(h + 16, 4), INT32_MAX));
        height = int(std::min<std::uint32_t>(BigEndian(h + 20, 4), INT32_MAX));
        return true;
    }
    if (n >= 26 && h[0] == 'B' && h[1] == 'M') {
        // The header size at offset 14 chooses the layout: 16-bit width and height at 18 and 20,
        // or 32-bit ones at 18 and 22.
        const bool core = LittleEndian(h + 14, 4) == 12;  // the old header of 16-bit sizes
        width = core ? LittleEndian(h + 18, 2) : LittleEndian(h + 18, 4);
        height = core ? LittleEndian(h + 20, 2) : LittleEndian(h + 22, 4);
        // std::abs of INT32_MIN would overflow, so that height is refused.
        if (height == INT32_MIN) return false;
        height = std::abs(height);  // negative: rows from the top
        return width >= 0;
    }
    if (n >= 3 && h[0] == 0xFF && h[1] == 0xD8) {
        // JpegSize expects the stream just after the start marker.
        if (std::fseek(f.get(), 2, SEEK_SET) != 0) return false;
        return JpegSize(f.get(), width, height);
    }
    return false;
}

namespace {

// Never destroyed: a decode still under way on the worker as the program ends finds them.
std::mutex& DecoderLock() {
    // Like the decoder, cache and worker below, this is allocated and never deleted.
    static auto* lock = new std::mutex;
    return *lock;
}
ImageDecoder& Decoder() {
    static auto* decoder = new ImageDecoder;
    return *decoder;
}

thread_local std::function<bool(double)> tWatch;
thread_local std::weak_ptr<ImageArrival> tLater;
// Counts nested DecodeImagesLater scopes on this thread; SetPath defers decoding only while it is
// above zero.
thread_local int tLaterDepth = 0;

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
struct ImageCache {
    // Guards both lists; Cached and Remember take it for their whole body.
    std::mutex lock;
    std::vector<CachedImage> entries;
    std::vector<std::shared_ptr<const CoverImage>> held;  // newest last
};
ImageCache& Cache() {
    static auto* cache = new ImageCache;
    return *cache;
}

std::int64_t ModifiedNs(const struct stat& st) { return std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec; }

bool SameFile(const CachedImage& c, const std::string& path, int maxSide, const struct stat& st) {
    return c.path == path && c.maxSide == maxSide && c.device == st.st_dev && c.inode == st.st_ino &&
           c.size == st.st_size && c.modified == ModifiedNs(st);
}

std::shared_ptr<const CoverImage> Cached(const std::string& path, int maxSide, const struct stat& st) {
    ImageCache& cache = Cache();
    std::lock_guard<std::mutex> hold(cache.lock);
    auto& entries = cache.entries;
    // Entries whose picture no longer has an owner are dropped on each look-up, so the list only
    // grows with pictures still alive.
    entries.erase(std::remove_if(entries.begin(), entries.end(), [](const CachedImage& c) { return c.image.expired(); }),
                  entries.end());
    for (const CachedImage& c : entries)
        if (SameFile(c, path, maxSide, st)) return c.image.lock();
    return nullptr;
}

// `known`: found in the cache just now, so only held again, not listed twice: every
// undo step's restore listed its pictures once more, and each look-up went through them all.
void Remember(const std::string& path, int maxSide, const struct stat& st, const std::shared_ptr<const CoverImage>& image,
              bool keep, bool known = false) {
    ImageCache& cache = Cache();
    std::lock_guard<std::mutex> hold(cache.lock);
    if (!known) cache.entries.push_back(CachedImage{path, maxSide, st.st_dev, st.st_ino, st.st_size, ModifiedNs(st), image});
    if (!keep) return;
    auto& held = cache.held;
    // A picture already held moves to the newest end instead of being held twice; past kHeldImages
    // the oldest is let go, so a fifth distinct picture releases the first.
    held.erase(std::remove(held.begin(), held.end(), image), held.end());
    held.push_back(image);
    if (held.size() > kHeldImages) held.erase(held.begin());
}

enum class Outcome { kDecoded, kFailed, kRefused };

bool Refused(int width, int height) {
    // The product is taken in 64 bits so that two large sides cannot overflow int before the
    // comparison.
    return width > kMaxImageSide || height > kMaxImageSide || std::int64_t(width) * std::int64_t(height) > kMaxImagePixels;
}

// `keep`: held among the recent ones (display copies; a print's copy goes with the print).
// `waitCursor`: on the window's thread, a large decode shows it.
Outcome Decode(const std::string& path, int maxSide, bool keep, std::shared_ptr<const CoverImage>& out, int& width,
               int& height, bool waitCursor = true) {
    out.reset();
    struct stat st{};
    // Paths come from files of any origin: never a device, pipe or folder.
    if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Outcome::kFailed;
    if (auto found = Cached(path, maxSide, st)) {
        if (keep) Remember(path, maxSide, st, found, true, true);
        out = std::move(found);
        return Outcome::kDecoded;
    }
    width = height = 0;
    const bool sized = ReadImageSize(path, width, height);
    // A refusal needs a readable header; when the size is unknown, the decoder is still tried.
    if (sized && Refused(width, height)) return Outcome::kRefused;
    ImageDecoder decoder;
    {
        std::lock_guard<std::mutex> hold(DecoderLock());
        // The decoder is copied under the lock and called outside it, so SetImageDecoder can
        // replace it while this decode runs.
        decoder = Decoder();
    }
    if (!decoder) return Outcome::kFailed;
    std::shared_ptr<const CoverImage> image;
    {
        std::optional<CWaitCursor> wait;
        // Without a known size the cursor is always shown, since the cost cannot be judged.
        if (waitCursor && (!sized || std::int64_t(width) * height >= kWaitCursorPixels)) wait.emplace();
        image = decoder(path, maxSide);
    }
    if (!image || image->width <= 0 || image->height <= 0) return Outcome::kFailed;
    Remember(path, maxSide, st, image, keep);
    out = std::move(image);
    return Outcome::kDecoded;
}

// The file of the same base name (after the last "\" or "/") in `folder`; "" when none can be.
std::string BesidePath(const std::string& path, const std::string& folder) {
    if (folder.empty()) return {};
    const std::size_t cut = path.find_last_of("\\/");
    const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    if (name.empty() || name == "." || name == "..") return {};
    // E.g. "C:\pics\a.png" with folder "/doc" gives "/doc/a.png"; a folder already ending in "/"
    // gets no second one.
    return folder + (folder.back() == '/' ? "" : "/") + name;
}

bool IsRegularFile(const std::string& path) {
    struct stat st{};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// What SetPath does, off the window's thread.
DecodedImage DecodeWithFallback(const std::string& path, const std::string& folder) {
    DecodedImage result;
    result.path = result.foundPath = path;
    int w = 0, h = 0;
    // No wait cursor: this runs on the worker, not the window's thread.
    Outcome outcome = Decode(path, kDisplayImageSide, true, result.image, w, h, false);
    if (outcome == Outcome::kFailed) {
        const std::string beside = BesidePath(path, folder);
        if (beside.empty()) return result;
        outcome = Decode(beside, kDisplayImageSide, true, result.image, w, h, false);
        // foundPath changes only when the second file decoded or was refused, so a plain failure
        // keeps the path asked for.
        if (outcome != Outcome::kFailed) result.foundPath = beside;
    }
    // At least 1 on each side, so a refusal is never stored as 0 × 0, the value SetPath uses for
    // none.
    if (outcome == Outcome::kRefused) result.refusedWidth = std::max(1, w), result.refusedHeight = std::max(1, h);
    return result;
}

// One worker decodes in the order asked; each result is posted to the user-interface loop.
class DecodeWorker {
public:
    struct Job {
        std::string path, folder;
        std::weak_ptr<ImageArrival> arrival;
    };
    void Add(Job job) {
        std::lock_guard<std::mutex> hold(lock_);
        jobs_.push_back(std::move(job));
        // The thread starts on the first job, and again after Stop has joined the previous one.
        if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
        wake_.notify_one();
    }
    void Hold(bool hold) {
        std::lock_guard<std::mutex> lock(lock_);
        held_ = hold;
        wake_.notify_one();
    }
    void SetGate(std::function<void()> gate) {
        std::lock_guard<std::mutex> hold(lock_);
        gate_ = std::move(gate);
    }
    void Stop() {
        std::thread thread;
        {
            std::lock_guard<std::mutex> hold(lock_);
            held_ = false;
            jobs_.clear();
            stop_ = true;
            cancel_ = true;
            // The thread is moved out under the lock but joined outside it, because Run must take
            // the lock to see stop_ and return.
            thread = std::move(thread_);
        }
        wake_.notify_all();
        if (thread.joinable()) thread.join();
        std::lock_guard<std::mutex> hold(lock_);
        // The flags are reset after the join so that a later Add starts a fresh thread that does
        // not stop at once.
        stop_ = false;
        cancel_ = false;
    }
    bool Pending() {
        std::lock_guard<std::mutex> hold(lock_);
        // Counts the job being decoded as well as queued ones.
        return busy_ || !jobs_.empty();
    }

private:
    void Run() {
        // A running decode that polls ImageDecodeGoesOn on this thread stops once Stop sets
        // cancel_.
        ImageDecodeWatch watch([this](double) { return !cancel_; });
        while (true) {
            Job job;
            std::function<void()> gate;
            {
                std::unique_lock<std::mutex> hold(lock_);
                // While held, jobs stay queued; only stop_ wakes the thread regardless.
                wake_.wait(hold, [this] { return stop_ || (!held_ && !jobs_.empty()); });
                if (stop_) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
                busy_ = true;
                gate = gate_;
            }
            // The gate runs outside the lock, before each decode, and may block the worker.
            if (gate) gate();
            DecodedImage result = DecodeWithFallback(job.path, job.folder);
            // After a cancel the result is dropped instead of posted.
            if (!cancel_)
                GetUiHost().Post([arrival = job.arrival, result = std::move(result)] {
                    // The arrival is held weakly: when its owner is gone or its function is empty,
                    // the result is discarded on the interface thread.
                    if (auto to = arrival.lock(); to && *to) (*to)(result);
                });
            std::lock_guard<std::mutex> hold(lock_);
            busy_ = false;
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    std::thread thread_;
    bool stop_ = false, busy_ = false, held_ = false;
    std::function<void()> gate_;
    std::atomic<bool> cancel_{false};
};

DecodeWorker& Worker() {
    static auto* worker = new DecodeWorker;
    return *worker;
}

}  // namespace

// Without a watch on this thread, a decode always goes on.
bool ImageDecodeGoesOn(double done) { return !tWatch || tWatch(done); }

// The previous watch is saved and restored by the destructor, so scopes nest on one thread.
ImageDecodeWatch::ImageDecodeWatch(std::function<bool(double)> goOn) : previous_(std::move(tWatch)) {
    tWatch = std::move(goOn);
}

ImageDecodeWatch::~ImageDecodeWatch() { tWatch = std::move(previous_); }

DecodeImagesLater::DecodeImagesLater(std::weak_ptr<ImageArrival> arrival) : previous_(std::move(tLater)) {
    tLater = std::move(arrival);
    ++tLaterDepth;
}

DecodeImagesLater::~DecodeImagesLater() {
    tLater = std::move(previous_);
    --tLaterDepth;
}

void StopImageDecodes() { Worker().Stop(); }

void HoldImageDecodes(bool hold) { Worker().Hold(hold); }

void SetImageDecodeGate(std::function<void()> gate) { Worker().SetGate(std::move(gate)); }

bool ImageDecodesPending() { return Worker().Pending(); }

void SetImageDecoder(ImageDecoder decoder) {
    // Decodes asked of the decoder before are no longer wanted.
    StopImageDecodes();
    {
        std::lock_guard<std::mutex> hold(DecoderLock());
        Decoder() = std::move(decoder);
    }
    // Another decoder may decode the same files otherwise.
    ImageCache& cache = Cache();
    std::lock_guard<std::mutex> hold(cache.lock);
    // Pictures from the old decoder are forgotten, including the held ones, so later look-ups
    // decode again.
    cache.entries.clear();
    cache.held.clear();
}

CImageObj::CImageObj(const std::string& path, const CoverRect& rect, const std::string& documentFolder)
    : CBaseObject(OBJ_IMAGE, rect) {
    SetPath(path, documentFolder);
}

void CImageObj::SetPath(const std::string& path, const std::string& documentFolder) {
    m_strPath = path;
    m_image.reset();
    // All earlier state is cleared first, so an empty path leaves an object with no picture, no
    // refusal and nothing pending.
    m_nRefusedWidth = m_nRefusedHeight = 0;
    m_bPending = false;
    if (path.empty()) return;
    int w = 0, h = 0;
    if (tLaterDepth > 0) {
        // Only what is quick here: a picture decoded before, a refusal from the header.
        struct stat st{};
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            // A cache hit is also moved to the newest held picture.
            if ((m_image = Cached(path, kDisplayImageSide, st))) {
                Remember(path, kDisplayImageSide, st, m_image, true, true);
                return;
            }
            if (ReadImageSize(path, w, h) && Refused(w, h)) {
                m_nRefusedWidth = std::max(1, w), m_nRefusedHeight = std::max(1, h);
                return;
            }
        } else if (!IsRegularFile(BesidePath(path, documentFolder))) {
            return;  // missing, and nothing beside the document either
        }
        m_bPending = true;
        // The job keeps the innermost arrival of this thread; Arrived later matches the result
        // against m_strPath.
        Worker().Add(DecodeWorker::Job{path, documentFolder, tLater});
        return;
    }
    Outcome outcome = Decode(path, kDisplayImageSide, true, m_image, w, h);
    if (outcome == Outcome::kRefused) {
        m_nRefusedWidth = std::max(1, w), m_nRefusedHeight = std::max(1, h);
        return;
    }
    // A cache hit or a fresh decode ends here; only a failure falls through to the document's
    // folder.
    if (m_image) return;
    const std::string beside = BesidePath(path, documentFolder);
    if (beside.empty()) return;
    outcome = Decode(beside, kDisplayImageSide, true, m_image, w, h);
    if (outcome == Outcome::kRefused) m_nRefusedWidth = std::max(1, w), m_nRefusedHeight = std::max(1, h);
    // The object's path becomes the file beside the document only when that file decoded or was
    // refused.
    if (m_image || outcome == Outcome::kRefused) m_strPath = beside;
}

bool CImageObj::Arrived(const DecodedImage& decoded) {
    // A result for a path that was changed since the job was queued, or for an object no longer
    // waiting, is ignored; false tells the caller nothing was taken.
    if (!m_bPending || decoded.path != m_strPath) return false;
    m_bPending = false;
    m_image = decoded.image;
    m_nRefusedWidth = decoded.refusedWidth, m_nRefusedHeight = decoded.refusedHeight;
    if (m_image || IsRefused()) m_strPath = decoded.foundPath;
    return true;
}

std::shared_ptr<const CoverImage> CImageObj::ImageForSide(const std::string& path, const std::shared_ptr<const CoverImage>& screen,
                                                          bool pending, int maxSide) {
    std::shared_ptr<const CoverImage> image;
    int w = 0, h = 0;
    if (!screen) {
        // Still on its way to the screen: print takes it from the file itself.
        if (pending) Decode(path, maxSide, false, image, w, h, false);
        return image;
    }
    const int fileSide = std::max(screen->fileWidth, screen->fileHeight);
    const int haveSide = std::max(screen->width, screen->height);
    // The screen copy serves when it already has the file's full size, or at least the side asked
    // for.
    if (haveSide >= fileSide || (maxSide > 0 && maxSide <= haveSide)) return screen;
    // E.g. a 4000-pixel file shown at 1024 with maxSide 2000 decodes at 2000; with maxSide 5000 or
    // 0 it passes 0. Not held, so the copy lives only as long as the caller keeps it.
    Decode(path, maxSide > 0 && maxSide < fileSide ? maxSide : 0, false, image, w, h, false);
    return image ? image : screen;
}

std::shared_ptr<const CoverImage> CImageObj::ImageForPrint(const std::string& path, const std::shared_ptr<const CoverImage>& screen,
                                                           int maxSide) {
    if (screen) {
        const int fileSide = std::max(screen->fileWidth, screen->fileHeight);
        // Unlike ImageForSide, the screen copy is reused only at full file resolution and when
        // maxSide does not ask for less than the file.
        if (std::max(screen->width, screen->height) >= fileSide && (maxSide <= 0 || maxSide >= fileSide)) return screen;
    }
    std::shared_ptr<const CoverImage> image;
    int w = 0, h = 0;
    Decode(path, maxSide, false, image, w, h, false);
    return image ? image : screen;
}

CCanvas::CCanvas(const CCanvas& other)
    : CObject(other), m_nKind(other.m_nKind), m_nWidth(other.m_nWidth), m_nHeight(other.m_nHeight),
      m_folds(other.m_folds) {
    m_objects.reserve(other.m_objects.size());
    // Each object is cloned, so the copy owns its own objects and edits to one canvas never reach
    // the other.
    for (const auto& o : other.m_objects) m_objects.push_back(o->Clone());
}

CDiscCanvas::CDiscCanvas(std::int32_t hole, std::int32_t width, std::int32_t height)
    : CCanvas(CANVAS_DISC, width, height, {0, (height - hole) / 2}), m_nHole(hole) {}

}  // namespace cover
