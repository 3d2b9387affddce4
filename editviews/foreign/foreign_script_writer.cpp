/*
 * Turns the records of a foreign message into command lines, each run at once and kept for an
 * optional macro file. Font and colour visits define numbered names and set a bit per slot or
 * colour; the character visits read those bits to build a field's face, edge, shadow and look, so
 * definitions have to come before the characters that use them. A field stays open across
 * characters until font or colour changes, and Finish closes what is still open before it writes
 * the file. Pictures and shapes go through a frame buffer instead of command text.
 */
#include "editviews/foreign/foreign_script_writer.h"

#include "core/errors.h"
#include "core/fstring.h"
#include "editviews/face/face_doc.h"
#include "editviews/kedit/kedit_file.h"
#include "klang/execute.h"
#include "model/kgen_doc.h"
#include "pixels/fbuf.h"
#include "render/texture.h"
#include "shell/doc_bytes_save.h"
#include "shell/doc_manager.h"
#include "pixels/video_raster.h"

#include <algorithm>

namespace
{
// The frame a picture message is drawn into.
constexpr int frame_width = 720;
constexpr int frame_height = 576;

// Scales 0 to 255 onto 0 to 100 with two decimals: 128 gives 50.20, 255 gives 100.00.
QString percent_text(std::uint8_t byte)
{
    // 100 / 255 as the original's 32-bit float, so that the percentages print alike.
    const float percent = float(byte) * 0.39215687f;
    return QString::asprintf("%2.2f", double(percent));
}

QString rgb_text(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    return QStringLiteral("rgb %1 %2 %3").arg(percent_text(red), percent_text(green), percent_text(blue));
}

// Alpha, blue, green, red on the disk; the frame buffer's pixel is alpha << 24 | red << 16 |
// green << 8 | blue.
std::uint32_t frame_pixel(const char* abgr)
{
    const auto byte = [&](int i) { return std::uint32_t(std::uint8_t(abgr[i])); };
    return byte(0) << 24 | byte(3) << 16 | byte(2) << 8 | byte(1);
}

// Shaped video has its colour already multiplied by alpha, so no channel may exceed alpha:
// 0x80400000 passes (red 64, alpha 128), 0x80FF0000 fails on red 255.
bool is_shaped_video(const FBUF& picture)
{
    for (int y = 0; y < picture.Height(); ++y) {
        const std::uint32_t* row = picture.Row(y);
        for (int x = 0; x < picture.Width(); ++x) {
            const std::uint32_t p = row[x];
            const std::uint32_t a = p >> 24;
            if (a == 255 || p == 0)
                continue;
            if (((p >> 16) & 255) > a || ((p >> 8) & 255) > a || (p & 255) > a)
                return false;
        }
    }
    return true;
}
} // namespace

// Codes step by 45 degrees from 135 and wrap at 360: code 0 gives "135.", code 5 "0." and code 7
// "90.".
QString shadow_direction_text(int code)
{
    if (code < 0 || code > 7)
        return QString();
    return QString::number((135 + 45 * code) % 360) + QLatin1Char('.');
}

QString k_quoted_text(const QString& text)
{
    QString quoted = text;
    return quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
}

// The default runner has to be in place before the opening lines, as Emit calls it. The brace
// opened here is closed by Finish.
CHYRON_SCRIPT_WRITER::CHYRON_SCRIPT_WRITER(const QString& macro_path, PURPOSE purpose, LINE_RUNNER runner)
    : m_macro_path(macro_path), m_purpose(purpose), m_runner(std::move(runner))
{
    if (!m_runner)
        m_runner = [](const QString& line) { execute_command_text(line); };
    if (m_purpose == PURPOSE::message) {
        Emit(QStringLiteral("clear graphic"));
        Emit(QStringLiteral("layer_select layer 1"));
        Emit(QStringLiteral("layer_delete"));
        Emit(QStringLiteral("@root = root"));
        Emit(QStringLiteral("{"));
        m_indent = 1;
    }
}

// Finish does nothing when it has already run. The exception is swallowed because one leaving a
// destructor would terminate the program.
CHYRON_SCRIPT_WRITER::~CHYRON_SCRIPT_WRITER()
{
    try {
        Finish();
    } catch (const DIVUD_EXCEPTION&) {
    }
}

void CHYRON_SCRIPT_WRITER::SetFontNames(const QStringList& names)
{
    for (int slot = 0; slot < 16; ++slot)
        m_font_names[std::size_t(slot)] = slot < names.size() ? names[slot] : QString();
}

// Runs the line before keeping it, so a line whose runner throws is missing from the macro text.
// The tabs go into the kept copy, not to the runner.
void CHYRON_SCRIPT_WRITER::Emit(const QString& line)
{
    m_runner(line);
    m_lines << QString(m_indent, QLatin1Char('\t')) + line;
}

