// CDDB answers come from any server: every reader must take any bytes, and whatever
// it keeps of a site or a match must pass the checks for going back into a request.
// With SONAVELLE_FUZZ_SEEDS=<folder> the target first writes answers there as the
// tests' CDDB server sends them: a sites list, inexact and exact query answers, an entry
// (ISO-8859-1 in one, to reach the decoding).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string_view>

#include "cd/CDDBParse.h"
#include "tests/cdaudio/CddbServer.h"

namespace {

void CddbWriteSeeds(const std::string& folder) {
    using cdaudiotest::CddbServer;
    const std::string entry =
        "210 rock 0c012a02 CD database entry follows\r\n# xmcd\r\n#\r\n# Track frame offsets:\r\n#\t150\r\n"
        "#\t14270\r\n#\r\n# Disc length: 300 seconds\r\n#\r\n# Revision: 2\r\n# Submitted via: prog 1.0 x\r\n#\r\n"
        "DISCID=0c012a02\r\nDTITLE=Band / Album\r\nDYEAR=1999\r\nDGENRE=Rock\r\nTTITLE0=One\\nline\r\n"
        "TTITLE1=Tab\\there\r\nEXTD=Notiz\r\nEXTT0=\r\nEXTT1=\r\nPLAYORDER=1,0\r\n.\r\n";
    const std::pair<const char*, std::string> seeds[] = {
        {"sites", CddbServer::Http(cdaudiotest::CddbSitesBody(8880))},
        {"sites-two", CddbServer::Http("210 OK\r\na.example http 80 /~cddb/cddb.cgi N037.21 W122.05 First\r\n"
                                       "b.example http 8080 /cgi S010.30 E001.15 Second\r\n.\r\n")},
        {"query", CddbServer::Http("211 close matches\r\nrock 0a0b0c0d Artist / Title\r\nmisc 0a0b0c0e Title only\r\n.\r\n")},
        {"exact", CddbServer::Http("200 rock 0c012a02 Band / Album\r\n")},
        {"entry", CddbServer::Http(entry)},
        {"latin1", CddbServer::Http("211 close\r\nfolk 00000001 S\xE4nger / Gr\xFC\xDF\r\n.\r\n")},
    };
    for (const auto& [name, text] : seeds) std::ofstream(folder + "/seed-" + name, std::ios::binary) << text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* seeds = std::getenv("SONAVELLE_FUZZ_SEEDS")) CddbWriteSeeds(seeds);
    return 0;
}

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
