// The name under which SQLite opens a file (OSTREL::SqlitePath), for the library's own users of
// SQLite.
#pragma once

#include <ostrel/sqlite_open.h>

namespace OSTREL::detail {

using ::OSTREL::SqlitePath;

} // namespace OSTREL::detail
