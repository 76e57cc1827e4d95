// The engine session, the process-wide image table and the help viewer.
#include <sys/stat.h>

#include <map>
#include <mutex>

#include "common/engine/Services.h"
#include "platform/win/System.h"
#include "platform/win/Text.h"
#include "sonorith/core/TempFolder.h"
#include "sonorith/services/ServiceClasses.h"

namespace sonorith {
namespace {

// ---- engine session ----

std::mutex& SessionMutex() {
    // Function-local statics are built on first use with thread-safe initialisation, so start-up
    // order does not matter.
    static std::mutex m;
    return m;
}
EngineSession& Session() {
    static EngineSession s;
    return s;
}

class AudioEngine final : public ComObject<AudioEngine, IAudioEngine> {
public:
    // The whole session is built aside and swapped in under the lock, so CurrentEngineSession sees
    // either the old session or the new one, never a mix. A repeated call replaces every field.
    // S_FALSE means no temporary folder was usable, though the session is still replaced.
    HRESULT Initialize(LONG mode, BSTR appName, BSTR productKey) override {
        EngineSession s;
        s.initialized = true;
        s.mode = mode;
        s.appName = BstrToUtf8(appName);
        // A null or empty key keeps the kProductKey default.
        if (productKey && SysStringLen(productKey)) s.productKey = BstrToUtf8(productKey);
        s.temporaryFolder = ChooseTemporaryFolder();
        const bool usable = !s.temporaryFolder.empty();
        std::lock_guard lock(SessionMutex());
        Session() = std::move(s);
        return usable ? S_OK : S_FALSE;
    }
};

// ---- image table ----

struct Image {
    LONG flags = 0;
    std::vector<std::uint8_t> bmp;
};
std::mutex& ImageMutex() {
    static std::mutex m;
    return m;
}
std::map<LONG, Image>& Images() {
    static std::map<LONG, Image> images;
    return images;
}

// 64 << 20 is 67108864 bytes, the cap on what ReadRest collects from one stream.
constexpr std::size_t kMaxImageBytes = 64u << 20;

// Little-endian read. For example, bytes 36 00 00 00 give 54.
std::uint32_t Le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}
std::uint16_t Le16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }

// A BMP file with a BITMAPINFOHEADER (or a later one) whose pixels are all there.
bool IsValidBmp(const std::vector<std::uint8_t>& b) {
    // The 14-byte file header and at least a 40-byte info header must be present, starting with
    // "BM".
    if (b.size() < 14 + 40 || b[0] != 'B' || b[1] != 'M') return false;
    const std::uint64_t offBits = Le32(&b[10]);
    const std::uint32_t headerSize = Le32(&b[14]);
    // 14ull keeps the sum in 64 bits, so a huge header size cannot wrap past the size check.
    if (headerSize < 40 || 14ull + headerSize > b.size()) return false;
    const std::int32_t width = std::int32_t(Le32(&b[18]));
    const std::int32_t height = std::int32_t(Le32(&b[22]));
    const std::uint16_t planes = Le16(&b[26]);
    const std::uint16_t bpp = Le16(&b[28]);
    const std::uint32_t compression = Le32(&b[30]);
    // A negative height marks top-down rows. Its magnitude is used as the row count.
    if (planes != 1 || width <= 0 || width > 32768 || height == 0 || height < -32768 || height > 32768) return false;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
    if (compression != 0 && compression != 3 && compression != 6) return false;  // RGB, bit fields
    // Each row is padded to 4 bytes. Width 10 at 24 bpp is 240 bits, and (240+31)/32*4 gives 28
    // bytes.
    const std::uint64_t stride = (std::uint64_t(width) * bpp + 31) / 32 * 4;
    const std::uint64_t rows = std::uint64_t(height < 0 ? -std::int64_t(height) : height);
    // The pixels must start after the headers, and every row must fit. With offset 54, 28-byte
    // rows and height -10, the buffer needs 334 bytes.
    return offBits >= 14ull + headerSize && offBits + stride * rows <= b.size();
}

// Reads from the stream's current position until a read returns no bytes. The vector is cleared
// first, so a second call starts fresh.
HRESULT ReadRest(IStream* stream, std::vector<std::uint8_t>* bytes) {
    bytes->clear();
    std::uint8_t chunk[65536];
    for (;;) {
        ULONG got = 0;
        HRESULT hr = stream->Read(chunk, sizeof chunk, &got);
        if (FAILED(hr)) return hr;
        if (got == 0) return S_OK;
        // The size is checked before inserting, so the vector never grows past kMaxImageBytes.
        if (bytes->size() + got > kMaxImageBytes) return E_INVALIDARG;
        bytes->insert(bytes->end(), chunk, chunk + got);
    }
}

class ImageRegistry final : public ComObject<ImageRegistry, IImageRegistry> {
public:
    // The stream is read first from where it stands. If those bytes are not a valid BMP, it is
    // rewound and read again. If the Seek fails, the first bytes are judged as they are. An
    // existing image under the same id is replaced.
    HRESULT SetImage(LONG id, LONG flags, IStream* image) override {
        if (!image) return E_POINTER;
        std::vector<std::uint8_t> bytes;
        HRESULT hr = ReadRest(image, &bytes);
        if (FAILED(hr)) return hr;
        // A stream handed over right after the image was written into it is at its end.
        if (!IsValidBmp(bytes) && SUCCEEDED(image->Seek(0, STREAM_SEEK_SET, nullptr)) &&
            FAILED(hr = ReadRest(image, &bytes)))
            return hr;
        if (!IsValidBmp(bytes)) return E_INVALIDARG;
        std::lock_guard lock(ImageMutex());
        Images()[id] = Image{flags, std::move(bytes)};
        return S_OK;
    }

