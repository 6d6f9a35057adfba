// The calendar feeds over HTTP: an .ics read back through libical and a CSV against the
// calendar the calls give, the feed key's operator and rights, bad ranges, and no key in the log.
#include "platform/core/date.h"
#include "platform/db/connection.h"
#include "server/transport/authenticator.h"
#include "server/transport/feed_keys.h"
#include "tests/net/json_post.h"
#include "tests/net/test_server.h"
#include "tests/support/calendar_delta.h"

#include <gtest/gtest.h>

#include <httplib.h>
#include <libical/ical.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <set>
#include <thread>

using cmpserver::test::TestServer;
using nlohmann::json;

namespace {

// Each test gets a server of its own, a second connection to that server's database and a fresh
// key for op1. Tests change rows through the connection and read the effect over HTTP, so what
// they compare has passed through the whole server.
class FeedTest : public ::testing::Test {
protected:
    // The server comes first because the connection needs its database URL, and the key needs the
    // connection: it is stored through the test's side and must be honoured by the running server.
    void SetUp() override
    {
        m_srv = std::make_unique<TestServer>();
        m_db = hostfw::db::Connection::open(m_srv->dbUrl());
        m_key = cmpserver::addFeedKey(*m_db, TestServer::op1);
        m_year = hostfw::Date::today().year();
    }

    // A new client for each request means a new connection, so no answer depends on an earlier
    // one. The result is empty when no answer came, which is why tests check it before they read
    // the status.
    httplib::Result get(const std::string& target, const httplib::Headers& headers = {})
    {
        httplib::Client c("127.0.0.1", m_srv->port());
        c.set_read_timeout(30);
        return c.Get(target.c_str(), headers);
    }

    httplib::Result head(const std::string& target, const httplib::Headers& headers = {})
    {
        httplib::Client c("127.0.0.1", m_srv->port());
        c.set_read_timeout(30);
        return c.Head(target.c_str(), headers);
    }

    // Adds one day to a series through SetCaleComp, as the calendar screen does.
    void addDay(const std::string& branch, const std::string& per, const hostfw::Date& day)
    {
        httplib::Client c("127.0.0.1", m_srv->port());
        // The token is issued inside the process, so no sign-in request is needed. It belongs to
        // op1, the same operator as the feed key.
        const std::string token = m_srv->server().authenticator().issueFor(TestServer::op1).token;
        const json body{{"object", "Cmp01100.rdmCaleComp"},
                        {"method", "SetCaleComp"},
                        {"args", json::array({hostfw::test::oneDayDelta(branch, per, day)})}};
        auto r = cmpserver::test::postJson(c, "/call", body.dump(), token);
        // A failed ASSERT leaves only this helper, not the test that called it: the failure is
        // recorded and the test goes on.
        ASSERT_TRUE(r && r->status == 200);
        ASSERT_TRUE(json::parse(r->body).value("ok", false)) << r->body;
    }

    // An empty key stands for the fixture's own, so a request without a key needs another way:
    // passing "&" gives "?key=&&year=...", where the key is empty. The range is added as it is,
    // with no escaping, so that tests can send broken ones.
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
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a
        // function that gives one back.
        EXPECT_TRUE(r && r->status == 200);
        const json answer = json::parse(r->body);
        std::size_t col = 0;
        // Rows are plain arrays in the order of the fields, so the column's position is looked up
        // by name before the rows are read.
        const auto& fields = answer.at("data").at("fields");
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (fields[i].at("name") == "DTENTREGA")
                col = i;
        std::vector<std::string> days;
        for (const auto& row : answer.at("data").at("rows"))
            days.push_back(row.at(col).get<std::string>());
        return days;
    }

    // Members are destroyed in reverse order, so the connection goes before the server it was
    // opened for. Keep this one declared first.
    std::unique_ptr<TestServer> m_srv;
    std::unique_ptr<hostfw::db::Connection> m_db;
    cmpserver::NewFeedKey m_key;
    // Taken from today's date in SetUp, so the tests follow the calendar and no fixed year goes
    // stale.
    int m_year = 0;
};

std::string isoOf(const icaltimetype& t)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.year, t.month, t.day);
    return buf;
}

