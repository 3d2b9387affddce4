/*
 * Keeps drawn pictures together with a description of the source, raster and quality they came
 * from, so a wanted glyph can be matched with one already listed. A source object lists its
 * descriptors; a descriptor holds its glyph by counted pointer, the glyph points back plainly
 * through owner, and changes in its size are passed on to the manager. Saving a title document to
 * a file takes two steps: each descriptor leaves an offset word, then the record list writes the
 * glyphs and goes back to fill the words in. After loading, the picture can be fetched through
 * that offset. A per-thread list of objects being read protects loading from archives whose
 * references form loops.
 */
#include "render/glyph.h"

#include "core/archive_queries.h"
#include "core/kobj_list.h"
#include "platform/archive.h"
#include "platform/byte_file.h"
#include "render/font.h"
#include "render/glyph_manager.h"
#include "render/kgen_renderer.h"
#include "pixels/pixarr.h"
#include "render/render_registrations.h"
#include "render/render_title_access.h"
#include "shell/divud_doc.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

IMPLEMENT_KCLASS(GLYPH, KNODE, 1, "glif")

// Descriptors are made by their subclasses only; an archive naming the bases is refused.
IMPLEMENT_DYNAMIC_CLASS(GLYPH_DESC, KNODE)
KCLASS GLYPH_DESC::kclass_GLYPH_DESC;
KCLASS* GLYPH_DESC::GetKClass() const
{
    return &kclass_GLYPH_DESC;
}
IMPLEMENT_DYNAMIC_CLASS(DNODE_GLYPH_DESC, GLYPH_DESC)
KCLASS DNODE_GLYPH_DESC::kclass_DNODE_GLYPH_DESC;
KCLASS* DNODE_GLYPH_DESC::GetKClass() const
{
    return &kclass_DNODE_GLYPH_DESC;
}

namespace
{

// The kind of the style documents (their glyph records are written by the style document).
constexpr int style_document_kind = 3;
// Build numbers from this one on store the scale pair of old descriptors as two doubles.
constexpr int scale_pair_build = 300;
// Rasters read from old descriptors are held to a sane picture size.
constexpr double max_raster_side = 32768.0;

// Turns a computed side into whole pixels: 12.9 gives 12, 40000.7 gives 32768, and zero, negative,
// infinite or NaN input gives 0. The finite test comes first because converting such a value to an
// integer is undefined.
int32_t raster_side(double value)
{
    if (!std::isfinite(value) || value <= 0.0)
        return 0;
    return int32_t(std::min(std::trunc(value), max_raster_side));
}

// Whole seconds in 32 bits: 1999 ms gives 1, and zero or a negative time gives 0. The stored time
// and the one it is checked against both pass through here, so they are rounded alike.
uint32_t file_seconds(int64_t msecs)
{
    return msecs <= 0 ? 0u : uint32_t(uint64_t(msecs / 1000) & 0xFFFFFFFFu);
}

// The glyphs and descriptors whose children are being read on this thread, innermost
// last. A damaged archive can make an object below one of them its last holder, so a
// failure below may free it: its destructor marks its entry, and nothing touches it then.
struct READING {
    // Compared as an address only, never followed, since the object may be gone.
    const KNODE* node;
    bool alive;
};
thread_local std::vector<READING> t_reading;

class READING_SCOPE {
public:
    // The entry is remembered by index, not by pointer: reading a nested object pushes more
    // entries and may move the vector's storage.
    explicit READING_SCOPE(const KNODE* node) : m_index(t_reading.size()) { t_reading.push_back({node, true}); }
    // Cuts the list back to its length on entry, also when an exception passes through. This
    // relies on scopes ending in the reverse order of their start.
    ~READING_SCOPE() { t_reading.resize(m_index); }
    READING_SCOPE(const READING_SCOPE&) = delete;
    READING_SCOPE& operator=(const READING_SCOPE&) = delete;
    bool Alive() const { return t_reading[m_index].alive; }

private:
    size_t m_index;
};

// Called from the destructors of GLYPH and GLYPH_DESC. The entries stay in place, so the indexes
// of the open scopes remain right, but a new object created at the same address is not taken for
// the one being read.
void forget_reading(const KNODE* node)
{
    for (READING& reading : t_reading)
        if (reading.node == node)
            reading.alive = false;
}

bool is_reading(const KNODE* node)
{
    for (const READING& reading : t_reading)
        if (reading.node == node && reading.alive)
            return true;
    return false;
}

// Back-references can hang the objects around a node below it. When reading its children
// fails, or they are refused, the tree is taken apart first, so no loop of references
// keeps the pieces alive. The node is held meanwhile: its last holder may be below it,
// and it goes when the refusal leaves.
[[noreturn]] void refuse_apart(KNODE& node)
{
    KPTR<KNODE> hold(&node);
    node.DetachSubtree();
    node.ThrowBadInput();
}

// Reads or writes the children through the base class. The call is qualified with KNODE because
// the node's own Serialize is what calls this function, and a virtual call would come straight
// back here.
void read_children_apart_on_fault(KNODE& node, ARCHIVE& archive)
{
    if (archive.IsStoring()) {
        node.KNODE::Serialize(archive);
        return;
    }
    READING_SCOPE scope(&node);
    try {
        node.KNODE::Serialize(archive);
    } catch (...) {
        // Asked before the node is touched: unwinding may already have destroyed it. If it still
        // lives, it is held while its children are detached, as one of them may be its last
        // holder.
        if (scope.Alive()) {
            KPTR<KNODE> hold(&node);
            node.DetachSubtree();
        }
        throw;
    }
}
} // namespace

