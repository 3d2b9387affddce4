// The "Modify Background key from..." sheet: two tabbed pages, Luminance and Chrominance,
// that key the current graphic's background by a colour picked with the eyedropper and a
// tolerance. Apply runs the page's command (mask_key_luma or mask_key_color) as a learned,
// undoable command; the sheet counts the keys of each page and its Undo button takes the
// front page's keys back one by one. Cancel takes back every key the sheet counted, OK
// keeps them (and applies a page changed since its last key).
//
// Only a key that left an undo step is counted: a key whose command failed, or that found
// nothing to key, is never undone by the sheet, so neither Undo nor Cancel reaches an undo
// step the operator made before the sheet.
#pragma once

#include "core/kobj.h"

#include <QDialog>
#include <QWidget>
#include <functional>

class COLOR_BUTTON;
class EYEBUT;
class GETMASK_PROPERTY_SHEET;
class KCOLOR;
class KGEN_DOC;
class QPushButton;
class QRadioButton;
class QTabWidget;

// What both pages share: the swatch of the key colour, the eyedropper, the tolerance.
class GM_KEY_PAGE : public QWidget {
    Q_OBJECT
public:
    enum ITEM : int { id_eyedropper = 1930, id_swatch = 1964, id_none = 2000, id_normal = 2001, id_wide = 2002 };

    // The caption of the tab and the title of the group that holds the swatch.
    GM_KEY_PAGE(GETMASK_PROPERTY_SHEET* sheet, const QString& caption, const QString& target_title);
    ~GM_KEY_PAGE() override;
    QString Caption() const { return m_caption; }

    // The colour the page keys at, as its swatch shows it; marks the page modified.
    virtual void SetKeyColor(const KCOLOR* colour);
    KCOLOR* KeyColor() const;
    // 0 "None", 1 "Normal", 2 "Wide".
    int ToleranceIndex() const { return m_tolerance; }
    // The tolerance the page's command takes for the radio chosen.
    virtual int32_t ToleranceValue() const = 0;
    bool IsModified() const { return m_modified; }
    void SetModified(bool modified) { m_modified = modified; }

    EYEBUT* Eyedropper() const { return m_eye; }
    COLOR_BUTTON* Swatch() const { return m_swatch; }
    QRadioButton* ToleranceButton(int index) const;

protected:
    // A radio button chosen that was not chosen before: the controls are read again and
    // the page is modified.
    void OnRadioChosen();
    virtual void ReadControls();
    bool event(QEvent* event) override;
    GETMASK_PROPERTY_SHEET* Sheet() const { return m_sheet; }
    QRadioButton* m_tolerance_buttons[3] = {};

private:
    GETMASK_PROPERTY_SHEET* m_sheet;
    QString m_caption;
    EYEBUT* m_eye = nullptr;
    COLOR_BUTTON* m_swatch = nullptr;
    int m_tolerance = 1;
    bool m_modified = true;
};

// Keys by luminance: the swatch shows the grey of the picked colour's luminance.
class GM_LUMA_PAGE : public GM_KEY_PAGE {
    Q_OBJECT
public:
    enum ITEM : int { id_darker = 2005, id_lighter = 2006 };
    explicit GM_LUMA_PAGE(GETMASK_PROPERTY_SHEET* sheet);
    // A D-1 YUV colour with the colour's Y, no chroma, and its opacity.
    void SetKeyColor(const KCOLOR* colour) override;
    int32_t ToleranceValue() const override;
    // 0 darker becomes transparent, 1 lighter.
    int Sense() const { return m_sense; }
    QRadioButton* SenseButton(int index) const { return m_sense_buttons[index]; }

protected:
    void ReadControls() override;

private:
    QRadioButton* m_sense_buttons[2] = {};
    int m_sense = 0;
};

// Keys by chrominance: the swatch shows the picked colour itself.
class GM_CHROMA_PAGE : public GM_KEY_PAGE {
    Q_OBJECT
public:
    explicit GM_CHROMA_PAGE(GETMASK_PROPERTY_SHEET* sheet);
    int32_t ToleranceValue() const override;
};

class GETMASK_PROPERTY_SHEET : public QDialog {
    Q_OBJECT
public:
    enum PAGE : int { page_luma = 0, page_chroma = 1 };
    enum ITEM : int { id_undo = 2003 };

    // Both pages start from a copy of the colour (null: black).
    explicit GETMASK_PROPERTY_SHEET(const KCOLOR* key_colour, int start_page = page_luma, QWidget* parent = nullptr);
    ~GETMASK_PROPERTY_SHEET() override;

    GM_LUMA_PAGE* LumaPage() const { return m_luma; }
    GM_CHROMA_PAGE* ChromaPage() const { return m_chroma; }
    GM_KEY_PAGE* Page(int index) const;
    GM_KEY_PAGE* ActivePage() const;
    int ActiveIndex() const;
    bool SetActivePage(int index);
    // The colour the sheet was opened with.
    KCOLOR* KeyColor() const;
    QTabWidget* Tabs() const { return m_tabs; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* CancelButton() const { return m_cancel; }
    QPushButton* ApplyButton() const { return m_apply; }
    QPushButton* UndoButton() const { return m_undo; }
    // Keys of the page counted and not taken back through the sheet.
    int KeysApplied(int page) const { return page == page_chroma ? m_chroma_keys : m_luma_keys; }

    void OnApplyNow();
    void OnUndo();
    // The page's key as a learned, undoable command; true when it left an undo step.
    bool ApplyLumaKey();
    bool ApplyChromaKey();
    // Changes the Undo button only while the SETTINGS value undo_enabled is set.
    void EnableUndo(bool enable);
    // A page was modified: Apply follows the page in front.
    void PageModified(GM_KEY_PAGE* page);

    void accept() override;
    void reject() override;

private:
    void OnTabChanged(int index);
    bool ApplyPage(int index);

    KPTR<KCOLOR> m_key_colour;
    GM_LUMA_PAGE* m_luma = nullptr;
    GM_CHROMA_PAGE* m_chroma = nullptr;
    QTabWidget* m_tabs = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_apply = nullptr;
    QPushButton* m_undo = nullptr;
    int m_luma_keys = 0;
    int m_chroma_keys = 0;
};

// The graphic window's "Background Key..." entry: the sheet over the main window, modal,
// starting from 75 % green on the Luminance page. Where nobody can answer it (headless,
// remote, unattended) it is not shown: the status line and the log say so.
void run_background_key_sheet(KGEN_DOC* document);
// Fills the graphic window's link to the sheet; remove puts back what was there.
void install_background_key_sheet();
void remove_background_key_sheet();

// How the sheet meets the person; a test puts in its own and puts it back.
struct GETMASK_SHEET_HOOKS {
    // Runs the sheet until it closes, wherever it runs; unset: QDialog::exec where a
    // person can answer it.
    std::function<void(GETMASK_PROPERTY_SHEET& sheet)> run_modal;
};
GETMASK_SHEET_HOOKS& getmask_sheet_hooks();
