// The system's cryptographically secure random bytes (getrandom(2)) behind a small source
// interface, so users of random bytes can be tested with a fixed sequence. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tavoln::platform {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Fills `out` entirely, or returns false (nothing usable was drawn).
  virtual bool fill(std::span<std::uint8_t> out) = 0;
};

// getrandom(2), retried on EINTR and short reads; never blocks once the pool is seeded.
class SystemRandom final : public ByteSource {
 public:
  bool fill(std::span<std::uint8_t> out) override;
};

// The process-wide system source.
ByteSource& system_random();

}  // namespace tavoln::platform
