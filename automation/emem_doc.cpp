/*
 * Keeps a list of actions, each a message file to read or one of three ways to erase, filed under
 * register numbers. SetCurrent notes the current action; Learn and Store copy it into an item and
 * overwrite the least recently used one when the list is full. Recall and RecallKey copy items
 * under m_lock and perform them through the hooks once the lock is released. Changes are announced
 * by queued notices. The input thread comes in through g_open, whose lock is taken before m_lock.
 */
#include "automation/emem_doc.h"

#include "core/errors.h"
#include "platform/archive.h"
#include "shell/doc_manager.h"
#include "automation/automation_registrations.h"

#include <QObject>
#include <QPointer>
#include <algorithm>
#include <vector>

IMPLEMENT_SERIAL_CLASS(EMEM_DOC, DIVUD_DOC, 1)

namespace
{
// Stands ahead of the items in the archive, and Serialize refuses a higher number. A change to the
// stored fields or their order needs a new one.
constexpr uint16_t schema = 1;

// The open lists, for the input thread (which never goes through the document manager).
std::mutex g_open_lock;
// Holds the first document built while the slot is empty; one built later, for instance to load a
// file, does not displace it.
EMEM_DOC* g_open = nullptr;

const char* const kind_texts[] = {"NONE        ", "READ MESSAGE", "ERASE LAYERS", "ERASE BGD   ", "ERASE ALL   "};
} // namespace

EMEM_DOC_HOOKS& emem_doc_hooks()
{
    static EMEM_DOC_HOOKS hooks;
    return hooks;
}

// The notice target belongs to the thread that builds the document, and notices are delivered
// there.
EMEM_DOC::EMEM_DOC() : m_notice_target(std::make_unique<QObject>())
{
    SetKind(kind_emem);
    std::lock_guard lock(g_open_lock);
    if (!g_open)
        g_open = this;
}

namespace
{
// Alt+F12 runs the style window's Save (33118): the window worked in saves its document.
enum : int { id_save_emem_list = 33397, id_save_emem_list_as = 33398, id_save_key = 33118 };
} // namespace

bool EMEM_DOC::OnKeyboardCommand(int id)
{
    switch (id) {
    case id_save_emem_list:
    case id_save_key: DoFileSave(); return true;
    case id_save_emem_list_as: DoSave(QString(), true); return true;
    default: return DIVUD_DOC::OnKeyboardCommand(id);
    }
}

bool EMEM_DOC::HasWindowCommand(int id) const
{
    return id == id_save_emem_list || id == id_save_emem_list_as;
}

EMEM_DOC::~EMEM_DOC()
{
    std::lock_guard lock(g_open_lock);
    if (g_open == this)
        g_open = nullptr;
}

// A kind outside 0 to 4 reads as NONE; kinds loaded from an archive are not checked earlier.
QString EMEM_DOC::KindName(int kind)
{
    return QString::fromLatin1(kind_texts[(kind >= 0 && kind <= 4) ? kind : 0]);
}

void EMEM_DOC::SetNoticeReceiver(std::function<void(int notice)> receiver)
{
    m_receiver = std::move(receiver);
}

// The target is the call's context: when the document is destroyed its target goes too, and Qt
// drops the calls still pending, so the captured this is not used afterwards.
void EMEM_DOC::Notify(int notice)
{
    QMetaObject::invokeMethod(
        m_notice_target.get(),
        [this, notice] {
            if (m_receiver)
                m_receiver(notice);
        },
        Qt::QueuedConnection);
}

void EMEM_DOC::Serialize(ARCHIVE& archive)
{
    DIVUD_DOC::Serialize(archive);
    std::lock_guard lock(m_lock);
    if (archive.IsStoring()) {
        archive.WriteU16(schema);
        archive.WriteI32(m_count);
        archive.WriteI32(m_next_stamp);
        for (int i = 0; i < m_count; ++i) {
            archive.WriteI32(m_items[size_t(i)].stamp);
            archive.WriteI32(m_items[size_t(i)].key);
            archive.WriteI32(m_items[size_t(i)].kind);
            archive.WriteString(m_items[size_t(i)].file);
        }
        return;
    }
    if (archive.ReadU16() > schema)
        throw DIVUD_EXCEPTION(QStringLiteral("The E-MEM list was written by a newer program"),
                              DIVUD_EXCEPTION::already_reported);
    const int32_t count = archive.ReadI32();
    // A list claims at most 64 items; more are not read.
    m_count = std::clamp<int32_t>(count, 0, max_items);
    m_next_stamp = archive.ReadI32();
    for (int i = 0; i < m_count; ++i) {
        ITEM& item = m_items[size_t(i)];
        item.stamp = archive.ReadI32();
        item.key = archive.ReadI32();
        item.kind = archive.ReadI32();
        item.file = archive.ReadString();
    }
}

