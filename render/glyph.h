// Glyphs and their descriptors. A GLYPH holds the finished pictures (PIXARR children) of
// one letter, shape, ramp, texture or clip. A GLYPH_DESC describes a glyph: the object the
// pictures are made from (its source, through GLYPH_MEMORY_OBJECT), the raster and render
// quality they are made for and, in each subclass, the keys that tell two glyphs apart. The
// descriptor is the key under which the glyph memory manager shares one glyph between all
// equal requests, builds its glyph in short steps, and can keep its glyph as a record in
// the document's file so that a dropped glyph is read back instead of being built again.
//
// DNODE_GLYPH_DESC is the base of the descriptors display nodes make; it builds through a
// work object (GLYPH_BUILD) that its subclasses create.
#pragma once

#include "core/geometry.h"
#include "core/int_rect.h"
#include "core/knode.h"
#include "core/kobj_list.h"
#include "pixels/video_raster.h"

#include <QString>
#include <cstdint>
#include <memory>

class ARCHIVE;
class BYTE_FILE;
class GLYPH_DESC;
class GLYPH_MEMORY_MANAGER;
class PIXARR;
class SERIAL_OBJECT;

class GLYPH : public KNODE {
    DECLARE_KCLASS(GLYPH)

public:
    static constexpr uint16_t archive_schema = 1;

    GLYPH();
    ~GLYPH() override;

    uint8_t complete = 0;   // every picture is made
    uint32_t size = 0;      // bytes of coded picture data of the children
    INT_RECT box;           // kept with the glyph in archives
    GLYPH_DESC* owner = nullptr;   // not counted

    // size = the sum of the children's data sizes (64-bit, held to 32 bits).
    void RecomputeSize();
    // The raster of the first picture, or null without pictures.
    const VIDEO_RASTER* GetFirstPictureRaster() const;
    PIXARR* FirstPicture() const;
    int PictureCount() const;

    // Schema, the pictures (only PIXARR children are accepted), box, size, complete. The
    // stored size is never trusted: it is recomputed after reading.
    void Serialize(ARCHIVE& archive) override;
    // True while its pictures are read on this thread: an object below it may not hold it.
    bool IsReadingPictures() const;
};

// The interface through which a descriptor refers to the object its pictures are made
// from. Not a K object: an object that can be a source embeds it (fonts, shapes, and the
// picture shaders). The glyph memory manager keeps one entry per source and holds each
// entry's owner alive through IncrementCount/DecrementCount.
class GLYPH_MEMORY_OBJECT {
public:
    GLYPH_MEMORY_OBJECT();
    // A copy is a fresh interface: no descriptors, both flags 0.
    GLYPH_MEMORY_OBJECT(const GLYPH_MEMORY_OBJECT& other);
    GLYPH_MEMORY_OBJECT& operator=(const GLYPH_MEMORY_OBJECT&) { return *this; }
    virtual ~GLYPH_MEMORY_OBJECT();

    // A font with a style file answers the interface of the font read from that file.
    virtual GLYPH_MEMORY_OBJECT* LoadStyleSource();
    virtual QString GetStyleName() const;
    virtual QString GetName() const;
    // The object that embeds the interface.
    virtual KOBJ* GetOwner() = 0;
    // The interface of a new copy of the owner (on no list), so that later edits of the
    // owner do not change what cached glyphs were made from.
    virtual GLYPH_MEMORY_OBJECT* CloneForCache() = 0;
    // A consistency check while the debug option gm_trace is set; changes nothing.
    virtual void CheckSource() = 0;
    // Glyphs made from other may serve this source: the owner's IsSimilar.
    virtual bool IsSourceUnchanged(KOBJ* other);
    virtual void IncrementCount();
    virtual void DecrementCount();

    // The descriptors registered for this source, most recently used first.
    void AddDescriptor(GLYPH_DESC* descriptor);
    bool RemoveDescriptor(GLYPH_DESC* descriptor);
    // The first listed descriptor that the given one matches, moved to the head.
    GLYPH_DESC* FindMatching(GLYPH_DESC* descriptor);
    GLYPH_DESC* FindOwnPicture() const;
    // Every listed descriptor leaves the glyph memory manager.
    void UnregisterAll();
    // The list in the object-list archive form; read descriptors are checked for class.
    void SerializeDescriptors(ARCHIVE& archive);
    int DescriptorCount() const;
    const KOBJ_LIST* Descriptors() const { return m_descriptors.get(); }

    int32_t from_style = 0;      // stands for a glyph set read from a style file
    int32_t stored_glyphs = 0;   // descriptors were read with that glyph set

private:
    KOBJ_LIST& List();

    std::unique_ptr<KOBJ_LIST> m_descriptors;
};

class GLYPH_DESC : public KNODE {
    DECLARE_KCLASS(GLYPH_DESC)

public:
    static constexpr uint16_t archive_schema = 6;
    // The quality of every descriptor read from a document file.
    static constexpr int32_t file_quality = 4;

    ~GLYPH_DESC() override;

    // ---- fields ----
    GLYPH* Glyph() const { return m_glyph.get(); }
    GLYPH_MEMORY_OBJECT* Source() const { return m_source; }
    KOBJ* SourceOwner() const { return m_source_owner; }
    bool IsRegistered() const { return m_manager != nullptr; }
    GLYPH_MEMORY_MANAGER* Manager() const { return m_manager; }

    QString path;                 // the file holding the stored glyph record
    uint32_t file_time = 0;       // its modification time (seconds) when the offset was taken
    int32_t record_offset = 0;    // the record's byte offset in path; 0 none
    uint32_t record_position = 0; // while a document is written: where the offset word is
    VIDEO_RASTER raster;
    int32_t quality = 0;

