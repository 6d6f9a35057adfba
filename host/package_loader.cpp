/*
 * Wraps dlopen, dlsym and dlclose behind one handle that is null whenever no package is open. The
 * constructor opens the library, makes sure both entry points exist and runs Initialize;
 * afterwards exports are looked up by name, cast to the expected function type and called. Lookups
 * that must succeed go through symbol(), which throws, while unload() asks dlsym directly because
 * it may not throw.
 */
#include "host/package_loader.h"

#include "platform/core/errors.h"
#include "platform/core/install_layout.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <system_error>

namespace hostfw {

namespace {

Error packageError(const std::string& path, const std::string& what)
{
    return Error("package", "Pacote " + path + ": " + what);
}

// dlerror() clears its message as it returns it, so call this once per failure: a second call gets
// only the fallback text.
std::string lastDlError()
{
    const char* e = dlerror();
    return e ? e : "erro desconhecido do carregador";
}

} // namespace

std::string PackageLoader::packageDir()
{
    // A variable that is set but empty counts as unset.
    if (const char* dir = std::getenv("HOSTFW_PACKAGE_DIR"); dir && *dir)
        return dir;
    return packageFolder();
}

std::string PackageLoader::defaultPath(const std::string& name)
{
    return (std::filesystem::path(packageDir()) / (name + ".so")).string();
}

PackageLoader::PackageLoader(const std::string& path) : m_path(path)
{
    if (!std::filesystem::exists(path))
        throw packageError(path, "arquivo não encontrado");
    dlerror();
    // RTLD_LOCAL: the package's own names stay out of the global namespace; RTLD_NOW: a
    // missing dependency fails here and not in the middle of a command.
    m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle)
        throw packageError(path, lastDlError());
    // A constructor that throws gets no destructor call, so the handle has to be closed here.
    // Finalize is not run for a package whose Initialize failed.
    try {
        auto init = reinterpret_cast<PackageEntryProc>(symbol("Initialize"));
        symbol("Finalize"); // unload needs it: refuse a package without one now
        init();
    } catch (...) {
        dlclose(m_handle);
        m_handle = nullptr;
        throw;
    }
}

PackageLoader::~PackageLoader() { unload(); }

void* PackageLoader::findSymbol(const std::string& name) const
{
    if (!m_handle)
        return nullptr;
    dlerror();
    return dlsym(m_handle, name.c_str());
}

void* PackageLoader::symbol(const std::string& name) const
{
    if (!m_handle)
        throw packageError(m_path, "não está carregado (símbolo " + name + ")");
    dlerror();
    void* address = dlsym(m_handle, name.c_str());
    // dlerror() tells a missing name from an export whose address is null; the check below refuses
    // the second case too.
    if (const char* e = dlerror())
        throw packageError(m_path, "símbolo " + name + " não exportado (" + e + ")");
    if (!address)
        throw packageError(m_path, "símbolo " + name + " não exportado");
    return address;
}

PackageLoader::IniProcFn PackageLoader::iniProcEntry() const
{
    return reinterpret_cast<IniProcFn>(symbol("IniProc"));
}

void PackageLoader::iniProc(const Variant& value) const { iniProcEntry()(value); }

std::vector<std::string> PackageLoader::unitNames() const
{
    auto get = reinterpret_cast<GetPackageInfoTableProc>(symbol("GetPackageInfoTable"));
    const PackageInfoTable* table = get();
    std::vector<std::string> names;
    if (!table)
        return names;
    // A unit without a name still adds an empty string, so positions in the result match those in
    // the table.
    for (int i = 0; i < table->unitCount; ++i)
        names.emplace_back(table->units[i].name ? table->units[i].name : "");
    return names;
}

void PackageLoader::unload() noexcept
{
    if (!m_handle)
        return;
    dlerror();
    // Finalize is package code and must run before dlclose unmaps it. Both handlers are needed,
    // since an exception leaving this noexcept method would end the process.
    if (auto fin = reinterpret_cast<PackageEntryProc>(dlsym(m_handle, "Finalize"))) {
        try {
            fin();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "erphost: Finalize %s: %s\n", m_path.c_str(), e.what());
        } catch (...) {
            std::fprintf(stderr, "erphost: Finalize %s falhou\n", m_path.c_str());
        }
    }
    if (dlclose(m_handle) != 0)
        std::fprintf(stderr, "erphost: dlclose %s: %s\n", m_path.c_str(), lastDlError().c_str());
    m_handle = nullptr;
}

} // namespace hostfw
