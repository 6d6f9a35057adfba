#pragma once

#include <filesystem>
#include <string>

namespace hostfw {

// A password kept in a file only its owner may read (mode 0600). readSecretFile refuses a
// file that others may read, as ssh does with keys. Errors are hostfw::Error (category
// "secret"); no message ever holds the secret.

// A new random password: 18 bytes from libsodium, URL-safe base64 (24 characters).
std::string randomPassword();

// Creates the file with a new random password; throws when it already exists.
std::string createSecretFile(const std::filesystem::path& file);

// The password in the file (one line).
std::string readSecretFile(const std::filesystem::path& file);

} // namespace hostfw
