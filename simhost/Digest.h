// SHA-256 of a file's contents: what a study's cases compare with the files
// the study checked at its start, so that a file replaced meanwhile, by one
// just as sound, is never taken for it.
#pragma once

#include <string>
#include <string_view>

namespace simhost {

// The digest of `bytes`, 64 lowercase hex digits.
std::string sha256Hex(std::string_view bytes);
// The digest of the file at `path`; "" when readFile cannot read it.
std::string fileDigest(const std::string& path);

}  // namespace simhost
