/*
 * Converts CDProjectData to and from tinyxml2 text. WriteProject builds a cdproject root holding a
 * cdtext element and a tracklist; each track holds its cdtext, an optional indexlist and a source
 * with filepath, length and pauselength. ReadProject reverses this with strict count parsing and
 * ordered index checks, and can pass over empty tracks. WriteDiscInfo builds the separate discinfo
 * document. CD-Text fields map to attributes by position in kCDTextAttributes, so its order has to
 * follow the Field enum.
 */
#include "cd/CDProjectFile.h"

#include <tinyxml2.h>

#include <algorithm>
#include <limits>

#include "common/TimeFormat.h"

namespace {

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

// Attribute names by field. The composer came last: files without it read as before.
constexpr const char* kCDTextAttributes[CCDTextInfo::kFieldCount] = {
    "title", "performer", "songwriter", "composer", "arranger", "message", "upc-isrc", "discid", "genre", "mcn"};

// Only non-empty fields become attributes. An absent attribute reads back as an empty string, so a
// round trip keeps every field.
XMLElement* CDTextToXml(XMLDocument& xml, const CCDTextInfo& text) {
    XMLElement* e = xml.NewElement("cdtext");
    for (int f = 0; f < CCDTextInfo::kFieldCount; ++f)
        if (!text.fields[std::size_t(f)].empty())
            e->SetAttribute(kCDTextAttributes[f], text.fields[std::size_t(f)].c_str());
    return e;
}

// Every field is assigned, so no old value survives. A missing cdtext element (e null) clears them
// all.
void CDTextFromXml(const XMLElement* e, CCDTextInfo& text) {
    for (int f = 0; f < CCDTextInfo::kFieldCount; ++f) {
        const char* value = e ? e->Attribute(kCDTextAttributes[f]) : nullptr;
        text.fields[std::size_t(f)] = value ? value : "";
    }
}

// A decimal int32 of digits only: lengths, pauses and positions are never negative.
std::optional<std::int32_t> Count(const XMLElement* e, const char* name) {
    const char* text = e ? e->Attribute(name) : nullptr;
    if (!text || !*text) return std::nullopt;
    std::int64_t value = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9') return std::nullopt;
        value = value * 10 + (*c - '0');
        if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    }
    return std::int32_t(value);
}

// CStrSize includes the terminating NUL, hence the -1. The max with 0 keeps an empty printer from
// giving a negative size.
std::string Printed(XMLDocument& xml) {
    tinyxml2::XMLPrinter printer;
    xml.Print(&printer);
    return std::string(printer.CStr(), std::size_t(std::max(0, printer.CStrSize() - 1)));
}

bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// `empty` tells a track that is whole but of no length (its CD-Text is read).
bool ReadTrack(const XMLElement* e, CCDTrack& track, std::string* error, bool* empty) {
    *empty = false;
    const XMLElement* source = e->FirstChildElement("source");
    if (!source) return Fail(error, "track without source");
    const std::optional<std::int32_t> length = Count(source, "length");
    const std::optional<std::int32_t> pause = Count(source, "pauselength");
    if (!length || !pause) return Fail(error, "length or pause is not a count");
    CDTextFromXml(e->FirstChildElement("cdtext"), track.cdText);
    if (*length == 0) {
        *empty = true;
        return Fail(error, "track of no length");
    }
    track.length = *length;
    track.pause = *pause;
    const char* path = source->Attribute("filepath");
    track.sourcePath = path ? path : "";
    std::vector<std::int32_t> positions;
    if (const XMLElement* list = e->FirstChildElement("indexlist")) {
        for (const XMLElement* index = list->FirstChildElement("index");
             index && positions.size() < CCDTrack::kMaxIndexes; index = index->NextSiblingElement()) {
            const std::optional<std::int32_t> position = Count(index, "position");
            // The burner's index sectors rely on positions inside the track, in order.
            if (!position || *position >= track.length || (!positions.empty() && *position <= positions.back()))
                return Fail(error, "index position out of order or outside the track");
            positions.push_back(*position);
        }
    }
    track.SetIndexList(positions);
    return true;
}

}  // namespace

// Stops at the first -1 or after kMaxIndexes. SetIndexList copies at most kMaxIndexes into
// kIndexSlots slots, so the last slot always stays -1 and ends the array that OnBurnCD hands to
// the burner.
std::vector<std::int32_t> CCDTrack::IndexList() const {
    std::vector<std::int32_t> out;
    for (std::size_t i = 0; i < kMaxIndexes && indexes[i] != -1; ++i) out.push_back(indexes[i]);
    return out;
}

// Filling first makes sure a shorter list leaves no earlier positions behind.
void CCDTrack::SetIndexList(const std::vector<std::int32_t>& positions) {
    indexes.fill(-1);
    const std::size_t n = std::min(positions.size(), kMaxIndexes);
    std::copy_n(positions.begin(), n, indexes.begin());
}