    // ---- the descriptor's own operations ----
    virtual void SetState(int32_t state);
    virtual int32_t GetState() const;
    // The reuse test: a similar source owner, matching rasters, and a quality that may
    // serve this request (a request of quality 4 only by 4; others by any).
    virtual bool Matches(const GLYPH_DESC* other) const;
    virtual bool HoldsOwnPicture() const;
    virtual bool MustStayResident() const;
    // Whether the descriptor draws one letter of a typeface in a font and look: the kind a
    // style file's glyph set holds (the title model's letters say so).
    virtual bool IsTypefaceLetter() const;
    // One time slice of building the glyph (the whole rest with no_yield).
    virtual void RenderStep(bool no_yield);
    // Starts building: attaches an empty glyph and what the build needs.
    virtual void CreateGlyph();
    virtual void FreeWorkData();
    virtual bool HasWorkData() const;
    virtual void CheckHook();

    // ---- glyph handling ----
    void SetSource(GLYPH_MEMORY_OBJECT* source);
    // Not final, a glyph, and the glyph complete.
    bool HasGlyph() const;
    // Null keeps the present glyph. The glyph's bytes count in the manager while
    // the descriptor is registered.
    void SetGlyph(GLYPH* glyph);
    void ReleaseGlyph();
    // A picture becomes the last child of the glyph.
    void AttachImage(PIXARR* picture);
    QString GetPathName() const { return path; }
    void SetPathName(const QString& name) { path = name; }
    // A record in a style file: never evicted.
    bool IsStoredInStyle() const;
    // Reads the glyph back from its record; false (and the record forgotten) when the
    // file changed, the offset is past its end or the record cannot be read.
    bool LoadStoredGlyph();

    void Serialize(ARCHIVE& archive) override;

    // A cheap key that equal descriptors share: two descriptors whose keys differ never
    // match (the cache compares keys before it asks Matches).
    uint32_t MatchKey() const { return m_match_key; }

protected:
    // What archives make (the class is set by the subclass).
    explicit GLYPH_DESC(KCLASS* record);
    // The source's owner is used as it is when it is a FONT, else a cache copy of it.
    GLYPH_DESC(KCLASS* record, GLYPH_MEMORY_OBJECT* source, const VIDEO_RASTER& raster, int32_t quality);
    void SetMatchKey(uint32_t key) { m_match_key = key; }

private:
    friend class GLYPH_MEMORY_MANAGER;
    void ReadGlyph(ARCHIVE& archive);
    void SerializeTitleRecord(ARCHIVE& archive, uint16_t schema, bool file);
    void SerializeStyleRecord(ARCHIVE& archive, bool file);
    void ReadRecordFromFile(ARCHIVE& archive, uint16_t schema);
    void SerializeRaster(ARCHIVE& archive, uint16_t schema);
    void AdjustManager(int64_t bytes);

    KPTR<GLYPH> m_glyph;
    GLYPH_MEMORY_OBJECT* m_source = nullptr;
    KOBJ* m_source_owner = nullptr;         // counted
    GLYPH_MEMORY_MANAGER* m_manager = nullptr;   // set while registered
    KOBJ_LIST::POSITION m_lru_position = nullptr;   // its place in the manager's list
    int32_t m_state = 0;
    uint32_t m_match_key = 0;
};

// The work of building one node glyph, made by a descriptor's CreateWorkData and run in
// slices by its RenderStep. The letter and shape builders derive from it.
class GLYPH_BUILD {
public:
    enum : int { state_finished = 5 };
    virtual ~GLYPH_BUILD();
    // One slice (to the end with to_completion): 1, or 0 when a glyph error stopped it.
    virtual int Run(bool to_completion) = 0;
    // 5 once the glyph is finished.
    virtual int GetState() const = 0;
};

class DNODE_GLYPH_DESC : public GLYPH_DESC {
    DECLARE_KCLASS(DNODE_GLYPH_DESC)

public:
    static constexpr uint16_t archive_schema = 1;

    DMATRIX transform;   // the node's render transform when the descriptor was made

    // Only the subclasses can match.
    bool Matches(const GLYPH_DESC* other) const override;
    void RenderStep(bool no_yield) override;
    void CreateGlyph() override;
    void FreeWorkData() override;
    bool HasWorkData() const override;
    // The work object while the glyph is built, else null.
    virtual GLYPH_BUILD* GetWorkData() const;
    virtual void CreateWorkData();

    // Schema, the descriptor part, the transform twice (reading keeps the second).
    void Serialize(ARCHIVE& archive) override;

protected:
    explicit DNODE_GLYPH_DESC(KCLASS* record);
    DNODE_GLYPH_DESC(KCLASS* record, GLYPH_MEMORY_OBJECT* source, const DMATRIX& transform,
                     const VIDEO_RASTER& raster, int32_t quality);
    ~DNODE_GLYPH_DESC() override;

    std::unique_ptr<GLYPH_BUILD> m_work;
};

// The glyph records a document file carries after its body. While the body is written
// each descriptor adds itself; after it, WriteRecords appends one self-contained archive
// per glyph and patches each descriptor's offset word.
class GLYPH_RECORD_LIST {
public:
    GLYPH_RECORD_LIST();
    ~GLYPH_RECORD_LIST();
    GLYPH_RECORD_LIST(const GLYPH_RECORD_LIST&) = delete;
    GLYPH_RECORD_LIST& operator=(const GLYPH_RECORD_LIST&) = delete;

    void Add(GLYPH_DESC* descriptor);
    int Count() const;
    // Records, patched offsets, the file left at its end. A descriptor whose glyph is
    // missing gets an empty record, which reads back as no glyph.
    void WriteRecords(BYTE_FILE& file, SERIAL_OBJECT* document);

private:
    std::unique_ptr<KOBJ_LIST> m_list;
};
