// LOOK_BROWSER_DIALOG: the modal window that shows every preset look as a sample with its
// name; the look the operator confirms replaces the current style's look ("look_replace",
// learned, one undo step). The main frame's "&Look Browser" (33584) and the text bar's
// Looks button open it. The samples come from the main frame's STYLE_THUMBNAILS; those
// still missing are drawn one per idle step while the dialog is up, the visible ones first.
#pragma once

#include <QDialog>
#include <QString>
#include <QTimer>

class MAIN_FRAME;
class QLabel;
class QListWidget;
class QPushButton;
class STYLE_THUMBNAILS;

class LOOK_BROWSER_DIALOG : public QDialog {
    Q_OBJECT
public:
    enum CONTROL_ID : int { id_list = 2564, id_label = 2565 };

    LOOK_BROWSER_DIALOG(STYLE_THUMBNAILS* cache, QWidget* parent = nullptr);
    ~LOOK_BROWSER_DIALOG() override;

    // The chosen look's name after OK; empty otherwise.
    QString Result() const { return m_result; }
    int SelectedIndex() const { return m_selected; }
    QListWidget* List() const { return m_list; }
    // The first and last items the list shows now (-1, -2 when it shows none).
    void VisibleRange(int* first, int* last) const;
    // One idle step: the cache draws one missing sample and the list shows it. Nonzero
    // while samples remain.
    int OnKickIdle();
    // The size the dialog opened with (the smallest it may be made).
    QSize InitialSize() const { return m_initial; }

    // The index selected when the dialog closed by OK last, for the rest of the run.
    static int LastSelected();
    static void SetLastSelected(int index);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void OnOk();
    void ShowSelection();

    STYLE_THUMBNAILS* m_cache = nullptr;
    QListWidget* m_list = nullptr;
    QLabel* m_label = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    QString m_result;
    int m_selected = -1;
    QSize m_initial;
    bool m_size_recorded = false;
    // The modal loop's idle: a zero-interval timer that runs only while samples remain.
    QTimer m_idle;
};

// The operator's "&Look Browser": the dialog over the main window; a look confirmed that the
// library holds replaces the current look through "look_replace". The cache's list is made
// on the first opening.
void browse_looks();

// The main frame's thumbnail cache and its "&Look Browser" command, and the text bar's Looks
// button, for as long as the frame lives.
void join_look_browser(MAIN_FRAME* frame);
