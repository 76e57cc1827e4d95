#include "cover/CoverModel.h"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>

#include "platform/com/Bstr.h"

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
    return Utf16ToUtf8(std::u16string_view(font.lfFaceName, n));
}

void SetFaceName(LOGFONTW& font, const std::string& name) {
    std::u16string wide = Utf8ToUtf16(name);
    if (wide.size() > 31) wide.resize(31);
    std::fill(std::begin(font.lfFaceName), std::end(font.lfFaceName), u'\0');
    std::copy(wide.begin(), wide.end(), font.lfFaceName);
}

CTextObj::CTextObj(const CoverRect& rect) : CBaseObject(OBJ_TEXT, rect) {
    m_logFont.lfHeight = 12;
    SetFaceName(m_logFont, "Arial");
}

namespace {
std::mutex decoderLock;
ImageDecoder& Decoder() {
    static ImageDecoder decoder;
    return decoder;
}

std::shared_ptr<const CoverImage> Decode(const std::string& path) {
    struct stat st{};
    // Paths come from files of any origin: never a device, pipe or folder.
    if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    ImageDecoder decoder;
    {
        std::lock_guard<std::mutex> hold(decoderLock);
        decoder = Decoder();
    }
    if (!decoder) return nullptr;
    auto image = decoder(path);
    return image && image->width > 0 && image->height > 0 ? image : nullptr;
}
}  // namespace

void SetImageDecoder(ImageDecoder decoder) {
    std::lock_guard<std::mutex> hold(decoderLock);
    Decoder() = std::move(decoder);
}

CImageObj::CImageObj(const std::string& path, const CoverRect& rect, const std::string& documentFolder)
    : CBaseObject(OBJ_IMAGE, rect) {
    SetPath(path, documentFolder);
}

void CImageObj::SetPath(const std::string& path, const std::string& documentFolder) {
    m_strPath = path;
    if (path.empty()) return;
    m_image = Decode(path);
    if (m_image || documentFolder.empty()) return;
    std::size_t cut = path.find_last_of("\\/");
    std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    if (name.empty() || name == "." || name == "..") return;
    std::string beside = documentFolder + (documentFolder.back() == '/' ? "" : "/") + name;
    m_image = Decode(beside);
    if (m_image) m_strPath = beside;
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
