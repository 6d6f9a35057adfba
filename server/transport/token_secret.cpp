/*
 * Finds or creates the 32-byte key that signs tokens. loadTokenKey hands a setting or an
 * environment text to keyFromSecret, which takes it as hex or hashes it; without either it reads
 * token.key from the data folder, after createKeyFile has made it if it was missing. A key file
 * must hold the key in hex: it is not hashed as a secret text would be. Failures leave through
 * fail as an exception, so a caller gets a whole key or none.
 */
#include "server/transport/token_secret.h"

#include "platform/core/errors.h"
#include "server/transport/password.h"

#include <sodium.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cmpserver {

namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& message) { throw hostfw::Error("auth", message); }

// False leaves the meaning to the caller: keyFromSecret then hashes the text, loadTokenKey reports
// a corrupt file. The length is checked first, 64 digits for 32 bytes; with no characters to
// ignore, one that is not hex makes the conversion fail.
bool hexKey(const std::string& text, TokenKey& key)
{
    size_t len = 0;
    return text.size() == 2 * key.size()
           && sodium_hex2bin(key.data(), key.size(), text.data(), text.size(), nullptr, &len,
                             nullptr)
                  == 0
           && len == key.size();
}

std::string readKeyFile(const fs::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        fail("Não foi possível ler a chave dos tokens " + path.string() + ": "
             + std::strerror(errno));
    struct stat st {};
    std::string text(128, '\0');
    const bool statOk = ::fstat(fd, &st) == 0;
    const ssize_t n = statOk ? ::read(fd, text.data(), text.size()) : -1;
    ::close(fd);
    if (!statOk || n < 0)
        fail("Não foi possível ler a chave dos tokens " + path.string());
    // Group and other bits must all be clear: 0640 & 077 leaves 040 and is refused, 0600 leaves 0.
    // The mode comes from the open descriptor, so it belongs to the file just read.
    if ((st.st_mode & 077) != 0)
        fail("A chave dos tokens " + path.string()
             + " pode ser lida por outros usuários; use chmod 600");
    text.resize(static_cast<size_t>(n));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// Writes a new random key beside the final name and links it into place, so that two
// instances starting together never see a half-written file: the loser reads the winner's.
void createKeyFile(const fs::path& path)
{
    TokenKey key;
    randombytes_buf(key.data(), key.size());
    char hex[2 * 32 + 1];
    sodium_bin2hex(hex, sizeof hex, key.data(), key.size());
    sodium_memzero(key.data(), key.size());
    const std::string text = std::string(hex) + "\n";
    sodium_memzero(hex, sizeof hex);

    std::string tmp = path.string() + ".XXXXXX";
    const int fd = ::mkstemp(tmp.data()); // mode 0600
    if (fd < 0)
        fail("Não foi possível criar a chave dos tokens em " + path.parent_path().string() + ": "
             + std::strerror(errno));
    const bool written = ::write(fd, text.data(), text.size())
                             == static_cast<ssize_t>(text.size())
                         && ::fsync(fd) == 0;
    ::close(fd);
    // link fails if the name exists, where rename would replace the key another instance already
    // uses. errno is kept before unlink can change it.
    const bool linked = written && ::link(tmp.c_str(), path.c_str()) == 0;
    const int linkErr = errno;
    ::unlink(tmp.c_str());
    // EEXIST after a complete write is no failure: another instance was first, and loadTokenKey
    // reads its key.
    if (!linked && !(written && linkErr == EEXIST))
        fail("Não foi possível gravar a chave dos tokens " + path.string());
}

} // namespace

TokenKey keyFromSecret(const std::string& secret)
{
    initSodium();
    TokenKey key;
    if (hexKey(secret, key))
        return key;
    if (secret.size() < 16)
        fail("O segredo dos tokens deve ter pelo menos 16 caracteres");
    // Used as the hash key, without its final NUL. Changing this text changes the keys made from
    // secret texts, so tokens signed before would be refused.
    static const char context[] = "cmpserver token key";
    crypto_generichash(key.data(), key.size(), reinterpret_cast<const unsigned char*>(
                           secret.data()), secret.size(),
                       reinterpret_cast<const unsigned char*>(context), sizeof context - 1);
    return key;
}

TokenKey loadTokenKey(const std::string& setting, const std::string& dataDir)
{
    if (!setting.empty())
        return keyFromSecret(setting);
    if (const char* env = std::getenv("CMPSERVER_TOKEN_SECRET"); env && *env)
        return keyFromSecret(env);

    const fs::path dir = dataDir.empty() ? fs::path(defaultDataDir()) : fs::path(dataDir);
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec)
        fail("Não foi possível criar a pasta de dados " + dir.string() + ": " + ec.message());
    const fs::path path = dir / "token.key";
    if (!fs::exists(path, ec))
        createKeyFile(path);
    const std::string text = readKeyFile(path);
    TokenKey key;
    if (!hexKey(text, key))
        fail("A chave dos tokens " + path.string() + " está corrompida");
    return key;
}

std::string defaultDataDir()
{
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return (fs::path(xdg) / "cmpserver").string();
    if (const char* home = std::getenv("HOME"); home && *home)
        return (fs::path(home) / ".local" / "share" / "cmpserver").string();
    return (fs::current_path() / "cmpserver-data").string();
}

} // namespace cmpserver
