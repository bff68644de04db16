/*
 * Points file descriptor 1 at a temporary file while a model library prints, then turns the bytes
 * caught there into readable lines. ConsoleCapture keeps one file for its whole life: begin()
 * swaps the descriptor, end() swaps it back and returns the new bytes. Those bytes go through
 * consoleText(), which decodes them and splits them; its lines are what printConsoleText() takes,
 * without a model name yet.
 */
#include <simhost/ConsoleText.h>

#include <cerrno>
#include <cstring>

#include <simhost/files/StandardStreams.h>

#ifdef _WIN32
#include <io.h>  // dup, dup2, close under their POSIX names

#include <simhost/Loader.h>
#include <simhost/Text.h>
#else
#include <iconv.h>
#include <unistd.h>
#endif

namespace simhost {

// end() comes first because it still reads file_ while putting fd 1 back.
ConsoleCapture::~ConsoleCapture() {
    end();
    if (file_) std::fclose(file_);
}

// A call while a capture is open succeeds and changes nothing, so saved_ is not overwritten with
// the redirected descriptor.
bool ConsoleCapture::begin(std::string& error) {
    if (active()) return true;
    if (!file_) file_ = std::tmpfile();
    if (!file_) {
        error = std::string("cannot capture the model's console text: no temporary file: ") + std::strerror(errno);
        return false;
    }
    // Host text still buffered in stdout must go to the old target, or it would turn up in the
    // capture.
    std::fflush(stdout);
    saved_ = dup(1);
    if (saved_ < 0 || dup2(fileno(file_), 1) < 0) {
        // fd 1 is still the original here; dropping the copy leaves active() false, so end() will
        // do nothing.
        if (saved_ >= 0) close(saved_);
        saved_ = -1;
        error = std::string("cannot capture the model's console text: ") + std::strerror(errno);
        return false;
    }
    return true;
}

std::string ConsoleCapture::end() {
    if (!active()) return {};
    // Flushed while fd 1 is still the file; after the dup2 this text would reach the terminal.
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
    saved_ = -1;
    // fd 1 shared the file's offset: what was written lies from offset_ to the end.
    std::string out;
    if (std::fseek(file_, offset_, SEEK_SET) != 0) return out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) out.append(buf, n);
    offset_ += long(out.size());
    // The next capture writes from here. If the first one took 10 bytes and the second 5, the
    // second is read from offset 10.
    std::fseek(file_, offset_, SEEK_SET);
    return out;
}

#ifdef _WIN32
std::string gbkToUtf8(const std::string& bytes) {
    const std::wstring w = widen(bytes, 936);
    return w.empty() ? bytes : narrow(w);
}
#else
constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

std::string gbkToUtf8(const std::string& bytes) {
    iconv_t cd = iconv_open("UTF-8", "GBK");
    std::string out;
    if (cd == iconv_t(-1)) {
        // No GBK table in this C library: ASCII through, every other byte replaced.
        for (unsigned char c : bytes) out += c < 0x80 ? std::string(1, char(c)) : std::string(kReplacement);
        return out;
    }
    // iconv takes a pointer to non-const input, hence the copy.
    std::vector<char> in(bytes.begin(), bytes.end());
    char* src = in.data();
    std::size_t left = in.size();
    char buf[1024];
    while (left > 0) {
        char* dst = buf;
        std::size_t room = sizeof buf;
        const std::size_t r = iconv(cd, &src, &left, &dst, &room);
        out.append(buf, std::size_t(dst - buf));
        // iconv has moved src and left past what it converted, so a full buffer only needs another
        // round.
        if (r != std::size_t(-1) || errno == E2BIG) continue;
        // Not GBK (EILSEQ) or cut off at the end (EINVAL): one byte becomes U+FFFD.
        out += kReplacement;
        ++src;
        --left;
        // Resets the conversion state after the skipped byte. The bytes 'A', FF, 'B' thus give A,
        // U+FFFD, B.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    return out;
}
#endif

// Decoding comes before splitting: in UTF-8 every byte of a multibyte character is 0x80 or above,
// so the control tests below cannot hit part of one.
std::vector<std::string> consoleText(const std::string& bytes) {
    const std::string text = gbkToUtf8(bytes);
    std::vector<std::string> lines;
    std::string line;
    auto close = [&] {
        if (!line.empty()) lines.push_back(line);
        line.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || c == '\r') {
            close();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else if ((c < 0x20 && c != '\t') || c == 0x7f) {
            // The high half of the byte comes first: 0x1b becomes \x1b.
            static const char hex[] = "0123456789abcdef";
            line += "\\x";
            line += hex[c >> 4];
            line += hex[c & 15];
        } else {
            line += char(c);
        }
    }
    // Keeps a last line that has no line end.
    close();
    return lines;
}

std::vector<std::string> consoleLines(const std::string& model, const std::string& bytes) {
    std::vector<std::string> lines = consoleText(bytes);
    for (std::string& l : lines) l = model + ": " + l;
    return lines;
}

void printConsoleText(const std::string& model, const std::vector<std::string>& lines, FILE* out) {
    std::string text;
    for (const std::string& line : lines) text += model + ": " + line + "\n";
    if (!text.empty()) writeStandard(out, text, "the model's console text");
}

}  // namespace simhost
