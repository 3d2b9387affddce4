// What a serialiser may ask of its archive: which document it belongs to, whether it
// writes a document file or a memory image, whether equivalent objects are shared and
// glyphs are stored; and the schema word that every persistent class writes first.
#pragma once

#include <QString>
#include <cstdint>

class ARCHIVE;
class KOBJ;
class SERIAL_OBJECT;

// What the object core asks of the document an archive belongs to: the form and release
// of the file, and the objects of one pass (equal objects written once, every object read
// held until the pass ends). The program's documents answer it; the core knows no more of
// them.
class ARCHIVE_DOCUMENT {
public:
    virtual ~ARCHIVE_DOCUMENT() = default;
    // Build 0 marks the old two-byte header form, which carries no schema words.
    virtual int GetBuildNumber() const = 0;
    virtual bool IsOldFormat() const = 0;
    virtual QString GetRelease() const = 0;
    // An equal object already shared in this pass, or the object itself, now shared.
    virtual KOBJ* ShareEquivalent(KOBJ* object) = 0;
    virtual void NoteReferencedObject(KOBJ* object) = 0;
    // How a world object read from this document must be scaled to the current world:
    // the document's world scale, whether its cap size differs from the current one, and
    // the current cap size. False for a document that keeps its own coordinates.
    virtual bool GetLoadScale(double* world_scale, bool* cap_size_differs, int32_t* cap_size) const
    {
        (void)world_scale;
        (void)cap_size_differs;
        (void)cap_size;
        return false;
    }
    // The name a refusal of the document's stored form calls it by ("Incompatible Graphic
    // created with ..."); empty: the name of its class.
    virtual QString GetSchemaName() const { return QString(); }
};
// The archive's document, or null for an archive of no document (or of one that is none).
ARCHIVE_DOCUMENT* archive_document(const ARCHIVE& archive);
// True for a disk file; for a MEMFILE its file-archive flag; false for other memory files.
bool archive_is_file_save(const ARCHIVE& archive);
// True for a disk file; for a MEMFILE its sharing flag; false for other memory files.
bool archive_shares_objects(const ARCHIVE& archive);
// True for a disk file; for a MEMFILE its glyph-record flag; false for other memory files.
bool archive_stores_glyphs(const ARCHIVE& archive);
// True for a MEMFILE with its giver flag; false for every other file.
bool archive_keeps_givers(const ARCHIVE& archive);
// Sets a MEMFILE's glyph-record flag and returns the old one; 1 for a disk file, 0 else.
uint32_t archive_set_glyph_flag(ARCHIVE& archive, uint32_t value);

struct ARCHIVE_FILE_STATUS {
    QString path;
    int64_t size = 0;
    int64_t modified_msecs = 0;   // since the epoch; 0 for memory files
};
bool archive_file_status(const ARCHIVE& archive, ARCHIVE_FILE_STATUS* status);

// Storing: true when the object has been written already (it would be a back-reference).
bool archive_has_stored(const ARCHIVE& archive, const SERIAL_OBJECT* object);

// The name a refusal of the object's stored form calls it by: a document's own name for
// itself (ARCHIVE_DOCUMENT::GetSchemaName), else the name of its class; "Object" for none.
QString schema_refusal_name(const SERIAL_OBJECT* object);

// Writes the supported schema number, or reads the stored one. A stored number above the
// supported one raises DIVUD_EXCEPTION code 0, "Incompatible %s created with Release %s
// Build %d". Documents of the old two-byte header form carry no schema words: nothing is
// read and 1 is returned.
uint16_t serialize_schema(ARCHIVE& archive, const SERIAL_OBJECT* object, uint16_t supported);
