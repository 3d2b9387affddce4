// A document that gives and takes one colour on the clipboard, for the clipboard's tests
// and the peer process they start.
#pragma once

#include "core/kobj.h"
#include "pixels/color_shader.h"
#include "shell/divud_doc.h"

class COLOR_TEST_DOC : public DIVUD_DOC {
public:
    KPTR<KCOLOR> color;
    bool refuse_copy = false;   // CopyFormat answers false after writing part of it
    int pasted = 0;
    QString pasted_text;

    bool CanCopyFormat(int format) override;
    bool CanPasteFormat(int format) override;
    bool CopyFormat(int format, bool cut, ARCHIVE& archive, QString& text) override;
    bool PasteFormat(int format, ARCHIVE& archive) override;
    bool PasteText(const QString& text) override;

    // The text a copy puts beside the colour: the colour eight times in a list, items
    // apart by break markers, long enough to be wrapped (no command index needed).
    static QString TextOf(const KCOLOR& color);
    // "R G B" in percent.
    static QString Components(const KCOLOR& color);
};