void CHYRON_SCRIPT_WRITER::CloseField()
{
    --m_indent;
    Emit(QStringLiteral("}"));
    Emit(QStringLiteral("select field"));
    Emit(QStringLiteral("text_to_field"));
    Emit(QStringLiteral("layer_position to_front"));
    if (!m_pending.isEmpty())
        Emit(m_pending);
    m_field_open = false;
}

bool CHYRON_SCRIPT_WRITER::Finish(QString* why)
{
    if (m_finished)
        return true;
    // Set before the closing lines run, so that the destructor does not repeat them after a throw.
    // A later call therefore returns true even if the first could not write the file.
    m_finished = true;
    if (m_purpose == PURPOSE::message) {
        if (m_field_open)
            CloseField();
        --m_indent;
        Emit(QStringLiteral("}"));
    }
    m_picture = nullptr;
    if (m_macro_path.isEmpty())
        return true;
    return save_doc_bytes(m_macro_path,
                          kedit_bytes_from_text(m_lines.join(QLatin1Char('\n')) + QLatin1Char('\n'), false), why);
}

// Opens a field at the first character's place, using the font and colour VisitChar has just
// stored. The old field is closed before m_pending is cleared, since CloseField still emits it.
void CHYRON_SCRIPT_WRITER::BeginField(int dot, int line)
{
    if (m_field_open)
        CloseField();
    m_pending.clear();
    const int f = m_font;
    const int k = m_colour;
    const bool coloured = k < 16 && (m_colours_defined & (1u << k));
    Emit(QStringLiteral("$face0 = face ") + (coloured ? QStringLiteral("$faceColor%1").arg(k + 1) : QString()));
    // Gathered in a string while the edge and shadow lines go out, so that the look is emitted
    // after the names it refers to.
    QString look = QStringLiteral("$look0 = look $face0 ");
    if (f < 16 && (m_edge_fonts & (1u << f))) {
        Emit(QStringLiteral("$edge0 = $edge%1").arg(f + 1));
        if (coloured)
            Emit(QStringLiteral("edit $edge0 $edgeColor%1").arg(k + 1));
        look += QStringLiteral("$edge0 ");
    }
    if (f < 16 && (m_shadow_fonts & (1u << f))) {
        Emit(QStringLiteral("$shadow0 = $shadow%1").arg(f + 1));
        if (coloured)
            Emit(QStringLiteral("edit $shadow0 $edgeColor%1").arg(k + 1));
        look += QStringLiteral("$shadow0 ");
    }
    Emit(look);
    Emit(QStringLiteral("field (box2fbox (box %1 %2 %3 %4)) font=$font%5 look=$look0 -add wordwrap=0 tablist=@null ")
             .arg(line)
             .arg(line + 1)
             .arg(dot)
             .arg(dot + 1)
             .arg(f + 1));
    Emit(QStringLiteral("{"));
    m_field_open = true;
    ++m_indent;
}

// Defines the slot's font and notes in the masks what BeginField and VisitChar need later. Names
// count from 1, so slot 0 becomes $font1. A null font gets its name but no size, edge or shadow.
void CHYRON_SCRIPT_WRITER::VisitFont(CHYRON_MACHINE* font, int slot)
{
    if (slot < 0 || slot > 15)
        return;
    QString name = m_font_names[std::size_t(slot)];
    if (name.isEmpty())
        name = default_font_name();
    QString line = QStringLiteral("$font%1 = font \"%2\" ").arg(slot + 1).arg(k_quoted_text(name));
    if (!font) {
        Emit(line);
        return;
    }
    font->ReadHeader();
    // A typeface with Kavo in its name gets no size and is marked native, which makes VisitChar
    // give each of its characters a separate field.
    if (line.contains(QLatin1String("Kavo"))) {
        Emit(line);
        m_native_fonts |= std::uint16_t(1u << slot);
    } else {
        Emit(line + QString::asprintf("size=%2.2f", double(font->GetHeight())));
    }
    const double size = 2.0 * font->Size();
    if (font->Kind() == CHYRON_MACHINE::edge_font) {
        Emit(QString::asprintf("$edge%d = edge size=%2.2f ", slot + 1, size));
        m_edge_fonts |= std::uint16_t(1u << slot);
    } else if (font->Kind() == CHYRON_MACHINE::shadow_font) {
        Emit(QString::asprintf("$shadow%d = shadow type=deep distance=%2.2f direction=", slot + 1, size)
             + shadow_direction_text(font->Direction()));
        m_shadow_fonts |= std::uint16_t(1u << slot);
    }
}

// With b[3] = 255, b[0] = 0 and b[1] = 128 the face becomes "rgb 100.00 0.00 50.20"; the edge
// takes its parts four bytes further on.
void CHYRON_SCRIPT_WRITER::VisitColour(const CHYRON_COLOUR_RECORD& colour, int index)
{
    if (index < 0 || index > 7)
        return;
    const auto& b = colour.bytes; // the block's bytes 4 to 11
    Emit(QStringLiteral("$faceColor%1 = ").arg(index + 1) + rgb_text(b[3], b[0], b[1]));
    Emit(QStringLiteral("$edgeColor%1 = ").arg(index + 1) + rgb_text(b[7], b[4], b[5]));
    m_colours_defined |= std::uint16_t(1u << index);
}

