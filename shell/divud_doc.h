// DIVUD_DOC: the base of every document. A document exists without windows: its kind,
// channel and number, the raster and world it was made for, the release, build and
// comment of its file, the pictures stored behind the file's body, and a modified flag
// that shows in its title. Templates give a document its kind; views attach later.
//
// The native header is written and read by Serialize (native_header.cpp); saving and
// loading are in doc_io.cpp (doc_io.h has the save file and the save options).
#pragma once

#include "core/archive_queries.h"
#include "core/geometry.h"
#include "core/kobj_list.h"
#include "shell/load_warnings.h"
#include "platform/serial_class.h"
#include "platform/view_document.h"
#include "pixels/video_raster.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

class ARCHIVE;
class BYTE_FILE;
class DOC_TEMPLATE;
class DOC_VIEW;
class DIVUD_DOC;
class KOBJ;
struct COMMAND_UI;
struct DOC_SAVE_OPTIONS;

// What the document base asks of the floors built on it: what they add to saving and
// forgetting a document. Unset members answer as if there were nobody to ask. Fill them
// through divud_doc_hooks() at start-up. The document manager and the templates are asked
// directly (shell/doc_manager.h, shell/doc_template.h): a kind's template, its names,
// flags and folder, the class its documents' headers name, the open documents, the document a selector means, the active and
// last-active document, a kind's default extension and whether all documents are closing.
// The environment is asked directly too: the raster of the world source, the cap-size
// preference, the idle loop. So are the desktop's parts on this floor, which answer
// the headless way while they are not installed: the windows (shell/desktop_manager.h),
// the recent files (shell/desktop_startup.h), the save dialog (shell/file_dialog.h) and
// the save question (shell/message_policy.h). files_of_kind_changed (the browser's
// refresh) and forget_document (the channel controller lets a document go before the
// manager forgets it) come from floors above: those are why this table exists.
struct DIVUD_DOC_HOOKS {
    // A document going: floors above forget it (the manager is told after them).
    std::function<void(DIVUD_DOC*)> forget_document;
    std::function<void(int kind)> files_of_kind_changed;     // the browser's refresh
};
DIVUD_DOC_HOOKS& divud_doc_hooks();

// The operator's cap-size setting (font sizes mean cap heights when non-zero); 0 without
// preferences.
int32_t cap_size_preference();

class ARCHIVE;
// The document an archive belongs to, when it is one of these.
DIVUD_DOC* archive_divud_doc(const ARCHIVE& archive);

class DIVUD_DOC : public SERIAL_OBJECT, public VIEW_DOCUMENT, public ARCHIVE_DOCUMENT {
    DECLARE_SERIAL_CLASS(DIVUD_DOC)

public:
    // Kinds that are not kinds: selectors stand for a document where a kind is expected.
    enum : int {
        kind_none = -1,
        kind_graphic = 1,
        display_preview = -5,
        display_program = -6,
        display_render = -10,
    };

    DIVUD_DOC();
    ~DIVUD_DOC() override;
    DIVUD_DOC(const DIVUD_DOC&) = delete;
    DIVUD_DOC& operator=(const DIVUD_DOC&) = delete;

    // --- The native header (native_header.cpp) ---------------------------------------
    // Writes or reads the header; every document class calls it first, in both directions.
    void Serialize(ARCHIVE& archive) override;
    // Reads only the header of a file; 1 when read, 0 when the file cannot be opened or the
    // header is refused (not reported). With a path, the path becomes the path name; an open
    // file is rewound to 0 and left open.
    int ReadHeader(const QString& path);
    int ReadHeaderFrom(const QString& path, BYTE_FILE* file);
    // The preview, a stored picture, or the picture at an offset of a file, as temporary
    // objects; null when there is none or it cannot be read.
    KOBJ* ReadPreview();
    KOBJ* ReadStoredPicture(int index);
    KOBJ* ReadPictureAt(const QString& path, uint32_t offset);
    // After the body: the preview, then the picture table, patched into the header.
    virtual void WritePictures(BYTE_FILE& file);
    void WritePreview(BYTE_FILE& file);
    void WritePictureTable(BYTE_FILE& file);
    void SetFirstPictureOffset(BYTE_FILE& file, uint32_t offset);
    // What a document class stores behind its body (defaults: nothing).
    virtual KOBJ* GetPreviewObject();
    // Returns the number of table entries; sets how many pictures to write and whether
    // an embedded picture file follows.
    virtual int GetPictureCount(int* pictures, bool* embedded);
    virtual KOBJ* MakePicture(int index);
    // A new, empty object for a stored picture to be read into (a PIXARR).
    virtual KOBJ* NewStoredPicture() const;
    // Hands over a block of bytes (a complete picture file image).
    virtual QByteArray GetEmbeddedPicture();
    virtual int32_t GetHeaderValue();
    // Ends a serialisation pass: after a file save the world box is the current one and
    // the scale 1.0; the pass lists are emptied.
    virtual void SerializeExtra(ARCHIVE& archive);

