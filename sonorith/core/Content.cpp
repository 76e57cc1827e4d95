#include "sonorith/core/Content.h"

#include <algorithm>
#include <cstring>

namespace sonorith {

ContentPtr Content::Empty(std::int32_t rate, int channels) {
    return ContentPtr(new Content(rate, channels));
}

ContentPtr Content::Silence(std::int32_t rate, int channels, std::int64_t frames) {
    std::vector<Piece> p;
    if (frames > 0) p.push_back({nullptr, 0, frames});
    return Make(rate, channels, std::move(p));
}

ContentPtr Content::OfStore(std::shared_ptr<const Store> store) {
    std::vector<Piece> p;
    const std::int32_t rate = store->Rate();
    const int channels = store->Channels();
    if (store->Frames() > 0) p.push_back({store, 0, store->Frames()});
    return Make(rate, channels, std::move(p));
}

ContentPtr Content::Make(std::int32_t rate, int channels, std::vector<Piece> pieces) {
    auto* c = new Content(rate, channels);
    c->pieces_ = std::move(pieces);
    c->starts_.reserve(c->pieces_.size());
    for (const Piece& p : c->pieces_) {
        c->starts_.push_back(c->length_);
        c->length_ += p.frames;
    }
    return ContentPtr(c);
}

void AppendPieces(std::vector<Piece>& to, const std::vector<Piece>& pieces) {
    for (const Piece& p : pieces) {
        if (p.frames <= 0) continue;
        if (!to.empty()) {
            Piece& last = to.back();
            if (last.store == p.store && (!p.store || last.offset + last.frames == p.offset)) {
                last.frames += p.frames;
                continue;
            }
        }
        to.push_back(p);
    }
}

std::size_t Content::PieceAt(std::int64_t pos) const {
    auto it = std::upper_bound(starts_.begin(), starts_.end(), pos);
    return std::size_t(it - starts_.begin()) - 1;
}

std::vector<Piece> Content::Slice(std::int64_t a, std::int64_t b) const {
    std::vector<Piece> out;
    if (a >= b) return out;
    for (std::size_t i = PieceAt(a); i < pieces_.size() && starts_[i] < b; ++i) {
        const Piece& p = pieces_[i];
        const std::int64_t from = std::max(a, starts_[i]);
        const std::int64_t to = std::min(b, starts_[i] + p.frames);
        out.push_back({p.store, p.store ? p.offset + (from - starts_[i]) : 0, to - from});
    }
    return out;
}

ContentPtr Content::Removed(std::int64_t a, std::int64_t b) const {
    std::vector<Piece> out;
    AppendPieces(out, Slice(0, a));
    AppendPieces(out, Slice(b, length_));
    return Make(rate_, channels_, std::move(out));
}

ContentPtr Content::Inserted(std::int64_t at, const std::vector<Piece>& pieces) const {
    std::vector<Piece> out;
    AppendPieces(out, Slice(0, at));
    AppendPieces(out, pieces);
    AppendPieces(out, Slice(at, length_));
    return Make(rate_, channels_, std::move(out));
}

ContentPtr Content::WithFormat(std::int32_t rate, int channels) const {
    return Make(rate, channels, pieces_);
}

bool Content::Read(std::int64_t pos, std::int64_t count, float* out) const {
    const std::size_t ch = std::size_t(channels_);
    bool ok = true;
    if (pos < 0) {
        const std::int64_t n = pos < -count ? count : -pos;
        std::memset(out, 0, std::size_t(n) * ch * sizeof(float));
        out += std::size_t(n) * ch;
        pos += n;
        count -= n;
    }
    if (count > 0 && pos < length_) {
        for (std::size_t i = PieceAt(pos); i < pieces_.size() && count > 0; ++i) {
            const Piece& p = pieces_[i];
            const std::int64_t within = pos - starts_[i];
            const std::int64_t n = std::min(count, p.frames - within);
            if (p.store)
                ok = p.store->Read(p.offset + within, n, out) && ok;
            else
                std::memset(out, 0, std::size_t(n) * ch * sizeof(float));
            out += std::size_t(n) * ch;
            pos += n;
            count -= n;
        }
    }
    if (count > 0) std::memset(out, 0, std::size_t(count) * ch * sizeof(float));
    return ok;
}

bool Content::MinMax(std::int64_t a, std::int64_t b, float* acc, PeakReadCache* cache) const {
    if (a >= b) return true;
    const int ch = channels_;
    auto zero = [&] {
        for (int c = 0; c < ch; ++c) {
            acc[2 * c] = std::min(acc[2 * c], 0.0f);
            acc[2 * c + 1] = std::max(acc[2 * c + 1], 0.0f);
        }
    };
    if (a < 0 || b > length_) zero();
    a = std::max<std::int64_t>(a, 0);
    b = std::min(b, length_);
    bool ok = true;
    if (a >= b) return ok;
    for (std::size_t i = PieceAt(a); i < pieces_.size() && starts_[i] < b; ++i) {
        const Piece& p = pieces_[i];
        const std::int64_t from = std::max(a, starts_[i]) - starts_[i];
        const std::int64_t to = std::min(b, starts_[i] + p.frames) - starts_[i];
        if (p.store)
            ok = p.store->MinMax(p.offset + from, p.offset + to, acc, cache) && ok;
        else
            zero();
    }
    return ok;
}

}  // namespace sonorith