// ---------------------------------------------------------------------------------------
// GLYPH

GLYPH::GLYPH() : KNODE(&kclass_GLYPH) {}

GLYPH::~GLYPH()
{
    forget_reading(this);
}

// True only while this thread is inside the reading of this glyph's children; ReadGlyph uses it to
// refuse a reference back to a glyph further up.
bool GLYPH::IsReadingPictures() const
{
    return is_reading(this);
}

// Adds up in 64 bits and caps the result, so two pictures of 3,000,000,000 bytes give
// 4,294,967,295 and not a wrapped sum. The manager is not told here: a caller that changes an
// owned glyph must report the difference, as AttachImage does.
void GLYPH::RecomputeSize()
{
    int64_t total = 0;
    for (KNODE* child = GetFirstChild(); child; child = child->GetNext())
        if (const auto* picture = dynamic_cast<const PIXARR*>(child))
            total += picture->DataSize();
    size = uint32_t(std::min<int64_t>(total, std::numeric_limits<uint32_t>::max()));
}

const VIDEO_RASTER* GLYPH::GetFirstPictureRaster() const
{
    const PIXARR* first = FirstPicture();
    return first ? &first->Raster() : nullptr;
}

// Looks at the first child alone; if that is not a picture the answer is null, even if a later
// child is one.
PIXARR* GLYPH::FirstPicture() const
{
    return dynamic_cast<PIXARR*>(GetFirstChild());
}

// Counts every child whatever its type; Serialize makes sure that a loaded glyph has nothing but
// pictures.
int GLYPH::PictureCount() const
{
    int count = 0;
    for (KNODE* child = GetFirstChild(); child; child = child->GetNext())
        ++count;
    return count;
}

void GLYPH::Serialize(ARCHIVE& archive)
{
    serialize_schema(archive, this, archive_schema);
    if (archive.IsStoring())
        RecomputeSize();
    read_children_apart_on_fault(*this, archive);
    // Each child has to be a picture with no children of its own. Anything else is refused before
    // the remaining fields are read.
    if (archive.IsLoading())
        for (KNODE* child = GetFirstChild(); child; child = child->GetNext())
            if (!dynamic_cast<PIXARR*>(child) || child->GetFirstChild())
                refuse_apart(*this);
    box.Serialize(archive);
    if (archive.IsStoring()) {
        archive.WriteU32(size);
        archive.WriteU8(complete);
        return;
    }
    archive.ReadU32();   // the writer's count; ours is recomputed
    complete = archive.ReadU8() != 0 ? 1 : 0;
    RecomputeSize();
}

// ---------------------------------------------------------------------------------------
// GLYPH_MEMORY_OBJECT

