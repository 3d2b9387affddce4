// The shader window's texture page: the picture file (or, for the background, a picture
// kept in memory), its placement (group, alignments, offsets, scales, automatic scaling),
// opacity and the Auto Replace switch, and a swatch of the texture. Leaving the file name
// loads that texture: a picture that cannot be had is reported, and the texture goes to
// the target all the same.
#pragma once

#include "editviews/shaders/shader_page.h"

#include <functional>

class BROWSER_SOURCE;
class QPushButton;
class SHADER_BUTTON;
class TEXTURE;

enum SHADER_TEXTURE_PAGE_ID : int {
    id_texture_name = 984,
    id_texture_from_file = 874,
    id_texture_replace = 876,
    id_texture_autoscale = 879,
    id_texture_browse = 816,
    id_texture_open = 2372,
    id_texture_group = 815,
    id_texture_opacity = 988,
    id_texture_hscale = 1015,
    id_texture_vscale = 1017,
    id_texture_hoffset = 986,
    id_texture_voffset = 987,
    id_texture_halign = 860,
    id_texture_valign = 861,
    id_texture_sample = 859,
};

// How the texture browser is opened for a source (category 1, browse mode 3). Unset (the
// file browser is not there yet): the Browse button is disabled. Returns the one before.
using TEXTURE_BROWSER_OPENER = std::function<void(BROWSER_SOURCE* source, int category, int mode)>;
TEXTURE_BROWSER_OPENER set_texture_browser_opener(TEXTURE_BROWSER_OPENER opener);

// Whether a picture file is there and its header makes sense.
bool picture_file_readable(const QString& path);
// Whether the picture of a texture or clip can be had: a picture kept in memory is there,
// a file's picture can be read. False for other shaders and for none.
bool shader_picture_ready(const SHADER* shader);

class SHADER_TEXTURE_PAGE : public SHADER_PAGE {
    Q_OBJECT
public:
    static constexpr const char* unnamed_text = "Unnamed";
    static constexpr const char* name_missing_text = "Texture name not present.";

    explicit SHADER_TEXTURE_PAGE(SHADER_VIEW* view);
    ~SHADER_TEXTURE_PAGE() override;

    void Load(SHADER* shader) override;
    // A picture file's texture of the typed name (a name without extension takes the
    // graphic files' one), or, with the file box cleared, a texture holding its picture in
    // memory; the aspect choices of the current texture carried over.
    KPTR<SHADER> Build(SHADER* current, bool& refused) override;
    bool HandleAltKey(int key, bool run) override;
    bool HandleEnter(QWidget* focus) override;

    // The texture of the name given to the target (guarded against re-entry); an
    // unreadable picture is said on the status line.
    void LoadTextureFile();
    // The file box clicked: a file wanted (the name emptied) or the picture kept in memory.
    void FileBoxClicked();
    // The program's open dialog for picture files; a chosen file becomes the texture's.
    void OpenFile();
    // Only the file box's enabled state follows the target.
    void RefreshFileBox();

    QLineEdit* Name() const { return m_name; }
    QCheckBox* FromFile() const { return m_from_file; }
    QCheckBox* Replace() const { return m_replace; }
    NUM_EDIT* Field(int id) const;
    FCOMBO* List(int id) const;
    SHADER_BUTTON* Sample() const { return m_sample; }
    QPushButton* BrowseButton() const { return m_browse; }

private:
    // The typed name as a full path, with the default extension when it has none.
    QString TypedFile() const;

    QLineEdit* m_name = nullptr;
    QCheckBox* m_from_file = nullptr;
    QCheckBox* m_replace = nullptr;
    QPushButton* m_browse = nullptr;
    QPushButton* m_open = nullptr;
    SHADER_BUTTON* m_sample = nullptr;
    QString m_last_folder;
};