// DTSTAMP of each event by its day, from a real parser.
std::map<std::string, std::string> stampsOf(const std::string& ics)
{
    // Keyed by day: two events on one day would leave only the last stamp. A text that cannot be
    // parsed records a failure and gives an empty map.
    std::map<std::string, std::string> stamps;
    icalcomponent* cal = icalparser_parse_string(ics.c_str());
    EXPECT_NE(cal, nullptr);
    if (!cal)
        return stamps;
    for (icalcomponent* ev = icalcomponent_get_first_component(cal, ICAL_VEVENT_COMPONENT); ev;
         ev = icalcomponent_get_next_component(cal, ICAL_VEVENT_COMPONENT))
        stamps[isoOf(icalcomponent_get_dtstart(ev))] =
            icaltime_as_ical_string(icalcomponent_get_dtstamp(ev));
    // Freeing the calendar frees its events too. The stamps were copied into strings before, so
    // the map stays valid.
    icalcomponent_free(cal);
    return stamps;
}

// A day after today that no series of the demo delivers on: a Sunday, neither the 10th
// nor the last of its month.
hostfw::Date freeDayAfter(const hostfw::Date& today, int skip = 0)
{
    // The search starts tomorrow. The countdown sits last in the condition, so it runs only for
    // days that pass the other tests: with skip 0 the first such day is returned, with skip 1 the
    // second.
    hostfw::Date d = today.addDays(1);
    for (;; d = d.addDays(1))
        if (d.weekday() == 1 && d.day() != 10 && d != d.lastOfMonth() && skip-- == 0)
            return d;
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
        // The end of an all-day event is the first day after it, as iCalendar defines it: an event
        // on 10 January ends on 11 January. 86400 seconds are that one day.
        EXPECT_EQ(icaltime_compare_date_only(icaltime_add(start, icaldurationtype_from_int(86400)),
                                             end),
                  0);
        EXPECT_STREQ(icalcomponent_get_summary(ev), "Semanal");
        EXPECT_NE(std::string(icalcomponent_get_description(ev)).find("Origem: "),
                  std::string::npos);
        const std::string iso = isoOf(start);
        days.push_back(iso);
        uids.insert(icalcomponent_get_uid(ev));
        // The UID is built from branch, periodicity and day, so 2027-01-10 gives
        // "0001-01-20270110@cmpserver". A calendar client knows an event again by it, so a change
        // of this form would make subscribers see new events.
        EXPECT_EQ(std::string(icalcomponent_get_uid(ev)),
                  "0001-01-" + iso.substr(0, 4) + iso.substr(5, 2) + iso.substr(8, 2)
                      + "@cmpserver");
    }
    icalcomponent_free(cal);
    // The days come from the call the screen uses, so feed and screen are held to the same list,
    // order included. The check for an empty list keeps two empty answers from passing as equal.
    const auto expected = calendarDays("0001", "01");
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(days, expected);
    // The set drops repeats, so equal sizes mean that no UID occurs twice.
    EXPECT_EQ(uids.size(), days.size());
}

TEST_F(FeedTest, TheCsvGivesTheDaysWithTheirOrigin)
{
    // A prefix such as "2027-03-", to which the statements and the range below add the day.
    const std::string day = std::to_string(m_year) + "-03-";
    // Gives the first delivery from 1 March on an origin of 'C' and an origin date, so that the
    // CSV has at least one row with its last column filled.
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
    // The expected text is built from the table itself, with CRLF line ends, and compared whole. A
    // null origin date becomes an empty field, so such a row ends in a comma.
    std::string expected = "DTENTREGA,CDFILIAL,CDPERIENTR,NMPERIENTR,IDORIGEM,DTORIGEM\r\n";
    for (const auto& row : rows.rows)
        expected += row.at(0).toDate().iso() + ",0001,01,Semanal," + row.at(1).toText() + ","
                    + (row.at(2).isNull() ? "" : row.at(2).toDate().iso()) + "\r\n";
    EXPECT_EQ(r->body, expected);
    // Looks for the changed row by itself: the select is ordered by day, so its first row is the
    // one the update touched.
    EXPECT_NE(r->body.find(",C," + rows.rows.front().at(0).toDate().iso()), std::string::npos);
}

