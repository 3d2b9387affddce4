// View > Aston Import: the modeless window that browses an Aston floppy (an image file or
// the drive), converts a page into the current graphic, exports a picture as a Targa or
// Windows bitmap file, makes a logo font a custom typeface, edits the mapping of Aston
// fonts to the program's typefaces, and marks a freshly formatted disk's allocation map.
#pragma once

#include "fileio/aston_disk.h"
#include "render/typeface.h"
#include "shell/divud_dialog.h"

#include <QListWidget>
#include <QString>
#include <functional>
#include <memory>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// The pop-up typeface chooser: a sorted list of the installed typefaces over a row of the
// mapping list. It answers with chosen(), or closes without a word.
class ASTON_TYPEFACE_CHOOSER : public QListWidget {
    Q_OBJECT
public:
    ASTON_TYPEFACE_CHOOSER(const QStringList& names, const QString& current, QWidget* parent);

signals:
    void chosen(const QString& typeface);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

class ASTON_IMPORT_DLG : public DIVUD_DIALOG {
    Q_OBJECT
public:
    static constexpr int template_id = 4742;
    enum ITEM : int { id_exit = 1, id_patch_disk = 33695, id_list = 33696, id_convert = 33697, id_tree = 33698 };
    // The values the tree's items carry.
    enum KIND : int {
        placeholder = 0, disk_item = 1, user_item = 10, folder_item = 20, page_item = 30, image_item = 40,
        user_image_item = 50, image_folder_item = 60, typeface_folder_item = 70, logo_item = 80,
    };
    static constexpr const char* not_found_prefix = "Could not find ";

    explicit ASTON_IMPORT_DLG(const QString& disk_path, QWidget* parent = nullptr);
    ~ASTON_IMPORT_DLG() override;

    QTreeWidget* Tree() const { return m_tree; }
    QTreeWidget* MappingList() const { return m_list; }
    QPushButton* ConvertButton() const { return m_convert; }
    QPushButton* PatchButton() const { return m_patch; }
    ASTON_TYPEFACE_CHOOSER* Chooser() const { return m_chooser; }
    const QString& DiskPath() const { return m_disk_path; }
    ASTON_DISK& Disk() { return m_disk; }
    static int KindOf(const QTreeWidgetItem* item);

    // The mapping list again from the settings store; and the list written there.
    void FillMappingList();
    void SaveMappingList();
    // Converts the selected item; opens the chooser on the selected mapping row.
    void OnConvert();
    void OpenChooser();
    void OnPatchDisk();

    // Where a picture goes: asked with the save dialog unless a caller put in its own
    // (the system's file dialog is modal and out of this window's hands).
    std::function<QString(QWidget* parent, const QString& suggested)> choose_output_file;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void OnExpanded(QTreeWidgetItem* item);
    void OnCollapsed(QTreeWidgetItem* item);
    void OnSelectionChanged();
    void OnChosen(const QString& typeface);
    void LoadDisk(QTreeWidgetItem* disk);
    QTreeWidgetItem* AddItem(QTreeWidgetItem* parent, const QString& text, int kind);
    void AddPictures(QTreeWidgetItem* parent, const QString& folder, int kind);
    void AddLogos(QTreeWidgetItem* parent, const QString& folder);
    QString UserOf(const QTreeWidgetItem* item) const;

    QString m_disk_path;
    ASTON_DISK m_disk;
    TYPEFACE_LIST m_typefaces{TYPEFACE_LIST::both};
    QTreeWidget* m_tree = nullptr;
    QTreeWidget* m_list = nullptr;
    QPushButton* m_convert = nullptr;
    QPushButton* m_patch = nullptr;
    ASTON_TYPEFACE_CHOOSER* m_chooser = nullptr;
    int m_editing_row = -1;
    bool m_loading = false;
};

// The disk the window starts with: the setting "AstonImport\DiskPath", else the first
// floppy drive.
QString aston_default_disk_path();
// View > Aston Import: shows the window, or hides it when shown. The one window, or null.
void toggle_aston_import_window();
ASTON_IMPORT_DLG* aston_import_window();
