/*
 * Converts between the WAVE chunk model and Extras, in both directions. FromWave first indexes
 * labels and labelled texts by cue id. It then turns the cue points into markers, regions and
 * loops in file order and appends any loops no cue placed. After that it clamps the sampler, tag
 * and tempo values and notes which texts were UTF-8 and which had high bytes without being UTF-8.
 * ToWave numbers the anchors it can place from 1 and writes cue, label, labelled-text and loop
 * entries under that id. It encodes every text through one lambda that consults those notes, so
 * texts read as Windows-1252 go out that way again.
 */
#include "sonorith/filters/Extras.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "platform/com/Bstr.h"

namespace sonorith::filters {
namespace {
// Purpose code written into the labelled text that gives a region its length.
constexpr std::uint32_t kRegionPurpose = 0x206E6772;  // "rgn "
constexpr std::uint16_t kRootNoteFlag = 0x02;
// The largest position or loop end a 32-bit WAVE field can hold, 2^32 − 1.
constexpr std::int64_t kMaxPosition = 0xFFFFFFFFll;
}  // namespace

Extras FromWave(const wav::Metadata& meta) {
    Extras out;
    // The first label or labelled text of a cue id counts.
    std::unordered_map<std::uint32_t, const std::string*> labels;
    labels.reserve(meta.labels.size());
    for (const auto& [id, text] : meta.labels) labels.try_emplace(id, &text);
    std::unordered_map<std::uint32_t, const wav::LabeledText*> texts;
    texts.reserve(meta.texts.size());
    for (const wav::LabeledText& t : meta.texts) texts.try_emplace(t.id, &t);
    // Labels are searched before labelled texts, so a cue that has both is named by its label.
    auto nameOf = [&](std::uint32_t id) -> std::u16string {
        if (auto l = labels.find(id); l != labels.end()) return wav::DecodeText(*l->second);
        if (auto t = texts.find(id); t != texts.end()) return wav::DecodeText(t->second->text);
        return {};
    };

    std::unordered_map<std::uint32_t, std::size_t> loopOfCue;
    for (std::size_t i = 0; i < meta.loops.size(); ++i)
        if (meta.loops[i].cueId != 0) loopOfCue.try_emplace(meta.loops[i].cueId, i);
    // Marks loops already emitted, so a loop is never pushed twice when its cue id repeats or when
    // the trailing pass runs.
    std::vector<bool> loopPlaced(meta.loops.size(), false);

    auto makeLoop = [&](std::size_t i) {
        const wav::SampleLoop& l = meta.loops[i];
        AnchorValue a;
        a.kind = AnchorKind::Loop;
        a.position = l.start;
        // The loop end is inclusive. Start 100 and end 199 give length 100; an end before the
        // start gives 0.
        a.length = l.end >= l.start ? std::int64_t(l.end) - l.start + 1 : 0;
        // An exact length stated beside the loop wins (it can say 0, the loop cannot).
        if (auto t = texts.find(l.cueId); l.cueId != 0 && t != texts.end()) a.length = t->second->length;
        // Play counts above INT32_MAX become 0 instead of wrapping to a negative count.
        a.loopCount = l.playCount > std::uint32_t(std::numeric_limits<std::int32_t>::max())
                          ? 0
                          : std::int32_t(l.playCount);
        a.name = l.cueId != 0 ? nameOf(l.cueId) : std::u16string();
        loopPlaced[i] = true;
        return a;
    };

    out.anchors.reserve(meta.cues.size() + meta.loops.size());
    // File order: each cue point where it stands, a loop at its cue point.
    for (const wav::CuePoint& c : meta.cues) {
        // A later cue with the id of an already placed loop is dropped, not turned into a marker.
        if (auto l = loopOfCue.find(c.id); l != loopOfCue.end()) {
            if (!loopPlaced[l->second]) out.anchors.push_back(makeLoop(l->second));
            continue;
        }
        AnchorValue a;
        a.position = c.position;
        // Any labelled text on a cue makes it a region with that text's length; otherwise it stays
        // a marker of length 0.
        if (auto t = texts.find(c.id); t != texts.end()) {
            a.kind = AnchorKind::Region;
            a.length = t->second->length;
        }
        a.name = nameOf(c.id);
        out.anchors.push_back(std::move(a));
    }
    for (std::size_t i = 0; i < meta.loops.size(); ++i)
        if (!loopPlaced[i]) out.anchors.push_back(makeLoop(i));

    if (meta.hasSampler) {
        // A unity note above 127 falls back to the default of 60.
        out.unityNote = meta.unityNote <= 127 ? std::int32_t(meta.unityNote) : kDefaultUnityNote;
        out.fineTune = meta.fineTune;
    }
    // Text that is UTF-8 in the file is written back as UTF-8.
    auto utf8 = [](const std::string& t) {
        // Pure ASCII does not set the flag, because it reads the same either way. Only a text with
        // high bytes that is valid UTF-8 sets it.
        return std::any_of(t.begin(), t.end(), [](char c) { return (unsigned char)c >= 0x80; }) && wav::IsUtf8(t);
    };
    // Texts of both kinds side by side: each keeps its own.
    auto legacy = [&](const std::string& t) {
        // Texts with high bytes that are not UTF-8 are stored decoded, so ToWave can later match
        // them by value.
        if (std::all_of(t.begin(), t.end(), [](char c) { return (unsigned char)c < 0x80; }) || wav::IsUtf8(t)) return;
        out.windows1252Texts.push_back(wav::DecodeText(t));
    };
    std::vector<const std::string*> all;
    for (const auto& [id, text] : meta.labels) all.push_back(&text);
    for (const wav::LabeledText& t : meta.texts) all.push_back(&t.text);
    for (const std::string* t : {&meta.title, &meta.artist, &meta.album, &meta.year, &meta.genre}) all.push_back(t);
    for (const std::string* t : all) {
        out.utf8Text = out.utf8Text || utf8(*t);
        legacy(*t);
    }
    out.tags.title = wav::DecodeText(meta.title);
    out.tags.artist = wav::DecodeText(meta.artist);
    out.tags.album = wav::DecodeText(meta.album);
    out.tags.year = wav::DecodeText(meta.year);
    out.tags.genre = wav::DecodeText(meta.genre);

    if (meta.hasAcid) {
        const wav::Acid& a = meta.acid;
        Tempo& t = out.tempo;
        t.present = true;
        // Example: root note 62 gives 62 % 12 = 2, so key 4. The octave is lost, so ToWave writes
        // any such root back as 62.
        t.key = (a.flags & kRootNoteFlag) ? std::int16_t(a.rootNote % 12 + 2) : 0;
        // A meter part of 0, or one above 32767, becomes 4.
        t.numerator = a.numerator >= 1 && a.numerator <= 0x7FFF ? std::int16_t(a.numerator) : 4;
        t.denominator = a.denominator >= 1 && a.denominator <= 0x7FFF ? std::int16_t(a.denominator) : 4;
        t.beats = a.beats <= std::uint32_t(std::numeric_limits<std::int32_t>::max()) ? std::int32_t(a.beats) : 0;
        // A tempo that is NaN, infinite, zero or negative becomes 120.
        t.tempo = std::isfinite(a.tempo) && a.tempo > 0.0f ? a.tempo : 120.0f;
    }
    return out;
}

wav::Metadata ToWave(const Extras& extras) {
    wav::Metadata meta;
    auto Utf16ToUtf8 = [&](const std::u16string& text) {
        const auto& legacy = extras.windows1252Texts;
        // Matching is by value, so every copy of a listed text is encoded the same way. The UTF-8
        // argument is false for listed texts, and for all texts when utf8Text is off.
        const bool keep1252 = extras.utf8Text && std::find(legacy.begin(), legacy.end(), text) != legacy.end();
        return wav::EncodeText(text, extras.utf8Text && !keep1252);
    };
    // Ids go only to anchors that pass the checks below, so they run 1, 2, 3 without gaps.
    std::uint32_t nextId = 1;
    for (const AnchorValue& a : extras.anchors) {
        // Negative lengths count as 0.
        const std::int64_t length = a.length < 0 ? 0 : a.length;
        if (a.position < 0 || a.position > kMaxPosition) continue;
        // Markers carry no length, so only regions and loops are dropped for a length beyond the
        // limit.
        if (a.kind != AnchorKind::Marker && length > kMaxPosition) continue;
        // A loop at position P with length L ends at P + L − 1 (at P when L is 0), and that end
        // must fit in 32 bits too.
        if (a.kind == AnchorKind::Loop && a.position + std::max<std::int64_t>(length, 1) - 1 > kMaxPosition) continue;
        const std::uint32_t id = nextId++;
        const std::uint32_t position = std::uint32_t(a.position);
        meta.cues.push_back(wav::CuePoint{id, position});
        if (!a.name.empty()) meta.labels.emplace_back(id, Utf16ToUtf8(a.name));
        switch (a.kind) {
            case AnchorKind::Marker:
                break;
            case AnchorKind::Region:
                meta.texts.push_back(wav::LabeledText{id, std::uint32_t(length), kRegionPurpose, {}});
                break;
            case AnchorKind::Loop: {
                // The loop's end is its last frame, so a loop of no length needs the
                // exact length beside it.
                const std::uint32_t end = std::uint32_t(a.position + std::max<std::int64_t>(length, 1) - 1);
                meta.loops.push_back(wav::SampleLoop{id, 0, position, end, std::uint32_t(std::max(a.loopCount, 0))});
                if (length == 0) meta.texts.push_back(wav::LabeledText{id, 0, 0, {}});
                break;
            }
        }
    }
    // The sampler chunk is written when there are loops, or when the pitch differs from unity note
    // 60 with fine tune 0.
    meta.hasSampler = !meta.loops.empty() || extras.unityNote != kDefaultUnityNote || extras.fineTune != 0;
    meta.unityNote = std::uint32_t(extras.unityNote);
    meta.fineTune = extras.fineTune;

    meta.title = Utf16ToUtf8(extras.tags.title);
    meta.artist = Utf16ToUtf8(extras.tags.artist);
    meta.album = Utf16ToUtf8(extras.tags.album);
    meta.year = Utf16ToUtf8(extras.tags.year);
    meta.genre = Utf16ToUtf8(extras.tags.genre);

    if (extras.tempo.present) {
        const Tempo& t = extras.tempo;
        meta.hasAcid = true;
        // Keys 2..13 map to root notes 60..71. Key 0 or any other value leaves the root-note flag
        // clear.
        if (t.key >= 2 && t.key <= 13) {
            meta.acid.flags |= kRootNoteFlag;
            meta.acid.rootNote = std::uint16_t(60 + t.key - 2);  // the octave of middle C
        }
        // Negative beat counts are written as 0.
        meta.acid.beats = t.beats > 0 ? std::uint32_t(t.beats) : 0;
        meta.acid.numerator = std::uint16_t(t.numerator);
        meta.acid.denominator = std::uint16_t(t.denominator);
        meta.acid.tempo = t.tempo;
    }
    return meta;
}

}  // namespace sonorith::filters
