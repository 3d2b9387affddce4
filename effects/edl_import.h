// Importing an editor's edit decision list: where the list puts the character generator's
// reel on air, the current sequence gets a cut or a dissolve to the named graphic at the
// record time codes, and where it leaves that reel, a clear. The events are made by the
// recorded commands (efx_clear, efx_cut, dissolve, sequence_cursor), so each is undoable
// like one made by hand.
//
// The list is read as Windows-1252 text; a carriage return, a line feed or both end a line.
#pragma once

#include "video/timecode_value.h"

#include <QString>
#include <QStringView>
#include <array>
#include <cstdint>

// One line of an event: an event may have several lines with the same number (a cut line
// and a dissolve line, say).
struct EDL_RECORD {
    QString reel;        // "BL" black, "AX" an auxiliary source
    QString clip;        // the reel until a "CLIP:" line names the clip
    QString transition;  // "C" cut, "D" dissolve, "K" key ..., with a "B" or "O" qualifier appended
    int32_t duration = 0;   // frames; 0 when the line has none
    TIMECODE_VALUE source_in;
    TIMECODE_VALUE source_out;
    TIMECODE_VALUE record_in;
    TIMECODE_VALUE record_out;

    void Clear() { *this = EDL_RECORD(); }
};

// The lines of one event that are kept; further lines of the same event are ignored.
inline constexpr int edl_event_lines = 10;
using EDL_EVENT = std::array<EDL_RECORD, edl_event_lines>;

// The next token from the position: blanks and line ends skipped first (so it may start
// on a later line), then up to a blank, a line end or the end of the text; with
// to_end_of_line the blanks are kept and the token runs to the end of its line. Tabs are
// ordinary characters. Empty at the end of the text.
QString edl_next_token(QStringView text, qsizetype& position, bool to_end_of_line = false);
// The start of the next line from the position whose first token opens an event (three
// decimal digits, 001 to 999) or is "CLIP:"; -1 when there is none.
qsizetype edl_find_event(QStringView text, qsizetype position);
// The lines of the next event (at most edl_event_lines are kept), the position left after
// them, at the start of the next event's first line; 0 at the end of the text.
int ReadEdl(QStringView text, qsizetype& position, EDL_EVENT& records);
// Whether one of the first count records is on the reel: exactly that name (case counts),
// or with an empty name a reel beginning with "KV".
bool edl_has_reel(const EDL_RECORD* records, int count, const QString& reel_name);

// The command: the list's path and the graphic's reel name (empty: reels beginning "KV").
void cmd_readedl(const QString& name, const QString& reel_name);
