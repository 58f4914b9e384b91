#include "resume/sha256.h"

#include <cstdio>
#include <memory>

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

bool sha256_of_file(const std::string& path, std::string& hex) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                         std::fclose);
    if (!file)
        return false;
    Sha256 hash;
    start_sha256(hash);
    std::uint8_t piece[64 * 1024];
    std::size_t got;
    while ((got = std::fread(piece, 1, sizeof piece, file.get())) > 0)
        feed_sha256(hash, piece, got);
    if (std::ferror(file.get()))
        return false;
    hex = sha256_hex(finish_sha256(hash));
    return true;
}

}  // namespace penspool
