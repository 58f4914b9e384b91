// SHA-256 of a file's contents, fed in pieces as the file is read, so that a
// resume can tell whether the file is still the one that was part-sent.
#pragma once

#include <nettle/sha2.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace penspool {

constexpr std::size_t SHA256_BYTES = 32;
using Sha256Digest = std::array<std::uint8_t, SHA256_BYTES>;

/// A digest being computed; start_sha256 prepares it.
struct Sha256 {
    sha256_ctx context{};
};

/// Prepares `hash` for a new message.
void start_sha256(Sha256& hash);
/// Adds `count` bytes to the message; any split gives the same digest.
void feed_sha256(Sha256& hash, const std::uint8_t* bytes, std::size_t count);
/// The digest of everything fed; `hash` is ready for a new message afterwards.
Sha256Digest finish_sha256(Sha256& hash);
/// The digest in 64 lower-case hexadecimal digits.
std::string sha256_hex(const Sha256Digest& digest);
/// The digest of what is left to read of the open file `fd`, in hexadecimal
/// into `hex`; false when it cannot be read (`hex` is left as it was).
bool sha256_of_open_file(int fd, std::string& hex);
/// The digest of the file `path` in hexadecimal into `hex`; false when the
/// file cannot be opened or read (`hex` is left as it was).
bool sha256_of_file(const std::string& path, std::string& hex);

}  // namespace penspool
