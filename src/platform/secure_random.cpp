// getrandom(2) behind ByteSource.
#include "platform/secure_random.h"

#include <sys/random.h>

#include <cerrno>

namespace tavoln::platform {

bool SystemRandom::fill(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  // getrandom may give fewer bytes than asked: if 256 of 400 arrive, the next call asks for 144 at
  // offset 256. An empty span succeeds without a call.
  while (done < out.size()) {
    const ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

ByteSource& system_random() {
  static SystemRandom source;
  return source;
}

}  // namespace tavoln::platform
