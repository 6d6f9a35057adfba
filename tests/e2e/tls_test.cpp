/*
 * Runs the application server over HTTPS and checks both ends of the connection: a client that
 * trusts the certificate gets through, one that doesn't is refused with a specific message, and
 * one speaking plain HTTP is told to turn TLS on. Each test that connects first makes a
 * certificate in the test's folder, then starts the server, because the server's port is known
 * only after that. Sign-in and connection failures arrive as exceptions, while a failed call comes
 * back as a result with ok false, so the two are checked differently.
 */
#include "tests/e2e/e2e_fixture.h"

#include "platform/core/errors.h"
#include "platform/core/session.h"
#include "platform/net/net_connection.h"
#include "tests/e2e/test_certificates.h"
#include "tests/support/haproxy.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

using cmpserver::test::E2eTest;

namespace {

// The certificate paths stay empty until makeCertificate runs, so a test calls it before passing
// them to the server or to a client.
class Tls : public E2eTest {
protected:
    // A self-signed certificate for 127.0.0.1, made with the openssl program.
    bool makeCertificate()
    {
        m_cert = (m_dir / "cert.pem").string();
        m_key = (m_dir / "key.pem").string();
        const std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "
                                "/CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout "
                                + m_key + " -out " + m_cert + " >/dev/null 2>&1";
        // A missing openssl program also gives a nonzero status here, so the callers skip instead
        // of failing.
        return std::system(cmd.c_str()) == 0;
    }
    std::string m_cert;
    std::string m_key;
};

} // namespace

TEST_P(Tls, ServesHttpsToAClientThatTrustsTheCertificate)
{
    if (!makeCertificate())
        GTEST_SKIP() << "the openssl program could not make a certificate here";
    startServer({"--tls-cert", m_cert, "--tls-key", m_key});
    ASSERT_TRUE(m_server->tls());

    const std::string token = hostfw::serverLogin("127.0.0.1", m_server->port(), true, "DEMO",
                                                  demoPassword, m_cert);
    // The token goes into the process-wide session before the call, and is cleared after it so
    // that it doesn't carry over into later tests.
    hostfw::session().token = token;
    hostfw::TNetConnection net;
    net.port = m_server->port();
    net.tls = true;
    net.caCertFile = m_cert;
    net.objectName = object;
    net.connect();
    const auto r = net.call("GetAgruFili", {});
    EXPECT_TRUE(r.ok) << r.message;
    hostfw::session().token.clear();

    // Without trusting the certificate, or over plain HTTP, nothing goes through.
    hostfw::TNetConnection untrusted;
    untrusted.port = m_server->port();
    untrusted.tls = true;
    // Files that cannot make the server trusted, each with what it is told.
    std::filesystem::create_directories(m_dir / "other");
    // An authority made separately, with the same address in its server certificate: what fails is
    // the signature chain, not the name.
    const auto other = cmpserver::test::makeTestCertificates(m_dir / "other", "IP:127.0.0.1");
    const std::string missing = (m_dir / "missing.pem").string();
    // Three different failures: a path that doesn't exist, a PEM file that holds a key and no
    // certificate, and a valid authority that did not sign this server's certificate. The first
    // two stop at loading the file, the last at the handshake.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {missing, "Não foi possível ler o certificado de confiança do servidor de aplicação: "
                      + missing + "."},
        {m_key, "Não foi possível carregar o certificado de confiança"},
        {other.caFile, "Não foi possível estabelecer conexão segura"},
    };
    for (const auto& [file, text] : cases) {
        SCOPED_TRACE(file);
        untrusted.caCertFile = file;
        try {
            untrusted.connect();
            ADD_FAILURE() << "connected without trusting the server's certificate";
        } catch (const hostfw::Error& e) {
            // rfind from position 0 matches only at the start, so the message may go on with
            // further detail after the expected text.
            EXPECT_EQ(e.message().rfind(text, 0), 0u) << e.message();
        }
    }
}

