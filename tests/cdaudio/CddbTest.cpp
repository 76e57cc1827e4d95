// The CDDB client: its tables and readers, then whole commands against a server on the
// loopback address (direct and through a proxy), with the caps and checks on answers.
#include <gtest/gtest.h>

#include "cd/CDDB.h"
#include "tests/cdaudio/CddbServer.h"

namespace cddbtest {
namespace {

using cdaudiotest::CddbServer;

// Two tracks and the lead-out as minutes, seconds and frames: 0:02:00 is frame 150 and 3:10:20 is
// 3 * 4500 + 10 * 75 + 20 = 14270, the offsets the query targets send. The lead-out at 5:00 gives
// the 300 seconds.
CCDDBTableOfContents TwoTracks() { return {{0, 2, 0}, {3, 10, 20}, {5, 0, 0}}; }

TEST(CddbTables, DiscIdAndGreeting) {
    // Start seconds 2 and 190 have digit sums 2 and 10, so 12 = 0x0C; the disc runs 300 - 2 = 298
    // = 0x12A seconds; and two tracks give 0x02.
    EXPECT_EQ(CCDDB::ComputeDiscId(TwoTracks()), 0x0C012A02u);
    // Space, hyphen and dot each become an underscore in this case.
    EXPECT_EQ(cddb::GreetingWord("my host-name.lan"), "my_host_name_lan");
    // User, host, program and version are joined with plus signs, and the protocol level follows
    // as proto.
    EXPECT_EQ(cddb::HelloString("u", "h", "MfcCDDB", "1.30", 5), "hello=u+h+MfcCDDB+1.30&proto=5");
}

TEST(CddbTables, RequestTargetsDirectAndThroughAProxy) {
    CCDDBSite site;
    site.host = "cddb.example";
    const std::string hello = "hello=u+h+MfcCDDB+1.30&proto=5";
    // Only the category and disc id matter to a read target; the artist and title stay empty.
    CCDDBQueryResult match{"rock", 0x0C012A02, "", ""};
    struct Case {
        std::string got, want;
    } cases[] = {
        {cddb::SitesTarget(site, hello, false), "/~cddb/cddb.cgi?cmd=sites&" + hello},
        {cddb::SitesTarget(site, hello, true), "http://cddb.example/~cddb/cddb.cgi?cmd=sites&" + hello},
        {cddb::QueryTarget(site, TwoTracks(), 0x0C012A02, hello, false),
         "/~cddb/cddb.cgi?cmd=cddb+query+0c012a02+2+150+14270+300&" + hello},
        {cddb::QueryTarget(site, TwoTracks(), 0x0C012A02, hello, true),
         "http://cddb.example/~cddb/cddb.cgi?cmd=cddb+query+0c012a02+2+150+14270+300&" + hello},
        {cddb::ReadTarget(site, match, 0x0C012A02, hello, false), "/~cddb/cddb.cgi?cmd=cddb+read+rock+0c012a02&" + hello},
        {cddb::ReadTarget(site, match, 0x0C012A02, hello, true),
         "http://cddb.example/~cddb/cddb.cgi?cmd=cddb+read+rock+0c012a02&" + hello},
    };
    // Direct requests carry only the path and query, while through a proxy the target is the
    // absolute URL with the site's host. Disc ids go out as eight lower-case hex digits.
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(CddbTables, QueryAnswers) {
    std::vector<CCDDBQueryResult> m;
    // A 202 no-match and a status cut off after one digit both yield false.
    EXPECT_FALSE(cddb::ParseQuery("202 No match for disc ID 0c012a02.\r\n", m));
    EXPECT_FALSE(cddb::ParseQuery("2", m));

    // A 200 answer holds one match on its status line: category, hex disc id, then artist and
    // title split at the slash with spaces around it.
    ASSERT_TRUE(cddb::ParseQuery("200 rock 0a0b0c0d Artist / Title\r\n", m));
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].category, "rock");
    EXPECT_EQ(m[0].discId, 0x0A0B0C0Du);
    EXPECT_EQ(m[0].artist, "Artist");
    EXPECT_EQ(m[0].title, "Title");

