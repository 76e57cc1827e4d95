/*
 * Talks to a disc-database server over HTTP. ReadTableOfContents turns a disc's track starts and
 * lead-out into minute, second and frame positions. GetSites, Query and Read each check the site
 * and their arguments, then build a request target that includes a hello string made from the host
 * and user names. ReceiveResponse runs one exchange with an optional proxy, timeouts, a size cap
 * and a cancel flag, then cuts the answer at its terminating dot line and keeps it in
 * m_strLastResponse. Callers parse that text or throw CCDDBException carrying it.
 */
#include "cd/CDDB.h"

#include <pwd.h>
#include <unistd.h>

#include <cstring>

#include "platform/cdaudio/CdAudio.h"
#include "platform/net/HttpExchange.h"

namespace {

constexpr std::uint32_t kSocketErrorBase = 0x80070000;
constexpr std::uint32_t kHostNotFound = 11001;
constexpr std::uint32_t kConnectionRefused = 10061;
constexpr std::uint32_t kConnectionReset = 10054;
constexpr std::uint32_t kDriveNotReady = 0x0113;  // the drive or image cannot be read

CCDDBTrackPosition CddbMsf(std::int64_t lsn) {
    // Example: lsn 0 gives f = 150, that is 0 minutes, 2 seconds and 0 frames; 4500 = 75 * 60
    // frames per minute.
    const std::int64_t f = lsn + 150;
    return CCDDBTrackPosition{int(f / 4500), int((f / 75) % 60), int(f % 75)};
}

// The Part of the protocol that decides when an answer is whole (query answers may end
// after their status line).
bool CddbAnswerComplete(std::string_view text, bool query) {
    if (query) {
        const std::size_t head = text.find("\r\n\r\n");
        if (head != std::string_view::npos && text.size() > head + 4) {
            const std::string_view body = text.substr(head + 4);
            const int status = cddb::ResponseStatus(body);
            // After the header's blank line, a body of at most two bytes, or one whose status lies
            // outside 210 to 219, is whole without a dot line; for example, status 200 completes
            // at its status line.
            if (body.size() <= 2 || (status >= 0 && (status < 210 || status > 219))) return true;
        }
    }
    return text.find("\r\n.\r\n") != std::string_view::npos;
}

}  // namespace

std::string CCDDBException::GetErrorMessage() const {
    if (m_bMci) return "Das CD-Laufwerk konnte nicht gelesen werden.";
    // Codes below 0x10000, or whose bits 16 to 28 equal 4, show the stored text; all others show
    // strerror of their low 16 bits.
    if (((m_code >> 16) & 0x1FFF) == 4 || m_code < 0x10000) return m_text;
    return std::strerror(int(m_code & 0xFFFF));
}

CCDDB::CCDDB() {
    char host[261] = {};
    // The buffer is zeroed and one byte short is passed, so a truncated host name stays
    // terminated; "Unknown" is used when gethostname fails.
    m_strHostName = cddb::GreetingWord(::gethostname(host, sizeof host - 1) == 0 ? host : "Unknown");
    std::string user = "Unknown";
    // "Unknown" unless the passwd entry has a non-empty name; the name is cut to 257 characters.
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_name && *pw->pw_name) user = pw->pw_name;
    m_strUserName = cddb::GreetingWord(user.substr(0, 257));
}

std::string CCDDB::GetHelloString() {
    return cddb::HelloString(m_strUserName, m_strHostName, kClientName, kClientVersion, kProtocolLevel);
}

void CCDDB::ReadTableOfContents(const std::string& device, CCDDBTableOfContents& toc) {
    toc.clear();
    std::unique_ptr<cdaudio::Disc> disc = cdaudio::Disc::Open(device);
    cdaudio::Toc table;
    // Flagged as a drive error, so GetErrorMessage shows the fixed drive message.
    if (!disc || !disc->ReadToc(table)) throw CCDDBException(true, kDriveNotReady, "");
    bool audio = false;
    for (const cdaudio::TocTrack& track : table.tracks) audio = audio || track.audio;
    if (!audio) throw CCDDBException(false, CDDB_E_NO_AUDIO, "");
    // Every track is listed, data tracks too, followed by the lead-out, so toc holds one more
    // entry than there are tracks.
    for (const cdaudio::TocTrack& track : table.tracks) toc.push_back(CddbMsf(track.lsn));
    toc.push_back(CddbMsf(table.leadOut));
}