    // --- Saving and loading (doc_io.cpp) -----------------------------------------------
    virtual int SaveNative(const QString& path, bool quiet, bool selection_only);
    int SaveNativeToFile(const QString& path, bool quiet);
    int AfterSave(const QString& path);
    // Writes an object (the document when null) into an open file, e.g. a memory image.
    int StoreToFile(BYTE_FILE& file, SERIAL_OBJECT* object = nullptr);
    virtual int DoSave(const QString& path, bool replace);
    virtual int DoFileSave();
    int RunSaveCommand(const QString& name, const QString& comment, const DOC_SAVE_OPTIONS& options);
    virtual QString GetSaveAsTitle() const;
    // Reads a native file. A failure leaves the document as it was and records the error
    // in the load warnings; 1 on success, 0 on failure.
    virtual int LoadFromFile(const QString& path, BYTE_FILE* file, uint32_t flags);
    virtual int OpenFile(const QString& path, uint32_t flags) { return LoadFromFile(path, nullptr, flags); }
    int ReadWholeFile(const QString& path);
    // Shows a save or load failure (exception may be null: the default message is shown).
    virtual void ReportSaveLoadException(const QString& path, const std::exception* exception, bool saving,
                                         const QString& default_message);
    // Asks about unsaved changes; true when the document may go.
    virtual bool SaveModified();
    // Before work the program does puts other contents in place of this document's (a
    // sequence run or an effect render reading its events' graphics into it): a modified
    // document is asked about as File > Open asks (Save, Don't Save, Cancel) where asking
    // is allowed and a person at the desk started the work, or command text did with
    // prompt_if_clearing on. Otherwise nothing is saved and nothing waits: the log names the
    // document whose edits the work (`work`, "The sequence run") replaces. False when the
    // work must not start: Cancel, or a Save that did not happen.
    bool AllowReplacement(const QString& work, bool may_ask);
    // Opens a file for reading (writes denied to others); null when it cannot be opened.
    // Null when the file cannot be opened; why then holds the reason when asked for.
    std::unique_ptr<BYTE_FILE> GetFile(const QString& path, QString* why = nullptr) const;

    // --- Document base ----------------------------------------------------------------
    virtual void DeleteContents();
    virtual bool OnNewDocument();
    bool IsModified() const override;
    // The flag alone; a document class with flags of its own keeps them with it.
    virtual void SetModifiedFlag(bool modified) { m_modified = modified; }
    // The flag, then the title when it changed and an idle pass.
    virtual void SetModified(bool modified);
    bool IsSaveable() const;

    int GetKind() const { return m_kind; }
    void SetKind(int kind) { m_kind = kind; }
    int GetDisplayKind() const;
    int GetChannel() const { return m_channel; }
    void SetChannelIndex(int channel) { m_channel = channel; }
    int GetNumber() const { return m_number; }
    void SetChannel(int number) { m_number = number; }   // the number (renumbering)
    DOC_TEMPLATE* GetDocTemplate() const { return m_template; }
    void SetDocTemplate(DOC_TEMPLATE* doc_template) { m_template = doc_template; }
    // The document's own template, else the first of its kind.
    DOC_TEMPLATE* FindTemplate() const;

    const QString& GetTitle() const override { return m_title; }
    void SetTitle(const QString& title);
    const QString& GetPathName() const { return m_path_name; }
    virtual void SetPathText(const QString& path);
    virtual QString GetFullPath() const;
    virtual QString GetUntitledName() const;
    virtual QString GetTypeName() const;
    virtual void UpdateTitle();
    QString GetDocName() const;   // the template's document name, else the program's name

