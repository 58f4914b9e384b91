#include "resume/sha256.h"

#include "support/files.h"

namespace penspool {

void start_sha256(Sha256& hash) {
    sha256_init(&hash.context);
}

void feed_sha256(Sha256& hash, const std::uint8_t* bytes, std::size_t count) {
    sha256_update(&hash.context, count, bytes);
}

Sha256Digest finish_sha256(Sha256& hash) {
    Sha256Digest digest{};
    sha256_digest(&hash.context, digest.size(), digest.data());
    return digest;
}

std::string sha256_hex(const Sha256Digest& digest) {
    static const char DIGITS[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * digest.size());
    for (std::uint8_t b : digest) {
        hex.push_back(DIGITS[b >> 4]);
        hex.push_back(DIGITS[b & 15]);
    }
    return hex;
}

bool sha256_of_open_file(int fd, std::string& hex) {
    Sha256 hash;
    start_sha256(hash);
    unsigned char piece[64 * 1024];
    int got;
    while ((got = read_bytes(fd, piece, sizeof piece)) > 0)
        feed_sha256(hash, piece, static_cast<std::size_t>(got));
    if (got < 0)
        return false;
    hex = sha256_hex(finish_sha256(hash));
    return true;
}

bool sha256_of_file(const std::string& path, std::string& hex) {
    int fd = open_for_reading(path.c_str());
    if (fd < 0)
        return false;
    bool read = sha256_of_open_file(fd, hex);
    close_file(fd);
    return read;
}

}  // namespace penspool
