// MOTION_SELECT_DLG: "Select a Motion", with which the motion effect gets its file: the
// motion files of a folder by name, below "current", the motion in the motion window. The
// name it ends with is empty for "current", else the full path of the motion file the
// chosen row was made from.
#pragma once

#include <QDialog>
#include <QString>

class FILE_LIST;
class QListWidget;

class MOTION_SELECT_DLG : public QDialog {
    Q_OBJECT

public:
    enum ITEM : int { id_ok = 1, id_cancel = 2, id_list = 1818 };

    // The list is the caller's; name is the effect's present motion (its name alone).
    MOTION_SELECT_DLG(FILE_LIST& files, const QString& name, QWidget* parent = nullptr);

    QListWidget* List() const { return m_list; }
    const QString& Name() const { return m_name; }

    // OK, and a double click on an item. With no item selected it is Cancel.
    void accept() override;

private:
    void FillList();

    FILE_LIST& m_files;
    QString m_name;
    QListWidget* m_list = nullptr;
};

// Runs the dialog on the motion files' folder; true after OK, with the chosen name.
bool choose_motion_file(const QString& present, QString& chosen, QWidget* parent);
