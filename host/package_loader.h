#pragma once

#include "contracts/package_info.h"
#include "platform/core/variant.h"

#include <string>
#include <vector>

namespace hostfw {

// A run-time package opened with dlopen. Owns the handle: the constructor loads the file and
// runs the package's Initialize; unload() (also run by the destructor) runs Finalize and
// closes the handle. Exports are found by their plain names. Errors are hostfw::Error
// (category "package") naming the file and the missing symbol or the loader's own message.
// UI thread only, like the package itself.
class PackageLoader {
public:
    using IniProcFn = void (*)(Variant);

    explicit PackageLoader(const std::string& path);
    ~PackageLoader();
    PackageLoader(const PackageLoader&) = delete;
    PackageLoader& operator=(const PackageLoader&) = delete;

    // Where the host finds its packages: $HOSTFW_PACKAGE_DIR, else the running program's
    // ../lib/erphost folder (packageFolder()).
    static std::string packageDir();
    // <packageDir()>/<name>.so
    static std::string defaultPath(const std::string& name);

    const std::string& path() const { return m_path; }
    bool loaded() const { return m_handle != nullptr; }

    // The address of an export; throws when the package does not export the name.
    void* symbol(const std::string& name) const;
    // Null instead of throwing.
    void* findSymbol(const std::string& name) const;

    // An exported variable, typed by the caller (who must know the variable's C++ type).
    template <class T>
    T* variable(const std::string& name) const
    {
        return static_cast<T*>(symbol(name));
    }

    // Calls IniProc with the value (by value, as the package takes it).
    void iniProc(const Variant& value) const;
    IniProcFn iniProcEntry() const;

    // The unit names of the package's unit table, in order.
    std::vector<std::string> unitNames() const;

    // Runs Finalize and closes the package; does nothing when already unloaded. Never throws;
    // a failing dlclose is written to standard error.
    void unload() noexcept;

private:
    std::string m_path;
    void* m_handle = nullptr;
};

} // namespace hostfw
