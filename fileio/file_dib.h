// FileDib: the program's side of the imaging library (platform/imaging_library.h). A Dib
// that fills itself from a picture file through the library, or reads only the picture's
// description, and writes itself to a file through it. The picture import keeps the
// pictures of every format it does not read itself (type 13) here, and the export writes
// the library's formats through it.
//
// The kit format table names the 21 formats the export writes through the library, with
// the depth and quality each is written at and whether it keeps a key. The library is
// asked for once per run; a switch turns it off, so that the program's own readers and
// writers take over as they do on a machine without it.
#pragma once

#include "pixels/dib.h"

#include <QString>
#include <cstdint>

class BYTE_FILE;
class FBUF;

// One row of the kit format table. The format number is the one the original imaging kit
// knew the format by; the library's coder and its quality stand in for it here.
struct KIT_FORMAT {
    const char* extension;   // lower case, with the dot
    int format_number;
    int bits;                // bits per pixel written: 24, or 8 for .cut, .gif and .wpg
    int quality;             // the kit's quality value (0: none)
    uint16_t save_value;     // passed with every save (0 in every row)
    bool keeps_key;          // the format can keep an alpha channel
    const char* coder;       // the imaging library's coder
    int library_quality;     // the quality the library is asked for (0: its own)
};
// The row of the file name's extension, or null.
const KIT_FORMAT* kit_format_of(const QString& file_name);
// The 21 rows.
const KIT_FORMAT* kit_format_table(int* count);

// Whether the imaging library can be had: asked once per run (start-up asks first) and
// then remembered; always false while the switch is off.
bool kit_available();
// The switch: on by default, off when VELLASTRO_IMAGING_LIBRARY is "off" at the first
// question. Tests turn it to run both sides of the picture rules.
void set_imaging_kit_switch(bool on);
bool imaging_kit_switch();
// With the library, true for an extension whose row keeps the key; false otherwise.
bool kit_export_keeps_alpha(const QString& file_name);
// Whether the library reads the format of a lower-case extension (".fpx").
bool kit_reads_extension(const QString& extension);

class FileDib : public Dib {
    DECLARE_SERIAL_CLASS(FileDib)

public:
    // Pictures are imported at this size at most: a larger one is refused before its
    // pixels are decoded.
    static constexpr int max_import_side = 3000;
    // Picture files are read whole; larger ones are refused.
    static constexpr int64_t max_file_bytes = int64_t(512) << 20;

    FileDib() = default;
    ~FileDib() override;

    // Frees the pixels and the description.
    void Free() override;

    // When the file exists: frees what is there and, with the library, runs LoadInfo
    // (or Load). 1, or 0 with ErrorText (a missing file: 0, the library untouched).
    virtual int LoadFileInfo(const QString& name);
    virtual int LoadFile(const QString& name);
    // 0 when the stored name no longer names a file; 1 with the pixels there; else LoadFile
    // of the stored name.
    virtual int EnsureLoaded();
    // Save when the library is there, else 0; the compress flag is not the library's.
    virtual int SaveChecked(const QString& name, int bits_per_pixel, bool compress);
    virtual int SaveFile(const QString& name, int bits_per_pixel, bool compress);

    // Through the library (a Dib's own Load reads BMP files).
    using Dib::Load;
    using Dib::Save;
    bool Load(const QString& name) override;
    int LoadInfo(const QString& name);
    // The same from a file that is open (the picture import's), picture `index` of it.
    int LoadFrom(BYTE_FILE& file, const QString& name, int index);
    int LoadInfoFrom(BYTE_FILE& file, const QString& name);
    // Through the kit format row of the name's extension (none: 0 and no text), at the
    // row's depth unless it is 24 (then the one asked for, 24 or 32). The file is written
    // beside the target and renamed into place when it is whole; file errors are thrown.
    int Save(const QString& name, int bits_per_pixel);

    // The picture from a frame buffer (its bytes as they stand); false without pixels.
    bool SetFromFrame(const FBUF& frame);

    const QString& FileName() const { return m_file_name; }
    bool HasPixels() const { return m_loaded; }
    bool HasAlpha() const { return m_has_alpha; }
    int PictureCount() const { return m_pictures; }

private:
    bool Describe(const QByteArray& bytes, const QString& name);
    bool Decode(const QByteArray& bytes, const QString& name, int index);

    QString m_file_name;
    bool m_loaded = false;
    bool m_has_alpha = false;
    int m_pictures = 0;
};