GLYPH_MEMORY_OBJECT::GLYPH_MEMORY_OBJECT() = default;

// A copy starts with no descriptors; they stay listed with the object they were added to.
GLYPH_MEMORY_OBJECT::GLYPH_MEMORY_OBJECT(const GLYPH_MEMORY_OBJECT&) {}

GLYPH_MEMORY_OBJECT::~GLYPH_MEMORY_OBJECT() = default;

GLYPH_MEMORY_OBJECT* GLYPH_MEMORY_OBJECT::LoadStyleSource()
{
    return nullptr;
}

QString GLYPH_MEMORY_OBJECT::GetStyleName() const
{
    return QString();
}

QString GLYPH_MEMORY_OBJECT::GetName() const
{
    return QString();
}

// False when either side is missing, so an object without an owner never counts as unchanged.
bool GLYPH_MEMORY_OBJECT::IsSourceUnchanged(KOBJ* other)
{
    KOBJ* owner = GetOwner();
    return owner && other && owner->IsSimilar(other);
}

// The count is kept by the owner, so holding this object means holding its owner. Without an owner
// the call does nothing.
void GLYPH_MEMORY_OBJECT::IncrementCount()
{
    if (KOBJ* owner = GetOwner())
        owner->IncrementCount();
}

void GLYPH_MEMORY_OBJECT::DecrementCount()
{
    if (KOBJ* owner = GetOwner())
        owner->DecrementCount();
}

// Makes the list at first use. Methods that only look test m_descriptors instead, so asking an
// object without descriptors does not create a list.
KOBJ_LIST& GLYPH_MEMORY_OBJECT::List()
{
    if (!m_descriptors)
        m_descriptors = std::make_unique<KOBJ_LIST>();
    return *m_descriptors;
}

// The newest goes to the head, where FindMatching starts its search.
void GLYPH_MEMORY_OBJECT::AddDescriptor(GLYPH_DESC* descriptor)
{
    if (descriptor)
        List().AddHead(descriptor);
}

bool GLYPH_MEMORY_OBJECT::RemoveDescriptor(GLYPH_DESC* descriptor)
{
    return m_descriptors && m_descriptors->Remove(descriptor) != 0;
}

// Compares the keys first and calls Matches only when they agree. Matches is asked of the wanted
// descriptor with the candidate as its argument; the order matters, because its quality rule is
// not symmetric.
GLYPH_DESC* GLYPH_MEMORY_OBJECT::FindMatching(GLYPH_DESC* descriptor)
{
    if (!descriptor || !m_descriptors)
        return nullptr;
    const uint32_t key = descriptor->MatchKey();
    for (KOBJ_LIST::POSITION at = m_descriptors->GetHeadPosition(); at; at = at->next) {
        auto* candidate = static_cast<GLYPH_DESC*>(at->object);
        if (candidate->MatchKey() == key && descriptor->Matches(candidate)) {
            // Keeps recently used descriptors near the head. The list changes under the walk,
            // which is why the function returns at once.
            m_descriptors->MoveToHeadAt(at);
            return candidate;
        }
    }
    return nullptr;
}

GLYPH_DESC* GLYPH_MEMORY_OBJECT::FindOwnPicture() const
{
    if (!m_descriptors)
        return nullptr;
    for (KOBJ* object : *m_descriptors)
        if (static_cast<GLYPH_DESC*>(object)->HoldsOwnPicture())
            return static_cast<GLYPH_DESC*>(object);
    return nullptr;
}

void GLYPH_MEMORY_OBJECT::UnregisterAll()
{
    if (!m_descriptors)
        return;
    // Unregistering edits this list: walk a held copy.
    std::vector<KPTR<GLYPH_DESC>> listed;
    for (KOBJ* object : *m_descriptors)
        listed.emplace_back(static_cast<GLYPH_DESC*>(object));
    for (const KPTR<GLYPH_DESC>& descriptor : listed) {
        // A registered descriptor has to leave through its manager; one without a manager is
        // simply taken off this list.
        if (GLYPH_MEMORY_MANAGER* manager = descriptor->Manager())
            manager->Unregister(descriptor.get());
        else
            RemoveDescriptor(descriptor.get());
    }
}

