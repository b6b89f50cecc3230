// The one check that a file the user named is a regular file, made before anything opens it:
// a FIFO blocks whoever opens it until a writer comes, and a folder, device or socket is no
// file to read from or to replace. The import jobs, the restore and the backup call it first.
// Blocking (one stat): background threads only.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace tavoln::platform {

// Whether a name that leads to nothing is an error (a file to read) or fine (a file to create).
enum class MissingFile : std::uint8_t { Refused = 0, Allowed = 1 };

// Links are followed: a link to a regular file is that file, a dangling link a missing file.
// The error names the file and says what it is, in Portuguese.
std::expected<void, std::string> check_regular_file(const std::filesystem::path& path,
                                                    MissingFile missing);

}  // namespace tavoln::platform