// Takes over the items but keeps this document's current file and kind. Both locks are taken in
// one step, so that two threads locking the same pair in opposite order cannot block each other.
bool EMEM_DOC::TakeLoadedContents(DIVUD_DOC& loaded)
{
    auto* read = dynamic_cast<EMEM_DOC*>(&loaded);
    if (!read)
        return false;
    TakeHeaderFields(loaded);
    {
        std::scoped_lock lock(m_lock, read->m_lock);
        m_items = read->m_items;
        m_count = read->m_count;
        m_next_stamp = read->m_next_stamp;
    }
    Notify(list_changed);
    Notify(current_changed);
    return true;
}

void EMEM_DOC::DeleteContents()
{
    {
        std::lock_guard lock(m_lock);
        m_current_file.clear();
        m_current_kind = 0;
        m_count = 0;
        m_next_stamp = 0;
        m_items.fill(ITEM{});
    }
    DIVUD_DOC::DeleteContents();
}

// A read keeps its file name and an erase clears it. Reads count only from graphic and sequence
// documents, and setting the same action again sends no notice.
void EMEM_DOC::SetCurrent(const QString& file, int item_kind, int document_kind)
{
    {
        std::lock_guard lock(m_lock);
        if (item_kind == emem_read) {
            if (document_kind != kind_graphic && document_kind != kind_sequence)
                return;
            if (m_current_file == file && m_current_kind == emem_read)
                return;
            m_current_file = file;
            m_current_kind = emem_read;
        } else if (item_kind >= emem_erase_layers && item_kind <= emem_erase_all) {
            if (m_current_file.isEmpty() && m_current_kind == item_kind)
                return;
            m_current_file.clear();
            m_current_kind = item_kind;
        } else {
            return;
        }
    }
    Notify(current_changed);
}

// Call with m_lock held. The highest stamp marks the item used last.
void EMEM_DOC::Touch(ITEM& item)
{
    item.stamp = m_next_stamp++;
}

// The newest item keeps its stamp, so recalling it repeatedly does not run the counter up: with
// m_next_stamp at 8, stamp 7 stays and stamp 3 becomes 8.
void EMEM_DOC::MarkUsed(ITEM& item)
{
    if (item.stamp != m_next_stamp - 1)
        Touch(item);
}

int EMEM_DOC::LeastRecent() const
{
    int oldest = 0;
    for (int i = 1; i < m_count; ++i)
        if (m_items[size_t(i)].stamp < m_items[size_t(oldest)].stamp)
            oldest = i;
    return oldest;
}

// Returns the register number, which is the position plus one, or 0 without a current action. A
// new action in a list of three goes to position 3 as register 4; in a full list whose oldest item
// is at position 9 it replaces that one as register 10.
int EMEM_DOC::Learn()
{
    int number = 0;
    bool changed = false;
    {
        std::lock_guard lock(m_lock);
        if (m_current_kind == emem_none)
            return 0;
        for (int i = 0; i < m_count && !number; ++i) {
            ITEM& item = m_items[size_t(i)];
            if (item.file == m_current_file && item.kind == m_current_kind) {
                Touch(item);
                // Store may have given this item another key; learning it again ties the key back
                // to the position.
                if (item.key != i + 1) {
                    item.key = i + 1;
                    changed = true;
                }
                number = i + 1;
            }
        }
        if (!number) {
            const int at = m_count == max_items ? LeastRecent() : m_count++;
            ITEM& item = m_items[size_t(at)];
            item.file = m_current_file;
            item.kind = m_current_kind;
            item.key = at + 1;
            Touch(item);
            changed = true;
            number = at + 1;
        }
    }
    if (changed)
        Notify(list_changed);
    return number;
}

