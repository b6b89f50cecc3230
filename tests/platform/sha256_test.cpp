// The streamed SHA-256 against the published test vectors (FIPS 180-2), fed whole and in
// pieces that cut its 64-byte blocks anywhere.
#include "platform/sha256.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace tavoln::platform {
namespace {

struct Vector {
  std::string input;
  std::string_view digest;
};

// Hashes each input once per piece size and expects the same digest every time. The 56-byte vector
// matters on its own: its padding and length no longer fit in the first block, so a second one is
// needed.
TEST(Sha256Digest, MatchesThePublishedVectorsHoweverItIsFed) {
  const Vector vectors[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1'000'000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Vector& v : vectors) {
    // The last size exceeds the input, so "abc" goes in as one piece; the empty input gets no
    // update at all.
    for (std::size_t piece : {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{4096},
                              v.input.size() + 1}) {
      if (piece == 1 && v.input.size() > 1000) continue;
      Sha256 sha;
      std::string_view rest = v.input;
      while (!rest.empty()) {
        // substr stops at the end: a million bytes in pieces of 63 finish with a single byte.
        const std::string_view part = rest.substr(0, piece);
        sha.update(part);
        rest.remove_prefix(part.size());
      }
      EXPECT_EQ(sha.hex_digest(), v.digest) << v.input.size() << " bytes in pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace tavoln::platform
