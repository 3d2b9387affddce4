// The import window of the foreign character generator's disks (document kind 19, View >
// Chyron Import): the removable drives and the disk images named in the settings, each
// read as a volume when its item is expanded; its messages and font files by group; the
// 16 font slots of the selected message with the typeface each is mapped to; Convert
// turns the message into the current graphic (and a macro file when one was chosen) or a
// font's shapes into characters of the custom typeface document.
#pragma once

#include "editviews/foreign/foreign_font_map.h"
#include "platform/view_window.h"
#include "shell/divud_doc.h"

#include <QDialog>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class CHYRON_VOLUME;
class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class RAW_DISK_READER;

class CHYRON_DOCUMENT : public DIVUD_DOC {
    DECLARE_SERIAL_CLASS(CHYRON_DOCUMENT)

public:
    // The settings key and value naming disk images to list after the drives, one path a
    // line.
    static QString SettingsKey() { return QStringLiteral("Software\\VellastroPro\\Disk Import"); }
    static QString ImagesValue() { return QStringLiteral("Images"); }

    CHYRON_DOCUMENT();
    ~CHYRON_DOCUMENT() override;

    bool OnNewDocument() override;
    int SaveNative(const QString&, bool, bool) override { return 0; }
    int OpenFile(const QString&, uint32_t) override { return 1; }
    QString GetUntitledName() const override { return QStringLiteral("Chyron Import"); }
    QString GetTypeName() const override { return QStringLiteral("Chyron Import"); }

    // Opens the drive or image and reads its volume; false, with the message shown, when
    // it is no volume of this kind (the previous one is dropped all the same).
    bool OpenDrive(const QString& drive);
    CHYRON_VOLUME* GetVolume() const { return m_volume.get(); }
    const QStringList& Drives() const { return m_drives; }
    void SetDrives(const QStringList& drives) { m_drives = drives; }

private:
    std::unique_ptr<RAW_DISK_READER> m_reader;
    std::unique_ptr<CHYRON_VOLUME> m_volume;
    QStringList m_drives;
};

// The open import document (kind 19), made in the mode of DOC_MANAGER::GetDocument.
CHYRON_DOCUMENT* get_chyron_document(int create_mode);

class CHYRON_VIEW : public DOC_VIEW {
    Q_OBJECT

public:
    enum ITEM : int {
        id_tree = 2512,
        id_font_groups = 2513,
        id_font_list = 2514,
        id_name = 2518,
        id_second_name = 2526,
        id_details = 4508,
        id_convert = 4509,
    };
    enum KIND : int { kind_placeholder = 0, kind_drive = 1, kind_folder = 2, kind_message = 3, kind_font = 4 };

    // How a file name is asked for (tests answer here; the system's dialog otherwise).
    struct FILE_QUESTION {
        bool save = false;
        QString title;
        QString default_name;
        QString filter;
        QString extension;
    };
    using FILE_CHOOSER = std::function<std::optional<QString>(const FILE_QUESTION&)>;
    static FILE_CHOOSER SetFileChooser(FILE_CHOOSER chooser);
    // How the window's own dialogs (details, typeface list) run: tests press their buttons
    // here; unset: modally, and not at all where nobody can answer (cancelled). Returns the
    // previous runner.
    using DIALOG_RUNNER = std::function<bool(QDialog& dialog)>;
    static DIALOG_RUNNER SetDialogRunner(DIALOG_RUNNER runner);

    explicit CHYRON_VIEW(QWidget* parent = nullptr);
    ~CHYRON_VIEW() override;

    void OnInitialUpdate() override;

    QTreeWidget* Tree() const { return m_tree; }
    QComboBox* FontGroups() const { return m_font_groups; }
    QListWidget* FontList() const { return m_font_list; }
    CHYRON_FONT_MAP& FontMap() { return m_font_map; }
    const QString& MacroPath() const { return m_macro_path; }
    bool YAdjust() const { return m_y_adjust; }
    bool ShapePixels() const { return m_shape_pixels; }
    void SetFlags(bool y_adjust, bool shape_pixels);

    void Convert();
    void RefreshFontList();
    void OnFontListDblClk();
    void OnDetails();
    void ChooseMacroFile();
    void DumpBinary();
    void LoadFontMap();
    void SaveFontMap();
    // The selected item's path: E:\NEWS\MESSAGE\0042 (the drive's text in front).
    QString TitlePath() const;

private:
    CHYRON_DOCUMENT* Document() const;
    bool ExpandDrive(QTreeWidgetItem* drive);
    void OnSelChanged(QTreeWidgetItem* item);
    void UpdateTitlePath();
    QString SelectedFontGroup() const;
    void AddFontGroup(const QString& group);
    std::optional<QString> AskFile(const FILE_QUESTION& question);

    QTreeWidget* m_tree = nullptr;
    QComboBox* m_font_groups = nullptr;
    QListWidget* m_font_list = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_second_name = nullptr;
    QTreeWidgetItem* m_selected = nullptr;
    QTreeWidgetItem* m_group_item = nullptr;
    CHYRON_FONT_MAP m_font_map;
    QStringList m_slot_font_names;
    std::vector<std::uint16_t> m_slot_font_numbers;
    QString m_macro_path;
    bool m_y_adjust = false;
    bool m_shape_pixels = false;
    bool m_expanding = false;
};

class CHYRON_DETAILS_DIALOG : public QDialog {
    Q_OBJECT

public:
    enum ITEM : int { id_y_adjust = 2592, id_shape_pixels = 2598, id_save = 2516, id_open = 2515, id_macro = 2591, id_binary = 2517 };
    CHYRON_DETAILS_DIALOG(CHYRON_VIEW* owner, QWidget* parent = nullptr);
    bool YAdjust() const;
    bool ShapePixels() const;

private:
    QCheckBox* m_y_adjust;
    QCheckBox* m_shape_pixels;
};

class CHYRON_FONT_PICK_DIALOG : public QDialog {
    Q_OBJECT

public:
    enum ITEM : int { id_list = 2519 };
    explicit CHYRON_FONT_PICK_DIALOG(QWidget* parent = nullptr);
    const QString& Chosen() const { return m_chosen; }
    QListWidget* List() const { return m_list; }

private:
    QListWidget* m_list;
    QString m_chosen;
};

// The window's pieces, installed at start-up with the edit views.
void install_foreign_import();
void remove_foreign_import();