void CHYRON_SCRIPT_WRITER::VisitRow(const CHYRON_ROW_RECORD&)
{
    Emit(QStringLiteral("newline"));
}

// Compares neither font nor colour, so a space does not split a run of characters.
void CHYRON_SCRIPT_WRITER::VisitSpace(const CHYRON_SPACE_RECORD&)
{
    Emit(QStringLiteral("letter (ascii2str %1)").arg(32));
}

// A and B in slot 0 and colour 1, then C in colour 2, make two fields. m_font starts at 0xFFFF,
// which matches none of the 16 slots, so the first character opens a field.
void CHYRON_SCRIPT_WRITER::VisitChar(const CHYRON_CHAR_RECORD& c)
{
    const bool native = (m_native_fonts & (1u << c.slot)) != 0;
    if (c.slot != m_font || c.colour != m_colour || native) {
        m_font = c.slot;
        m_colour = c.colour;
        BeginField(c.dot, c.row ? c.row->line : 0);
    }
    // The byte is a character of the 8-bit page: unsigned, so 0xC8 is (ascii2str 200);
    // the comment shows only a printable character.
    QString line = QStringLiteral("letter (ascii2str %1)").arg(int(c.code));
    if (c.code > 0x20 && c.code < 0x7F)
        line += QStringLiteral(" #") + QChar(c.code);
    Emit(line);
    // Set after BeginField, which clears it; CloseField emits it once this character's field is
    // done.
    m_pending = native ? QStringLiteral("position 0.0 $font%1:size").arg(c.slot + 1) : QString();
}

// Mode 1 sets the picture into a full frame at its top line and makes it the background; otherwise
// the buffer has the picture's own size and stays in m_picture for VisitShape.
void CHYRON_SCRIPT_WRITER::VisitPicture(const CHYRON_PICTURE_RECORD& picture, int mode)
{
    if (picture.top > frame_height || !picture.loaded || picture.pixels.isEmpty())
        return;
    const char* pixels = picture.pixels.constData();
    KPTR<FBUF> frame;
    if (mode == 1) {
        frame = new FBUF(frame_width, frame_height);
        frame->Fill(0);
        // What does not fit the frame is clipped.
        const int rows = std::min<int>(picture.height, frame_height - picture.top);
        const int dots = std::min<int>(picture.width, frame_width);
        // A picture of 100 lines at top 500 keeps 76. The source offset uses the full picture
        // width, not the clipped one, or the rows would shift against each other.
        for (int j = 0; j < rows; ++j) {
            const char* row = pixels + std::size_t(j) * picture.width * 4;
            for (int x = 0; x < dots; ++x)
                frame->SetPixel(x, picture.top + j, frame_pixel(row + 4 * x));
        }
    } else {
        frame = new FBUF(picture.width, picture.height);
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x)
                frame->SetPixel(x, y, frame_pixel(pixels + (std::size_t(y) * picture.width + x) * 4));
    }
    m_picture = frame;
    // Multiplied before the check, which straight colour could fail. m_picture holds the same
    // buffer, so it gets this change and the clamp too.
    if (m_shape_pixels)
        frame->Premultiply();
    if (!is_shaped_video(*frame)) {
        report_error(QStringLiteral("imported graphic is not valid 'shaped' video"));
        frame->ClampToAlpha();
    }
    if (mode != 1)
        return;
    KGEN_DOC* document = find_current_kgen_doc(false);
    if (!document)
        return; // no graphic: no background
    TEXTURE_VALUES values;
    values.opacity = 100.0;
    values.group = shader_group_letter;
    values.hgroup = texture_center;
    values.vgroup = texture_middle;
    const VIDEO_RASTER raster = document->GetRaster().IsEmpty() ? current_raster() : document->GetRaster();
    KPTR<TEXTURE> texture(new TEXTURE(*frame, raster, values));
    document->SetBackgroundShader(texture.get(), false);
}

void CHYRON_SCRIPT_WRITER::VisitShape(const CHYRON_SHAPE_RECORD& shape)
{
    VisitPicture(shape, 0);
    if (!m_picture)
        return;
    FACE_DOC* face = get_face_doc(create_keep_active);
    if (!face)
        return;
    // Shape index 200 is character 200: the index is a byte of the 8-bit page.
    face->SetCurrentCharacter(int(shape.index));
    const bool added = face->AddCharacterFromPicture(*m_picture);
    // The character stands on the baseline, as tall as the whole shape (its transparent
    // lines too), so the letters of one font line up as they did on the foreign machine.
    if (added && m_y_adjust)
        face->SetCharExtent(int(shape.index), 0, shape.Height());
    // Released so that a following shape without pixels is not added with this one's.
    m_picture = nullptr;
}