void GLYPH_MEMORY_OBJECT::SerializeDescriptors(ARCHIVE& archive)
{
    if (archive.IsStoring()) {
        List().Serialize(archive);
        return;
    }
    // Read into a list of its own, so nothing joins the real one until every object has proved to
    // be a descriptor. The other methods cast the entries without checking and depend on that.
    KOBJ_LIST read;
    read.Serialize(archive);
    for (KOBJ* object : read)
        if (!dynamic_cast<GLYPH_DESC*>(object))
            object->ThrowBadInput();
    List().TakeAll(read);
}

int GLYPH_MEMORY_OBJECT::DescriptorCount() const
{
    return m_descriptors ? m_descriptors->GetCount() : 0;
}

// ---------------------------------------------------------------------------------------
// GLYPH_DESC

GLYPH_DESC::GLYPH_DESC(KCLASS* record) : KNODE(record) {}

GLYPH_DESC::GLYPH_DESC(KCLASS* record, GLYPH_MEMORY_OBJECT* source, const VIDEO_RASTER& raster_, int32_t quality_)
    : KNODE(record), quality(quality_)
{
    raster.SetFrom(raster_);
    // Without a source m_source_owner stays null, and GLYPH_DESC::Matches then answers false.
    if (!source)
        return;
    // A font is shared as it is; any other source is copied, so that what the glyph was
    // made from stays as it was.
    if (dynamic_cast<FONT*>(source->GetOwner()))
        SetSource(source);
    else
        SetSource(source->CloneForCache());
}

GLYPH_DESC::~GLYPH_DESC()
{
    forget_reading(this);
    // The glyph may have other holders and outlive this descriptor, so its back pointer is
    // cleared. Its bytes are given back while the size can still be read.
    if (m_glyph) {
        m_glyph->owner = nullptr;
        if (m_manager)
            m_manager->AdjustUsed(-int64_t(m_glyph->size));
        m_glyph.Reset();
    }
    KOBJ::UnsetPtr(&m_source_owner);
}

void GLYPH_DESC::SetState(int32_t state)
{
    m_state = state;
}

int32_t GLYPH_DESC::GetState() const
{
    return m_state;
}

// Two descriptors agree when their sources are the same or similar, their rasters match and the
// quality is acceptable. A missing source on either side means no match.
bool GLYPH_DESC::Matches(const GLYPH_DESC* other) const
{
    if (!other || !m_source_owner || !other->m_source_owner)
        return false;
    if (m_source_owner != other->m_source_owner && !m_source_owner->IsSimilar(other->m_source_owner))
        return false;
    if (!raster.Matches(other->raster))
        return false;
    if (quality == other->quality)
        return true;
    // With differing qualities, a descriptor that asks for file_quality accepts no other, while
    // one that asks for another quality takes whatever the candidate has.
    return quality != file_quality;
}

bool GLYPH_DESC::HoldsOwnPicture() const
{
    return false;
}

bool GLYPH_DESC::MustStayResident() const
{
    return false;
}

bool GLYPH_DESC::IsTypefaceLetter() const
{
    return false;
}

void GLYPH_DESC::RenderStep(bool) {}

void GLYPH_DESC::CreateGlyph() {}

void GLYPH_DESC::FreeWorkData() {}

bool GLYPH_DESC::HasWorkData() const
{
    return false;
}

void GLYPH_DESC::CheckHook() {}

void GLYPH_DESC::SetSource(GLYPH_MEMORY_OBJECT* source)
{
    m_source = source;
    // The owner is what gets held; m_source is kept beside it as the way to reach the source
    // object itself.
    KOBJ::SetPtr(m_source_owner, source ? source->GetOwner() : nullptr);
}

// Having a glyph object is not enough: the state must be 0 and the glyph marked complete. One
// still being built does not count.
bool GLYPH_DESC::HasGlyph() const
{
    return GetState() == 0 && m_glyph && m_glyph->complete;
}

