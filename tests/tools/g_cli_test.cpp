// ostrel-g's command line: help, version and usage errors for every command.
#include "tool_runner.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <ostrel/version.h>

using namespace tooltest;

namespace {

// Each command must be listed in the general help and answer its own --help with a usage line
// bearing its name. The help texts are only searched for these words, while the version output is
// compared whole, newline included.
TEST(GCli, HelpAndVersion) {
    ToolRun help = runG({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* command : {"new", "check", "info", "tree", "import"}) {
        EXPECT_NE(help.out.find(command), std::string::npos) << command;
        ToolRun own = runG({command, "--help"});
        EXPECT_EQ(own.status, 0) << command;
        EXPECT_NE(own.out.find(std::string("usage: ostrel-g ") + command), std::string::npos)
            << own.out;
    }
    ToolRun version = runG({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("ostrel-g ") + OSTREL_VERSION_STRING + "\n");
}

class GUsageError : public ::testing::TestWithParam<std::vector<std::string>> {};

// One newline on standard error means one finished line, so a usage text printed after the message
// would fail here. Standard output must stay empty.
TEST_P(GUsageError, ExitsWithTwoAndOneLine) {
    ToolRun run = runG(GetParam());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
}

// The first case is the bare call without any word. The named files are not created here, so the
// words alone must decide the outcome.
INSTANTIATE_TEST_SUITE_P(
    Cases, GUsageError,
    ::testing::Values(
        std::vector<std::string>{}, std::vector<std::string>{"frobnicate"},
        std::vector<std::string>{"new"}, std::vector<std::string>{"new", "x.g", "--title"},
        std::vector<std::string>{"new", "x.g", "--title", "a", "--title", "b"},
        std::vector<std::string>{"check"}, std::vector<std::string>{"check", "a.g", "b.g"},
        std::vector<std::string>{"info", "--verbose", "a.g"},
        std::vector<std::string>{"tree", "a.g", "b", "c"},
        std::vector<std::string>{"import", "m.stl", "d.g"},
        std::vector<std::string>{"import", "m.stl", "d.g", "--name", "x", "--color", "red"}));

} // namespace
