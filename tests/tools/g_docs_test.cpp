// The worked example of docs/writing-databases.md: typed into the sqlite3 shell it gives a file
// that loads, and its INSERTs alone build the same model with ostrel-g new.
#include "tool_runner.h"

#include <gtest/gtest.h>

#include <ostrel/database.h>

#include <sqlite3.h>

using namespace tooltest;

namespace {

// The SQL code blocks of a Markdown page, in order.
std::vector<std::string> sqlBlocks(const std::string& page) {
    std::vector<std::string> blocks;
    const std::string open = "```sql\n", close = "\n```";
    for (std::size_t at = page.find(open); at != std::string::npos; at = page.find(open, at)) {
        std::size_t start = at + open.size();
        std::size_t end = page.find(close, start);
        if (end == std::string::npos)
            break;
        blocks.push_back(page.substr(start, end - start));
        at = end;
    }
    return blocks;
}

void expectBracket(const std::string& path) {
    OSTREL::ConstDatabase db;
    ASSERT_TRUE(db.LoadFile(path.c_str())) << db.LastError();
    ASSERT_NE(db.Title(), nullptr);
    EXPECT_STREQ(db.Title(), "Bracket");
    std::vector<std::string> top;
    for (auto it = db.FirstTopObject(); it.Good(); ++it)
        top.emplace_back(it.Name());
    EXPECT_EQ(top, (std::vector<std::string>{"bracket", "tetra"}));
    OSTREL::ConstDatabase::ObjectInfo tetra;
    ASSERT_TRUE(db.DescribeObject("tetra", tetra));
    EXPECT_TRUE(tetra.closed);
}

TEST(WritingDatabasesDoc, ShellExampleAndScriptBothLoad) {
    std::string dir = scratchDir();
    std::vector<std::string> blocks =
        sqlBlocks(readFile(std::string(OSTREL_SOURCE_DIR) + "/docs/writing-databases.md"));
    ASSERT_EQ(blocks.size(), 2u);

    // The shell runs the text as given; sqlite3_exec does the same here.
    std::string shellFile = dir + "/shell.g";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(shellFile.c_str(), &db), SQLITE_OK);
    char* message = nullptr;
    int rc = sqlite3_exec(db, blocks[0].c_str(), nullptr, nullptr, &message);
    EXPECT_EQ(rc, SQLITE_OK) << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
    expectBracket(shellFile);

    writeFile(dir + "/bracket.sql", blocks[1]);
    ToolRun run = runG({"new", dir + "/bracket.g", dir + "/bracket.sql"});
    ASSERT_EQ(run.status, 0) << run.err;
    expectBracket(dir + "/bracket.g");
}

// The bundled bracket example holds the page's rows, below its own comment lines.
TEST(WritingDatabasesDoc, BracketExampleIsThePageScript) {
    std::vector<std::string> blocks =
        sqlBlocks(readFile(std::string(OSTREL_SOURCE_DIR) + "/docs/writing-databases.md"));
    ASSERT_EQ(blocks.size(), 2u);
    std::string example = readFile(std::string(OSTREL_SOURCE_DIR) + "/examples/bracket.sql");
    while (example.compare(0, 2, "--") == 0)
        example.erase(0, example.find('\n') + 1);
    EXPECT_EQ(example, blocks[1] + "\n");
}

} // namespace
