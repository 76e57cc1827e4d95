// The CDDB client: the disc identifier from the drive's table of contents, and the
// sites, query and read commands over HTTP/1.0, directly or through an HTTP proxy.
// Calls block; the extraction dialog runs them on a worker thread and may cancel.
#pragma once

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "cd/CDDBParse.h"

class CCDDBException : public std::runtime_error {
public:
    CCDDBException(bool mci, std::uint32_t code, std::string text)
        : std::runtime_error("CDDB error"), m_bMci(mci), m_code(code), m_text(std::move(text)) {}
    // The message for the user (the extraction dialog shows its own instead).
    std::string GetErrorMessage() const;

    bool m_bMci;
    std::uint32_t m_code;
    std::string m_text;
};

// Codes thrown besides the drive's (m_bMci) and the connection's (0x80070000 + error).
constexpr std::uint32_t CDDB_E_NO_AUDIO = 0x80040201;
constexpr std::uint32_t CDDB_E_SITES = 512;
constexpr std::uint32_t CDDB_E_QUERY = 516;
constexpr std::uint32_t CDDB_E_READ = 517;

class CCDDB {
public:
    CCDDB();
    virtual ~CCDDB() = default;

    // The table of contents of a drive or image (positions as MSF of LSN + 150, then the
    // lead-out). Throws when the disc cannot be read or holds no audio track.
    void ReadTableOfContents(const std::string& device, CCDDBTableOfContents& toc);
    static std::uint32_t ComputeDiscId(const CCDDBTableOfContents& toc) { return cddb::ComputeDiscId(toc); }
    // Sites that pass the checks; throws 512 when no list arrives.
    void GetSites(const CCDDBSite& site, std::vector<CCDDBSite>& sites);
    // Throws 516 when there is no match.
    void Query(const CCDDBTableOfContents& toc, const CCDDBSite& site, std::uint32_t discId,
               std::vector<CCDDBQueryResult>& matches);
    // Throws 516 when no entry arrives and 517 when it does not read as one.
    void Read(const CCDDBSite& site, const CCDDBQueryResult& match, std::uint32_t discId, CCDDBRecord& record);

    virtual std::string GetHelloString();

    // From any thread: the running command ends soon with an exception.
    void Cancel() { m_cancel = true; }

    // The proxy (an empty server means none) and its Basic authorization.
    std::string m_strProxyServer;
    int m_nProxyPort = 80;
    std::string m_strProxyUser;
    std::string m_strProxyPassword;
    // The longest wait for the next byte and for a whole command.
    long m_waitMilliseconds = 60000;
    long m_commandMilliseconds = 120000;
    // The last answer received (complete or not), as text.
    std::string m_strLastResponse;

    std::string m_strHostName;
    std::string m_strUserName;
    static constexpr const char* kClientName = "MfcCDDB";
    static constexpr const char* kClientVersion = "1.30";
    static constexpr int kProtocolLevel = 5;

protected:
    enum class ResponseKind { Plain, Query };
    // Sends one request and receives its answer; false when no complete answer came.
    // Throws when no connection could be made.
    virtual bool ReceiveResponse(const CCDDBSite& site, const std::string& target, ResponseKind kind);

private:
    bool UseProxy() const { return !m_strProxyServer.empty(); }
    std::atomic<bool> m_cancel{false};
    bool m_bUnusable = false;  // the last answer broke a cap
};
