// The child processes of simhost on Windows, run under Wine by
// tools/test-windows (the GoogleTest suites are built for Linux only): five
// children of this program, three at a time, each writing 1.5 MB before it
// reads 2 MB of input and echoes it, with an argument that needs quoting on
// the command line; each must give back every byte and its own exit status.
#include <cstdio>
#include <string>

#include <simhost/ChildProcess.h>
#include <simhost/Loader.h>

namespace {

const std::string kArgument = "an \"argument\" with spaces, quotes and a backslash at the end\\";

int child(int argc, char** argv) {
    simhost::binaryStdio();
    if (argc != 4 || argv[3] != kArgument) return 99;
    const std::string first(1'500'000, 'z');
    std::fwrite(first.data(), 1, first.size(), stdout);
    std::string in;
    char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, stdin)) > 0;) in.append(buf, n);
    std::fwrite(in.data(), 1, in.size(), stdout);
    return std::stoi(argv[2]);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "child") return child(argc, argv);
    std::string input(2'000'000, '\0');
    for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<char>(i % 251);  // CR, LF and ^Z included
    int bad = 0;
    simhost::runChildren(
        5, 3,
        [&](size_t i) {
            return simhost::ChildJob{{simhost::executablePath(), "child", std::to_string(10 + i), kArgument}, input};
        },
        [&](size_t i, simhost::ChildOutcome& o) {
            const bool ok = o.started && o.exited && o.exitCode == static_cast<int>(10 + i) &&
                            o.output == std::string(1'500'000, 'z') + input;
            std::printf("child %zu: %s, exit %d, %zu bytes back%s%s\n", i, o.started ? "started" : "not started",
                        o.exitCode, o.output.size(), ok ? "" : ": WRONG ", o.error.c_str());
            bad += ok ? 0 : 1;
        });
    return bad == 0 ? 0 : 1;
}
