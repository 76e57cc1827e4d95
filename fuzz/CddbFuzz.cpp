// CDDB answers come from any server: every reader must take any bytes, and whatever
// it keeps of a site or a match must pass the checks for going back into a request.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cd/CDDBParse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = cddb::DecodeResponse(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string_view body = cddb::ResponseBody(text).empty() ? std::string_view(text) : cddb::ResponseBody(text);
    std::vector<CCDDBSite> sites;
    cddb::ParseSites(body, sites);
    for (const CCDDBSite& site : sites)
        if (!cddb::IsHostName(site.host) || !cddb::IsSitePath(site.address) || site.port < 1 || site.port > 65535)
            std::abort();
    std::vector<CCDDBQueryResult> matches;
    cddb::ParseQuery(body, matches);
    for (const CCDDBQueryResult& match : matches)
        if (!cddb::IsCategory(match.category) || match.title.size() > cddb::kMaxTitleBytes) std::abort();
    CCDDBRecord record;
    if (cddb::ParseRead(body, record)) {
        if (record.trackTitles.size() > std::size_t(cddb::kMaxTrackIndex) + 1 ||
            record.trackTitles.size() != record.extendedTrackData.size())
            std::abort();
        for (const std::string& title : record.trackTitles)
            if (title.size() > cddb::kMaxTitleBytes) std::abort();
    }
    return 0;
}
