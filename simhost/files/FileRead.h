// The inputs simhost reads whole: a scenario, a study, a snapshot.
#pragma once

#include <cstdint>
#include <string>

namespace simhost {

// Largest input file simhost reads (scenario, study, snapshot).
constexpr uint64_t kMaxInputBytes = 64ull << 20;
// Reads a regular file whole. False with a one-line `error` naming the path when
// it cannot be opened, is not a regular file (a folder, a device, a pipe), is
// larger than kMaxInputBytes or cannot be read. Its kind is taken before it is
// opened, and it is opened without waiting, so that a FIFO is refused by name,
// never waited on.
bool readFile(const std::string& path, std::string& text, std::string& error);
// readFile of a text (a scenario, a study): a leading UTF-8 byte-order mark is skipped.
bool readTextFile(const std::string& path, std::string& text, std::string& error);
// readTextFile of a text that may come as a stream, read once to its end:
// "-" is standard input, a FIFO is opened (waiting for its writer, as a
// reader of a pipe does) and compared by identity with what PathPlan::check
// saw; anything else is readTextFile's. At most kMaxInputBytes. (The
// scenario of a run.)
bool readTextStream(const std::string& path, std::string& text, std::string& error);
// How a message names the file or stream of `path`: "<stdin>" for "-".
std::string streamName(const std::string& path);

}  // namespace simhost
