// The CDDB protocol without a connection: records, the disc identifier, the request
// targets and the readers of the sites, query and entry (xmcd) answers. Answers come
// from outside: every value that goes back into a request is checked here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct CCDDBTrackPosition {
    int minutes = 0;
    int seconds = 0;
    int frames = 0;  // 75 per second
};
using CCDDBTableOfContents = std::vector<CCDDBTrackPosition>;  // tracks, then the lead-out

struct CCDDBSite {
    std::string host;
    int port = 80;
    std::string address = "/~cddb/cddb.cgi";
    int north = 1;
    int latitude = 0;  // minutes
    int east = 1;
    int longitude = 0;
    std::string description;
};

struct CCDDBQueryResult {
    std::string category;
    std::uint32_t discId = 0;
    std::string artist;
    std::string title;
};

struct CCDDBRecord {
    std::vector<int> frameOffsets;
    int discLength = 0;
    int revision = 0;
    std::string submitter, submitterVersion, submitterRemark;
    std::uint32_t discId = 0;
    std::string artist, title;
    std::vector<std::string> trackTitles;
    std::string extendedData;
    std::vector<std::string> extendedTrackData;
    std::vector<int> playOrder;
    int year = 0;
    std::string genre;
};

namespace cddb {

// Longest answer and longest line taken from a server.
constexpr std::size_t kMaxResponseBytes = std::size_t(1) << 20;
constexpr std::size_t kMaxLineBytes = 4096;
// Highest track number an entry may name (a disc has at most 99 tracks).
constexpr int kMaxTrackIndex = 98;
constexpr std::size_t kMaxTitleBytes = 255;

std::uint32_t ComputeDiscId(const CCDDBTableOfContents& toc);

// Every character that is no ASCII letter or digit becomes "_".
std::string GreetingWord(std::string_view text);
std::string HelloString(const std::string& user, const std::string& host, const std::string& client,
                        const std::string& version, int protocol);

// The request targets; with `proxy` the absolute form through a proxy.
std::string SitesTarget(const CCDDBSite& site, const std::string& hello, bool proxy);
std::string QueryTarget(const CCDDBSite& site, const CCDDBTableOfContents& toc, std::uint32_t discId,
                        const std::string& hello, bool proxy);
std::string ReadTarget(const CCDDBSite& site, const CCDDBQueryResult& match, std::uint32_t discId,
                       const std::string& hello, bool proxy);

// What may go back into a request.
bool IsHostName(std::string_view host);
bool IsSitePath(std::string_view path);
bool IsCategory(std::string_view category);

// Server bytes as text: UTF-8 when they are valid UTF-8, else ISO-8859-1.
std::string DecodeResponse(std::string_view bytes);
// Control characters out, then at most 255 bytes (never inside a character).
std::string CleanTitle(std::string_view text);

// The body of an answer (after the first blank line; empty when there is none) and its
// status (−1 when the first three characters are no number).
std::string_view ResponseBody(std::string_view response);
int ResponseStatus(std::string_view body);
// False when a line of the body is longer than kMaxLineBytes.
bool LinesWithinLimit(std::string_view body);

// The readers take a body. Sites and query: false when the status says no list or no
// match; lines that do not fit or fail the checks are skipped.
bool ParseSites(std::string_view body, std::vector<CCDDBSite>& sites);
bool ParseQuery(std::string_view body, std::vector<CCDDBQueryResult>& matches);
// An entry (status 210..219 and xmcd); false leaves the record reset or partly read.
bool ParseRead(std::string_view body, CCDDBRecord& record);

}  // namespace cddb
