// The calendar feeds over HTTP: an .ics read back through libical and a CSV against the
// calendar the calls give, the feed key's operator and rights, bad ranges, and no key in the log.
#include "platform/core/date.h"
#include "platform/db/connection.h"
#include "server/transport/authenticator.h"
#include "server/transport/feed_keys.h"
#include "tests/net/json_post.h"
#include "tests/net/test_server.h"

#include <gtest/gtest.h>

#include <httplib.h>
#include <libical/ical.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <set>
#include <thread>

using cmpserver::test::TestServer;
using nlohmann::json;

namespace {

class FeedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_srv = std::make_unique<TestServer>();
        m_db = hostfw::db::Connection::open(m_srv->dbUrl());
        m_key = cmpserver::addFeedKey(*m_db, TestServer::op1);
        m_year = hostfw::Date::today().year();
    }

    httplib::Result get(const std::string& target)
    {
        httplib::Client c("127.0.0.1", m_srv->port());
        c.set_read_timeout(30);
        return c.Get(target.c_str());
    }

    std::string feed(const std::string& file, const std::string& range,
                     const std::string& key = {})
    {
        return "/feed/" + file + "?key=" + (key.empty() ? m_key.key : key) + "&" + range;
    }

    // DTENTREGA of GetCaleComp for the year, as the calendar screen reads it.
    std::vector<std::string> calendarDays(const std::string& branch, const std::string& per)
    {
        httplib::Client c("127.0.0.1", m_srv->port());
        const std::string token = m_srv->server().authenticator().issueFor(TestServer::op1).token;
        const json body{{"object", "Cmp01100.rdmCaleComp"},
                        {"method", "GetCaleComp"},
                        {"args", {branch, per, std::to_string(m_year)}}};
        auto r = cmpserver::test::postJson(c, "/call", body.dump(), token);
        EXPECT_TRUE(r && r->status == 200);
        const json answer = json::parse(r->body);
        std::size_t col = 0;
        const auto& fields = answer.at("data").at("fields");
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (fields[i].at("name") == "DTENTREGA")
                col = i;
        std::vector<std::string> days;
        for (const auto& row : answer.at("data").at("rows"))
            days.push_back(row.at(col).get<std::string>());
        return days;
    }

    std::unique_ptr<TestServer> m_srv;
    std::unique_ptr<hostfw::db::Connection> m_db;
    cmpserver::NewFeedKey m_key;
    int m_year = 0;
};

std::string isoOf(const icaltimetype& t)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.year, t.month, t.day);
    return buf;
}

} // namespace

TEST_F(FeedTest, TheIcsHoldsOneAllDayEventPerDeliveryDayOfTheYear)
{
    const auto r = get(feed("0001/01.ics", "year=" + std::to_string(m_year)));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(r->get_header_value("Content-Type"), "text/calendar; charset=utf-8");

    icalcomponent* cal = icalparser_parse_string(r->body.c_str());
    ASSERT_NE(cal, nullptr);
    std::vector<std::string> days;
    std::set<std::string> uids;
    for (icalcomponent* ev = icalcomponent_get_first_component(cal, ICAL_VEVENT_COMPONENT); ev;
         ev = icalcomponent_get_next_component(cal, ICAL_VEVENT_COMPONENT)) {
        const icaltimetype start = icalcomponent_get_dtstart(ev);
        const icaltimetype end = icalcomponent_get_dtend(ev);
        EXPECT_TRUE(start.is_date);
        EXPECT_EQ(icaltime_compare_date_only(icaltime_add(start, icaldurationtype_from_int(86400)),
                                             end),
                  0);
        EXPECT_STREQ(icalcomponent_get_summary(ev), "Semanal");
        EXPECT_NE(std::string(icalcomponent_get_description(ev)).find("Origem: "),
                  std::string::npos);
        const std::string iso = isoOf(start);
        days.push_back(iso);
        uids.insert(icalcomponent_get_uid(ev));
        EXPECT_EQ(std::string(icalcomponent_get_uid(ev)),
                  "0001-01-" + iso.substr(0, 4) + iso.substr(5, 2) + iso.substr(8, 2)
                      + "@cmpserver");
    }
    icalcomponent_free(cal);
    const auto expected = calendarDays("0001", "01");
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(days, expected);
    EXPECT_EQ(uids.size(), days.size());
}

