/*
 * Checks the file that keeps a generated password. createSecretFile makes the file and returns the
 * password, and readSecretFile gives it back only if the permissions are private.
 */
#include "host/secret_file.h"

#include "platform/core/errors.h"

#include <sys/stat.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>

namespace hostfw {
namespace {

namespace fs = std::filesystem;

TEST(SecretFile, MakesAPrivateFileWithARandomPassword)
{
    QTemporaryDir dir;
    const fs::path file = fs::path(dir.path().toStdString()) / "pw";
    const std::string password = createSecretFile(file);
    EXPECT_EQ(password.size(), 24u);
    EXPECT_NE(password, randomPassword());

    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // The mask drops the file type and keeps the permission bits: 0600 means read and write for
    // the owner and nothing for the rest.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(readSecretFile(file), password);
}

TEST(SecretFile, NeverOverwritesAnExistingFile)
{
    QTemporaryDir dir;
    const fs::path file = fs::path(dir.path().toStdString()) / "pw";
    const std::string first = createSecretFile(file);
    EXPECT_THROW(createSecretFile(file), Error);
    // The refused second call must also leave the first password in place, not an emptied file.
    EXPECT_EQ(readSecretFile(file), first);
}

TEST(SecretFile, RefusesAFileOthersMayRead)
{
    QTemporaryDir dir;
    const fs::path file = fs::path(dir.path().toStdString()) / "pw";
    const std::string password = createSecretFile(file);
    // Adds one bit, turning 0600 into 0640, which is enough for a refusal.
    fs::permissions(file, fs::perms::group_read, fs::perm_options::add);
    try {
        readSecretFile(file);
        FAIL() << "a group-readable file was accepted";
    } catch (const Error& e) {
        // The message has to name the remedy but must not give away the password.
        EXPECT_NE(std::string(e.what()).find("chmod 600"), std::string::npos) << e.what();
        EXPECT_EQ(std::string(e.what()).find(password), std::string::npos);
    }
}

} // namespace
} // namespace hostfw