void GLYPH_DESC::AdjustManager(int64_t bytes)
{
    if (!m_manager || bytes == 0)
        return;
    GLYPH_MEMORY_MANAGER* manager = m_manager;
    manager->AdjustUsed(bytes);
    // Giving bytes back needs no room, so only growth goes on to the lock and MakeRoom.
    if (bytes < 0)
        return;
    // Registering made room for no bytes: they arrive here, as the glyph is built or
    // read, so room is made now. The descriptor is held meanwhile, so it never goes itself.
    KPTR<GLYPH_DESC> self(this);
    // Declared after self, so it is released first: should self turn out to be the last holder,
    // the descriptor is destroyed with the lock already let go.
    GLYPH_MANAGER_LOCK lock(manager);
    manager->MakeRoom(0);
}

// Replaces the glyph and reports the bytes of both. Null is ignored and leaves the present glyph
// in place; ReleaseGlyph is the way to drop it.
void GLYPH_DESC::SetGlyph(GLYPH* glyph)
{
    if (!glyph)
        return;
    // Held across ReleaseGlyph, so that letting the old glyph go cannot take the new one with it.
    KPTR<GLYPH> hold(glyph);
    if (glyph == m_glyph.get())
        return;
    ReleaseGlyph();
    m_glyph = glyph;
    glyph->owner = this;
    AdjustManager(glyph->size);
}

// The bytes are reported while the size is still at hand, and unfinished work is freed before the
// glyph it was building.
void GLYPH_DESC::ReleaseGlyph()
{
    if (!m_glyph)
        return;
    m_glyph->owner = nullptr;
    AdjustManager(-int64_t(m_glyph->size));
    if (HasWorkData())
        FreeWorkData();
    m_glyph.Reset();
}

void GLYPH_DESC::AttachImage(PIXARR* picture)
{
    if (!picture)
        return;
    KPTR<PIXARR> hold(picture);
    if (!m_glyph) {
        KPTR<GLYPH> glyph(new GLYPH);
        SetGlyph(glyph.get());
    }
    // Only the growth is reported: a glyph going from 1000 to 1500 bytes adds 500, since SetGlyph
    // has already counted the first 1000.
    const int64_t before = m_glyph->size;
    m_glyph->AttachLastChild(picture);
    m_glyph->RecomputeSize();
    AdjustManager(int64_t(m_glyph->size) - before);
}

bool GLYPH_DESC::IsStoredInStyle() const
{
    return record_offset > 0 && (path.contains(QStringLiteral(".sty")) || path.contains(QStringLiteral(".STY")));
}

// Fetches the glyph from the file its record lies in. Each failure after the first test sets
// record_offset to 0, so later calls return at once without going to the disk.
bool GLYPH_DESC::LoadStoredGlyph()
{
    if (record_offset <= 0 || path.isEmpty())
        return false;
    const QFileInfo info(path);
    // The record is used only if the file still has the modification second noted with it and the
    // offset falls inside: in a file of 5000 bytes, 4999 passes and 5000 does not.
    if (!info.isFile() || file_seconds(info.lastModified().toMSecsSinceEpoch()) != file_time ||
        int64_t(record_offset) >= info.size()) {
        record_offset = 0;
        return false;
    }
    try {
        // Linux has no share modes: a writer changing the file meanwhile shows in the
        // archive's checks or in the modification time next time.
        DISK_FILE file;
        file.Open(path, DISK_FILE::ReadOnly);
        file.Seek(record_offset);
        ARCHIVE reader(&file, ARCHIVE::load);
        KPTR<GLYPH> glyph(static_cast<GLYPH*>(reader.ReadObject(GLYPH::StaticSerialClass())));
        if (!glyph) {
            record_offset = 0;
            return false;
        }
        glyph->owner = nullptr;
        SetGlyph(glyph.get());
        return true;
    } catch (const std::exception&) {
        record_offset = 0;
        return false;
    }
}

