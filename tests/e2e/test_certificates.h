#pragma once

#include <filesystem>
#include <string>

namespace cmpserver::test {

// A private certificate authority and a server certificate it signs, made with the openssl
// program in the folder: ca.pem (what a client trusts), server.pem and server.key (what
// cmpserver serves with). subjectAltName is the server certificate's, e.g.
// "DNS:cmpserver.test" or "IP:127.0.0.1".
struct TestCertificates {
    std::string caFile;
    std::string certFile;
    std::string keyFile;
};

// Throws std::runtime_error when openssl fails.
TestCertificates makeTestCertificates(const std::filesystem::path& folder,
                                      const std::string& subjectAltName);

} // namespace cmpserver::test
