// FILE_LIST_EDIT: an edit box that steps through the names of the folder of the last
// active document kind, Up (or a spin button's upper half) towards later names and Down
// towards earlier ones; stepping past the last name empties the box and stepping on from
// the empty box shows the first name again. DIALOG_ITEM_VISIBILITY shows, hides or labels
// one item of a form by its id, looked up anew each time.
#pragma once

#include "shell/controls/fcontrols.h"

#include <memory>

class FILE_LIST;

class FILE_LIST_EDIT : public FEDIT {
    Q_OBJECT
public:
    // Lists the folder of the template of the last active kind (read once, here).
    explicit FILE_LIST_EDIT(QWidget* parent = nullptr);
    // Lists the given folder instead.
    explicit FILE_LIST_EDIT(const QString& folder, QWidget* parent = nullptr);
    ~FILE_LIST_EDIT() override;

    int StepNext();
    int StepPrevious();
    int NameCount() const;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void Step(int mode);
    std::unique_ptr<FILE_LIST> m_list;
};

class DIALOG_ITEM_VISIBILITY : public CONTROL_VISIBILITY {
public:
    bool Bind(int id, QWidget* parent)
    {
        m_id = id;
        m_parent = parent;
        return true;
    }
    // Nothing for an id the parent does not have.
    void SetVisible(bool show) override;
    virtual void SetText(const QString& text);

private:
    int m_id = 0;
    QPointer<QWidget> m_parent;
};