bool CCDDB::ReceiveResponse(const CCDDBSite& site, const std::string& target, ResponseKind kind) {
    net::HttpExchangeRequest request;
    request.host = site.host;
    request.port = site.port;
    request.target = target;
    if (UseProxy()) {
        request.proxyHost = m_strProxyServer;
        request.proxyPort = m_nProxyPort;
        request.proxyUser = m_strProxyUser;
        request.proxyPassword = m_strProxyPassword;
    }
    request.stallMilliseconds = m_waitMilliseconds;
    request.totalMilliseconds = m_commandMilliseconds;
    request.maxBytes = cddb::kMaxResponseBytes;
    const bool query = kind == ResponseKind::Query;
    request.complete = [query](std::string_view text) { return CddbAnswerComplete(text, query); };
    request.cancel = &m_cancel;
    std::string received;
    const net::HttpExchangeResult result = net::RunHttpExchange(request, received);
    if (result == net::HttpExchangeResult::Complete) {
        const std::size_t end = received.find("\r\n.\r\n");
        // The dot line is cut only from complete answers; partial ones are kept whole for the
        // exception text.
        if (end != std::string::npos) received.resize(end);
    }
    m_strLastResponse = cddb::DecodeResponse(received);
    // Unusable when over the size cap or, for a complete answer, when its body lines exceed the
    // limit; Read uses this to pick its error.
    m_bUnusable = result == net::HttpExchangeResult::TooLarge;
    switch (result) {
    case net::HttpExchangeResult::Complete:
        m_bUnusable = !cddb::LinesWithinLimit(cddb::ResponseBody(m_strLastResponse));
        return !m_bUnusable;
    case net::HttpExchangeResult::ConnectFailed:
        // The base is combined with one of two codes: the host-not-found code when nothing
        // arrived, the refused code otherwise.
        throw CCDDBException(false, kSocketErrorBase + (received.empty() ? kHostNotFound : kConnectionRefused), "");
    case net::HttpExchangeResult::Failed:
        // A failure with nothing received throws; a partial answer only returns false.
        if (received.empty()) throw CCDDBException(false, kSocketErrorBase + kConnectionReset, "");
        return false;
    default:
        return false;
    }
}

void CCDDB::GetSites(const CCDDBSite& site, std::vector<CCDDBSite>& sites) {
    sites.clear();
    if (!cddb::IsHostName(site.host) || !cddb::IsSitePath(site.address) || site.port < 1 || site.port > 65535)
        throw CCDDBException(false, CDDB_E_SITES, "");
    if (!ReceiveResponse(site, cddb::SitesTarget(site, GetHelloString(), UseProxy()), ResponseKind::Plain) ||
        !cddb::ParseSites(cddb::ResponseBody(m_strLastResponse), sites))
        throw CCDDBException(false, CDDB_E_SITES, m_strLastResponse);
}

void CCDDB::Query(const CCDDBTableOfContents& toc, const CCDDBSite& site, std::uint32_t discId,
                  std::vector<CCDDBQueryResult>& matches) {
    matches.clear();
    if (!cddb::IsHostName(site.host) || !cddb::IsSitePath(site.address) || site.port < 1 || site.port > 65535 ||
        toc.size() < 2)
        throw CCDDBException(false, CDDB_E_QUERY, "");
    if (!ReceiveResponse(site, cddb::QueryTarget(site, toc, discId, GetHelloString(), UseProxy()), ResponseKind::Query) ||
        !cddb::ParseQuery(cddb::ResponseBody(m_strLastResponse), matches))
        throw CCDDBException(false, CDDB_E_QUERY, m_strLastResponse);
}

void CCDDB::Read(const CCDDBSite& site, const CCDDBQueryResult& match, std::uint32_t discId, CCDDBRecord& record) {
    if (!cddb::IsHostName(site.host) || !cddb::IsSitePath(site.address) || site.port < 1 || site.port > 65535 ||
        !cddb::IsCategory(match.category))
        throw CCDDBException(false, CDDB_E_QUERY, "");
    const bool received =
        ReceiveResponse(site, cddb::ReadTarget(site, match, discId, GetHelloString(), UseProxy()), ResponseKind::Plain);
    if (!received) {
        // An answer cut off by the caps is unusable, not missing.
        if (m_bUnusable) throw CCDDBException(false, CDDB_E_READ, m_strLastResponse);
        throw CCDDBException(false, CDDB_E_QUERY, m_strLastResponse);
    }
    if (!cddb::ParseRead(cddb::ResponseBody(m_strLastResponse), record))
        throw CCDDBException(false, CDDB_E_READ, m_strLastResponse);
    // The record always ends up carrying the requested disc id, whatever the server returned.
    if (record.discId != discId) record.discId = discId;
}