    QString GetComment() const { return m_comment; }
    void SetComment(const QString& comment) { m_comment = comment; }
    // Release and build of the program that wrote the loaded file; build 0 marks the old
    // two-byte header form, which carries no schema words.
    int GetBuildNumber() const override { return static_cast<int>(m_build_number); }
    void SetBuildNumber(int build) { m_build_number = static_cast<uint32_t>(build); }
    bool IsOldFormat() const override { return m_build_number == 0; }
    QString GetRelease() const override { return m_release; }
    void SetRelease(const QString& release) { m_release = release; }
    int32_t HeaderValue() const { return m_header_value; }
    int32_t GetCapSize() const { return m_cap_size; }

    const VIDEO_RASTER& GetRaster() const { return m_raster; }
    const VIDEO_RASTER& GetOutputRaster() const { return m_output_raster; }
    void SetOutputRaster(const VIDEO_RASTER& raster) { m_output_raster = raster; }
    virtual void SetRaster(const VIDEO_RASTER& raster, int mode);
    void ResetRaster();
    bool MatchesCurrentRaster() const;
    const DRECT& GetWorldBox() const { return m_world_box; }
    double GetWorldAspect() const { return m_world_aspect; }
    double GetWorldScale() const { return m_world_scale; }

    uint32_t GetPreviewOffset() const { return m_preview_offset; }
    const std::vector<uint32_t>& GetPictureTable() const { return m_picture_table; }
    void ClearPictureTable() { m_picture_table.assign(1, 0); }

    void SetChangeLevel(int level);
    int GetChangeLevel() const { return m_change_level; }

    LOAD_WARNINGS& GetLoadWarnings() { return m_load_warnings; }
    SAVE_WARNINGS& GetSaveWarnings() { return m_save_warnings; }
    QStringList& FileList(int index) { return m_file_lists[index]; }
    void ClearFileLists();
    const QString& GetSavingPath() const { return m_saving_path; }
    uint32_t GetSaveFlags() const { return m_save_flags; }
    bool FileWritten() const { return m_file_written != 0; }

    // Views attach in the application; a document without views is still a document.
    void AddView(DOC_VIEW* view) override;
    void RemoveView(DOC_VIEW* view) override;
    DOC_VIEW* GetView() const;
    int ViewCount() const { return static_cast<int>(m_views.size()); }
    void SetActiveView(DOC_VIEW* view) override;

    // --- Reading files into windows (read_into_window.cpp) -------------------------------
    // A file from the keypad line (else the open dialog) read into the window of the
    // selector: 0 the last active one, -6 the program, -5 the preview. The previously
    // active window is active again afterwards.
    void ReadFileInto(int selector);
    virtual void ReadFileHere() { ReadFileInto(0); }
    virtual void ReadFileIntoProgram() { ReadFileInto(display_program); }
    virtual void ReadFileIntoPreview() { ReadFileInto(display_preview); }
    // read_next with the keypad line's file (else the kind's current file).
    virtual void ReadKeypadFile();
    // replace_texture of the program (or preview) graphic with a picture file.
    virtual void ReplaceProgramTexture() { ReplaceTexture(display_program); }
    virtual void ReplacePreviewTexture() { ReplaceTexture(display_preview); }
    void ReplaceTexture(int selector);
    // The commands every document handles while its window is worked in: the dedicated
    // keyboard's, and Save and Save As (its own file, through DoFileSave and DoSave);
    // false for other ids.
    virtual bool OnKeyboardCommand(int id);
    // The menu commands of the document's own window that OnKeyboardCommand runs (their
    // menu entries are enabled while the document is the one worked in).
    virtual bool HasWindowCommand(int) const { return false; }

