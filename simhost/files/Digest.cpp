/*
 * Hashes bytes with SHA-256 and keeps a file open so that the contents hashed are the contents
 * later loaded. Both digest routes feed one incremental hasher: fileDigest takes the whole file
 * through readFile, while HeldFile::digest streams its descriptor in 64 KB pieces. A HeldFile is
 * opened first, then digested and used through usePath(), and must outlive that use, since its
 * destructor closes the descriptor that path may name. Failures come back as an empty digest or a
 * false return, never as an exception of its own.
 */
#include <simhost/files/Digest.h>

#ifdef _WIN32
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <simhost/files/PathCheck.h>
#include <simhost/files/FileRead.h>
#include <simhost/Text.h>

namespace simhost {

namespace {

constexpr uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must be 1 to 31: at 0 the left shift would be by 32, which is undefined for a 32-bit value.
uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Between calls `used` stays below 64, because add compresses a block as soon as it fills. hex()
// finishes the object: it leaves `used` at 64, so nothing may be added afterwards.
struct Sha256 {
    uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    unsigned char block[64];
    size_t used = 0;
    uint64_t length = 0;  // bytes

    void compress() {
        uint32_t w[64];
        for (int i = 0; i < 16; ++i)
            w[i] = uint32_t(block[4 * i]) << 24 | uint32_t(block[4 * i + 1]) << 16 | uint32_t(block[4 * i + 2]) << 8 |
                   block[4 * i + 3];
        for (int i = 16; i < 64; ++i) {
            const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint32_t v[8];
        std::memcpy(v, h, sizeof v);
        for (int i = 0; i < 64; ++i) {
            const uint32_t t1 = v[7] + (rotr(v[4], 6) ^ rotr(v[4], 11) ^ rotr(v[4], 25)) +
                                ((v[4] & v[5]) ^ (~v[4] & v[6])) + kRound[i] + w[i];
            const uint32_t t2 =
                (rotr(v[0], 2) ^ rotr(v[0], 13) ^ rotr(v[0], 22)) + ((v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]));
            // t1 and t2 had to be taken from the old values first. After the shift v[4] holds the
            // former v[3], which is why t1 is added there.
            std::memmove(v + 1, v, 7 * sizeof v[0]);
            v[4] += t1;
            v[0] = t1 + t2;
        }
        for (int i = 0; i < 8; ++i) h[i] += v[i];
    }
    void add(std::string_view bytes) {
        length += bytes.size();
        for (unsigned char c : bytes) {
            block[used++] = c;
            if (used == 64) compress(), used = 0;
        }
    }
    std::string hex() {
        // Taken before the padding, since add counts the padding bytes in `length` too.
        const uint64_t bits = length * 8;
        // Padding runs to byte 56 of a block, leaving 8 for the length. With 3 bytes pending, 0x80
        // makes 4 and 52 zeros follow; with 60, it makes 61, three zeros complete that block, and
        // 56 more fill the next.
        add(std::string_view("\x80", 1));
        while (used != 56) add(std::string_view("\0", 1));
        for (int i = 7; i >= 0; --i) block[used++] = static_cast<unsigned char>(bits >> (8 * i));
        compress();
        // Eight words of 8 digits plus the last terminator; each earlier terminator is overwritten
        // by the next word.
        char out[65];
        for (int i = 0; i < 8; ++i) std::snprintf(out + 8 * i, 9, "%08x", static_cast<unsigned>(h[i]));
        return std::string(out, 64);
    }
};

}  // namespace

std::string sha256Hex(std::string_view bytes) {
    Sha256 s;
    s.add(bytes);
    return s.hex();
}

// Bound by readFile's size limit, so a file above kMaxInputBytes gives "" here, though
// HeldFile::digest has no such limit.
std::string fileDigest(const std::string& path) {
    std::string bytes, error;
    return readFile(path, bytes, error) ? sha256Hex(bytes) : "";
}

HeldFile::~HeldFile() {
#ifdef _WIN32
    if (fd_ >= 0) _close(fd_);
#else
    if (fd_ >= 0) close(fd_);
#endif
}

bool HeldFile::open(const std::string& path) {
    path_ = use_ = path;
    // The kind first, without opening: only a regular file is opened and held.
    if (identify(path).kind != PathIdentity::Kind::Regular) return false;
#ifdef _WIN32
    // Shared for reading only: no one writes, renames or removes it while it is held.
    const HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    fd_ = h == INVALID_HANDLE_VALUE ? -1 : _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
    // Once converted, the descriptor owns the handle and _close ends both; only a failed
    // conversion leaves the handle to close here.
    if (fd_ < 0 && h != INVALID_HANDLE_VALUE) CloseHandle(h);
#else
    // Without waiting, so that a FIFO is not waited on; only a regular file is held.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // The path may name something else since identify looked, so the descriptor itself is asked.
    struct stat st {};
    if (fd_ >= 0 && (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) {
        close(fd_);
        fd_ = -1;
    }
#endif
    if (fd_ >= 0) refused_ = admitOpened(path, identifyOpened(fd_));
    if (!refused_.empty()) {
#ifdef _WIN32
        _close(fd_);
#else
        close(fd_);
#endif
        fd_ = -1;
    }
#ifndef _WIN32
    // Opening this name reaches the held file even after the path is renamed or replaced. Without
    // a readable /proc entry, use_ stays the plain path.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    if (fd_ >= 0 && access(self.c_str(), R_OK) == 0) use_ = self;
#endif
    return fd_ >= 0;
}

std::string HeldFile::digest() const {
    if (fd_ < 0) return "";
    Sha256 s;
    char buf[65536];
    for (long long at = 0;;) {
#ifdef _WIN32
        if (at == 0 && _lseeki64(fd_, 0, SEEK_SET) != 0) return "";
        const int n = _read(fd_, buf, sizeof buf);
#else
        // Reads at an explicit offset, leaving the descriptor's own position alone, so the digest
        // can be taken repeatedly.
        const ssize_t n = pread(fd_, buf, sizeof buf, static_cast<off_t>(at));
#endif
        if (n < 0 && errno == EINTR) continue;
        // A failure midway discards what was hashed, so a partial digest is never returned.
        if (n < 0) return "";
        if (n == 0) break;
        s.add(std::string_view(buf, static_cast<size_t>(n)));
        at += n;
    }
    return s.hex();
}

std::string HeldFile::named(std::string text) const {
    if (use_ == path_) return text;
    const std::string as = quotePath(path_);
    std::string out;
    size_t from = 0;
    for (size_t at; (at = text.find(use_, from)) != std::string::npos;) {
        const size_t end = at + use_.size();
        out.append(text, from, at - from);
        // Not a longer descriptor's name ("/proc/self/fd/1" in "/proc/self/fd/12").
        const bool longer = end < text.size() && text[end] >= '0' && text[end] <= '9';
        // With use_ "/proc/self/fd/1" and text "/proc/self/fd/12", the match ends at 15 before a
        // '2', so it is copied unchanged and the '2' follows with the next piece.
        out += longer ? use_ : as;
        from = end;
    }
    text = out + text.substr(from);
    return text;
}

}  // namespace simhost
