// File > Block File Utility: renumbering, copying, moving and deleting a block of numbered
// files at once (title001.kvo, title002.kvo ...). The operator picks an input folder, a
// prefix and an extension, selects files in the input list and sees at once in the output
// list the names they will get from an output prefix and a first number.
//
// Mended against the old design: Copy and Move share one planner that sees every pair
// first; two inputs given one output name are refused before anything moves; an existing
// target that is not a selected file moving away is asked about, and kept unless the
// operator says otherwise; every file goes through a temporary name (any order of numbers
// works) and takes its new name only where that name is free; deletions that fail are
// listed; a file a Copy or a Move could not take is listed with the system's reason; a Move
// to another file system copies each file, checks the copy and only then removes the
// original (it once failed there).
#pragma once

#include "shell/divud_dialog.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

class QTreeWidget;

class BLOCK_FILE_UTILITY_DLG : public DIVUD_DIALOG {
    Q_OBJECT
public:
    enum ITEM : int {
        id_exit = 2, id_copy = 2763, id_move = 2764, id_extension = 2765, id_output_folder = 2766,
        id_input_folder = 2767, id_browse_input = 2768, id_browse_output = 2769, id_input_list = 2770,
        id_output_list = 2771, id_first_number = 2772, id_remove_gaps = 2774, id_input_prefix = 2775,
        id_leading_zeros = 2776, id_digits = 2777, id_auto_digits = 2779, id_output_prefix = 2780,
        id_same_prefix = 2781, id_same_folder = 2782, id_delete = 2783,
    };
    explicit BLOCK_FILE_UTILITY_DLG(QWidget* parent = nullptr);
    ~BLOCK_FILE_UTILITY_DLG() override;

    QTreeWidget* InputList() const;
    QTreeWidget* OutputList() const;
    QStringList InputNames() const;
    QStringList OutputNames() const;
    // The lists again from the folder; the output list from the selection. False when not
    // all selected files have the same extension.
    void RefreshInputList();
    bool RefreshOutputList();
    // A change of the selection (a click, a key): the output list, and the warning when the
    // extensions differ.
    void OnSelectionMade();
    void OnCopy();
    void OnMove();
    void OnDelete();
    void OnBrowseInput();
    void OnBrowseOutput();
    QString InputFolder() const;
    QString OutputFolder() const;

private:
    struct PAIR {
        QString from;
        QString to;
        bool replace = false;   // an existing file there the operator agreed to replace
    };
    std::vector<PAIR> SelectedPairs() const;
    // The pairs a Copy or a Move acts on, after its questions: empty when refused (an
    // output named twice), cancelled, or nothing is to be done.
    std::vector<PAIR> PlanPairs(bool move);
    // The file made at the temporary name takes the pair's output name, never replacing a
    // file the operator was not asked about.
    bool PlaceFile(const QString& temporary, const PAIR& pair, int* error);
    QStringList SelectedInputPaths() const;
    void UpdateEnabling();
    void OnPrefixEdited(int id);
    bool m_refreshing = false;
};

// How the dialog and its folder chooser are run; tests put in their own and put them back.
// Unset: modal where a person can answer (cancelled and logged where nobody can), and the
// system's folder dialog showing folders only.
struct BLOCK_FILE_UTILITY_HOOKS {
    std::function<int(BLOCK_FILE_UTILITY_DLG& dialog)> run_modal;
    std::function<QString(QWidget* parent, const QString& title, const QString& start)> choose_folder;
};
BLOCK_FILE_UTILITY_HOOKS& block_file_utility_hooks();

// The menu entry.
void run_block_file_utility();

// The output name of an input file: prefix, number (zero-padded to width when width > 0),
// the suffix and the extension.
QString block_output_name(const QString& prefix, int64_t number, int width, const QString& suffix,
                          const QString& extension);