    // A 211 answer lists one match per line after the status.
    ASSERT_TRUE(cddb::ParseQuery("211 Found inexact matches\r\nrock 0a0b0c0d A / B\r\nmisc 0a0b0c0e C / D\r\n", m));
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[1].category, "misc");
    EXPECT_EQ(m[1].title, "D");

    // Without the separator the whole text is the title, and the artist is empty.
    ASSERT_TRUE(cddb::ParseQuery("200 jazz 12345678 Just a title\r\n", m));
    EXPECT_EQ(m[0].artist, "");
    EXPECT_EQ(m[0].title, "Just a title");

    // Values that would go back into a request are checked; the bad line is skipped.
    ASSERT_TRUE(cddb::ParseQuery("211 x\r\nRock 0a0b0c0d A / B\r\nrock zz A / B\r\nrock\r 0a0b0c0d X\r\nfolk 00000001 E / F\r\n", m));
    // An upper-case category, a disc id that is not hex and a category with a carriage return in
    // it are each dropped, leaving only the folk line.
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].category, "folk");
}

TEST(CddbTables, SitesAnswers) {
    std::vector<CCDDBSite> sites;
    // Of these lines, a host with a slash, port 70000, a protocol other than http and a path with
    // a query are dropped. The last line is kept even though it has no description.
    ASSERT_TRUE(cddb::ParseSites("210 OK\r\n"
                                 "a.example http 80 /~cddb/cddb.cgi N037.21 W122.05 First site\r\n"
                                 "b.example/x http 80 /~cddb/cddb.cgi N000.00 W000.00 slash in host\r\n"
                                 "c.example http 70000 /cgi N000.00 W000.00 port\r\n"
                                 "d.example cddbp 8880 - N000.00 W000.00 not http\r\n"
                                 "e.example http 8080 /a?b N000.00 W000.00 query in path\r\n"
                                 "f.example http 8080 /cgi S010.30 E001.15\r\n",
                                 sites));
    ASSERT_EQ(sites.size(), 2u);
    EXPECT_EQ(sites[0].host, "a.example");
    EXPECT_EQ(sites[0].north, 1);
    // Coordinates are kept as whole minutes: N037.21 is 37 * 60 + 21 = 2241 and W122.05 is 122 *
    // 60 + 5 = 7325, with north set and east clear.
    EXPECT_EQ(sites[0].latitude, 37 * 60 + 21);
    EXPECT_EQ(sites[0].east, 0);
    EXPECT_EQ(sites[0].longitude, 122 * 60 + 5);
    EXPECT_EQ(sites[0].description, "First site");
    // The second kept site is f.example, whose S latitude clears north.
    EXPECT_EQ(sites[1].port, 8080);
    EXPECT_EQ(sites[1].north, 0);
    // A status other than 210 yields false.
    EXPECT_FALSE(cddb::ParseSites("401 No site information available.\r\n", sites));
}

std::string Xmcd(const std::string& lines, bool submitted = true) {
    // Builds a 210 read answer with an xmcd header: frame offsets 150 and 14270, 300 seconds,
    // revision 3, an optional submission line, then DISCID and the given lines. It has no dot
    // terminator, so answers sent by a server append one.
    return "210 rock 0c012a02 CD database entry follows\r\n# xmcd\r\n#\r\n# Track frame offsets:\r\n#\t150\r\n#\t14270\r\n#\r\n"
           "# Disc length: 300 seconds\r\n#\r\n# Revision: 3\r\n" +
           std::string(submitted ? "# Submitted via: prog 1.0 remark\r\n" : "") + "#\r\nDISCID=0c012a02\r\n" + lines;
}