// Clears the old record first, so schemas 0 and 1, which store no offset, end up with none. The
// path is that of the document being read, because the record lies in the same file, and the time
// is that file's own, for LoadStoredGlyph to compare.
void GLYPH_DESC::ReadRecordFromFile(ARCHIVE& archive, uint16_t schema)
{
    record_offset = 0;
    path.clear();
    file_time = 0;
    if (schema < 2)
        return;
    const uint32_t offset = archive.ReadU32();
    // An offset beyond 2 GB cannot be one of ours: no record.
    record_offset = offset <= uint32_t(std::numeric_limits<int32_t>::max()) ? int32_t(offset) : 0;
    if (record_offset > 0)
        if (const DIVUD_DOC* document = archive_divud_doc(archive))
            path = document->GetPathName();
    ARCHIVE_FILE_STATUS status;
    if (archive_file_status(archive, &status))
        file_time = file_seconds(status.modified_msecs);
}

void GLYPH_DESC::ReadGlyph(ARCHIVE& archive)
{
    // A glyph whose pictures are still being read is one this descriptor stands below:
    // holding it would close a loop of references.
    auto* glyph = static_cast<GLYPH*>(archive.ReadObject(GLYPH::StaticSerialClass()));
    if (glyph && glyph->IsReadingPictures())
        ThrowBadInput();
    // A null glyph in the archive changes nothing here, as SetGlyph ignores it.
    SetGlyph(glyph);
}

// In a file save only the offset word is written here, and the glyph follows through WriteRecords.
// Other archives carry the offset, path and time in full, then a flag byte and, when that is 1,
// the descriptor's own picture. Loading must read the same fields in the same order.
void GLYPH_DESC::SerializeTitleRecord(ARCHIVE& archive, uint16_t schema, bool file)
{
    if (archive.IsStoring()) {
        if (file) {
            if (GLYPH_RECORD_LIST* records = render_title_access().MakeGlyphRecords(archive_divud_doc(archive)))
                records->Add(this);
            archive.File()->Flush();
            // Where the next word will lie. WriteRecords seeks back to this place and overwrites
            // the word with the final offset, so nothing may be written between this line and the
            // next.
            record_position = uint32_t(std::clamp<int64_t>(archive.File()->Position(), 0, UINT32_MAX));
            archive.WriteU32(uint32_t(record_offset));
            return;
        }
        archive.WriteU32(uint32_t(record_offset));
        archive.WriteString(path);
        archive.WriteU32(file_time);
        const bool own = HoldsOwnPicture();
        archive.WriteU8(own ? 1 : 0);
        if (own)
            archive.WriteObject(m_glyph.get());
        return;
    }
    if (file) {
        ReadRecordFromFile(archive, schema);
        return;
    }
    const uint32_t offset = archive.ReadU32();
    // Same limit as in ReadRecordFromFile: 3,000,000,000 does not fit a signed 32-bit offset and
    // becomes 0, meaning no record.
    record_offset = offset <= uint32_t(std::numeric_limits<int32_t>::max()) ? int32_t(offset) : 0;
    path = archive.ReadString();
    file_time = archive.ReadU32();
    if (archive.ReadU8() != 0) {
        ReadGlyph(archive);
    }
}

// Only the storing side has work here; for loading, Serialize calls ReadRecordFromFile, which
// reads this same word.
void GLYPH_DESC::SerializeStyleRecord(ARCHIVE& archive, bool)
{
    if (archive.IsStoring()) {
        archive.File()->Flush();
        record_position = uint32_t(std::clamp<int64_t>(archive.File()->Position(), 0, UINT32_MAX));
        archive.WriteU32(uint32_t(record_offset));
        return;
    }
}

// Storing writes the full raster. Loading depends on the schema: 5 and up hold the raster, below 3
// nothing is stored and the current raster is used, and 3 and 4 hold a scale from which the size
// is worked out.
void GLYPH_DESC::SerializeRaster(ARCHIVE& archive, uint16_t schema)
{
    if (archive.IsStoring()) {
        raster.Serialize(archive);
        return;
    }
    if (schema >= 5) {
        raster.Serialize(archive);
        return;
    }
    if (schema < 3) {
        raster.SetFrom(render_current_raster());
        return;
    }
    double x = 0.0, y = 0.0;
    const DIVUD_DOC* document = archive_divud_doc(archive);
    // Schema 4 has the two doubles in any case. Schema 3 has them only if the document's build is
    // 300 or later; with an older build, or no document, a whole matrix comes instead.
    if (schema == 4 || (document && document->GetBuildNumber() >= scale_pair_build)) {
        x = archive.ReadF64();
        y = archive.ReadF64();
    } else {
        DMATRIX scale;
        scale.Serialize(archive);
        // The scales sit on the diagonal. The sign is dropped because a mirrored axis would
        // otherwise give a negative side, which raster_side turns into 0.
        x = std::fabs(scale.m[0]);
        y = std::fabs(scale.m[5]);
    }
    const DRECT box = render_world_box();
    // A box 2.0 wide with a scale of 320.4 gives 640.8, so 640 pixels. The aspect is not stored in
    // these schemas and comes from the current raster.
    raster.Set(raster_side(box.Width() * x), raster_side(box.Height() * y), render_current_raster().aspect);
}