namespace cdfile {

// The indexlist comes before source inside each track. The reader looks children up by name, so
// their order does not matter to it.
std::string WriteProject(const CDProjectData& project) {
    XMLDocument xml;
    xml.InsertEndChild(xml.NewDeclaration());
    XMLElement* root = xml.NewElement("cdproject");
    xml.InsertEndChild(root);
    root->InsertEndChild(CDTextToXml(xml, project.disc));
    XMLElement* list = xml.NewElement("tracklist");
    root->InsertEndChild(list);
    for (const CCDTrack& track : project.tracks) {
        XMLElement* t = xml.NewElement("track");
        list->InsertEndChild(t);
        t->InsertEndChild(CDTextToXml(xml, track.cdText));
        XMLElement* source = xml.NewElement("source");
        source->SetAttribute("filepath", track.sourcePath.c_str());
        source->SetAttribute("length", track.length);
        source->SetAttribute("pauselength", track.pause);
        const std::vector<std::int32_t> positions = track.IndexList();
        if (!positions.empty()) {
            XMLElement* indexes = xml.NewElement("indexlist");
            t->InsertEndChild(indexes);
            for (std::int32_t position : positions) {
                XMLElement* index = xml.NewElement("index");
                index->SetAttribute("position", position);
                indexes->InsertEndChild(index);
            }
        }
        t->InsertEndChild(source);
    }
    return Printed(xml);
}

// The size limit is checked here as well, so callers that pass text directly are bound by it too.
// Parse is given the length, so the text needs no terminating NUL.
std::optional<CDProjectData> ReadProject(const std::string& text, std::string* error,
                                         std::vector<SkippedTrack>* emptyTracks) {
    if (text.size() > kMaxProjectBytes) {
        Fail(error, "file too large");
        return std::nullopt;
    }
    XMLDocument xml;
    if (xml.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) {
        Fail(error, xml.ErrorStr() ? xml.ErrorStr() : "not XML");
        return std::nullopt;
    }
    const XMLElement* root = xml.FirstChildElement("cdproject");
    if (!root) {
        Fail(error, "no cdproject element");
        return std::nullopt;
    }
    CDProjectData project;
    CDTextFromXml(root->FirstChildElement("cdtext"), project.disc);
    // Without a tracklist the project simply has no tracks.
    const XMLElement* list = root->FirstChildElement("tracklist");
    // Whatever follows the first track is read as a track too, as the files were always read.
    std::size_t number = 0;
    for (const XMLElement* e = list ? list->FirstChildElement("track") : nullptr; e; e = e->NextSiblingElement()) {
        CCDTrack track;
        bool empty = false;
        // Counts every track element read, skipped ones included, so numbers match places in the
        // file from 1.
        ++number;
        if (!ReadTrack(e, track, error, &empty)) {
            // A malformed track, or an empty one when no list was given, refuses the whole file.
            if (!empty || !emptyTracks) return std::nullopt;
            emptyTracks->push_back({number, track.Title()});
            continue;
        }
        project.tracks.push_back(std::move(track));
    }
    return project;
}

// Falls back to an empty string when the formatter returns nothing.
std::string PlayTime(std::int64_t frames) {
    timeformat::Settings settings;
    settings.mode = timeformat::kMinutesSeconds;
    settings.sampleRate = kDiscRate;
    return timeformat::Format(settings, frames).value_or(std::string());
}

// Disc title and artist appear only when non-empty. Every track always gets title, artist and
// playtime children, even when they are empty.
std::string WriteDiscInfo(const CDProjectData& project) {
    XMLDocument xml;
    xml.InsertEndChild(xml.NewDeclaration());
    XMLElement* root = xml.NewElement("discinfo");
    xml.InsertEndChild(root);
    const std::pair<const char*, CCDTextInfo::Field> fields[] = {{"disctitle", CCDTextInfo::Title},
                                                                 {"discartist", CCDTextInfo::Performer}};
    for (const auto& [name, field] : fields) {
        if (project.disc[field].empty()) continue;
        XMLElement* f = xml.NewElement("field");
        f->SetAttribute("name", name);
        f->SetText(project.disc[field].c_str());
        root->InsertEndChild(f);
    }
    XMLElement* list = xml.NewElement("tracklist");
    root->InsertEndChild(list);
    for (const CCDTrack& track : project.tracks) {
        XMLElement* t = xml.NewElement("track");
        list->InsertEndChild(t);
        const std::pair<const char*, std::string> children[] = {{"title", track.cdText[CCDTextInfo::Title]},
                                                                 {"artist", track.cdText[CCDTextInfo::Performer]},
                                                                 {"playtime", PlayTime(track.length)}};
        for (const auto& [name, text] : children) {
            XMLElement* c = xml.NewElement(name);
            c->InsertEndChild(xml.NewText(text.c_str()));
            t->InsertEndChild(c);
        }
    }
    return Printed(xml);
}

}  // namespace cdfile
