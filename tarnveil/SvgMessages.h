// Console texts of the Tarnveil library. The two Chinese texts are GBK-encoded
// (code page 936) byte for byte.
#pragma once

#include <cstdio>

// "instance create failed"
inline constexpr char kInstanceCreateFailed[] = "instance create failed";
// "执行终止函数" (executing the termination function)
inline constexpr char kTerminationText[] = "\xD6\xB4\xD0\xD0\xD6\xD5\xD6\xB9\xBA\xAF\xCA\xFD";
// "存储区错误!" (storage area error) followed by its line end
inline constexpr char kStorageErrorText[] = "\xB4\xE6\xB4\xA2\xC7\xF8\xB4\xED\xCE\xF3!\n";

// Writes `text` and a line end to standard output and flushes it.
inline void SvgPrintLine(const char* text) {
    std::fputs(text, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
