/*
 * Checks how PackageLoader loads a shared library, finds its symbols and unloads it. The
 * constructor either loads the library and runs its Initialize or throws an Error naming the
 * problem, and unload runs Finalize. The first tests need no package and cover refused files. The
 * others run against the built cmp01100 and are compiled only when the build supplies its path.
 */
#include "host/package_loader.h"

#include "platform/core/errors.h"

#include <dlfcn.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace hostfw {
namespace {

// Gives the message of the Error thrown by f, or "(no error)" when f returns normally, so that a
// failed check prints something readable. Exceptions of another type pass through and fail the
// test.
std::string whatOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST(PackageLoader, MissingFileIsAClearError)
{
    const std::string msg = whatOf([] { PackageLoader p("/nonexistent/cmp01100.so"); });
    EXPECT_TRUE(contains(msg, "/nonexistent/cmp01100.so")) << msg;
    EXPECT_TRUE(contains(msg, "não encontrado")) << msg;
}

TEST(PackageLoader, FileThatIsNoLibraryGivesTheLoadersMessage)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("cmp01100.so").toStdString();
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the loader opens the file.
    std::ofstream(path) << "not a shared object\n";
    const std::string msg = whatOf([&] { PackageLoader p(path); });
    EXPECT_TRUE(contains(msg, path)) << msg;
    // The text is shorter than an ELF header and also lacks its signature, so the system's loader
    // may complain about either.
    EXPECT_TRUE(contains(msg, "ELF") || contains(msg, "too short")) << msg;
}

TEST(PackageLoader, LibraryWithoutInitializeIsRefusedNamingIt)
{
    // This is a real library that can be opened, so the refusal comes from the missing entry and
    // not from the file format.
    const std::string msg = whatOf([] { PackageLoader p(HOSTFW_CORE_LIBRARY); });
    EXPECT_TRUE(contains(msg, "Initialize")) << msg;
}

#ifdef HOSTFW_CMP01100_PATH

const char* const kPackage = HOSTFW_CMP01100_PATH;

TEST(PackageLoader, DefaultPathIsTheProgramsPackageFolderOrTheEnvironment)
{
    // The last argument makes setenv replace a value already present in the environment.
    setenv("HOSTFW_PACKAGE_DIR", "/opt/erp/pkg", 1);
    EXPECT_EQ(PackageLoader::defaultPath("cmp01100"), "/opt/erp/pkg/cmp01100.so");
    // The variable must be gone before the second check, which expects the folder derived from the
    // program's own place.
    unsetenv("HOSTFW_PACKAGE_DIR");
    const std::string path = PackageLoader::defaultPath("cmp01100");
    EXPECT_TRUE(contains(path, "/lib/erphost/cmp01100.so")) << path;
}

TEST(PackageLoader, LoadRunsInitializeAndUnloadRunsFinalize)
{
    PackageLoader p(kPackage);
    ASSERT_TRUE(p.loaded());
    // These pointers lead straight to the variables inside the library, so writing through them
    // changes the package's own state.
    auto* passarChange = p.variable<bool>("boPassarChange");
    auto* selectDbc = p.variable<int>("inSelectDbc");
    auto* filialC = p.variable<std::string>("stFilialC");
    auto* cdFilial = p.variable<std::string>("stCDFILIAL");
    EXPECT_TRUE(*passarChange);
    EXPECT_EQ(*selectDbc, 0);
    EXPECT_FALSE(*p.variable<bool>("boConsulta"));

    *passarChange = false;
    *selectDbc = 7;
    *filialC = "0003";
    *cdFilial = "0001";
    // A second reference keeps the code mapped, so the variables stay readable after unload.
    void* keep = dlopen(kPackage, RTLD_NOW | RTLD_NOLOAD);
    // RTLD_NOLOAD returns a handle only for a library already in memory, so null would mean that
    // the loader had not mapped this file.
    ASSERT_NE(keep, nullptr);
    p.unload();
    EXPECT_FALSE(p.loaded());
    // Finalize has to empty the texts: "0003" and "0001" were stored just before the unload.
    EXPECT_EQ(*filialC, "");
    EXPECT_EQ(*cdFilial, "");

    // The library stayed mapped, so the variables keep their addresses and their static
    // initialisers do not run again. Finding true and 0 where false and 7 were stored shows that
    // the package's own code resets them.
    PackageLoader again(kPackage);
    EXPECT_EQ(again.variable<bool>("boPassarChange"), passarChange);
    EXPECT_TRUE(*passarChange);
    EXPECT_EQ(*selectDbc, 0);
    again.unload();
    // Released last, because the variables are read through the old pointers up to here.
    dlclose(keep);
}

TEST(PackageLoader, UnitTableListsTheScreensThenThePackage)
{
    PackageLoader p(kPackage);
    // The comparison covers the order as well as the names, so adding a unit to the package means
    // extending this list.
    EXPECT_EQ(p.unitNames(), (std::vector<std::string>{"Cli_cmp01100", "Cli_cmp01101",
                                                       "Cli_cmp01102", "Pkg_cmp01100"}));
}

TEST(PackageLoader, ExportsTheEntriesAndVariablesByTheirPlainNames)
{
    PackageLoader p(kPackage);
    // The look-up uses these exact spellings, so a name exported with C++ mangling would not be
    // found.
    for (const char* name : {"IniProc", "CriaCaleComp", "Initialize", "Finalize",
                             "GetPackageInfoTable", "frmCaleComp", "boConsulta", "stFilialC",
                             "boPassarChange", "inSelectDbc", "stCDFILIAL", "stCDPERIENTR",
                             "stIDDIANUTIL"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(p.findSymbol(name), nullptr);
    }
    EXPECT_NE(p.iniProcEntry(), nullptr);
}

TEST(PackageLoader, PrivateNamesAreNotExported)
{
    PackageLoader p(kPackage);
    // The two look-ups differ for a missing name: findSymbol returns null, while symbol throws an
    // Error with the name and the library's path.
    EXPECT_EQ(p.findSymbol("boTelaCriada"), nullptr);
    const std::string msg = whatOf([&] { p.symbol("boTelaCriada"); });
    EXPECT_TRUE(contains(msg, "boTelaCriada")) << msg;
    EXPECT_TRUE(contains(msg, kPackage)) << msg;
}

#else

TEST(PackageLoader, BuiltPackage)
{
    // Reporting a skip keeps the gap visible in the test results.
    GTEST_SKIP() << "the package cmp01100 is not built in this tree yet";
}

#endif

} // namespace
} // namespace hostfw