    // The source bytes are copied under the lock with the new flags, and any image at target is
    // replaced. If target equals source, only its flags change.
    HRESULT CopyImage(LONG target, LONG flags, LONG source) override {
        std::lock_guard lock(ImageMutex());
        auto it = Images().find(source);
        if (it == Images().end()) return E_INVALIDARG;
        Image copy{flags, it->second.bmp};
        Images()[target] = std::move(copy);
        return S_OK;
    }

    // A missing id is not an error: the result is S_FALSE, with flags 0 and a null stream.
    // FindRegisteredImage hands back a copy, so the stream is built outside the lock.
    HRESULT GetImage(LONG id, LONG* flags, IStream** image) override {
        if (!flags || !image) return E_POINTER;
        *image = nullptr;
        std::vector<std::uint8_t> bmp;
        std::int32_t f = 0;
        if (!FindRegisteredImage(id, &f, &bmp)) {
            *flags = 0;
            return S_FALSE;
        }
        *flags = f;
        return CreateMemoryStream(image, bmp.data(), bmp.size());
    }
};

// ---- help ----

std::mutex& HelpMutex() {
    static std::mutex m;
    return m;
}
std::string& HelpFolder() {
    static std::string folder;
    return folder;
}

bool IsDirectory(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool IsRegularFile(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// "Intro", "Intro.html", "x.chm::/Intro.html", "guide/Intro.htm" → a relative file
// name of plain path parts, or "" for anything else.
std::string TopicFile(std::string topic) {
    for (char& c : topic)
        if (c == '\\') c = '/';
    // Everything up to and including the first "::" is dropped, so "x.chm::/Intro.html" becomes
    // "/Intro.html" and then "Intro.html".
    if (std::size_t sep = topic.find("::"); sep != std::string::npos) topic = topic.substr(sep + 2);
    while (!topic.empty() && topic.front() == '/') topic.erase(0, 1);
    if (topic.empty()) return {};
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = topic.find('/', start);
        const std::string part = topic.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Empty parts (as in "a//b"), "." and ".." are refused, so the name can only point inside
        // the help folder.
        if (part.empty() || part == "." || part == "..") return {};
        for (char c : part) {
            const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                               c == '-' || c == '.' || c == ' ';
            if (!plain) return {};
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    // The extension test ignores case. "guide/Intro.htm" is kept as it is, and "Intro" becomes
    // "Intro.html".
    if (!win::EndsWithNoCase(topic, ".html") && !win::EndsWithNoCase(topic, ".htm")) topic += ".html";
    return topic;
}

class HelpViewer final : public ComObject<HelpViewer, IHelpViewer> {
public:
    // Trailing slashes are trimmed, but a lone "/" is kept. A path ending in ".chm" that is not a
    // directory becomes the folder of the same name without the extension, so "docs/help.chm"
    // becomes "docs/help". The folder is stored even when it is missing, and the result is then
    // S_FALSE.
    HRESULT SetHelpFile(BSTR path) override {
        std::string folder = BstrToUtf8(path);
        for (char& c : folder)
            if (c == '\\') c = '/';
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        if (folder.empty()) return E_INVALIDARG;
        if (!IsDirectory(folder) && win::EndsWithNoCase(folder, ".chm")) folder.resize(folder.size() - 4);
        const bool exists = IsDirectory(folder);
        std::lock_guard lock(HelpMutex());
        HelpFolder() = folder;
        return exists ? S_OK : S_FALSE;
    }

    // Without a prior SetHelpFile the folder is empty and the result is E_UNEXPECTED. The folder
    // is copied under the lock, and the file checks run outside it.
    HRESULT ShowTopic(BSTR topic) override {
        const std::string file = TopicFile(BstrToUtf8(topic));
        if (file.empty()) return E_INVALIDARG;
        std::string folder;
        {
            std::lock_guard lock(HelpMutex());
            folder = HelpFolder();
        }
        if (folder.empty()) return E_UNEXPECTED;
        const std::string path = folder + "/" + file;
        if (!IsRegularFile(path)) return STG_E_FILENOTFOUND;
        // The desktop's opener with the file as one argument; no shell sees it.
        return win::ShellExecute("open", path) ? S_OK : E_FAIL;
    }
};

}  // namespace

// Returns a copy, so the caller's value does not change under a later Initialize.
EngineSession CurrentEngineSession() {
    std::lock_guard lock(SessionMutex());
    return Session();
}

// Either out pointer may be null, which just tests whether id is present.
bool FindRegisteredImage(std::int32_t id, std::int32_t* flags, std::vector<std::uint8_t>* bmp) {
    std::lock_guard lock(ImageMutex());
    auto it = Images().find(id);
    if (it == Images().end()) return false;
    if (flags) *flags = it->second.flags;
    if (bmp) *bmp = it->second.bmp;
    return true;
}

const std::vector<ComClassInfo>& ServicesClasses() {
    static const std::vector<ComClassInfo> classes = {
        {CLSID_AudioEngine, "Sonorith.AudioEngine", "Audio engine", &CreateComInstance<AudioEngine>},
        {CLSID_ImageRegistry, "Sonorith.ImageRegistry", "Image registry", &CreateComInstance<ImageRegistry>},
        {CLSID_HelpViewer, "Sonorith.HelpViewer", "Help viewer", &CreateComInstance<HelpViewer>},
    };
    return classes;
}

void RegisterServicesStaticClasses() {
    // Registers each class's creator under its CLSID, in list order.
    for (const ComClassInfo& c : ServicesClasses()) RegisterStaticClass(c.clsid, c.creator);
}

}  // namespace sonorith

// Into the engine's class table.
#include "sonorith/ClassTable.h"
SONORITH_CLASS_LIST(Services, sonorith::ServicesClasses);