void GLYPH_DESC::Serialize(ARCHIVE& archive)
{
    const uint16_t schema = serialize_schema(archive, this, archive_schema);
    read_children_apart_on_fault(*this, archive);
    // A descriptor has no children of its own, so an archive that gives it some is refused.
    if (archive.IsLoading() && GetFirstChild())
        refuse_apart(*this);
    const bool file = archive_is_file_save(archive);
    DIVUD_DOC* document = archive_divud_doc(archive);
    const bool title = render_title_access().IsTitleDocument(document);
    // Title is tested first, so a document is treated as one or the other and a single record is
    // read or written.
    const bool style = !title && document && document->GetKind() == style_document_kind;
    if (title)
        SerializeTitleRecord(archive, schema, file);
    if (style) {
        if (archive.IsStoring())
            SerializeStyleRecord(archive, file);
        else
            ReadRecordFromFile(archive, schema);
    }
    // Schemas 2 to 5 carry no glyph outside the records; 6 carries it in every archive
    // that is not a title or style document's.
    if (schema < 2 || (schema >= 6 && !title && !style)) {
        // Schemas 0 and 1 come here for title and style documents too, because their files hold no
        // offset to find the glyph by.
        if (archive.IsStoring()) {
            archive.WriteObject(m_glyph.get());
        } else {
            ReadGlyph(archive);
        }
    }
    SerializeRaster(archive, schema);
    if (file) {
        // A file save carries no quality byte: storing writes none and loading assumes
        // file_quality. Other archives have one byte for it.
        if (archive.IsLoading())
            quality = file_quality;
    } else if (archive.IsStoring()) {
        archive.WriteU8(uint8_t(quality));
    } else {
        quality = archive.ReadU8();
    }
}

// ---------------------------------------------------------------------------------------
// GLYPH_BUILD and DNODE_GLYPH_DESC

GLYPH_BUILD::~GLYPH_BUILD() = default;

DNODE_GLYPH_DESC::DNODE_GLYPH_DESC(KCLASS* record) : GLYPH_DESC(record) {}

DNODE_GLYPH_DESC::DNODE_GLYPH_DESC(KCLASS* record, GLYPH_MEMORY_OBJECT* source, const DMATRIX& transform_,
                                   const VIDEO_RASTER& raster_, int32_t quality_)
    : GLYPH_DESC(record, source, raster_, quality_), transform(transform_)
{
}

// The build goes here, before the base destructor lets go of the glyph it works on.
DNODE_GLYPH_DESC::~DNODE_GLYPH_DESC()
{
    m_work.reset();
}

// Never matches, so descriptors of this class are not shared unless a subclass supplies its own
// comparison.
bool DNODE_GLYPH_DESC::Matches(const GLYPH_DESC*) const
{
    return false;
}

// Does one step of the build. A result of 0 means failure: state 1 is set and the work and glyph
// are dropped. A finished build loses its work data but keeps the glyph; otherwise the work stays
// for the next call.
void DNODE_GLYPH_DESC::RenderStep(bool no_yield)
{
    if (HasGlyph())
        return;
    GLYPH_BUILD* work = GetWorkData();
    // No finished glyph and nothing to build it with: marked as failed, so that HasGlyph keeps
    // answering false.
    if (!work) {
        SetState(1);
        return;
    }
    const int result = work->Run(no_yield);
    if (result == 0) {
        // A failed build leaves no pictures behind.
        SetState(1);
        FreeWorkData();
        ReleaseGlyph();
    } else if (work->GetState() == GLYPH_BUILD::state_finished) {
        FreeWorkData();
    }
}