TEST_F(FeedTest, OnlyALiveKeyOfAnActiveOperatorReads)
{
    const std::string year = "year=" + std::to_string(m_year);
    // The second operator's key is read with success first, so its refusal after the revocation
    // can only come from the revocation.
    const auto other = cmpserver::addFeedKey(*m_db, TestServer::op2);
    EXPECT_EQ(get(feed("0001/01.ics", year, other.key))->status, 200);

    // The order counts, because the rows share one database and each change stays. The fixture's
    // key is refused only in the last row, once its operator is inactive, though the key itself
    // was not revoked.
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
        // The change is made right before the request, so a server that kept an earlier verdict on
        // the key would fail here.
        c.arrange();
        const auto r = get(feed("0001/01.ics", year, c.key));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 401) << r->body;
        EXPECT_EQ(json::parse(r->body).at("code"), "unauthorized");
    }
}

TEST_F(FeedTest, ABranchTheOperatorMayNotUseIsRefused)
{
    // Restriction by branch is switched on, then the operator is left with branch 0002 alone. The
    // key stays good, so the refusal is 403 and not 401.
    m_db->execute("UPDATE PARAMGERAL SET IDRESTRFILIOPER = 'S'");
    m_db->execute("DELETE FROM FILIOPER WHERE CDOPERADOR = 'TESTE1'");
    m_db->execute("INSERT INTO FILIOPER (CDFILIAL, CDOPERADOR) VALUES ('0002', 'TESTE1')");
    const std::string year = "year=" + std::to_string(m_year);
    const auto refused = get(feed("0001/01.ics", year));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403) << refused->body;
    // The same key on the permitted branch: the refusal above is about the branch, not the
    // operator.
    EXPECT_EQ(get(feed("0002/01.ics", year))->status, 200);
}

TEST_F(FeedTest, BadRangesAndPathsAreRefused)
{
    const std::string y = std::to_string(m_year);
    // Rows with 400 have a good path and a bad range; rows with 404 have a good year, so that only
    // the path or the codes in it can be the cause.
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
        // Every refusal in the table must be JSON with a message, the unknown paths included.
        EXPECT_FALSE(json::parse(r->body).at("message").get<std::string>().empty());
    }
    // A year's feed is 366 days at most: always within the bound.
    EXPECT_EQ(get(feed("0001/01.ics", "from=2024-01-01&to=2024-12-31"))->status, 200);
}

