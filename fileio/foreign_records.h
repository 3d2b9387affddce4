// The contents of the foreign volume's files: messages (the other machine's pages) read into
// records, and font files (their header and character shapes). The records are handed to
// a CHYRON_VISITOR, which turns them into command text or typeface characters.
//
// Every count these files give is checked against the bytes there: a row, a character, a
// section or a shape that runs past the file's end ends the reading where it stands.
#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class CHYRON_FILE;
class CHYRON_MACHINE;
class CHYRON_VISITOR;
class CHYRON_ROW_RECORD;
class CHYRON_CHAR_RECORD;
class CHYRON_SPACE_RECORD;
class CHYRON_COLOUR_RECORD;
class CHYRON_PICTURE_RECORD;
class CHYRON_SHAPE_RECORD;

class CHYRON_VISITOR {
public:
    virtual ~CHYRON_VISITOR() = default;
    virtual void VisitRow(const CHYRON_ROW_RECORD& row) = 0;
    virtual void VisitChar(const CHYRON_CHAR_RECORD& character) = 0;
    virtual void VisitColour(const CHYRON_COLOUR_RECORD& colour, int index) = 0;
    virtual void VisitFont(CHYRON_MACHINE* font, int slot) = 0;
    virtual void VisitSpace(const CHYRON_SPACE_RECORD& space) = 0;
    // mode 1: the picture of a picture message; 0: a character shape.
    virtual void VisitPicture(const CHYRON_PICTURE_RECORD& picture, int mode) = 0;
    virtual void VisitShape(const CHYRON_SHAPE_RECORD& shape) = 0;
};

class CHYRON_RECORD {
public:
    virtual ~CHYRON_RECORD() = default;
    virtual void SetVisitor(CHYRON_VISITOR* visitor) { m_visitor = visitor; }
    virtual bool Accept() = 0;
    CHYRON_VISITOR* Visitor() const { return m_visitor; }

protected:
    CHYRON_VISITOR* m_visitor = nullptr;
};

class CHYRON_ROW_RECORD : public CHYRON_RECORD {
public:
    bool Accept() override;
    std::uint16_t line = 0;     // 0 to 1023
    std::uint8_t unused3 = 0;   // bytes 3 and 5, read and not used
    std::uint8_t unused5 = 0;
    std::uint8_t count = 0;     // characters, 0 to 63
};

class CHYRON_CHAR_RECORD : public CHYRON_RECORD {
public:
    bool Accept() override;
    bool space_before = false;
    bool flag5 = false;         // read and not used
    bool flag4 = false;
    const CHYRON_ROW_RECORD* row = nullptr;
    std::uint8_t colour = 0;    // 0 to 7
    std::uint8_t slot = 0;      // font slot, 0 to 15
    std::uint8_t end_mark = 0;
    std::uint8_t code = 0;
    std::uint8_t unused3 = 0;
    std::uint16_t dot = 0;      // 0 to 1023
};

class CHYRON_SPACE_RECORD : public CHYRON_RECORD {
public:
    explicit CHYRON_SPACE_RECORD(const CHYRON_CHAR_RECORD* character) : character(character) {}
    bool Accept() override;
    const CHYRON_CHAR_RECORD* character;
};

class CHYRON_COLOUR_RECORD : public CHYRON_RECORD {
public:
    bool Accept() override;
    int index = 0;
    std::array<std::uint8_t, 8> bytes{}; // the block's bytes 4 to 11
};

// Kept as read; no conversion uses them.
class CHYRON_TEXT_RECORD : public CHYRON_RECORD {
public:
    bool Accept() override;
    std::uint16_t first = 0, second = 0;
    std::uint8_t byte4 = 0;
    QString name;
    int count = 0;
    int value3 = 0, value4 = 0;
    std::uint8_t flags = 0, top_bits = 0;
};

class CHYRON_PICTURE_RECORD : public CHYRON_RECORD {
public:
    bool Accept() override;
    virtual int Height() const { return height; }
    virtual int Width() const { return width; }
    virtual void FreePixels();
    // The picture at the offset: top line + 22, width, height, then the pixels (alpha,
    // blue, green, red). False (with why) when it is too large or its pixels are not all
    // in the bytes.
    virtual bool ReadPicture(const QByteArray& bytes, std::size_t offset, QString* why);

    std::uint16_t top = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    bool loaded = false;
    QByteArray pixels;          // width x height x 4 bytes, rows from the top
};

