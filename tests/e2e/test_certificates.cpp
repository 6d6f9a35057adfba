/*
 * Makes a throwaway certificate chain by running openssl in a shell, one step feeding the next
 * through files in the given folder. The authority comes first because its key signs the server's
 * request in the last step.
 */
#include "tests/e2e/test_certificates.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace cmpserver::test {

namespace {

void run(const std::string& command)
{
    // Output is discarded, so the exception's command text is the only clue to a failure.
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
        throw std::runtime_error("openssl failed: " + command);
}

} // namespace

TestCertificates makeTestCertificates(const std::filesystem::path& folder,
                                      const std::string& subjectAltName)
{
    const std::string d = folder.string() + "/";
    // Elliptic-curve keys: made at once, where RSA keys take a noticeable moment.
    const std::string key = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    run("openssl req -x509 " + key + " -days 1 -subj /CN=CA-de-teste -keyout " + d
        + "ca.key -out " + d + "ca.pem -addext basicConstraints=critical,CA:TRUE"
        + " -addext keyUsage=critical,keyCertSign,cRLSign");
    run("openssl req " + key + " -subj /CN=cmpserver-de-teste -keyout " + d
        + "server.key -out " + d + "server.csr");
    // The temporary stream closes at the end of this statement, so the file is complete before
    // openssl reads it below.
    std::ofstream(d + "server.ext") << "subjectAltName=" << subjectAltName
                                    << "\nbasicConstraints=CA:FALSE"
                                       "\nextendedKeyUsage=serverAuth\n";
    // The extensions come from the file, since the request itself carries no subjectAltName.
    run("openssl x509 -req -in " + d + "server.csr -CA " + d + "ca.pem -CAkey " + d
        + "ca.key -CAcreateserial -days 1 -extfile " + d + "server.ext -out " + d
        + "server.pem");
    return {d + "ca.pem", d + "server.pem", d + "server.key"};
}

} // namespace cmpserver::test
