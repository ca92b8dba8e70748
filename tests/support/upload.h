// The upload half of a sync pass as a test's step: every queued change goes
// up to a fake service that takes it, and its queue rows are deleted (and
// told to the file's log of deleted rows) exactly as a pass does.
#pragma once
#include "db/connection.h"

namespace tillane::testing {

// Runs the upload on `db` (the sync worker's connection); the changes sent.
int64_t upload_queue(db::Db& db);

}  // namespace tillane::testing