TEST_F(FeedTest, TheKeyNeverReachesTheLog)
{
    // One good and one bad request, so that both kinds of log line are there to be searched for
    // the key.
    ASSERT_EQ(get(feed("0001/01.ics", "year=" + std::to_string(m_year)))->status, 200);
    get(feed("0001/01.ics", "year=bad"));
    bool logged = false;
    // The log line may come later than the answer, so the log is read up to 100 times with 10 ms
    // between, about a second in all.
    for (int i = 0; i < 100 && !logged; ++i) {
        for (const std::string& line : m_srv->logLines())
            logged = logged || line.find("GET /feed/0001/01.ics operator=TESTE1 status=400")
                                   != std::string::npos;
        if (!logged)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Needed for the search below to mean something: an empty log would hold no key either.
    EXPECT_TRUE(logged);
    for (const std::string& line : m_srv->logLines())
        EXPECT_EQ(line.find(m_key.key), std::string::npos) << line;
}

TEST_F(FeedTest, ARepeatIsAnsweredNotModifiedUntilTheSeriesChanges)
{
    const hostfw::Date today = hostfw::Date::today();
    // Fixed dates from today on, wide enough to hold the free Sunday that addDay puts in further
    // down.
    const std::string range = "from=" + today.iso() + "&to=" + today.addDays(120).iso();
    const std::string ics = feed("0001/01.ics", range);
    const auto first = get(ics);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->status, 200) << first->body;
    const std::string etag = first->get_header_value("ETag");
    // Two quotes and at least one character between them.
    ASSERT_GE(etag.size(), 3u);
    EXPECT_EQ(etag.front(), '"');
    EXPECT_EQ(first->get_header_value("Cache-Control"), "private, no-cache");

    // The same tag, however the client sends it; another tag gets the calendar again.
    for (const std::string& tag : {etag, "W/" + etag, "\"outro\", " + etag, std::string("*")}) {
        SCOPED_TRACE(tag);
        // For If-None-Match, HTTP compares tags weakly, so the W/ prefix makes no difference; one
        // match in a list is enough, and "*" matches whatever there is.
        const auto again = get(ics, {{"If-None-Match", tag}});
        ASSERT_TRUE(again);
        EXPECT_EQ(again->status, 304);
        EXPECT_TRUE(again->body.empty());
        EXPECT_EQ(again->get_header_value("ETag"), etag);
        EXPECT_EQ(again->get_header_value("Cache-Control"), "private, no-cache");
    }
    EXPECT_EQ(get(ics, {{"If-None-Match", "\"outro\""}})->status, 200);

    // The tag covers the format and the range asked.
    const auto csv = get(feed("0001/01.csv", range));
    // One day more than the first range. The tag must differ even if that extra day brings no
    // delivery.
    const auto longer = get(feed("0001/01.ics", "from=" + today.iso() + "&to="
                                                    + today.addDays(121).iso()));
    EXPECT_NE(csv->get_header_value("ETag"), etag);
    EXPECT_NE(longer->get_header_value("ETag"), etag);
    // A tag of the CSV must not validate the .ics, or a client could keep the wrong format.
    EXPECT_EQ(get(ics, {{"If-None-Match", csv->get_header_value("ETag")}})->status, 200);

    // Another series of the branch changes: this one is still the same.
    addDay("0001", "02", freeDayAfter(today));
    // Still 304 after a change in periodicity 02: the tag follows the series asked, not the whole
    // branch.
    EXPECT_EQ(get(ics, {{"If-None-Match", etag}})->status, 304);

    addDay("0001", "01", freeDayAfter(today));
    // Sent with the old tag, so a 200 here shows that the change was noticed. The new tag is then
    // good for a 304 in its turn.
    const auto changed = get(ics, {{"If-None-Match", etag}});
    ASSERT_TRUE(changed);
    ASSERT_EQ(changed->status, 200);
    const std::string newTag = changed->get_header_value("ETag");
    EXPECT_NE(newTag, etag);
    EXPECT_EQ(stampsOf(changed->body).count(freeDayAfter(today).iso()), 1u);
    EXPECT_EQ(get(ics, {{"If-None-Match", newTag}})->status, 304);

    // Last-Modified is the change's time; If-Modified-Since counts only without a tag.
    const std::string modified = changed->get_header_value("Last-Modified");
    ASSERT_FALSE(modified.empty());
    // The latest time in the history is that of the addDay just made, since the one for the other
    // series came before it.
    const std::string batchTime =
        m_db->select("SELECT MAX(DTHRALTER) FROM CALEHIST").rows.at(0).at(0).toText();
    // The header's fields are read and written back with no zone conversion, because both texts
    // are in UTC: "Sun, 10 Jan 2027 12:00:00 GMT" becomes "2027-01-10T12:00:00Z".
    std::tm tm{};
    ASSERT_NE(strptime(modified.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm), nullptr);
    char iso[32];
    std::strftime(iso, sizeof iso, "%Y-%m-%dT%H:%M:%SZ", &tm);
    EXPECT_EQ(iso, batchTime);
    EXPECT_EQ(get(ics, {{"If-Modified-Since", modified}})->status, 304);
    // The two older forms a recipient must read, for the same moment.
    char rfc850[64];
    char asctime[64];
    char clock[16];
    std::strftime(clock, sizeof clock, "%H:%M:%S", &tm);
    // Gives a text like "Sunday, 10-Jan-27 12:00:00 GMT" in two steps, the second writing behind
    // what the first left. tm_year counts from 1900, so 2027 is 127, and the remainder by 100
    // gives the two digits 27.
    std::strftime(rfc850, sizeof rfc850, "%A, %d-%b-", &tm);
    std::snprintf(rfc850 + std::strlen(rfc850), sizeof rfc850 - std::strlen(rfc850),
                  "%02d %s GMT", tm.tm_year % 100, clock);
    // %e fills a one-digit day with a blank, not a zero, as the asctime form has it.
    std::strftime(asctime, sizeof asctime, "%a %b %e %H:%M:%S %Y", &tm);
    EXPECT_EQ(get(ics, {{"If-Modified-Since", rfc850}})->status, 304) << rfc850;
    EXPECT_EQ(get(ics, {{"If-Modified-Since", asctime}})->status, 304) << asctime;
    // A second before the change: the calendar again.
    tm.tm_sec -= 1;
    // timegm puts the fields back in range and reads them as UTC: 12:00:00 less one second has -1
    // in tm_sec and comes out as 11:59:59. gmtime_r then works out the fields again, so the
    // weekday and date are right even across midnight.
    const std::time_t before = timegm(&tm);
    std::tm earlier{};
    gmtime_r(&before, &earlier);
    char justBefore[64];
    std::strftime(justBefore, sizeof justBefore, "%a, %d %b %Y %H:%M:%S GMT", &earlier);
    EXPECT_EQ(get(ics, {{"If-Modified-Since", justBefore}})->status, 200) << justBefore;
    EXPECT_EQ(get(ics, {{"If-Modified-Since", "Thu, 01 Jan 2015 00:00:00 GMT"}})->status, 200);
    // A date that cannot be read counts as no condition at all, so the calendar is sent.
    EXPECT_EQ(get(ics, {{"If-Modified-Since", "ontem"}})->status, 200);
    // The date alone would give 304, the old tag alone 200. The answer is 200, so the tag decides
    // when both are sent.
    EXPECT_EQ(get(ics, {{"If-Modified-Since", modified}, {"If-None-Match", etag}})->status, 200);
}

