// The write path links alone: every object of simhost_files (linked whole)
// with nothing of simhost's but simhost_text; a path checked, a file written
// whole and put in place, and read back.
#include <cstdio>
#include <memory>
#include <string>

#include <simhost/files/FileRead.h>
#include <simhost/files/OutputFile.h>
#include <simhost/files/PathCheck.h>

int main(int argc, char** argv) {
    if (argc != 2) return std::puts("usage: simhost_files_alone <new file>"), 2;
    simhost::PathPlan plan;
    plan.output("--csv", argv[1]);
    std::string error = plan.check(), text;
    std::unique_ptr<simhost::OutputFile> out;
    const bool ok = error.empty() && (out = simhost::OutputFile::open("--csv", argv[1], error)) &&
                    out->write("t,v\n", error) && out->commit(error) && simhost::readFile(argv[1], text, error);
    if (!ok || text != "t,v\n") return std::puts(error.c_str()), 1;
    return 0;
}
