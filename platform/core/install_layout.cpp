/*
 * Locates the program's folders from the running executable, with packageFolder() and dataFolder()
 * each joining a build-time relative path onto what programFolder() reads at that call.
 */
#include "platform/core/install_layout.h"

#include "platform/core/errors.h"

#include <filesystem>

// Set by the build from GNUInstallDirs: the folders as seen from the programs' folder.
#ifndef HOSTFW_PACKAGES_FROM_BIN
#define HOSTFW_PACKAGES_FROM_BIN "../lib/erphost"
#endif
#ifndef HOSTFW_DATA_FROM_BIN
#define HOSTFW_DATA_FROM_BIN "../share/erphost"
#endif

namespace hostfw {

namespace {

std::string fromProgram(const char* relative)
{
    // Normalising works on the text alone: "/opt/x/bin" and "../lib/erphost" give
    // "/opt/x/lib/erphost", whether or not that folder exists.
    return (std::filesystem::path(programFolder()) / relative).lexically_normal().string();
}

} // namespace

std::string programFolder()
{
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        throw Error("install", "Não foi possível achar a pasta do programa: " + ec.message());
    return exe.parent_path().string();
}

std::string packageFolder() { return fromProgram(HOSTFW_PACKAGES_FROM_BIN); }

std::string dataFolder() { return fromProgram(HOSTFW_DATA_FROM_BIN); }

} // namespace hostfw
