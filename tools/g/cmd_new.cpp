// ostrel-g new: a database from the schema and the user's SQL scripts.
#include "args.h"
#include "commands.h"
#include "database_lock.h"
#include "errors.h"
#include "load_check.h"
#include "run_script.h"
#include "script_rules.h"
#include "staged_file.h"
#include "write_failure.h"
#include "write_target.h"

#include <ostrel/format.h>

#include <fstream>
#include <iostream>
#include <sstream>

#include <sys/stat.h>

namespace ostrelg {

namespace {

const char* usage = "ostrel-g new OUT.g [--title T] [--force] [SCRIPT.sql ...]";

const char* help =
    "Creates the database OUT.g: the tables and identity of the format, then the SQL scripts,\n"
    "in order and in one transaction. The result is checked as a reader would load it and\n"
    "written atomically: a failure leaves no OUT.g and says why. A script may read and change\n"
    "the rows of the tables meta, object, member and mesh, with SELECT, WITH and built-in\n"
    "functions; ATTACH, DETACH, VACUUM, PRAGMA, schema and transaction statements are refused.\n\n"
    "options:\n"
    "  --title T   set the title (meta row 'title'), replacing one a script sets\n"
    "  --force     replace OUT.g when it exists (it is replaced only by a good file)\n";

std::string readScript(const std::string& path) {
    // Opening in binary mode keeps the script's bytes as they are. The stat is needed because a
    // directory can open as a stream on some platforms and fail only when read.
    std::ifstream in(path, std::ios::binary);
    struct stat st {};
    if (!in || ::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        throw ToolError(quoted(path) + ": cannot read the script");
    std::ostringstream text;
    // An empty script sets the fail state of text, not of in, so it is answered as an empty
    // string.
    text << in.rdbuf();
    if (in.bad())
        throw ToolError(quoted(path) + ": cannot read the script");
    return text.str();
}

} // namespace

int runNew(const Args& args) {
    ParsedArgs parsed = parseArgs(args, {"--title"}, {"--force"});
    if (parsed.help) {
        std::cout << "usage: " << usage << "\n\n" << help;
        return 0;
    }
    // The first argument is OUT.g and the rest are scripts; the largest size_t stands for no upper
    // limit.
    expectPositional(parsed, 1, static_cast<std::size_t>(-1), usage);
    const std::string out = parsed.positional[0];

    // The scripts are read before the lock is taken and anything is written, so an unreadable one
    // ends the command early and holds up no other writer.
    std::vector<std::pair<std::string, std::string>> scripts;
    for (std::size_t i = 1; i < parsed.positional.size(); ++i)
        scripts.emplace_back(parsed.positional[i], readScript(parsed.positional[i]));

    const ostrelfiles::WriteTarget target = ostrelfiles::resolveWriteTarget(out);
    // The lock lives until the function returns. It has to cover both the existence test and the
    // final commit, or another command could create the file in between.
    ostrelfiles::FolderLock lock = lockDatabaseFolder(target, "new");
    struct stat st {};
    if (::stat(target.path.c_str(), &st) == 0 && parsed.flags.count("--force") == 0)
        throw ToolError(quoted(out) + " already exists (--force replaces it)");

    ostrelfiles::StagedFile staged(target, ostrelfiles::StagedFile::Kind::Database);
    try {
        // The writer creates the tables and the identity; the scripts add rows to them.
        auto db = OSTREL::format::Writer::create(staged.path(), out);
        {
            // The inner block ends the life of the rules after the last script, before the title
            // and the commit use the same connection.
            ScriptRules rules(db.connection());
            for (const auto& [path, text] : scripts)
                runScript(db.connection(), text, path, &rules);
        }
        // Setting the title after the scripts lets the option win over a title that a script
        // stored.
        if (parsed.has("--title"))
            db.setTitle(parsed.values["--title"]);
        commitWriter(db, out, "committing the scripts");
        db.close();
    } catch (const OSTREL::format::WriteError& e) {
        throw writeFailure(e, out);
    }
    // The writer is closed by now, so the check opens the finished file by its path. If it throws,
    // commit() is not reached and the target stays as it was.
    checkLoads(staged.path(), out);
    staged.commit();
    return 0;
}

} // namespace ostrelg