TEST(CddbTables, XmcdEntries) {
    CCDDBRecord r;
    // Two TTITLE0 lines are joined into one title. The backslash escapes for tab, line feed and
    // backslash are decoded first, then control characters are removed, so only the backslash
    // survives.
    ASSERT_TRUE(cddb::ParseRead(Xmcd("DTITLE=Band / Album\r\nDYEAR=1999\r\nDGENRE=Rock\r\nTTITLE0=Part one\r\n"
                                     "TTITLE0= and two\r\nTTITLE1=Tab\\there\\nline\\\\end\r\nEXTD=\r\nEXTT0=\r\nEXTT1=\r\n"
                                     "PLAYORDER=1,0\r\n"),
                                r));
    EXPECT_EQ(r.frameOffsets, (std::vector<int>{150, 14270}));
    EXPECT_EQ(r.discLength, 300);
    EXPECT_EQ(r.revision, 3);
    // The submission line is split at its spaces into program, version and remark.
    EXPECT_EQ(r.submitter, "prog");
    EXPECT_EQ(r.submitterVersion, "1.0");
    EXPECT_EQ(r.submitterRemark, "remark");
    EXPECT_EQ(r.discId, 0x0C012A02u);
    EXPECT_EQ(r.artist, "Band");
    EXPECT_EQ(r.title, "Album");
    EXPECT_EQ(r.year, 1999);
    EXPECT_EQ(r.genre, "Rock");
    ASSERT_EQ(r.trackTitles.size(), 2u);
    EXPECT_EQ(r.trackTitles[0], "Part one and two");
    // Tab and line feed are control characters: titles keep neither.
    EXPECT_EQ(r.trackTitles[1], "Tabhereline\\end");
    EXPECT_EQ(r.playOrder, (std::vector<int>{1, 0}));

    // A DTITLE without the separator fills both artist and title with the whole text.
    ASSERT_TRUE(cddb::ParseRead(Xmcd("DTITLE=No separator\r\nTTITLE0=x\r\nEXTT0=\r\n"), r));
    EXPECT_EQ(r.artist, "No separator");
    EXPECT_EQ(r.title, "No separator");

    // Out of order: the list grows and keeps what it read.
    ASSERT_TRUE(cddb::ParseRead(Xmcd("DTITLE=A / B\r\nTTITLE5=five\r\nTTITLE3=three\r\nEXTT5=\r\n"), r));
    // The list is sized by the highest index seen, 5, so it holds six entries.
    ASSERT_EQ(r.trackTitles.size(), 6u);
    EXPECT_EQ(r.trackTitles[5], "five");
    EXPECT_EQ(r.trackTitles[3], "three");

    const std::string failing[] = {
        Xmcd("DTITLE=A / B\r\nTTITLE0=x\r\nEXTT0=\r\n", false),   // no submission line
        Xmcd("DTITLE=A / B\r\nTTITLE999=x\r\nEXTT999=\r\n"),      // a track number no disc has
        Xmcd("DTITLE=A / B\r\nTTITLE0=x\r\nTTITLE1=y\r\nEXTT0=\r\n"),  // titles and extended data disagree
        Xmcd("TTITLE0=x\r\nEXTT0=\r\n"),                          // no disc title
        "401 rock 0c012a02 No such CD entry in database.\r\n",
    };
    // r is reused across bodies, and only the false result is checked, not what r holds
    // afterwards.
    for (const std::string& body : failing) EXPECT_FALSE(cddb::ParseRead(body, r)) << body;
}

TEST(CddbTables, TextFromServersAndDiscs) {
    EXPECT_EQ(cddb::DecodeResponse("K\xc3\xbcnstler"), "K\xc3\xbcnstler");
    // Valid UTF-8 passes unchanged; a lone 0xFC byte is not valid UTF-8, so it is read as Latin-1
    // and comes back in its two-byte UTF-8 form.
    EXPECT_EQ(cddb::DecodeResponse("K\xfcnstler"), "K\xc3\xbcnstler");
    // C0 controls, the escape byte, DEL and the two-byte C1 control are removed, but the printable
    // bytes after the escape stay.
    EXPECT_EQ(cddb::CleanTitle("a\x01\x1b[31mb\x7f\xc2\x85"), "a[31mb");
    const std::string longTitle = std::string(254, 'a') + "\xc3\xbc" + "tail";
    // After 254 ASCII bytes comes a two-byte character, and the cut drops it whole, with
    // everything after it, instead of splitting it.
    EXPECT_EQ(cddb::CleanTitle(longTitle), std::string(254, 'a'));
}

