// EFFECT_FILE_RENDER: the frames of an effect written to disk a page at a time, first the
// fill (the pictures), then the key (their alpha as grey), as numbered picture files or as
// one movie per pass. effect_save runs it to its end at once; the sequence window's Render
// Current Effect items run it in slices from the event loop with a progress dialog (page n
// of N), where Cancel or Escape stops it after the page being written: what was written
// stays, a movie closed with the pages it has, and the status line says so. A page that
// cannot be written ends the render as failed, on the status line and in the log.
#pragma once

#include "core/kobj.h"

#include <QString>
#include <cstdint>
#include <memory>

class EFFECT;
class EFFECT_DOC;
class FBUF;
class PICTURE_IMPORT;

class EFFECT_FILE_RENDER {
public:
    struct SETUP {
        EFFECT_DOC* document = nullptr;
        KPTR<EFFECT> effect;
        QString first_name;   // the fill's first file, made absolute, with its extension
        bool movie = false;
        int32_t how = 1;      // interleave_fields, reverse_interleave_fields, frame_per_field
        int32_t first_frame = 0;
        int32_t last_frame = 0;
    };
    explicit EFFECT_FILE_RENDER(SETUP setup);
    // A render that did not end closes what it was writing (the pages written stay).
    ~EFFECT_FILE_RENDER();
    EFFECT_FILE_RENDER(const EFFECT_FILE_RENDER&) = delete;
    EFFECT_FILE_RENDER& operator=(const EFFECT_FILE_RENDER&) = delete;

    // Writes the next page; false once both passes are over.
    bool Step();
    bool Finished() const { return m_pass > key_pass; }
    // Ends the render after the page written last: the pass being written is closed with
    // what it holds and the next pass is not begun.
    void Stop();
    bool Stopped() const { return m_stopped; }

    // The pass being written (false: the fill), its page count so far and the number of
    // pages it will have, as far as the effect's length tells before its end.
    bool InKeyPass() const { return m_pass == key_pass; }
    int PagesWritten() const { return m_count; }
    int PagesExpected() const;
    // The page the next step writes (1 before its pass has begun) and its file.
    int PageBeingWritten() const { return m_pass_open ? m_count + 1 : 1; }
    QString NameBeingWritten() const;
    // The file the pass writes (a movie), or the one it wrote last (numbered files).
    QString PassName() const;
    // Pages of the fill pass and of the key pass; the key pass's is effect_save's answer.
    int FillPages() const { return m_fill_pages; }
    int KeyPages() const { return m_key_pages; }

    // A page that cannot be written fails the whole render: nothing more is written (no
    // key pass after a failed fill) and the reason is kept.
    void Fail(const QString& reason);
    bool Failed() const { return m_failed; }
    // "Effect render failed after n pages: <reason>", n the pages written before.
    QString FailureText() const;
    // The failure on the status line and in the log.
    void SayFailure() const;

private:
    enum PASS { fill_pass = 0, key_pass = 1, done = 2 };
    void BeginPass();
    void EndPass();

    SETUP m_setup;
    int m_pass = fill_pass;
    bool m_pass_open = false;
    bool m_stopped = false;
    int64_t m_frame = 0;
    int32_t m_field = 0;
    int m_count = 0;
    int m_fill_pages = 0;
    int m_key_pages = 0;
    bool m_failed = false;
    int m_pages_before_failure = 0;
    QString m_failure;
    int32_t m_frame_count = 0;   // of the played copy, in fields
    QString m_name;               // the next numbered file of the pass
    QString m_last_written;
    std::unique_ptr<PICTURE_IMPORT> m_record;
    // The copy each frame is written from, kept from frame to frame while nothing else
    // holds it: a new frame-sized buffer costs the first touch of all its pages.
    KPTR<FBUF> m_output;
};

// The sequence window's Render Current Effect To AVI File and To TGA Files: the name
// asked in the save dialog, then the cursor event rendered in slices with its progress
// dialog. False when nothing was started (no event, no name, or a render runs already).
bool render_current_effect_to_files(bool movie);
// A render started from the menu is running.
bool effect_file_render_running();
