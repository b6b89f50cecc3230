// A SHA-256 digest computed piece by piece (OpenSSL EVP), for files checked while they are
// streamed. One object per stream; not shared between threads.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace tavoln::platform {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view bytes);
  // The digest of everything fed so far as 64 lower-case hexadecimal digits; ends the stream.
  std::string hex_digest();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tavoln::platform