TEST_F(FeedTest, EachEventIsStampedWithItsDaysLastChange)
{
    const hostfw::Date today = hostfw::Date::today();
    const std::string ics =
        feed("0001/01.ics", "from=" + today.iso() + "&to=" + today.addDays(120).iso());
    // A day with no delivery before, so its event and its stamp come from this one change.
    const hostfw::Date added = freeDayAfter(today);
    addDay("0001", "01", added);
    const std::string batchTime =
        m_db->select("SELECT MAX(DTHRALTER) FROM CALEHIST").rows.at(0).at(0).toText();
    // Two reads of the same calendar must agree stamp for stamp, which they would not if the time
    // of the request went into them.
    const auto once = stampsOf(get(ics)->body);
    const auto twice = stampsOf(get(ics)->body);
    // With the added day alone the loop at the end would check nothing.
    ASSERT_GT(once.size(), 1u);
    EXPECT_EQ(once, twice);
    // "2027-01-10T12:00:00Z" as iCalendar writes it: "20270110T120000Z".
    std::string compact;
    for (char c : batchTime)
        if (c != '-' && c != ':')
            compact += c;
    EXPECT_EQ(once.at(added.iso()), compact);
    // The demo's days came in with the database: nothing tells when, and that stays so.
    for (const auto& [day, stamp] : once) {
        if (day != added.iso()) {
            // The Unix epoch stands in where the history has no change for the day. A fixed value
            // keeps the feed's text, and so its tag, from changing between reads.
            EXPECT_EQ(stamp, "19700101T000000Z") << day;
        }
    }
}

TEST_F(FeedTest, HeadGivesTheHeadersOfGetWithoutABody)
{
    const std::string y = "year=" + std::to_string(m_year);
    for (const std::string file : {"0001/01.ics", "0001/01.csv"}) {
        SCOPED_TRACE(file);
        const auto full = get(feed(file, y));
        const auto headers = head(feed(file, y));
        ASSERT_TRUE(full && headers);
        EXPECT_EQ(headers->status, 200);
        EXPECT_TRUE(headers->body.empty());
        for (const char* name : {"ETag", "Content-Type", "Cache-Control"})
            EXPECT_EQ(headers->get_header_value(name), full->get_header_value(name)) << name;
        // The length must be that of the body GET would send, though HEAD sends none.
        EXPECT_EQ(headers->get_header_value("Content-Length"), std::to_string(full->body.size()));
        const auto notModified =
            head(feed(file, y), {{"If-None-Match", full->get_header_value("ETag")}});
        // A condition counts for HEAD as it does for GET.
        EXPECT_EQ(notModified->status, 304);
    }
    // Refusals too: their status and headers, no body.
    const auto refused = head(feed("0001/01.ics", y, std::string(43, 'A')));
    EXPECT_EQ(refused->status, 401);
    EXPECT_TRUE(refused->body.empty());
    // The connection goes on after a HEAD: a keep-alive client reads the next answer whole.
    httplib::Client c("127.0.0.1", m_srv->port());
    // Both requests go over one connection. Bytes of a body sent after the HEAD would be taken for
    // the start of the next answer and spoil it.
    c.set_keep_alive(true);
    ASSERT_EQ(c.Head(feed("0001/01.ics", y).c_str())->status, 200);
    const auto next = c.Get(feed("0001/01.csv", y).c_str());
    ASSERT_TRUE(next);
    // Compared with the same file read over a fresh connection.
    EXPECT_EQ(next->body, get(feed("0001/01.csv", y))->body);
}

