/*
 * Makes, stores and reads back a one-line password file. createSecretFile() takes its text from
 * randomPassword() and adds a newline, which readSecretFile() drops again through getline.
 */
#include "host/secret_file.h"

#include "platform/core/errors.h"

#include <sodium.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace hostfw {

namespace {

Error secretError(const std::filesystem::path& file, const std::string& what)
{
    return Error("secret", file.string() + ": " + what);
}

} // namespace

std::string randomPassword()
{
    // sodium_init() returns 1 when the library is already initialised, so only a negative result
    // is a failure.
    if (sodium_init() < 0)
        throw Error("secret", "libsodium não inicializou");
    unsigned char bytes[18];
    randombytes_buf(bytes, sizeof bytes);
    constexpr int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
    // The length macro counts the closing NUL: 18 bytes give 24 characters, hence a 25-byte
    // buffer.
    char text[sodium_base64_ENCODED_LEN(sizeof bytes, variant)];
    sodium_bin2base64(text, sizeof text, bytes, sizeof bytes, variant);
    sodium_memzero(bytes, sizeof bytes);
    std::string password(text);
    sodium_memzero(text, sizeof text);
    return password;
}

std::string createSecretFile(const std::filesystem::path& file)
{
    std::string password = randomPassword();
    // O_EXCL: never overwrite a password some database already holds the hash of.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw secretError(file, std::strerror(errno));
    const std::string line = password + "\n";
    const bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    const bool closed = ::close(fd) == 0;
    // A short write counts as a failure. The partial file is removed, or O_EXCL would refuse the
    // next attempt.
    if (!ok || !closed) {
        std::filesystem::remove(file);
        throw secretError(file, "não foi possível gravar");
    }
    return password;
}

std::string readSecretFile(const std::filesystem::path& file)
{
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        throw secretError(file, std::strerror(errno));
    // Any group or other bit refuses the file: 0640 leaves 0040 after the mask, 0600 leaves 0.
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        throw secretError(file, "outros usuários podem ler este arquivo (use chmod 600)");
    std::ifstream in(file);
    std::string password;
    std::getline(in, password);
    // An empty file sets both fail and eof, so it passes here and is reported as empty below.
    if (!in && !in.eof())
        throw secretError(file, "não foi possível ler");
    if (password.empty())
        throw secretError(file, "arquivo vazio");
    return password;
}

} // namespace hostfw