    // --- Clipboard (divud_doc_clipboard.cpp) ---------------------------------------------
    // What the document gives and takes (formats of shell/clipboard.h). The base takes
    // part in nothing, so its edit items stay disabled.
    virtual bool CanCopyFormat(int format);
    virtual bool CanPasteFormat(int format);
    // Writes the payload into the archive and its command text into text; with cut set
    // removes what it copied. False when nothing was written.
    virtual bool CopyFormat(int format, bool cut, ARCHIVE& archive, QString& text);
    // Reads the payload of the format from the archive and inserts it.
    virtual bool PasteFormat(int format, ARCHIVE& archive);
    virtual bool PasteText(const QString& text);
    // The first format of the table the document can copy; 0 for none.
    virtual int GetCopyFormat();
    // The format Cut offers (0: the document cannot cut).
    virtual int CanCopy();
    // The first format of the table that the clipboard holds and the document can paste.
    virtual int GetPasteFormat(bool text_given);
    // The Edit menu's items: text with the format's word, enabled while editing is not
    // locked and the format can be given; the commands run cut, copy and paste recorded.
    void OnUpdateEditCopy(COMMAND_UI& ui);
    void OnUpdateEditCut(COMMAND_UI& ui);
    void OnUpdateEditPaste(COMMAND_UI& ui);
    void OnEditCopy();
    void OnEditCut();
    void OnEditPaste();

    virtual int AppendFile(const QString&) { return 0; }
    // A new document of this one's kind and channel, through the command file_new.
    virtual int NewLikeThis();
    virtual QStringList GetFileExtensions() const;
    virtual int OnIdleWork() { return 0; }
    virtual bool IsBusy() const { return false; }
    virtual int GetPlayState() const { return 0; }

    // Objects written or read through counted references during one pass: equal objects
    // are written once (the shared list), and every object is held until the pass ends.
    // The shared object equivalent to the given one: an equal object already in the
    // shared list (moved to the front), or the object itself, added at the front.
    KOBJ* ShareEquivalent(KOBJ* object) override;
    void NoteReferencedObject(KOBJ* object) override;
    // The world scale and cap size the document was saved with; a document that keeps its
    // own coordinates answers false.
    bool GetLoadScale(double* world_scale, bool* cap_size_differs, int32_t* cap_size) const override;
    KOBJ* FindEquivalent(KOBJ* object) { return ShareEquivalent(object); }
    void KeepDuringPass(KOBJ* object) { NoteReferencedObject(object); }
    KOBJ_LIST& SharedObjects() { return m_shared; }
    KOBJ_LIST& ReferencedObjects() { return m_referenced; }

protected:
    // A new, empty document of this class that a load fills before this one takes it over.
    virtual DIVUD_DOC* CreateLoadTarget() const;
    // Takes over what a load has read into a document of the same class. Every class that
    // loads files moves its body and calls TakeHeaderFields; false (a class with a body it
    // cannot move) refuses the load and leaves the document as it was.
    virtual bool TakeLoadedContents(DIVUD_DOC& loaded);
    void TakeHeaderFields(DIVUD_DOC& loaded);

private:
    friend struct NATIVE_HEADER_IO;

    void StoreHeader(ARCHIVE& archive);
    void LoadHeader(ARCHIVE& archive);
    int LoadInto(DIVUD_DOC& target, const QString& path, BYTE_FILE* file, uint32_t flags);
    void RecordLoadFailure(const std::exception* exception, const QString& fallback);

    // Fields of the framework's document.
    QString m_title;
    QString m_path_name;
    DOC_TEMPLATE* m_template = nullptr;
    std::vector<DOC_VIEW*> m_views;
    bool m_modified = false;

    int32_t m_header_value = 0;
    int m_kind = kind_none;
    QString m_release;
    uint32_t m_build_number = 0;
    QString m_comment;
    int m_channel = 0;
    int m_number = 0;
    VIDEO_RASTER m_raster;
    VIDEO_RASTER m_output_raster;
    DRECT m_world_box;
    double m_world_aspect = 4.0 / 3.0;
    double m_world_scale = 1.0;
    uint32_t m_preview_offset = 0;
    std::vector<uint32_t> m_picture_table;
    int64_t m_preview_offset_position = 0;
    int m_header_picture_count = 1;   // table entries the last header written holds
    int32_t m_cap_size = 0;
    DOC_VIEW* m_active_view = nullptr;
    KOBJ_LIST m_shared;
    KOBJ_LIST m_referenced;
    QString m_saving_path;
    uint32_t m_save_flags = 0;
    LOAD_WARNINGS m_load_warnings;
    SAVE_WARNINGS m_save_warnings;
    QStringList m_file_lists[6];
    uint32_t m_file_written = 0;
    int m_change_level = 0;
};

// Maps the title-document selectors (-5, -6, -10) to kind 1; other values unchanged.
int normalize_doc_kind(int kind);
