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

// A file held open from its digest to its use, so that what is hashed is
// what is then read or loaded: on Linux it is used through its descriptor
// (usePath() names that), on Windows it is held so that no one can write,
// rename or remove it meanwhile (usePath() is its path).
class HeldFile {
public:
    HeldFile() = default;
    ~HeldFile();
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    // Opens `path`, its kind taken first (only a regular file is opened);
    // false (and usePath() the path itself) when it is none or cannot be
    // opened, or when it is not the file a check of this process saw under
    // that name (refusal() then says so, as admitOpened does).
    bool open(const std::string& path);
    const std::string& refusal() const { return refused_; }
    // The digest of its contents; "" when they cannot be read.
    std::string digest() const;
    // The path by which to read or load the file held.
    const std::string& usePath() const { return use_; }
    // `text` (a message) with usePath() written as the path it was opened by.
    std::string named(std::string text) const;

private:
    int fd_ = -1;
    std::string path_, use_, refused_;
};

}  // namespace simhost