TEST_F(FeedTest, CodesAreCompletedAsTheMethodsComplete)
{
    const std::string y = "year=" + std::to_string(m_year);
    const auto full = get(feed("0001/01.csv", y));
    ASSERT_EQ(full->status, 200);
    // Codes are filled with zeros to four digits for the branch and two for the periodicity, so
    // "1/1", "01/01" and "001/1" all mean 0001/01. Body and tag must be the same for each
    // spelling.
    for (const char* file : {"1/1.csv", "01/01.csv", "001/1.csv"}) {
        SCOPED_TRACE(file);
        const auto short_ = get(feed(file, y));
        ASSERT_TRUE(short_);
        EXPECT_EQ(short_->status, 200) << short_->body;
        EXPECT_EQ(short_->body, full->body);
        EXPECT_EQ(short_->get_header_value("ETag"), full->get_header_value("ETag"));
    }
    const auto ics = get(feed("1/1.ics", y));
    ASSERT_EQ(ics->status, 200);
    // The UID takes the completed codes. With the codes as typed, the same delivery would have one
    // identity for each spelling of the address.
    EXPECT_NE(ics->body.find("UID:0001-01-"), std::string::npos);
    EXPECT_EQ(ics->body.find("UID:1-1-"), std::string::npos);
    // The messages name the completed codes too: 99 is reported as 0099 and 9 as 09.
    EXPECT_EQ(json::parse(get(feed("99/1.ics", y))->body).at("message"),
              "Filial 0099 não cadastrada.");
    EXPECT_EQ(json::parse(get(feed("1/9.ics", y))->body).at("message"),
              "Periodicidade 09 não cadastrada.");
}

