#include "resume/sha256.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "testing/scoped_temp_dir.h"

namespace penspool {
namespace {

std::string digest_of(const std::string& message, std::size_t piece) {
    Sha256 hash;
    start_sha256(hash);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(message.data());
    for (std::size_t at = 0; at < message.size(); at += piece)
        feed_sha256(hash, bytes + at, std::min(piece, message.size() - at));
    return sha256_hex(finish_sha256(hash));
}

TEST(Sha256, GivesTheStandardDigestsWhateverThePieces) {
    struct Case {
        const char* what;
        std::string message;
        const char* digest;
    };
    const std::vector<Case> cases = {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"448 bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"a million a", std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (std::size_t piece :
             {std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{1000001}}) {
            if (piece == 1 && c.message.size() > 1000)
                continue;
            SCOPED_TRACE(piece);
            EXPECT_EQ(digest_of(c.message, piece), c.digest);
        }
    }
}

TEST(Sha256, DigestsAFileOrSaysItCannot) {
    ScopedTempDir dir("sha256");
    std::ofstream(dir.file("abc.plt"), std::ios::binary) << "abc";
    std::string hex = "unchanged";
    ASSERT_TRUE(sha256_of_file(dir.file("abc.plt"), hex));
    EXPECT_EQ(hex, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    hex = "unchanged";
    EXPECT_FALSE(sha256_of_file(dir.file("missing.plt"), hex));
    EXPECT_FALSE(sha256_of_file(dir.path, hex));
    EXPECT_EQ(hex, "unchanged");
}

}  // namespace
}  // namespace penspool
