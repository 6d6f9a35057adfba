#pragma once

#include "platform/core/date.h"
#include "platform/core/server_address.h"

#include <functional>
#include <string>
#include <vector>

namespace hostfw {

// The host session: who is signed in, where, and how to reach the application server. The
// host fills it after sign-in; the module reads it through the accessors below.
struct SessionData {
    std::string operador;
    std::string filiProc;
    bool moduFili = false;
    std::string webUrl = "127.0.0.1";
    int webPort = 8211;
    bool webTls = false;
    std::string webCaCertFile; // with TLS: the certificate to trust; empty: the system's
    std::string webServerName; // with TLS: the certificate's name when not webUrl
    std::string token; // the server's sign-in token; never logged or shown
    // The folder every file the program writes goes under; empty: the user's data folder.
    std::string dataFolder;
    // Reads a branch's processing date (the host reads FILIAL.DTPROC); throws when unknown.
    std::function<Date(const std::string& branch)> dataProc;
    // Reads the codes of the branches whose contract is rescinded (FILIAL.IDCNTRRESC 'S').
    std::function<std::vector<std::string>()> rescindedBranches;
};

SessionData& session();

const std::string& Operador();
const std::string& FiliProc();
// The processing date of the branch. Throws hostfw::Error when the host gave no way to read
// it or the branch has none.
Date DataProc(const std::string& branch);
// The rescinded branches' codes; none when the host gave no way to read them.
std::vector<std::string> RescindedBranches();
bool ModuFili();
const std::string& WebURL();
int WebPort();
// The server of the session, with its TLS settings: what every connection is opened with.
ServerAddress sessionServer();

} // namespace hostfw