// Only an item standing at its own position counts. After Store(5) into an empty list the item has
// position 0 and key 5, so neither 1 nor 5 exists here, though RecallKey(5) finds it.
bool EMEM_DOC::Exists(int register_number) const
{
    std::lock_guard lock(m_lock);
    const int at = register_number - 1;
    return at >= 0 && at < m_count && m_items[size_t(at)].key == register_number;
}

int EMEM_DOC::Recall(int register_number)
{
    ITEM item;
    {
        std::lock_guard lock(m_lock);
        const int at = register_number - 1;
        if (at < 0 || at >= m_count || m_items[size_t(at)].key != register_number)
            return 0;
        MarkUsed(m_items[size_t(at)]);
        // Copied so that the hook runs without m_lock and may call back into this list.
        item = m_items[size_t(at)];
    }
    Perform(item);
    return 1;
}

// Reuses the first item with this key, else a free position or the least recently used item. The
// key need not match the position. A current kind of none is stored too, as an item that does
// nothing when recalled.
void EMEM_DOC::Store(int register_number)
{
    {
        std::lock_guard lock(m_lock);
        ITEM* target = nullptr;
        for (int i = 0; i < m_count && !target; ++i)
            if (m_items[size_t(i)].key == register_number)
                target = &m_items[size_t(i)];
        if (!target)
            target = &m_items[size_t(m_count == max_items ? LeastRecent() : m_count++)];
        target->file = m_current_file;
        target->kind = m_current_kind;
        target->key = register_number;
        Touch(*target);
    }
    Notify(list_changed);
}

// Several items can share a key: Store(2) into an empty list fills position 0, and learning
// another action then fills position 1 as register 2. Both are performed, in position order.
void EMEM_DOC::RecallKey(int register_number)
{
    std::vector<ITEM> due;
    {
        std::lock_guard lock(m_lock);
        for (int i = 0; i < m_count; ++i)
            if (m_items[size_t(i)].key == register_number) {
                MarkUsed(m_items[size_t(i)]);
                due.push_back(m_items[size_t(i)]);
            }
    }
    for (const ITEM& item : due)
        Perform(item);
}

void EMEM_DOC::Perform(const ITEM& item)
{
    const EMEM_DOC_HOOKS& hooks = emem_doc_hooks();
    switch (item.kind) {
    case emem_read:
        if (hooks.read_message)
            hooks.read_message(item.file);
        break;
    case emem_erase_layers:
        if (hooks.erase_layers)
            hooks.erase_layers();
        break;
    case emem_erase_background:
        if (hooks.erase_background)
            hooks.erase_background();
        break;
    case emem_erase_all:
        if (hooks.erase_all)
            hooks.erase_all();
        break;
    default:
        break;
    }
}

// A negative position means the current action, and one past the end gives an empty text; FileText
// works alike.
QString EMEM_DOC::KindText(int position) const
{
    std::lock_guard lock(m_lock);
    if (position < 0)
        return KindName(m_current_kind);
    return position < m_count ? KindName(m_items[size_t(position)].kind) : QString();
}

QString EMEM_DOC::FileText(int position) const
{
    std::lock_guard lock(m_lock);
    if (position < 0)
        return m_current_file;
    return position < m_count ? m_items[size_t(position)].file : QString();
}

int EMEM_DOC::KeyOf(int position) const
{
    std::lock_guard lock(m_lock);
    return (position >= 0 && position < m_count) ? m_items[size_t(position)].key : -1;
}

int EMEM_DOC::StampOf(int position) const
{
    std::lock_guard lock(m_lock);
    return (position >= 0 && position < m_count) ? m_items[size_t(position)].stamp : -1;
}

int EMEM_DOC::Count() const
{
    std::lock_guard lock(m_lock);
    return m_count;
}

EMEM_DOC* get_emem_doc(int mode)
{
    DOC_MANAGER* manager = get_doc_manager();
    return manager ? dynamic_cast<EMEM_DOC*>(manager->GetDocument(kind_emem, mode)) : nullptr;
}

// g_open_lock is held all through Learn, so the destructor has to wait and the document stays
// alive. The notice is only queued, so no receiver runs under the lock.
int emem_learn_current()
{
    std::lock_guard lock(g_open_lock);
    return g_open ? g_open->Learn() : 0;
}

bool emem_register_exists(int register_number)
{
    std::lock_guard lock(g_open_lock);
    return g_open && g_open->Exists(register_number);
}

void register_emem_doc_classes()
{
    register_class_EMEM_DOC();
}
