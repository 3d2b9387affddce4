// The style file (.sty) and the style in memory images: after the common header, the
// schema, the font, the look and the pre-rendered flag; a file saved pre-rendered then
// holds the table of glyph descriptors, whose glyph bodies are appended after the archive
// and whose offsets are patched into the descriptors' records; a memory image (undo, the
// clipboard) holds the current detail index instead.
#include "editviews/style/style_doc.h"

#include "core/archive_queries.h"
#include "core/kobj_list.h"
#include "klang/presenter.h"
#include "model/letter.h"
#include "model/look.h"
#include "platform/archive.h"
#include "platform/byte_file.h"
#include "platform/codepage.h"
#include "render/char_class.h"
#include "render/font.h"
#include "render/glyph.h"
#include "render/glyph_manager.h"
#include "render/typeface.h"
#include "shell/status_line.h"

#include <QtEndian>
#include <algorithm>

namespace
{
// Codes 1 to 127 are rendered into a pre-rendered style (128 is not).
constexpr int first_rendered_code = 1;
constexpr int last_rendered_code = 127;

void write_u32_at(BYTE_FILE& file, int64_t position, uint32_t value)
{
    uint8_t bytes[4];
    qToLittleEndian(value, bytes);
    file.Seek(position);
    file.Write(bytes, 4);
}
} // namespace

void STYLE_DOC::Serialize(ARCHIVE& archive)
{
    DIVUD_DOC::Serialize(archive);
    serialize_schema(archive, this, body_schema);
    const bool file = archive_is_file_save(archive);
    if (archive.IsStoring()) {
        KOBJ::SerializePtr(m_font.Slot(), archive, FONT::StaticSerialClass());
        KOBJ::SerializePtr(m_look.Slot(), archive, LOOK::StaticSerialClass());
        archive.WriteU8(m_render);
        if (m_render && file) {
            RenderGlyphTable();
            KOBJ_LIST empty;
            (m_glyph_table ? *m_glyph_table : empty).Serialize(archive);
            m_glyph_table_written = 1;
        }
        if (!file)
            archive.WriteI32(m_detail_index);
        return;
    }

    KOBJ::SerializePtr(m_font.Slot(), archive, FONT::StaticSerialClass());
    // A style read from a file stands for that file.
    if (STYLE_DOC* owner = archive_style_doc(archive); owner && m_font) {
        m_font->style_name = owner->GetPathName();
        m_font->Touch();
    }
    KOBJ::SerializePtr(m_look.Slot(), archive, LOOK::StaticSerialClass());
    bool illegal = false;
    if (m_look && !m_look->IsLegal()) {
        illegal = true;
        if (m_font)
            m_font->style_name.clear();
        m_look.Reset();
        presenter().MessageBox(QStringLiteral("Style has illegal look"), MB_BUTTONS_OK, MB_ICON_EXCLAMATION);
    }
    m_render = archive.ReadU8();
    if (file) {
        // The glyph set of the file goes into the cache for exactly this font and look.
        if (m_font) {
            m_font->SetLook(m_look.get());
            try {
                GLYPH_MANAGER_LOCK lock;
                get_glyph_manager()->ReadStyleGlyphs(archive, m_font->GetGlyphMemory(), m_render != 0);
            } catch (...) {
                m_font->SetLook(nullptr);
                throw;
            }
            m_font->SetLook(nullptr);
        } else if (m_render) {
            // A glyph table without a font has no owner: read and dropped.
            KOBJ_LIST dropped;
            dropped.Serialize(archive);
        }
        return;
    }
    m_detail_index = archive.ReadI32();
    if (illegal)
        m_detail_index = 0;
}

void STYLE_DOC::RenderGlyphTable()
{
    m_glyph_table.reset();
    FONT* font = m_font.get();
    if (!font)
        return;
    LOOK* look = m_look.get();
    font->SetLook(look);
    TYPEFACE* face = font->Typeface();
    STYLE_DOC_LINK& link = style_doc_link();
    try {
        for (int code = first_rendered_code; code <= last_rendered_code; ++code) {
            if (is_control_code(char16_t(code)) || !face || !face->HasChar(char16_t(code)))
                continue;
            const char byte = char(code);
            const QString text = cp1252_to_unicode(&byte, 1);
            KPTR<LETTER> letter(new LETTER(text.isEmpty() ? char16_t(code) : text.at(0).unicode(), font, look, 0.0,
                                           0.0, 1, 0.0));
            if (letter->IsControlLike() || letter->IsSpace())
                continue;
            status_message("Rendering character %d - %c", code, code);
            KPTR<GLYPH_DESC> descriptor(link.MakeStyleGlyph(letter.get()));
            if (!descriptor)
                continue;
            if (!descriptor->Glyph())
                descriptor->CreateGlyph();
            if (!m_glyph_table)
                m_glyph_table = std::make_unique<KOBJ_LIST>();
            m_glyph_table->AddTail(descriptor.get());
            if (!descriptor->HasGlyph())
                descriptor->RenderStep(true);
        }
    } catch (...) {
        font->SetLook(nullptr);
        clear_status_message();
        throw;
    }
    font->SetLook(nullptr);
    clear_status_message();
}

void STYLE_DOC::WriteGlyphBodies(BYTE_FILE& file)
{
    if (!m_glyph_table)
        return;
    std::vector<GLYPH_DESC*> descriptors;
    for (KOBJ* object : *m_glyph_table)
        descriptors.push_back(static_cast<GLYPH_DESC*>(object));
    // Each body is an archive of its own, so that the glyph can be read back alone from
    // its offset.
    for (GLYPH_DESC* descriptor : descriptors) {
        const int64_t position = file.Position();
        descriptor->record_offset = int32_t(std::clamp<int64_t>(position, 0, INT32_MAX));
        {
            ARCHIVE archive(&file, ARCHIVE::store, this);
            KPTR<KOBJ> glyph(descriptor->Glyph());
            KOBJ::SerializePtr(glyph.Slot(), archive, GLYPH::StaticSerialClass());
        }
        descriptor->ReleaseGlyph();
    }
    const int64_t end = file.Position();
    for (GLYPH_DESC* descriptor : descriptors)
        if (descriptor->record_position != 0)
            write_u32_at(file, descriptor->record_position, uint32_t(descriptor->record_offset));
    file.Seek(end);
    m_glyph_table.reset();
}

void STYLE_DOC::WritePictures(BYTE_FILE& file)
{
    if (m_render)
        WriteGlyphBodies(file);
    DIVUD_DOC::WritePictures(file);
}
