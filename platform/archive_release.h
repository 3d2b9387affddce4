// How an archive lets go of the objects it read when it ends (see ARCHIVE::~ARCHIVE and
// SERIAL_OBJECT::ReleaseFromArchive).
#pragma once

// True while an archive that an exception ended, its read failed, releases its objects:
// an object that only the archive held is freed then, since no caller will take it.
bool archive_releasing_failed_read();
