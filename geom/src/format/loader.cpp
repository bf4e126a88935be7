// Loading a .g file: header, safe connection, schema, rows and group structure, all into a
// Scene built aside.
#include "loader.h"

#include "load_graph.h"
#include "load_header.h"
#include "load_rows.h"
#include "load_schema.h"
#include "load_sqlite.h"
#include "load_text.h"

#include <ostrel/bad_alloc.h>

#include <exception>
#include <new>

namespace OSTREL::detail {

std::unique_ptr<Scene> loadScene(const char* path) {
    // A null path becomes an empty shown name, since a std::string must not be built from null.
    return loadScene(path, path ? path : "");
}

std::unique_ptr<Scene> loadScene(const char* path, const std::string& shownName) {
    const std::string opened = path ? path : "";
    const std::string& file = shownName; // the file as the reasons name it
    // Updated before a new stage begins, so that the handlers below can say which stage failed.
    std::string doing = "opening " + quote(file);
    try {
        FileHeader header = checkFileHeader(opened, file);
        auto scene = std::make_unique<Scene>();
        {
            // The inner block ends the connection, and with it the read transaction, before the
            // groups are analysed; that step works on the Scene alone.
            SqliteFile db(opened, file, header);
            checkSchema(db);
            doing = "reading the objects of " + quote(file);
            readMeta(db, *scene);
            readObjects(db, *scene);

            doing = "reading the members of " + quote(file);
            std::vector<MemberRow> rows;
            std::vector<Affine> matrices;
            readMembers(db, *scene, rows, matrices);
            attachMembers(*scene, rows, matrices);

            readMeshes(db, *scene, doing);
        }

        doing = "checking the groups of " + quote(file);
        analyseGroups(*scene);

        return scene;
    } catch (const LoadError&) {
        // Must come before the std::exception handler, which would also catch a LoadError and wrap
        // its finished reason in "unexpected failure".
        throw;
    } catch (const OSTREL::bad_alloc&) {
        throw;
    } catch (const std::bad_alloc&) {
        // A plain std::bad_alloc does not say what was being done, so the current stage is added
        // here.
        throw OSTREL::bad_alloc(doing);
    } catch (const std::exception& e) {
        throw LoadError(quote(file) + ": unexpected failure while " + doing + ": " +
                        escaped(e.what(), 200));
    }
}

} // namespace OSTREL::detail
