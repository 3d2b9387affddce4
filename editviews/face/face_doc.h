// FACE_DOC: the document of the custom typeface window (kind 5), in which one custom
// typeface is edited: its characters are pictures traced into outlines, each with two pins
// and an advance width, and the typeface has its own size and vertical metrics. The
// document shows every value in the units the operator sees (world units and percent of
// the font size) and stores them in the typeface's own; it imports pictures into
// characters, deletes them and saves the typeface as a .FAC file written whole before it
// replaces the old one.
#pragma once

#include "shell/divud_doc.h"

#include "core/kobj.h"

#include <QDateTime>
#include <QString>

class FBUF;
class TFCHAR;
class TYPEFACE;

// The custom typeface window's menu commands.
enum FACE_MENU_COMMAND : int {
    id_face_import = 33452,
    id_face_import_file = 33453,
    id_face_delete = 33107,
    id_face_new = 33129,
    id_face_save = 33131,
    id_face_save_as = 33132,
    id_face_clear_all = 57633,
    id_face_select_all = 57642,
};

class FACE_DOC : public DIVUD_DOC {
    DECLARE_SERIAL_CLASS(FACE_DOC)

public:
    // The name of the typeface a face document edits (its characters come from the
    // document's own file).
    static QString EditingName() { return QStringLiteral("Custom Typeface"); }
    // Refused beyond this, in world units, for pins and widths.
    static constexpr double value_limit = 50000.0;

    FACE_DOC();
    ~FACE_DOC() override;

    TYPEFACE* Typeface() const;
    int CurrentCharacter() const { return m_current; }
    void SetCurrentCharacter(int code) { m_current = code; }
    TFCHAR* GetChar(int code) const;

    // Typeface metrics as shown: the font size in world units, the rest in percent of it.
    // A setter writes the typeface and marks the document modified; false for a value it
    // refuses (a font size of 0 or less, anything not a number) or when there is no
    // typeface.
    double GetFontSize() const;
    bool SetFontSize(double value);
    double GetCapHeight() const;
    bool SetCapHeight(double value);
    double GetAscender() const;
    bool SetAscender(double value);
    double GetDescender() const;
    bool SetDescender(double value);
    double GetUnderlineSize() const;
    bool SetUnderlineSize(double value);
    double GetUnderlinePos() const;
    bool SetUnderlinePos(double value);
    double GetSpaceWidth() const;
    bool SetSpaceWidth(double value);
    double GetNumberWidth() const;
    bool SetNumberWidth(double value);

    // Character metrics in world units; 0.0 for a missing character. The setters are false
    // for a missing character, values equal to the current ones, or a value beyond
    // value_limit (or not a number); otherwise the character changes and the document is
    // modified.
    double GetXPin(int code) const;
    double GetYPin(int code) const;
    double GetCharWidth(int code) const;
    bool SetPins(int code, double x, double y);
    bool SetCharWidth(int code, double width);
    // The character's vertical extent, bottom and top, given in dots of the raster its
    // picture was placed in and kept in typeface units (y up); the document changes only
    // when they differ from the current ones. False when there is no such character.
    bool SetCharExtent(int code, int bottom, int top);

    // A picture file read through the picture importer and fitted to the video raster,
    // added as the current character; false (reported) when it cannot be read or holds
    // no opaque pixel.
    bool ImportFile(const QString& path);
    // The non-transparent part of the picture as the current character (replacing one of
    // the same code); false when it is wholly transparent or there is no current character.
    bool AddCharacterFromPicture(const FBUF& picture);
    // The current title rendered without its sub-background, as the current character.
    bool ImportCurrentGraphic();
    bool DeleteCharacter();

    void MarkModified();
    void RefreshViews();
    uint32_t ChangeStamp() const { return m_change_stamp; }

    // DIVUD_DOC
    void DeleteContents() override;
    bool OnNewDocument() override;
    void Serialize(ARCHIVE& archive) override;
    // Written whole into a temporary file that then replaces the target; a failure keeps
    // the old file, says why and changes no path, recent entry or loaded typeface.
    int SaveNative(const QString& path, bool quiet, bool selection_only) override;
    int OpenFile(const QString& path, uint32_t flags) override;
    QString GetTypeName() const override { return QStringLiteral("Custom Typeface"); }
    // The keypad's Enter: the typeface the keypad line names, else the next of the face
    // folder's list (shown on the line), opened with file_open.
    void ReadKeypadFile() override;
    bool OpenNextFile();
    // The typeface the keypad line names; false when it names none.
    bool OpenKeypadFile();
    // The .FAC file in the face folder of a name typed or listed.
    static QString KeypadTypefacePath(const QString& entry);
    // The idle rendering of every visible grid and editor; non-zero while one wants more.
    int OnIdleWork() override;
    // The window's File menu (menu 10) while the window is worked in.
    bool HasWindowCommand(int id) const override;
    bool OnKeyboardCommand(int id) override;

private:
    bool SetMetric(double TYPEFACE::*field, double value, double factor);
    double GetMetric(double TYPEFACE::*field) const;
    // After a save: the running system reads the new file.
    void ReloadSaved(const QString& path);

    KPTR<TYPEFACE> m_typeface;
    int m_current = -1;
    uint32_t m_change_stamp = 0;
    QString m_name;
};

// The custom typeface document of the document manager; made when the create mode asks
// (DOC_CREATION_MODE of shell/doc_manager.h).
FACE_DOC* get_face_doc(int create_mode);

// Every loaded custom typeface whose .FAC file changed on disk since it was read is read
// again and takes the old one's place, so titles draw the new characters; the number
// reloaded. The face folder's watch runs it on every write.
int reload_changed_typefaces();

// The face folder as the program knows it (the face template's watched folder), held as
// a whole path so that custom typefaces are found wherever the working folder goes; the
// typeface lists and the glyph cache follow a change.
void set_face_folder(const QString& folder);
// The face folder is none of the graphic, style, macro and motion folders (paths compared
// exactly, as the file system resolves them).
bool face_folder_is_its_own();
// Names in the face folder changed: the typeface lists are made again, and the glyph cache
// emptied when the folder is its own.
void face_folder_changed();

// The .FAC readers and writers of the program know the face document's header and extra
// data; installed at start-up with the edit views.
void install_face_document();
void remove_face_document();