// ---- against a server ---------------------------------------------------------------

std::string TargetOf(const std::string& request) {
    // Takes the request line's second field, between its first two spaces: for GET /x HTTP/1.0 it
    // is /x.
    const std::size_t start = request.find(' ') + 1;
    return request.substr(start, request.find(' ', start) - start);
}

struct Canned {
    std::string sites, query, read;
    // Answers by the command in the target; anything else gets a bare 404.
    std::string operator()(const std::string& request) const {
        const std::string target = TargetOf(request);
        if (target.find("cmd=sites") != std::string::npos) return CddbServer::Http(sites);
        if (target.find("cmd=cddb+query") != std::string::npos) return CddbServer::Http(query);
        if (target.find("cmd=cddb+read") != std::string::npos) return CddbServer::Http(read);
        return "HTTP/1.0 404 Not Found\r\n\r\n";
    }
};

class CddbServerTest : public ::testing::Test {
protected:
    // Builds a site on the loopback address at the given port, with the other fields left at their
    // defaults.
    CCDDBSite Site(int port) {
        CCDDBSite site;
        site.host = "127.0.0.1";
        site.port = port;
        return site;
    }
    CCDDB client;
};

TEST_F(CddbServerTest, AFullLookup) {
    Canned canned;
    std::unique_ptr<CddbServer> server;
    // The server is made before the canned answers are filled in, because the sites answer must
    // name the server's own port. The handler reads canned by reference, so it sees the later
    // assignments.
    server = std::make_unique<CddbServer>([&](const std::string& r) { return canned(r); });
    canned.sites = cdaudiotest::CddbSitesBody(server->Port());
    canned.query = "200 rock 0c012a02 Band / Album\r\n";
    // A read answer needs its dot terminator when sent.
    canned.read = Xmcd("DTITLE=Band / Album\r\nTTITLE0=One\r\nTTITLE1=Two\r\nEXTT0=\r\nEXTT1=\r\n") + ".\r\n";

    std::vector<CCDDBSite> sites;
    // The sites, query and read calls each make one request, in this order, which the targets
    // below check.
    client.GetSites(Site(server->Port()), sites);
    ASSERT_EQ(sites.size(), 1u);
    std::vector<CCDDBQueryResult> matches;
    client.Query(TwoTracks(), sites[0], CCDDB::ComputeDiscId(TwoTracks()), matches);
    ASSERT_EQ(matches.size(), 1u);
    CCDDBRecord record;
    client.Read(sites[0], matches[0], 0x0C012A02, record);
    EXPECT_EQ(record.trackTitles, (std::vector<std::string>{"One", "Two"}));

    const auto requests = server->Requests();
    ASSERT_EQ(requests.size(), 3u);
    const std::string hello = client.GetHelloString();
    EXPECT_EQ(server->Targets()[0], "/~cddb/cddb.cgi?cmd=sites&" + hello);
    EXPECT_EQ(server->Targets()[1], "/~cddb/cddb.cgi?cmd=cddb+query+0c012a02+2+150+14270+300&" + hello);
    EXPECT_EQ(server->Targets()[2], "/~cddb/cddb.cgi?cmd=cddb+read+rock+0c012a02&" + hello);
    // From the space after the target on: HTTP/1.0, then only a Host header with the port, then
    // the blank line.
    EXPECT_EQ(requests[0].substr(requests[0].find(' ', 4)), " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(server->Port()) + "\r\n\r\n");
}

TEST_F(CddbServerTest, ThroughAProxyThatWantsBasicAuthorization) {
    // The proxy role: an absolute target and the right credentials, else 407.
    CddbServer proxy([](const std::string& request) {
        if (request.find("Proxy-Authorization: Basic dXNlcjo=\r\n") == std::string::npos)
            return std::string("HTTP/1.0 407 Proxy Authentication Required\r\n\r\n");
        return CddbServer::Http("210 OK\r\nsite.example http 80 /~cddb/cddb.cgi N000.00 W000.00 Via proxy\r\n.\r\n");
    });
    client.m_strProxyServer = "127.0.0.1";
    client.m_nProxyPort = proxy.Port();
    client.m_strProxyUser = "user";
    CCDDBSite site;
    site.host = "cddb.example";
    std::vector<CCDDBSite> sites;
    client.GetSites(site, sites);
    ASSERT_EQ(sites.size(), 1u);
    EXPECT_EQ(sites[0].host, "site.example");
    ASSERT_EQ(proxy.Targets().size(), 1u);
    EXPECT_EQ(proxy.Targets()[0], "http://cddb.example/~cddb/cddb.cgi?cmd=sites&" + client.GetHelloString());
    // The Host header names the site without a port.
    EXPECT_NE(proxy.Requests()[0].find("\r\nHost: cddb.example\r\n"), std::string::npos);
}

TEST_F(CddbServerTest, AnswersThatBreakTheCapsOrStallFail) {
    struct Case {
        const char* what;
        CddbServer::Mode mode;
        std::string body;
    } cases[] = {
        {"sends forever", CddbServer::Mode::Forever, ""},
        {"stalls", CddbServer::Mode::Stall, "210 OK\r\n"},
        {"a line over 4096 bytes", CddbServer::Mode::Answer, "210 OK\r\n" + std::string(5000, 'a') + "\r\n.\r\n"},
        {"closes early", CddbServer::Mode::Answer, "210 OK\r\n"},
    };
    // One second bounds the stall case, so the loop doesn't wait long on a stalled server.
    client.m_waitMilliseconds = 1000;
    for (const Case& c : cases) {
        // A new server for each case, holding c by reference; leaving the loop body destroys it
        // and stops its listener.
        CddbServer server([&](const std::string&) { return CddbServer::Http(c.body); }, c.mode);
        std::vector<CCDDBSite> sites;
        try {
            client.GetSites(Site(server.Port()), sites);
            ADD_FAILURE() << c.what;
        } catch (const CCDDBException& e) {
            EXPECT_EQ(e.m_code, CDDB_E_SITES) << c.what;
            // Every case fails with the sites code, and the exception's text stays within the
            // response cap even when the server sent far more.
            EXPECT_LE(e.m_text.size(), cddb::kMaxResponseBytes) << c.what;
        }
    }
}

TEST_F(CddbServerTest, ReadFailuresCarryTheirCodes) {
    struct Case {
        const char* what;
        std::string body;
        std::uint32_t code;
    } cases[] = {
        {"no entry", "401 rock 0c012a02 No such CD entry in database.\r\n.\r\n", CDDB_E_READ},
        {"an entry without submission line", Xmcd("DTITLE=A / B\r\nTTITLE0=x\r\nEXTT0=\r\n", false) + ".\r\n", CDDB_E_READ},
        {"closed before the end", "210 rock 0c012a02 entry\r\n# xmcd\r\n", CDDB_E_QUERY},
        {"a line over 4096 bytes", Xmcd("DTITLE=" + std::string(5000, 'a') + "\r\n") + ".\r\n", CDDB_E_READ},
    };
    // An answer cut off before its end is reported with the query code, the others with the read
    // code.
    for (const Case& c : cases) {
        CddbServer server([&](const std::string&) { return CddbServer::Http(c.body); });
        CCDDBRecord record;
        try {
            // Read needs no sites or query call first, since the match is built by hand.
            client.Read(Site(server.Port()), CCDDBQueryResult{"rock", 0x0C012A02, "", ""}, 0x0C012A02, record);
            ADD_FAILURE() << c.what;
        } catch (const CCDDBException& e) {
            EXPECT_EQ(e.m_code, c.code) << c.what;
        }
    }
}

TEST_F(CddbServerTest, UncheckedValuesFromAnswersNeverReachARequest) {
    // The query offers a category with a line break and a good one; the sites list a host
    // with a slash and a good one. Only the good ones are asked.
    Canned canned;
    CddbServer server([&](const std::string& r) { return canned(r); });
    canned.sites = "210 OK\r\nevil.example/x http " + std::to_string(server.Port()) +
                   " /~cddb/cddb.cgi N000.00 W000.00 Bad\r\n127.0.0.1 http " + std::to_string(server.Port()) +
                   " /~cddb/cddb.cgi N000.00 W000.00 Good\r\n.\r\n";
    // The raw line break splits the first offer into a line holding only rock, with no id, and a
    // line whose category is X:. The second offer has a literal backslash sequence in its
    // category. All are dropped, leaving misc.
    canned.query = "211 close matches\r\nrock\r\nX: 0c012a02 Bad / Entry\r\nrock\\r\\nX: 0c012a02 Bad / Entry\r\nmisc 0c012a02 Good / Entry\r\n.\r\n";
    std::vector<CCDDBSite> sites;
    client.GetSites(Site(server.Port()), sites);
    // Only the loopback site is kept, because the slash in the other host drops it.
    ASSERT_EQ(sites.size(), 1u);
    std::vector<CCDDBQueryResult> matches;
    client.Query(TwoTracks(), sites[0], 0x0C012A02, matches);
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0].category, "misc");
    // A match handed in with a bad category is refused before anything is sent.
    const std::size_t before = server.Requests().size();
    CCDDBRecord record;
    // A category with a line break is refused even when the match is handed in rather than parsed.
    EXPECT_THROW(client.Read(sites[0], CCDDBQueryResult{"rock\r\nX:", 1, "", ""}, 1, record), CCDDBException);
    CCDDBSite bad = sites[0];
    bad.host = "evil.example/x";
    EXPECT_THROW(client.GetSites(bad, sites), CCDDBException);
    EXPECT_EQ(server.Requests().size(), before);
}

