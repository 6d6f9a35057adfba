// The host's session against a real cmpserver process, over HTTPS with a private CA given in
// the host's settings and over plain HTTP: the package's calendar screen loads, loads again
// after the server has closed the idle kept connection, and again after a server restart.
#include "platform/db/connection.h"
#include "platform/ui/tdb_calendar.h"
#include "tests/e2e/cmpserver_process.h"
#include "tests/e2e/test_certificates.h"
#include "tests/support/module_harness.h"
#include "tests/support/screen_driver.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <thread>

using cmpserver::test::ServeProcess;
using hostfw::Date;
using hostfw::TDBCalendar;
using hostfw::db::Params;

namespace {

constexpr int keepAliveSeconds = 1;

struct Transport {
    const char* name;
    bool tls;
};

class HostOverNetwork : public ::testing::TestWithParam<Transport>,
                        public hostfw::test::ScreenDriver {
protected:
    void SetUp() override
    {
        // As erphost does: a write to a connection the server closed must fail, not kill.
        std::signal(SIGPIPE, SIG_IGN);
        hostfw::test::ModuleHarness::Options o;
        o.externalServer = [this](const std::string& url, const std::filesystem::path& dir) {
            return startServer(url, dir);
        };
        m_harness = std::make_unique<hostfw::test::ModuleHarness>(o);
    }
    void TearDown() override
    {
        m_harness.reset();
        m_server.reset();
    }
    QWidget* drivenScreen() const override { return m_harness->find("frmCaleComp"); }

    // The server on the harness's database and the host settings that reach it. Over TLS the
    // certificate names only "cmpserver.test": the settings give that name beside the address.
    std::string startServer(const std::string& url, const std::filesystem::path& dir)
    {
        m_url = url;
        m_dir = dir;
        m_args = {"--keep-alive-seconds", std::to_string(keepAliveSeconds)};
        std::string ca;
        if (GetParam().tls) {
            const auto certs = cmpserver::test::makeTestCertificates(dir, "DNS:cmpserver.test");
            m_args.insert(m_args.end(), {"--tls-cert", certs.certFile, "--tls-key", certs.keyFile});
            ca = certs.caFile;
        }
        m_server = std::make_unique<ServeProcess>(url, dir, m_args);
        const std::string file = (dir / "erphost.ini").string();
        QSettings ini(QString::fromStdString(file), QSettings::IniFormat);
        ini.setValue("server/host", "127.0.0.1");
        ini.setValue("server/port", m_server->port());
        ini.setValue("server/tls", GetParam().tls);
        ini.setValue("server/caCertFile", QString::fromStdString(ca));
        ini.setValue("server/serverName", GetParam().tls ? "cmpserver.test" : "");
        ini.setValue("database/url", QString::fromStdString(url));
        ini.sync();
        return file;
    }

    void restartServer()
    {
        const int port = m_server->port();
        m_server->kill(SIGTERM);
        m_server = std::make_unique<ServeProcess>(m_url, m_dir, m_args, port);
    }

    // A delivery day written straight into the database: only a load from the server shows it.
    // Written beside the server, as an administrator would: with the branch's version bumped,
    // so that the server's answer cache sees the change.
    void addDay(const Date& day)
    {
        m_harness->db().execute("INSERT INTO CALECOMP (CDFILIAL, CDPERIENTR, DTENTREGA, IDORIGEM)"
                                " VALUES ('0001', '01', :D, 'M')",
                                Params().set("D", day));
        m_harness->db().execute(
            "UPDATE CALEVERS SET NRVERSAO = NRVERSAO + 1 WHERE CDFILIAL = '0001'");
    }
    bool shown(const Date& day) const
    {
        return w<TDBCalendar>(("dbc" + std::to_string(day.month())).c_str())
            ->isMarked(day.year(), day.month(), day.day());
    }
    // A day of the year the demo calendar of 0001/01 does not hold.
    Date freeDay(int month) const
    {
        const int year = Date::today().year();
        for (int d = 1; d <= TDBCalendar::daysInMonth(year, month); ++d) {
            const Date day(year, month, d);
            if (m_harness->db()
                    .select("SELECT DTENTREGA FROM CALECOMP WHERE CDFILIAL = '0001' AND "
                            "CDPERIENTR = '01' AND DTENTREGA = :D",
                            Params().set("D", day))
                    .rows.empty())
                return day;
        }
        throw std::runtime_error("no free day");
    }

    std::unique_ptr<hostfw::test::ModuleHarness> m_harness;
    std::unique_ptr<ServeProcess> m_server;
    std::string m_url;
    std::filesystem::path m_dir;
    std::vector<std::string> m_args;
};

} // namespace

TEST_P(HostOverNetwork, CalendarLoadsAgainAfterTheIdleCloseAndAfterARestart)
{
    ASSERT_NE(m_harness->openCalendarScreen(hostfw::Variant::null()), nullptr);
    clearAndType("medCdFilial", "0001");
    clearAndType("medCdPeriodicidade", "01");
    clearAndType("speYear", QString::number(Date::today().year()));
    focus("scbFormulario");
    ASSERT_EQ(m_harness->ui().errors(), std::vector<std::string>{});

    const Date first = freeDay(3);
    addDay(first);
    EXPECT_FALSE(shown(first));
    // Past the server's keep-alive: it has closed the connection the screen keeps.
    std::this_thread::sleep_for(std::chrono::milliseconds(keepAliveSeconds * 1000 + 500));
    click("sbtVerificar");
    EXPECT_EQ(m_harness->ui().errors(), std::vector<std::string>{});
    EXPECT_TRUE(shown(first));

    restartServer();
    const Date second = freeDay(4);
    addDay(second);
    click("sbtVerificar");
    EXPECT_EQ(m_harness->ui().errors(), std::vector<std::string>{});
    EXPECT_TRUE(shown(second));
    EXPECT_NE(m_server->log().find("GetCaleComp"), std::string::npos) << m_server->log();
}

INSTANTIATE_TEST_SUITE_P(Transports, HostOverNetwork,
                         ::testing::Values(Transport{"Https", true}, Transport{"Http", false}),
                         [](const auto& p) { return std::string(p.param.name); });