// A client set for plain HTTP is told that the server speaks TLS, and a call, read or change,
// is not said to maybe have been done: the server could not read it.
TEST_P(Tls, APlainClientIsToldToSetTls)
{
    if (!makeCertificate())
        GTEST_SKIP() << "the openssl program could not make a certificate here";
    startServer({"--tls-cert", m_cert, "--tls-key", m_key});
    const std::string told = "O servidor de aplicação (127.0.0.1:" + std::to_string(m_server->port())
                             + ") respondeu em TLS: configure server/tls=true em erphost.ini.";
    hostfw::TNetConnection plain;
    plain.port = m_server->port();
    // Bounds each wait for an answer to two seconds.
    plain.readTimeoutMs = 2000;
    try {
        plain.connect();
        ADD_FAILURE() << "connected over plain HTTP";
    } catch (const hostfw::Error& e) {
        EXPECT_EQ(e.message(), told);
    }
    try {
        hostfw::serverLogin("127.0.0.1", m_server->port(), false, "DEMO", demoPassword);
        ADD_FAILURE() << "signed in over plain HTTP";
    } catch (const hostfw::Error& e) {
        EXPECT_EQ(e.message(), told);
    }
    plain.objectName = object;
    // One read and one change, both sent with no arguments. The connection object is the one whose
    // connect failed above, and call reports the same text in its result instead of throwing.
    for (const char* method : {"GetAgruFili", "SetCaleComp"}) {
        SCOPED_TRACE(method);
        const auto r = plain.call(method, {});
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, told);
    }
}

// The same behind a balancer that ends TLS in front of a plain server (HAProxy closes a plain
// request to its TLS port without a word, as cmpserver does).
TEST_P(Tls, APlainClientAtATlsBalancerIsToldToSetTls)
{
    if (hostfw::test::haproxyPath().empty())
        GTEST_SKIP() << "haproxy is not installed (scripts/setup installs it)";
    if (!makeCertificate())
        GTEST_SKIP() << "the openssl program could not make a certificate here";
    // Without certificate options the server speaks plain HTTP; only the balancer has the
    // certificate.
    startServer();
    {
        // HAProxy takes the certificate and its key from a single PEM file. The block closes the
        // stream, so the file is complete on disk before HAProxy reads it.
        std::ofstream pem(m_dir / "both.pem");
        pem << std::ifstream(m_cert).rdbuf() << std::ifstream(m_key).rdbuf();
    }
    const int port = hostfw::test::freeLoopbackPort();
    {
        std::ofstream cfg(m_dir / "haproxy.cfg");
        cfg << "defaults\n    mode http\n    timeout connect 1s\n    timeout client 5s\n"
               "    timeout server 5s\nfrontend f\n    bind 127.0.0.1:"
            << port << " ssl crt " << (m_dir / "both.pem").string()
            << "\n    default_backend b\nbackend b\n    server s1 127.0.0.1:" << m_server->port()
            << "\n";
    }
    hostfw::test::Haproxy balancer(m_dir / "haproxy.cfg", m_dir / "haproxy.log");
    // Up once it answers over TLS.
    bool up = false;
    // Tries for up to ten seconds, 50 ms apart. Verification is off because the probe only asks
    // whether something answers over TLS; any HTTP response counts, whatever its status.
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         !up && std::chrono::steady_clock::now() < deadline;) {
        httplib::SSLClient probe("127.0.0.1", port);
        probe.enable_server_certificate_verification(false);
        up = static_cast<bool>(probe.Get("/health"));
        if (!up)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(up) << "haproxy did not start";
    try {
        hostfw::serverLogin("127.0.0.1", port, false, "DEMO", demoPassword);
        ADD_FAILURE() << "signed in over plain HTTP";
    } catch (const hostfw::Error& e) {
        // The message names the balancer's port, the one the client dialled, not that of the
        // server behind it.
        EXPECT_EQ(e.message(), "O servidor de aplicação (127.0.0.1:" + std::to_string(port)
                                   + ") respondeu em TLS: configure server/tls=true em "
                                     "erphost.ini.");
    }
    // Over TLS it goes through.
    EXPECT_FALSE(hostfw::serverLogin("127.0.0.1", port, true, "DEMO", demoPassword, m_cert)
                     .empty());
}

TEST_P(Tls, UnreadableCertificateStopsTheServerWithAMessage)
{
    // Neither file exists, so the server has to exit by itself with code 1 and name the TLS
    // certificate on its error output.
    const auto r = cmpserver::test::runCmpserver(
        {"serve", "--db", m_dbUrl, "--port", "0", "--data-dir", (m_dir / "data").string(),
         "--tls-cert", (m_dir / "none.pem").string(), "--tls-key", (m_dir / "none.key").string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("certificado TLS"), std::string::npos) << r.err;
}

// SQLite alone is enough, since these tests vary the transport and not the SQL.
INSTANTIATE_TEST_SUITE_P(Engines, Tls,
                         ::testing::Values(hostfw::test::TestEngine{"SQLite",
                                                                    hostfw::db::Engine::SQLite}),
                         hostfw::test::engineTestName);