TEST_F(FeedTest, TheCsvGivesTheDaysWithTheirOrigin)
{
    const std::string day = std::to_string(m_year) + "-03-";
    m_db->execute("UPDATE CALECOMP SET IDORIGEM = 'C', DTORIGEM = DTENTREGA WHERE CDFILIAL = "
                  "'0001' AND CDPERIENTR = '01' AND DTENTREGA = (SELECT MIN(DTENTREGA) FROM "
                  "CALECOMP WHERE CDFILIAL = '0001' AND CDPERIENTR = '01' AND DTENTREGA >= '"
                  + day + "01')");
    const auto r = get(feed("0001/01.csv", "from=" + day + "01&to=" + day + "31"));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    const auto rows = m_db->select("SELECT DTENTREGA, IDORIGEM, DTORIGEM FROM CALECOMP "
                                   "WHERE CDFILIAL = '0001' AND CDPERIENTR = '01' AND "
                                   "DTENTREGA BETWEEN '" + day + "01' AND '" + day + "31' "
                                   "ORDER BY DTENTREGA");
    ASSERT_FALSE(rows.rows.empty());
    std::string expected = "DTENTREGA,CDFILIAL,CDPERIENTR,NMPERIENTR,IDORIGEM,DTORIGEM\r\n";
    for (const auto& row : rows.rows)
        expected += row.at(0).toDate().iso() + ",0001,01,Semanal," + row.at(1).toText() + ","
                    + (row.at(2).isNull() ? "" : row.at(2).toDate().iso()) + "\r\n";
    EXPECT_EQ(r->body, expected);
    EXPECT_NE(r->body.find(",C," + rows.rows.front().at(0).toDate().iso()), std::string::npos);
}

TEST_F(FeedTest, OnlyALiveKeyOfAnActiveOperatorReads)
{
    const std::string year = "year=" + std::to_string(m_year);
    const auto other = cmpserver::addFeedKey(*m_db, TestServer::op2);
    EXPECT_EQ(get(feed("0001/01.ics", year, other.key))->status, 200);

    const struct {
        const char* name;
        std::function<void()> arrange;
        std::string key;
    } cases[] = {
        {"unknown key", [] {}, std::string(43, 'A')},
        {"no key", [] {}, "&"},
        {"revoked key", [&] { cmpserver::revokeFeedKey(*m_db, other.id); }, other.key},
        {"inactive operator",
         [&] { m_db->execute("UPDATE OPERADOR SET IDATIVO = 'N' WHERE CDOPERADOR = 'TESTE1'"); },
         m_key.key},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        const auto r = get(feed("0001/01.ics", year, c.key));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 401) << r->body;
        EXPECT_EQ(json::parse(r->body).at("code"), "unauthorized");
    }
}

TEST_F(FeedTest, ABranchTheOperatorMayNotUseIsRefused)
{
    m_db->execute("UPDATE PARAMGERAL SET IDRESTRFILIOPER = 'S'");
    m_db->execute("DELETE FROM FILIOPER WHERE CDOPERADOR = 'TESTE1'");
    m_db->execute("INSERT INTO FILIOPER (CDFILIAL, CDOPERADOR) VALUES ('0002', 'TESTE1')");
    const std::string year = "year=" + std::to_string(m_year);
    const auto refused = get(feed("0001/01.ics", year));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403) << refused->body;
    EXPECT_EQ(get(feed("0002/01.ics", year))->status, 200);
}

TEST_F(FeedTest, BadRangesAndPathsAreRefused)
{
    const std::string y = std::to_string(m_year);
    const struct {
        const char* name;
        std::string target;
        int status;
    } cases[] = {
        {"no range", feed("0001/01.ics", ""), 400},
        {"year and from", feed("0001/01.ics", "year=" + y + "&from=" + y + "-01-01"), 400},
        {"only from", feed("0001/01.ics", "from=" + y + "-01-01"), 400},
        {"year not a number", feed("0001/01.ics", "year=20x6"), 400},
        {"year zero", feed("0001/01.ics", "year=0000"), 400},
        {"no such day", feed("0001/01.ics", "from=2026-02-30&to=2026-03-01"), 400},
        {"to before from", feed("0001/01.ics", "from=2026-03-02&to=2026-03-01"), 400},
        {"too long", feed("0001/01.csv", "from=2000-01-01&to=2026-12-31"), 400},
        {"repeated", feed("0001/01.ics", "year=" + y + "&year=" + y), 400},
        {"broken escape", feed("0001/01.ics", "year=%2"), 400},
        {"climbing out", feed("../0001/01.ics", "year=" + y), 404},
        {"more after the file", feed("0001/01.ics/x", "year=" + y), 404},
        {"other extension", feed("0001/01.json", "year=" + y), 404},
        {"unknown branch", feed("9999/01.ics", "year=" + y), 404},
        {"unknown periodicity", feed("0001/77.ics", "year=" + y), 404},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = get(c.target);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status) << r->body;
        EXPECT_FALSE(json::parse(r->body).at("message").get<std::string>().empty());
    }
    // A year's feed is 366 days at most: always within the bound.
    EXPECT_EQ(get(feed("0001/01.ics", "from=2024-01-01&to=2024-12-31"))->status, 200);
}

TEST_F(FeedTest, TheKeyNeverReachesTheLog)
{
    ASSERT_EQ(get(feed("0001/01.ics", "year=" + std::to_string(m_year)))->status, 200);
    get(feed("0001/01.ics", "year=bad"));
    bool logged = false;
    for (int i = 0; i < 100 && !logged; ++i) {
        for (const std::string& line : m_srv->logLines())
            logged = logged || line.find("GET /feed/0001/01.ics operator=TESTE1 status=400")
                                   != std::string::npos;
        if (!logged)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(logged);
    for (const std::string& line : m_srv->logLines())
        EXPECT_EQ(line.find(m_key.key), std::string::npos) << line;
}