class CHYRON_SHAPE_RECORD : public CHYRON_PICTURE_RECORD {
public:
    enum class READ { shape, too_small, too_big, cut };
    bool Accept() override;
    // The shape record at the offset; pixels only when the answer is shape.
    READ ReadShape(const QByteArray& bytes, std::size_t offset);
    std::uint32_t record_length = 0;
    std::uint8_t index = 0;
};

class CHYRON_MESSAGE {
public:
    explicit CHYRON_MESSAGE(std::unique_ptr<CHYRON_FILE> file);
    ~CHYRON_MESSAGE();
    CHYRON_MESSAGE(const CHYRON_MESSAGE&) = delete;
    CHYRON_MESSAGE& operator=(const CHYRON_MESSAGE&) = delete;

    static constexpr int not_read = 0xFFFF;
    static constexpr int row_message = -2;
    static constexpr int picture_message = -1;

    bool Parse();
    void Clear();
    int GetKind() const;
    int GetLayout() const;
    bool GetFontNumbers(std::vector<std::uint16_t>& numbers);
    QString GetName() const;
    bool Accept();

    void SetVisitor(CHYRON_VISITOR* visitor) { m_visitor = visitor; }
    const std::vector<std::unique_ptr<CHYRON_RECORD>>& Records() const { return m_records; }
    const CHYRON_COLOUR_RECORD* Colour(int index) const { return m_colours[std::size_t(index)].get(); }
    const std::array<std::uint16_t, 16>& FontNumbers() const { return m_font_numbers; }
    std::uint8_t Flags() const { return m_flags; }
    bool IsRead() const { return m_read; }
    CHYRON_FILE* File() const { return m_file.get(); }

private:
    void ReadFontNumbers(const QByteArray& bytes);
    std::size_t ReadRows(const QByteArray& bytes, std::size_t at, std::size_t end_length, bool stop_at_end_mark,
                         bool* ended);

    std::vector<std::unique_ptr<CHYRON_RECORD>> m_records;
    std::array<std::unique_ptr<CHYRON_COLOUR_RECORD>, 8> m_colours;
    std::array<std::uint16_t, 16> m_font_numbers{};
    std::uint8_t m_flags = 0;
    bool m_read = false;
    CHYRON_VISITOR* m_visitor = nullptr;
    std::unique_ptr<CHYRON_FILE> m_file;
};

struct CHYRON_FONT_ENTRY {
    int index = 0;
    std::uint8_t type = 0;
    std::uint8_t byte4 = 0, byte5 = 0;
    std::uint32_t value = 0;
};

class CHYRON_MACHINE {
public:
    explicit CHYRON_MACHINE(std::unique_ptr<CHYRON_FILE> file);
    ~CHYRON_MACHINE();
    CHYRON_MACHINE(const CHYRON_MACHINE&) = delete;
    CHYRON_MACHINE& operator=(const CHYRON_MACHINE&) = delete;

    static constexpr int edge_font = 0x10;
    static constexpr int shadow_font = 0x20;
    static constexpr int characters = 192;

    bool ReadHeader();
    int GetHeight() const;
    bool LoadShapes(int argument);
    void SetVisitor(CHYRON_VISITOR* visitor) { m_visitor = visitor; }

    int Direction() const { return m_direction; }
    int Kind() const { return m_kind; }
    bool HeaderRead() const { return m_header_read; }
    const QString& Name() const { return m_name; }
    const QString& SecondName() const { return m_second_name; }
    std::uint8_t Size() const { return m_size; }
    std::uint64_t ShapeOffset() const { return m_shape_offset; }
    const CHYRON_FONT_ENTRY* Entry(int index) const { return m_entries[std::size_t(index)].get(); }
    CHYRON_FILE* File() const { return m_file.get(); }

private:
    int m_direction = 0;
    int m_kind = 0;
    bool m_header_read = false;
    QString m_name;
    QString m_second_name;
    std::unique_ptr<CHYRON_FILE> m_file;
    std::uint16_t m_height = 0;
    std::uint16_t m_unused = 0;
    std::uint8_t m_size = 0;
    std::uint64_t m_shape_offset = 0;
    CHYRON_VISITOR* m_visitor = nullptr;
    int m_argument = 0;
    std::array<std::unique_ptr<CHYRON_FONT_ENTRY>, characters> m_entries;
};
