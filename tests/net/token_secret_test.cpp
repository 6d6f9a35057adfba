/*
 * Checks which source the token key is taken from and which sources are refused. The fixture
 * starts each test with the environment variable unset and no key folder, so loadTokenKey finds
 * only what the test has put in place. Equal or different keys then show which source was used.
 */
#include "server/transport/token_secret.h"

#include "platform/core/errors.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace fs = std::filesystem;
using cmpserver::loadTokenKey;

namespace {

class TokenSecret : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::unsetenv("CMPSERVER_TOKEN_SECRET");
        m_dir = fs::temp_directory_path()
                / ("cmp-secret-" + std::to_string(::getpid()) + "-"
                   + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Removed but not created again: loadTokenKey has to make the folder itself when it writes
        // a key.
        fs::remove_all(m_dir);
    }
    void TearDown() override
    {
        ::unsetenv("CMPSERVER_TOKEN_SECRET");
        fs::remove_all(m_dir);
    }
    fs::path m_dir;
};

} // namespace

TEST_F(TokenSecret, KeyFileIsCreatedOnceWithOwnerOnlyMode)
{
    const auto first = loadTokenKey("", m_dir.string());
    const fs::path file = m_dir / "token.key";
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also holds and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(loadTokenKey("", m_dir.string()), first); // read back, not made anew
}

TEST_F(TokenSecret, KeyFileThatOthersMayReadIsRefused)
{
    loadTokenKey("", m_dir.string());
    // Turns mode 0600 into 0640; read access for the group is already enough for a refusal.
    fs::permissions(m_dir / "token.key", fs::perms::group_read, fs::perm_options::add);
    EXPECT_THROW(loadTokenKey("", m_dir.string()), hostfw::Error);
}

TEST_F(TokenSecret, CorruptKeyFileIsRefused)
{
    fs::create_directories(m_dir);
    {
        // The unnamed stream closes at the end of the statement, so the text is on disk before the
        // key is loaded.
        std::ofstream(m_dir / "token.key") << "not hex\n";
    }
    // With the mode set to 0600, the refusal must come from the contents and not from the
    // permissions.
    fs::permissions(m_dir / "token.key", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_THROW(loadTokenKey("", m_dir.string()), hostfw::Error);
}

TEST_F(TokenSecret, SettingComesFirstThenEnvironmentThenFile)
{
    const auto fromSetting = loadTokenKey("a setting secret of some length", m_dir.string());
    EXPECT_FALSE(fs::exists(m_dir / "token.key"));
    ::setenv("CMPSERVER_TOKEN_SECRET", "a setting secret of some length", 1);
    // The same text gives the same key whether it comes as a setting or from the environment.
    EXPECT_EQ(loadTokenKey("", m_dir.string()), fromSetting);
    EXPECT_FALSE(fs::exists(m_dir / "token.key"));
    ::setenv("CMPSERVER_TOKEN_SECRET", "another secret of some length!", 1);
    EXPECT_NE(loadTokenKey("", m_dir.string()), fromSetting);
}

TEST_F(TokenSecret, HexSecretIsTheKeyAndShortSecretsAreRefused)
{
    // Each pair "aa" is one byte 0xaa, so the 64 digits spell 32 bytes.
    const std::string hex(64, 'a');
    const auto key = cmpserver::keyFromSecret(hex);
    for (unsigned char b : key)
        EXPECT_EQ(b, 0xaa);
    try {
        cmpserver::keyFromSecret("short");
        // Without this the test would pass when nothing is thrown, as the catch block would be
        // skipped.
        FAIL() << "a short secret was accepted";
    } catch (const hostfw::Error& e) {
        EXPECT_EQ(std::string(e.what()).find("short"), std::string::npos); // not echoed
    }
}