void DNODE_GLYPH_DESC::CreateGlyph()
{
    KPTR<GLYPH> glyph(new GLYPH);
    // Set before the work data is made: replacing an earlier glyph runs ReleaseGlyph, which would
    // free work that had just been created.
    SetGlyph(glyph.get());
    CreateWorkData();
}

void DNODE_GLYPH_DESC::FreeWorkData()
{
    m_work.reset();
}

bool DNODE_GLYPH_DESC::HasWorkData() const
{
    return m_work != nullptr;
}

GLYPH_BUILD* DNODE_GLYPH_DESC::GetWorkData() const
{
    return m_work.get();
}

// Makes nothing here, so RenderStep goes to state 1 unless a subclass creates a build.
void DNODE_GLYPH_DESC::CreateWorkData() {}

void DNODE_GLYPH_DESC::Serialize(ARCHIVE& archive)
{
    serialize_schema(archive, this, archive_schema);
    GLYPH_DESC::Serialize(archive);
    // Written twice by tradition; the second copy is the one that counts.
    transform.Serialize(archive);
    transform.Serialize(archive);
}

// ---------------------------------------------------------------------------------------
// GLYPH_RECORD_LIST

GLYPH_RECORD_LIST::GLYPH_RECORD_LIST() : m_list(std::make_unique<KOBJ_LIST>()) {}

GLYPH_RECORD_LIST::~GLYPH_RECORD_LIST() = default;

void GLYPH_RECORD_LIST::Add(GLYPH_DESC* descriptor)
{
    if (descriptor)
        m_list->AddTail(descriptor);
}

int GLYPH_RECORD_LIST::Count() const
{
    return m_list->GetCount();
}

// First writes the glyphs one after another from the present file position, noting each offset,
// then goes back and fills in the words left by the descriptors. The offsets are known only after
// the first loop, hence the two walks.
void GLYPH_RECORD_LIST::WriteRecords(BYTE_FILE& file, SERIAL_OBJECT* document)
{
    for (KOBJ* object : *m_list) {
        auto* descriptor = static_cast<GLYPH_DESC*>(object);
        const int64_t at = file.Position();
        // An offset the 32-bit word cannot hold gets no record.
        if (at <= 0 || at > std::numeric_limits<int32_t>::max()) {
            // The second loop still writes this 0 over the descriptor's word, so loading finds no
            // record.
            descriptor->record_offset = 0;
            continue;
        }
        descriptor->record_offset = int32_t(at);
        // Each glyph gets an archive of its own, so its record can be read alone from its offset,
        // as LoadStoredGlyph does. The archive ends with the loop turn, before the next position
        // is taken.
        ARCHIVE writer(&file, ARCHIVE::store, document);
        writer.WriteObject(descriptor->Glyph());
    }
    for (KOBJ* object : *m_list) {
        const auto* descriptor = static_cast<const GLYPH_DESC*>(object);
        const uint32_t offset = uint32_t(descriptor->record_offset);
        // Low byte first, whatever the machine: offset 74565 (0x12345) is written as 45 23 01 00.
        const uint8_t word[4] = {uint8_t(offset), uint8_t(offset >> 8), uint8_t(offset >> 16), uint8_t(offset >> 24)};
        file.Seek(descriptor->record_position);
        file.Write(word, 4);
    }
    // Back to the end, so that whatever is written next does not land on the document after the
    // last word. The list is then emptied and lets go of the descriptors.
    file.Seek(file.Length());
    m_list->RemoveAll();
}

void register_glyph()
{
    RegisterKClass(&GLYPH_DESC::kclass_GLYPH_DESC, kclass_code("gd  "), SERIAL_CLASS_OF(GLYPH_DESC));
    RegisterKClass(&DNODE_GLYPH_DESC::kclass_DNODE_GLYPH_DESC, kclass_code("dgd "), SERIAL_CLASS_OF(DNODE_GLYPH_DESC));
}

void register_glyph_classes()
{
    register_class_GLYPH();
}
