// SHADER_PAGE: the controls of one shader kind in the shader window's page area (ramp,
// texture, video, CAP). A page loads itself from a shader and builds the shader its
// controls make; the form (SHADER_VIEW) decides when. An edit hands its change over when
// its editing finished (Return or the focus gone), a list when a choice was activated, a
// check box when it was clicked: each asks the form to apply unless a file is being loaded.
//
// Numbers are read validated: a number out of its field's range shows the field's
// message, and the page then builds nothing (the shader stays as it was).
//
// File names are shown relative to the default graphic folder with '/' and read back
// below it; drive letters and network names play no part on this system.
#pragma once

#include "core/kobj.h"

#include <QString>
#include <QWidget>
#include <vector>

class FCOMBO;
class NUM_EDIT;
class QCheckBox;
class QLineEdit;
class SHADER;
class SHADER_VIEW;

// One row of a page's drop-down list: the text shown and the value it stands for.
struct SHADER_PAGE_CHOICE {
    const char* text;
    int value;
};

class SHADER_PAGE : public QWidget {
    Q_OBJECT
public:
    SHADER_PAGE(SHADER_VIEW* view, int kind);
    ~SHADER_PAGE() override;

    int Kind() const { return m_kind; }
    // The controls show the shader (of the page's kind; another is ignored).
    virtual void Load(SHADER* shader) = 0;
    // The shader the controls make, from the target's current shader where the page keeps
    // some of its values. Null when a field refused its value (refused set; the field said
    // why) or when none can be made.
    virtual KPTR<SHADER> Build(SHADER* current, bool& refused) = 0;
    // Alt with a letter on this page: true when the key is the page's (run unless only asked).
    virtual bool HandleAltKey(int key, bool run);
    // Return in one of the page's controls: true when the page took it.
    virtual bool HandleEnter(QWidget* focus);
    // The control with the item id (null when the page has none).
    QWidget* Item(int id) const;

protected:
    // A numeric field with its label before it, its range, its default (restored by a
    // triple click) and hundredths, or whole numbers.
    NUM_EDIT* AddField(int id, const QString& label, QRect where, double minimum, double maximum, double default_value,
                       bool integer = false, QWidget* parent = nullptr);
    // A drop-down list of the rows, with its label above it.
    FCOMBO* AddList(int id, const QString& label, QRect where, const std::vector<SHADER_PAGE_CHOICE>& rows,
                    QWidget* parent = nullptr);
    QCheckBox* AddCheck(int id, const QString& label, QRect where, QWidget* parent = nullptr);
    // The field's number; false (the field showed its range) when it is out of it.
    static bool Read(NUM_EDIT* field, double& value);
    static bool ReadInt(NUM_EDIT* field, int& value);
    // The row of the value shown (the first row of that value; the first row when none).
    static void ShowChoice(FCOMBO* list, const std::vector<SHADER_PAGE_CHOICE>& rows, int value);
    static int ChoiceValue(const FCOMBO* list, const std::vector<SHADER_PAGE_CHOICE>& rows);
    // The program's open dialog with the title, starting in the folder of the file (else
    // the default graphic folder); the chosen path, empty when none was chosen.
    QString AskForFile(const QString& title, const QString& file);
    // Whether the picture of the texture or clip can be had; when not, "Error accessing"
    // with the file's name on the status line (logged, with a beep, for a name).
    static bool SayIfNotReady(const SHADER* shader, const QString& name);
    // Focuses a control (an edit with its whole text selected).
    static void FocusItem(QWidget* control);
    // The form applies the page unless a file is being loaded.
    void ApplyChange();

    SHADER_VIEW* m_view;

private:
    int m_kind;
};

// The graphic files' default extension (".qvx" without a graphic template).
QString shader_page_graphic_extension();
// A file name as the pages show it: relative to the default graphic folder, with '/'.
QString shader_page_shown_name(const QString& path);
// A name typed into a page: trimmed, and a relative one put below the default graphic folder.
QString shader_page_typed_name(const QString& typed);
