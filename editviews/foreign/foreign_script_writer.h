// CHYRON_SCRIPT_WRITER: the visitor that turns a foreign message into command text, line
// by line, each line run at once in the current title and, when a macro file was named,
// kept for it: font definitions for the 16 font slots, colour definitions, then one text
// field per run of characters that share font and colour, built letter by letter. A
// picture message becomes the current graphic's background instead; a font file's
// character shapes become characters of the custom typeface document.
//
// The macro file is written whole beside its name and renamed into place when the writer
// finishes, as the macro window saves it.
#pragma once

#include "fileio/foreign_records.h"

#include "core/kobj.h"

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>

class FBUF;

class CHYRON_SCRIPT_WRITER : public CHYRON_VISITOR {
public:
    // What runs a line: the command language's execute_command_text unless a caller that
    // only wants the text gives its own.
    using LINE_RUNNER = std::function<void(const QString& line)>;

    enum class PURPOSE { message, font_shapes };

    // A message conversion writes its opening lines now ("clear graphic" ... "{"); a
    // font-shape import writes none, so the operator's graphic stays as it is.
    explicit CHYRON_SCRIPT_WRITER(const QString& macro_path = QString(), PURPOSE purpose = PURPOSE::message,
                                  LINE_RUNNER runner = LINE_RUNNER());
    ~CHYRON_SCRIPT_WRITER() override;
    CHYRON_SCRIPT_WRITER(const CHYRON_SCRIPT_WRITER&) = delete;
    CHYRON_SCRIPT_WRITER& operator=(const CHYRON_SCRIPT_WRITER&) = delete;

    void SetFontNames(const QStringList& names);
    void SetYAdjust(bool on) { m_y_adjust = on; }
    void SetShapePixels(bool on) { m_shape_pixels = on; }

    // Writes the closing lines and the macro file. False (with why) when the file could
    // not be written; the lines ran all the same. Run by the destructor when not before.
    bool Finish(QString* why = nullptr);

    void Emit(const QString& line);
    void BeginField(int dot, int line);

    // The lines written so far, with their tabs, as the macro file takes them.
    const QStringList& Lines() const { return m_lines; }
    const KPTR<FBUF>& Picture() const { return m_picture; }

    // CHYRON_VISITOR
    void VisitRow(const CHYRON_ROW_RECORD& row) override;
    void VisitChar(const CHYRON_CHAR_RECORD& character) override;
    void VisitColour(const CHYRON_COLOUR_RECORD& colour, int index) override;
    void VisitFont(CHYRON_MACHINE* font, int slot) override;
    void VisitSpace(const CHYRON_SPACE_RECORD& space) override;
    void VisitPicture(const CHYRON_PICTURE_RECORD& picture, int mode) override;
    void VisitShape(const CHYRON_SHAPE_RECORD& shape) override;

private:
    void CloseField();

    KPTR<FBUF> m_picture;
    std::uint16_t m_font = 0xFFFF;
    std::uint16_t m_colour = 0xFFFF;
    bool m_field_open = false;
    std::uint16_t m_native_fonts = 0;
    int m_indent = 0;
    std::uint16_t m_colours_defined = 0;
    std::uint16_t m_edge_fonts = 0;
    std::uint16_t m_shadow_fonts = 0;
    std::array<QString, 16> m_font_names;
    QString m_pending;
    QString m_macro_path;
    PURPOSE m_purpose;
    LINE_RUNNER m_runner;
    QStringList m_lines;
    bool m_finished = false;
    bool m_y_adjust = false;
    bool m_shape_pixels = false;
};

// The direction, in degrees as the shadow line writes it ("135." ...), of a shadow font's
// direction code; empty for codes 8 to 15.
QString shadow_direction_text(int code);
// The text of a K string literal's contents: quotation marks doubled.
QString k_quoted_text(const QString& text);
