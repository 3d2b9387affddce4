// The four items of the program's file dialog that are its own: the file list (the names
// of the folder in natural order, whatever order they were added in, stepped with '+' and
// '-'), the name box (arrow keys and the keypad's plus and minus step through the names,
// Page Up and Down move the list, the keypad's point clears the entry), the folder list
// and the drive box; the confirm keys accept the dialog from any of them.
// previous_file_name counts the number at the end of a name down (clip10 -> clip9).
#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QString>
#include <QStringList>

class FILE_DIALOG;

// The path with the trailing run of digits of its name counted down by one with borrow: a
// leading digit that becomes '0' goes (clip10 -> clip9, clip1 -> clip), a run of zeros
// goes entirely (clip00 -> clip), otherwise the length stays (clip05 -> clip04). A name
// without trailing digits stays as it is; folder and extension stay.
QString previous_file_name(const QString& path);

// The file dialog an item belongs to; null when it stands in another window (its keys
// then do what the plain control does).
FILE_DIALOG* owning_file_dialog(const QWidget* item);

class FILE_LISTBOX : public QListWidget {
    Q_OBJECT
public:
    explicit FILE_LISTBOX(QWidget* parent = nullptr);
    ~FILE_LISTBOX() override;

    // Filling: names handed over between BeginFill and EndFill are collected and shown,
    // sorted in natural order, when the filling ends. AddName answers -1 while collecting.
    void BeginFill();
    int AddName(const QString& name);
    void EndFill();
    bool IsFilling() const { return m_filling; }
    QStringList Names() const;

    // The selected row, -1 for none. SetCurSel scrolls a row that lies outside the
    // visible rows to the top (as far as the list allows near its end).
    int CurSel() const;
    void SetCurSel(int index);

    // The entry after (before) the name, selected; past either end the stepping goes on
    // from the other end. The name itself only for an empty list.
    QString NextName(const QString& name);
    QString PreviousName(const QString& name);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QStringList m_collector;
    bool m_filling = false;
};

class FILE_EDIT : public QLineEdit {
    Q_OBJECT
public:
    explicit FILE_EDIT(QWidget* parent = nullptr);
    ~FILE_EDIT() override;

    // Proposes the first name for a kind; true when the dialog is to step to the next name.
    bool InitForKind(int kind, bool open);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

class FILE_DIR_BOX : public QListWidget {
    Q_OBJECT
public:
    explicit FILE_DIR_BOX(QWidget* parent = nullptr);
    ~FILE_DIR_BOX() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

class FILE_DRIVE_BOX : public QComboBox {
    Q_OBJECT
public:
    explicit FILE_DRIVE_BOX(QWidget* parent = nullptr);
    ~FILE_DRIVE_BOX() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
