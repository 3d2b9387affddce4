// EMEM_DOC: the E-MEM register list (document kind 15, ".emm"). It remembers up to 64
// numbered registers, each holding one action (read a message file, erase layers, erase
// the background, erase everything), and a current item that follows what the operator
// opens, saves and clears. An EMEM automation system learns the current item into a
// register and recalls registers later, which performs their actions again.
//
// Registers are 1 to 64. The list takes a lock: the automation input thread learns into it
// while the main thread shows, stores and recalls. The view hears of changes through
// queued notices on the main thread.
#pragma once

#include "shell/divud_doc.h"

#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class QObject;

enum EMEM_KIND : int32_t { emem_none = 0, emem_read = 1, emem_erase_layers = 2, emem_erase_background = 3, emem_erase_all = 4 };

// Performing an item: what the rest of the program does for each kind (filled at start-up).
struct EMEM_DOC_HOOKS {
    // Opens the file as a new visible document; a sequence starts playing.
    std::function<void(const QString& file)> read_message;
    // On the current graphic: clear its layers, its background; the graphic made anew.
    std::function<void()> erase_layers;
    std::function<void()> erase_background;
    std::function<void()> erase_all;
};
EMEM_DOC_HOOKS& emem_doc_hooks();

class EMEM_DOC : public DIVUD_DOC {
    DECLARE_SERIAL_CLASS(EMEM_DOC)

public:
    static constexpr int max_items = 64;
    // Notices to the view.
    enum NOTICE : int { list_changed = 0x240E, current_changed = 0x240F };

    EMEM_DOC();
    ~EMEM_DOC() override;

    void Serialize(ARCHIVE& archive) override;
    void DeleteContents() override;

    // A file opened or saved (kind 1 for graphics and sequences only) or an erase done.
    void SetCurrent(const QString& file, int item_kind, int document_kind);
    // The register of the current item (below); 0 when there is no current item.
    int Learn();
    bool Exists(int register_number) const;
    int Recall(int register_number);
    void Store(int register_number);
    void RecallKey(int register_number);

    // The 12-character text of an item's kind, its file, its key (position -1: the current
    // item). KeyOf gives -1 out of range.
    QString KindText(int position) const;
    QString FileText(int position) const;
    int KeyOf(int position) const;
    int Count() const;
    int StampOf(int position) const;

    // The view's receiver of notices (any thread may notify; it hears them on the main
    // thread).
    void SetNoticeReceiver(std::function<void(int notice)> receiver);

    static QString KindName(int kind);

    // The E-MEM window's Save (also its key, Alt+F12) and Save As.
    bool OnKeyboardCommand(int id) override;
    bool HasWindowCommand(int id) const override;

protected:
    bool TakeLoadedContents(DIVUD_DOC& loaded) override;

private:
    struct ITEM {
        QString file;
        int32_t kind = 0;
        int32_t key = 0;
        int32_t stamp = 0;
    };
    void Touch(ITEM& item);          // a new stamp
    void MarkUsed(ITEM& item);       // a new stamp unless already the latest
    int LeastRecent() const;
    void Notify(int notice);
    static void Perform(const ITEM& item);

    mutable std::mutex m_lock;
    QString m_current_file;
    int32_t m_current_kind = 0;
    std::array<ITEM, max_items> m_items;
    int32_t m_next_stamp = 0;
    int32_t m_count = 0;
    std::function<void(int)> m_receiver;
    std::unique_ptr<QObject> m_notice_target;
};

// The E-MEM list through the document manager (creation mode as get_automation_doc).
EMEM_DOC* get_emem_doc(int mode);
// Learns the current item of the open E-MEM list from any thread; 0 when none is open.
int emem_learn_current();
// Whether the open E-MEM list holds the register (any thread).
bool emem_register_exists(int register_number);
