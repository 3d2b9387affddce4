// An Aston page (a folder on an Aston disk holding "page_header" and "DC0") turned into the
// command lines that build it in the current graphic: the page's colour and font tables,
// each field's runs of styled text with their look, the field's place, and the background
// picture converted to a Targa file.
//
// What the page names never steers a command or a path: texts and typefaces in the lines
// have their double quotes doubled and control characters dropped, and the background's
// name becomes a bare file name before it names a file.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class ASTON_DISK;

// The look of one run of text, as the lines of one FONT, the face, edge and shadow
// shaders, a new field when it starts one, and its TYPE.
struct TITLE_ATTRIBUTES {
    bool new_field = true;
    uint32_t face_top = 0x636363;
    uint32_t face_bottom = 0x636363;
    uint32_t value1 = 0;          // kept in its place, not used
    int edge_size = 0;
    uint32_t edge_top = 0x000063;
    uint32_t edge_bottom = 0x000063;
    int shadow_distance = 0;
    int shadow_direction = 0;
    uint32_t shadow_top = 0;
    uint32_t shadow_bottom = 0;
    uint32_t value2 = 0x63;       // kept in its place, not used
    QString typeface;             // the default typeface when made
    bool bold = false;
    bool italic = false;
    QString text;
    int rotation = 0;             // sixteenths of a degree
    int size = 40;

    TITLE_ATTRIBUTES();
    QStringList Lines() const;
};

// A text as a double-quoted command-language string: quotes doubled, control characters
// dropped.
QString aston_quoted(const QString& text);
// The background name as a bare file name: no folder separators, drive colons, control
// characters or leading dots; empty when nothing is left.
QString aston_bare_file_name(const QString& name);
// A name of the disk (a user, a folder, a font) that may name something below the
// conversion folder as it stands: not empty, and nothing that aston_bare_file_name would
// drop (no folder separator, drive colon, quote, control character or leading dot).
bool aston_name_usable(const QString& name);

// What the page converter asks of the program.
struct ASTON_PAGE_HOOKS {
    // The typeface an Aston font ("OM" kind) maps to; empty for none.
    std::function<QString(const QString& font)> mapped_typeface;
    // The typeface a logo font ("LM" kind) of the disk's "TYPEFACE" folder becomes; empty
    // when it cannot be made.
    std::function<QString(ASTON_DISK& disk, const QString& font)> logo_typeface;
    // Remembers the mapping of every named font after the header was read.
    std::function<void(const QString& font, const QString& typeface)> remember_mapping;
    // The decoded background written as a Targa file of that bare name ("BACK.TGA");
    // its full path, or empty when it could not be written (and was reported).
    std::function<QString(const QByteArray& picture_file, const QString& file_name)> background_file;
    // Runs one command line (a failing one is reported there and the next runs).
    std::function<void(const QString& line)> run_line;
};

class ASTON_PAGE_CONVERTER {
public:
    static constexpr int table_size = 256;
    // Colours of an entry: face top, face bottom, edge top, edge bottom, two unread,
    // shadow top, shadow bottom (0x00RRGGBB).
    using COLOUR_ENTRY = std::array<uint32_t, 8>;
    using ATTRIBUTES = std::array<uint8_t, 14>;

    explicit ASTON_PAGE_CONVERTER(ASTON_PAGE_HOOKS hooks);

    // Opens "page_header" and "DC0" in the page folder and, when both open, converts the
    // fields and the background. False when either does not open.
    bool Convert(ASTON_DISK& disk, const QString& page_folder);

    // The steps, for callers that have the files' bytes already.
    void ReadHeader(ASTON_DISK* disk, const QByteArray& header);
    void ConvertFields(const QByteArray& dc0);
    void ConvertBackground(ASTON_DISK& disk);

    const QString& BackgroundName() const { return m_background; }
    const std::vector<QString>& FontNames() const { return m_font_names; }
    const std::vector<QString>& Typefaces() const { return m_typefaces; }
    const std::vector<QString>& FontKinds() const { return m_font_kinds; }
    const COLOUR_ENTRY& Colours(int entry) const { return m_colours[size_t(entry)]; }
    // The look of a run of the colour entry and font, as the fields get it.
    TITLE_ATTRIBUTES RunAttributes(int colour, int font) const;

private:
    void ResetColours();
    void CloseRun(QString& run, int colour, int font, bool& first, int& largest);

    ASTON_PAGE_HOOKS m_hooks;
    QString m_unused_text;
    std::vector<QString> m_font_names;
    std::vector<QString> m_typefaces;
    std::vector<QString> m_font_kinds;
    std::array<COLOUR_ENTRY, table_size> m_colours{};
    std::array<ATTRIBUTES, table_size> m_first{};
    std::array<ATTRIBUTES, table_size> m_second{};
    QString m_background;
};
