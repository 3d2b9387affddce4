// The sequence document's timecode reader in the running program: its worker's signals
// come to the main thread (a reached target resumes the paused sequence; a port that
// cannot be opened is reported), and the sequence's timecode hooks reach the reader of
// the open sequence and the Timecode Settings dialog. A hook a test installed stays.
#pragma once

#include "video/timecode_reader.h"

TIMECODE_READER::OWNER sequence_timecode_owner();
void install_timecode_link();
void remove_timecode_link();