TEST_F(FeedTest, TheCalendarNameIsEscapedAsTheOtherTexts)
{
    // The first name has each character iCalendar text must escape: comma, semicolon, backslash
    // and line break. The second makes the name line too long: 31 octets up to the name and 60 for
    // the name in UTF-8 with its comma escaped are 91, over the 75 of one line.
    const struct {
        const char* label;
        std::string name;
    } cases[] = {
        {"separators", "Semanal, seg; qui \\ ext\nlinha 2"},
        {"folded", "Entrega de perecíveis às segundas, ç" + std::string(20, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The name goes in as a parameter, so its backslash and line break reach the table
        // unchanged.
        m_db->execute("UPDATE PERIENTR SET NMPERIENTR = :N WHERE CDPERIENTR = '01'",
                      hostfw::db::Params().set("N", c.name));
        const auto r = get(feed("0001/01.ics", "year=" + std::to_string(m_year)));
        ASSERT_TRUE(r);
        ASSERT_EQ(r->status, 200);
        // Every content line within 75 octets (RFC 5545 3.1).
        std::size_t at = 0;
        // Goes from line end to line end and counts octets without the CRLF. A body whose last
        // line has no CRLF fails too, since the search then finds no end.
        while (at < r->body.size()) {
            const std::size_t end = r->body.find("\r\n", at);
            ASSERT_NE(end, std::string::npos);
            EXPECT_LE(end - at, 75u) << r->body.substr(at, end - at);
            at = end + 2;
        }
        // The parser joins folded lines and takes the escapes out, so getting the name back
        // unchanged proves both steps, even with letters of two octets.
        icalcomponent* cal = icalparser_parse_string(r->body.c_str());
        ASSERT_NE(cal, nullptr);
        int names = 0;
        for (icalproperty* p = icalcomponent_get_first_property(cal, ICAL_X_PROPERTY); p;
             p = icalcomponent_get_next_property(cal, ICAL_X_PROPERTY)) {
            if (std::string(icalproperty_get_x_name(p)) != "X-WR-CALNAME")
                continue;
            ++names;
            EXPECT_EQ(std::string(icalproperty_get_x(p)), "Compras 0001/01 - " + c.name);
        }
        // Without this count, a calendar with no name property would pass, as the comparison in
        // the loop would not run.
        EXPECT_EQ(names, 1);
        icalcomponent* ev = icalcomponent_get_first_component(cal, ICAL_VEVENT_COMPONENT);
        ASSERT_NE(ev, nullptr);
        EXPECT_EQ(std::string(icalcomponent_get_summary(ev)), c.name);
        icalcomponent_free(cal);
    }
    // As SUMMARY is: each separator escaped once.
    m_db->execute("UPDATE PERIENTR SET NMPERIENTR = :N WHERE CDPERIENTR = '01'",
                  hostfw::db::Params().set("N", cases[0].name));
    const std::string body = get(feed("0001/01.ics", "year=" + std::to_string(m_year)))->body;
    // In the source each backslash is doubled, so the text looked for has one before the comma,
    // one before the semicolon and two for the backslash itself. The name line has 31 + 35 = 66
    // octets, so it is not folded and can be found in one piece.
    const std::string escaped = "Semanal\\, seg\\; qui \\\\ ext\\nlinha 2";
    EXPECT_NE(body.find("X-WR-CALNAME:Compras 0001/01 - " + escaped + "\r\n"), std::string::npos)
        << body.substr(0, 400);
    EXPECT_NE(body.find("SUMMARY:" + escaped + "\r\n"), std::string::npos);
}

namespace {

// The deadline by an independent walk: lead working days back, without weekends and the
// branch's holidays.
hostfw::Date deadlineOf(hostfw::Date day, int lead, const std::set<std::string>& holidays)
{
    // The day itself is not counted, and a lead of 0 gives it back. From a Tuesday with lead 2 and
    // no holidays, Monday is the first working day, Sunday and Saturday pass uncounted, and Friday
    // is the result.
    while (lead > 0) {
        day = day.addDays(-1);
        if (day.weekday() != 1 && day.weekday() != 7 && !holidays.count(day.iso()))
            --lead;
    }
    return day;
}

} // namespace

TEST_F(FeedTest, DeadlinesGoInTheDescriptionAndAsEventsOfTheirOwnWhenAsked)
{
    // Next year's deliveries have deadlines still to come whatever day the test runs, so none is
    // marked as passed.
    const int next = m_year + 1;
    m_db->execute("UPDATE PERIENTR SET QTDIASANTEC = 2 WHERE CDPERIENTR = '01'");
    // A holiday on the Friday before the first Monday of March: two days back from that
    // Monday skip it.
    hostfw::Date monday(next, 3, 1);
    // Weekday 2 is Monday, with Sunday as 1. The walk takes six steps at most.
    while (monday.weekday() != 2)
        monday = monday.addDays(1);
    m_db->execute("INSERT INTO FERICOMP (CDFILIAL, DTFERICOMP) VALUES ('0001', :D)",
                  hostfw::db::Params().set("D", monday.addDays(-3)));
    std::set<std::string> holidays;
    // Read back from the table, so holidays the database already had count in the independent walk
    // as well.
    for (const auto& r : m_db->select("SELECT DTFERICOMP FROM FERICOMP WHERE CDFILIAL = '0001'")
                             .rows)
        holidays.insert(r.at(0).toDate().iso());
    // The series may already deliver on that Monday. Deleting first leaves exactly one row, with
    // origin 'M' and no origin date, as the CSV line further down expects.
    m_db->execute("DELETE FROM CALECOMP WHERE CDFILIAL = '0001' AND CDPERIENTR = '01'"
                  " AND DTENTREGA = :D",
                  hostfw::db::Params().set("D", monday));
    m_db->execute("INSERT INTO CALECOMP (CDFILIAL, CDPERIENTR, DTENTREGA, IDORIGEM) VALUES "
                  "('0001', '01', :D, 'M')",
                  hostfw::db::Params().set("D", monday));
    const std::string range = "from=" + std::to_string(next) + "-02-20&to="
                              + std::to_string(next) + "-03-31";

    const auto plain = get(feed("0001/01.ics", range));
    // The same range with and without the option, so that differences between the two answers come
    // from the option alone.
    const auto asked = get(feed("0001/01.ics", range + "&deadlines=1"));
    ASSERT_TRUE(plain && asked);
    ASSERT_EQ(asked->status, 200) << asked->body;
    // Deadlines change with holidays and the passing days: only the tag tells a change.
    EXPECT_FALSE(asked->has_header("Last-Modified"));
    EXPECT_FALSE(asked->get_header_value("ETag").empty());

    icalcomponent* cal = icalparser_parse_string(asked->body.c_str());
    ASSERT_NE(cal, nullptr);
    std::map<std::string, std::string> deliveries; // day -> description
    std::map<std::string, std::string> orders;     // deadline -> summary
    std::set<std::string> uids;
    for (icalcomponent* ev = icalcomponent_get_first_component(cal, ICAL_VEVENT_COMPONENT); ev;
         ev = icalcomponent_get_next_component(cal, ICAL_VEVENT_COMPONENT)) {
        const std::string uid = icalcomponent_get_uid(ev);
        // insert tells whether the UID was new, so an order event that took the UID of its
        // delivery is caught here.
        EXPECT_TRUE(uids.insert(uid).second) << uid;
        const std::string day = isoOf(icalcomponent_get_dtstart(ev));
        // Order events carry "-pedido@" in the UID, and their day is the deadline, not the
        // delivery.
        if (uid.find("-pedido@") != std::string::npos)
            orders[day] = icalcomponent_get_summary(ev);
        else
            deliveries[day] = icalcomponent_get_description(ev);
    }
    icalcomponent_free(cal);
    ASSERT_FALSE(deliveries.empty());
    EXPECT_TRUE(deliveries.count(monday.iso()));
    // The orders are keyed by deadline, so equal sizes also need each delivery in the range to
    // have a deadline day of its own.
    EXPECT_EQ(orders.size(), deliveries.size());
    for (const auto& [day, description] : deliveries) {
        SCOPED_TRACE(day);
        // parseIso gives an optional; the day was written by isoOf, so there is a value to take.
        const hostfw::Date deadline = deadlineOf(*hostfw::Date::parseIso(day), 2, holidays);
        const std::string text = "Pedido até " + deadline.format("dd/mm/yyyy");
        // The line break in front means that the deadline has a line of its own, after the
        // description's other text.
        EXPECT_NE(description.find("\n" + text), std::string::npos) << description;
        ASSERT_TRUE(orders.count(deadline.iso()));
        EXPECT_EQ(orders[deadline.iso()], text + " - Semanal");
    }
    // The holiday is skipped: two working days before that Monday are Thursday and Wednesday.
    EXPECT_TRUE(orders.count(monday.addDays(-5).iso()));
    // Without the option, the same deliveries and no deadline events.
    EXPECT_EQ(plain->body.find("-pedido@"), std::string::npos);
    // The deadline stays in the description of each delivery without the option; the option adds
    // only the separate events.
    EXPECT_NE(plain->body.find("Pedido até"), std::string::npos);

    const auto csv = get(feed("0001/01.csv", range + "&deadlines=1"));
    ASSERT_TRUE(csv && csv->status == 200);
    // Two columns are added at the end, so readers of the first six find them where they were.
    EXPECT_EQ(csv->body.substr(0, csv->body.find("\r\n")),
              "DTENTREGA,CDFILIAL,CDPERIENTR,NMPERIENTR,IDORIGEM,DTORIGEM,DTPEDIDO,IDVENCIDO");
    // The Monday's row in full: origin M, an empty origin date, the Wednesday five days before as
    // deadline, and N because that day is still to come.
    EXPECT_NE(csv->body.find(monday.iso() + ",0001,01,Semanal,M,," + monday.addDays(-5).iso()
                             + ",N\r\n"),
              std::string::npos)
        << csv->body;

    // A value that is not understood is refused, the empty one too, instead of being taken as
    // "no".
    for (const char* bad : {"deadlines=yes", "deadlines=", "deadlines=2"}) {
        SCOPED_TRACE(bad);
        const auto r = get(feed("0001/01.ics", range + "&" + bad));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400);
    }
}

TEST_F(FeedTest, APassedDeadlineIsMarked)
{
    // A lead of one working day is enough for each delivery to have a deadline.
    m_db->execute("UPDATE PERIENTR SET QTDIASANTEC = 1 WHERE CDPERIENTR = '01'");
    const std::string range = "from=" + std::to_string(m_year - 1) + "-01-01&to="
                              + std::to_string(m_year - 1) + "-12-31";
    // Puts in a delivery on 1 June of last year, so the range has one whatever the demo data
    // holds. Its deadline lies before that day and so has passed on any day the test runs.
    m_db->execute("INSERT INTO CALECOMP (CDFILIAL, CDPERIENTR, DTENTREGA, IDORIGEM) VALUES "
                  "('0001', '01', :D, 'M')",
                  hostfw::db::Params().set("D", hostfw::Date(m_year - 1, 6, 1)));
    const auto r = get(feed("0001/01.ics", range + "&deadlines=1"));
    ASSERT_TRUE(r && r->status == 200);
    // The mark stands between the date and the name, as in "Pedido até 31/05/2024 (vencido) -
    // Semanal".
    EXPECT_NE(r->body.find(" (vencido) - Semanal"), std::string::npos) << r->body;
}
