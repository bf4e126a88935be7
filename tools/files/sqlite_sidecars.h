// The files SQLite keeps beside a database: the rollback journal ("-journal"), the write-ahead
// log ("-wal") and its index ("-shm").
#pragma once

#include <string>

namespace ostrelfiles {

enum class JournalState {
    None,  // no journal, an empty one, or one whose header is cleared: nothing to roll back
    InUse, // another program is writing the database now
    Hot,   // left by a writer that stopped mid-transaction: the database's rollback
};

// The state of the rollback journal beside the database at path. A hot journal is never to be
// deleted: only SQLite may roll it back into its database. The probe opens and closes the
// database, which drops this process's own SQLite locks on it: call it with no connection open.
JournalState journalState(const std::string& path);

} // namespace ostrelfiles
