// What text fields and letters ask of the parts built on top of them: the style document
// and its presets, the title document's current field and scroll state and the
// right-to-left scripts. Each answer has a default that
// acts as if that part were not there; its owner installs its own at start-up.
#pragma once

#include <QString>
#include <cstdint>

class FIELD;
class FONT;
class KGEN_DOC;
class LETTER;
class LOOK;
class SHADER;

class TITLE_TEXT_LINK {
public:
    virtual ~TITLE_TEXT_LINK();

    // ---- the style document ----
    // The current style's font, which new letters and fields take when given none. The
    // default is a new font of the default typeface.
    virtual FONT* CurrentFont();
    // A field of the current graphic became current: the current style takes its font and look.
    virtual void FieldBecameCurrent(FIELD* field);
    // A letter of the current graphic became current: the style follows the text at the cursor.
    virtual void LetterBecameCurrent(LETTER* letter);
    // The cursor leaves a letter of the current graphic: the current style is committed.
    virtual void LetterLostCurrent(LETTER* letter);
    // Style preset n (1 to 8) and shader preset n (from 0); null when there is none.
    virtual FONT* PresetFont(int n);
    virtual LOOK* PresetLook(int n);
    virtual SHADER* PresetShader(int n);
    // The letter pane of the main frame's status bar.
    virtual void ShowLetterText(const QString& text);

    // ---- the title document ----
    // The current field of the document (made when create is set): by default the
    // document's own lookup (KGEN_DOC::GetCurrentField).
    virtual FIELD* CurrentField(KGEN_DOC* document, bool create);
    // Whether the graphic scrolls along x (crawl) or along y (roll).
    virtual bool ScrollsHorizontally(KGEN_DOC* document);
    virtual bool ScrollsVertically(KGEN_DOC* document);
    // The schema of the native file the document is being read from (the current one when
    // it is not being read).
    virtual int LoadingSchema(KGEN_DOC* document);

    // ---- right-to-left scripts ----
    // The contextual form of an Arabic letter among its neighbours (contextual_char:
    // also Arabic-Indic digits and mirrored brackets for right-to-left layouts); its own
    // code when there is none.
    virtual char16_t ArabicForm(LETTER* letter);
};

// The installed interface (the default when none is installed); the setter returns the
// previous one. Not owned.
TITLE_TEXT_LINK& title_text_link();
TITLE_TEXT_LINK* set_title_text_link(TITLE_TEXT_LINK* link);