TEST_F(CddbServerTest, AQueryAnsweredWithNoMatchEndsAtItsStatusLine) {
    // 202 without a terminator: the answer is complete after its status, no wait.
    CddbServer server([](const std::string&) { return CddbServer::Http("202 No match for disc ID 0c012a02.\r\n"); },
                      CddbServer::Mode::Stall);
    // In stall mode the server holds the connection open after answering, so this passes only
    // because the client stops at the 202 status line instead of waiting for a terminator or the
    // close.
    std::vector<CCDDBQueryResult> matches;
    try {
        client.Query(TwoTracks(), Site(server.Port()), 0x0C012A02, matches);
        ADD_FAILURE();
    } catch (const CCDDBException& e) {
        EXPECT_EQ(e.m_code, CDDB_E_QUERY);
        // The exception text carries the server's status line.
        EXPECT_NE(e.m_text.find("202 No match"), std::string::npos);
    }
}

TEST_F(CddbServerTest, NoServerIsAConnectionError) {
    int port = 0;
    {
        // A server with no handler, destroyed at once, so nothing is listening on its port
        // afterwards.
        CddbServer gone(nullptr);
        port = gone.Port();
    }
    std::vector<CCDDBSite> sites;
    try {
        client.GetSites(Site(port), sites);
        ADD_FAILURE();
    } catch (const CCDDBException& e) {
        // The high half 0x8007 marks an HRESULT that wraps a system error code, so a refused
        // connection comes through as that rather than as a CDDB code.
        EXPECT_EQ(e.m_code & 0xFFFF0000u, 0x80070000u);
    }
}

}  // namespace
}  // namespace cddbtest
