// The console text of a model: the bytes a library writes to standard output
// while the host calls it are captured unchanged, decoded from GBK and shown as
// UTF-8 lines marked with the model's name.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include <simhost/ConsoleText.h>
#include <simhost/Loader.h>
#include <simhost/ModelInfo.h>
#include "TestSupport.h"

namespace {

// "执行终止函数" (executing the termination function): GBK and UTF-8.
const std::string kTerminationGbk = "\xD6\xB4\xD0\xD0\xD6\xD5\xD6\xB9\xBA\xAF\xCA\xFD";
const std::string kTerminationUtf8 = "\xE6\x89\xA7\xE8\xA1\x8C\xE7\xBB\x88\xE6\xAD\xA2\xE5\x87\xBD\xE6\x95\xB0";

TEST(ConsoleText, QuellmarkTerminationTextIsCapturedByteForByteAndDecoded) {
    const simhost::ModelInfo& info = *simhost::findModel("quellmark");
    auto lib = testsupport::openModel("quellmark");
    ASSERT_TRUE(lib);
    simhost::Instance inst(*lib, info);
    simhost::ConsoleCapture capture;
    std::string error;

    ASSERT_TRUE(capture.begin(error)) << error;
    ASSERT_EQ(inst.init(), 0);
    const std::string atInit = capture.end();
    ASSERT_TRUE(capture.begin(error)) << error;
    ASSERT_EQ(inst.terminate(), 0);
    const std::string atTerminate = capture.end();

    EXPECT_EQ(atInit, "");
    EXPECT_EQ(atTerminate, kTerminationGbk + "\n");  // the library's bytes, unchanged
    EXPECT_EQ(simhost::gbkToUtf8(atTerminate), kTerminationUtf8 + "\n");
    EXPECT_EQ(simhost::consoleLines("quellmark", atTerminate),
              std::vector<std::string>{"quellmark: " + kTerminationUtf8});
}

TEST(ConsoleText, EachEndReturnsOnlyWhatWasWrittenSinceItsBegin) {
    simhost::ConsoleCapture capture;
    std::string error;
    ASSERT_TRUE(capture.begin(error)) << error;
    std::fputs("first", stdout);  // unflushed: end() flushes it
    EXPECT_EQ(capture.end(), "first");
    EXPECT_EQ(capture.end(), "");  // no capture open
    ASSERT_TRUE(capture.begin(error)) << error;
    ASSERT_EQ(write(1, "second\n", 7), 7);  // straight to the descriptor
    EXPECT_EQ(capture.end(), "second\n");
    EXPECT_FALSE(capture.active());
}

TEST(ConsoleText, FdOneIsRestoredAfterTheCapture) {
    testsupport::StdoutCapture outer;  // stands for the terminal
    {
        simhost::ConsoleCapture capture;
        std::string error;
        ASSERT_TRUE(capture.begin(error)) << error;
        std::fputs("model text\n", stdout);
        EXPECT_EQ(capture.end(), "model text\n");
        std::fputs("host text\n", stdout);
        ASSERT_TRUE(capture.begin(error)) << error;
        std::fputs("left open\n", stdout);
    }  // the destructor closes the open capture
    std::fputs("after\n", stdout);
    EXPECT_EQ(outer.take(), "host text\nafter\n");
}

TEST(ConsoleText, LinesAreDecodedSplitAndMarked) {
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"ASCII stays", "Tnow:0.500000,  x\n", {"m: Tnow:0.500000,  x"}},
        {"GBK with text before it on one line", "Tnow:0.1,  \xB4\xE6\xB4\xA2\xC7\xF8\xB4\xED\xCE\xF3!\n",
         {"m: Tnow:0.1,  \xE5\xAD\x98\xE5\x82\xA8\xE5\x8C\xBA\xE9\x94\x99\xE8\xAF\xAF!"}},
        {"line ends of every kind, empty lines dropped", "a\r\nb\rc\n\n\nd", {"m: a", "m: b", "m: c", "m: d"}},
        {"control characters shown, tab kept", "x\x01y\tz\x7f", {"m: x\\x01y\tz\\x7f"}},
        {"a byte that is not GBK", "ok \xFF end", {"m: ok \xEF\xBF\xBD end"}},
        {"a GBK pair cut off at the end", "cut \xD6", {"m: cut \xEF\xBF\xBD"}},
        {"nothing", "", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(simhost::consoleLines("m", c.bytes), c.lines) << c.what;
}

}  // namespace
