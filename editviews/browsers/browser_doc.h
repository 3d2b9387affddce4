// BROWSER_DOC (document kind 12): the file browser's document. It stores nothing; it holds
// the document it serves (its source, a BROWSER_SOURCE), which kind of file it lists and
// for what (its browse mode), and a flag that the list must be rebuilt at the next idle
// pass. It is the browser host its sources reach (installed by install_file_browser).
#pragma once

#include "shell/browser_source.h"
#include "shell/divud_doc.h"

#include <QString>
#include <functional>

class FILE_ITERATOR;
class BROWSER_VIEW;
class MAIN_FRAME;

// The menu commands of the browser window.
enum BROWSER_COMMAND_ID : int {
    id_browser_change_folder = 33284,
    id_browse_backgrounds = 33306,
    id_browse_graphics = 33307,
    id_browse_typefaces = 33308,
    id_browse_textures = 33309,
    id_browser_delete_file = 33380,
    // The dedicated keyboard's browser keys (138 and 175 bind them).
    id_browser_key_typefaces = 33377,
    id_browser_key_graphics = 33378,
};

class BROWSER_DOC : public DIVUD_DOC {
    DECLARE_SERIAL_CLASS(BROWSER_DOC)

public:
    BROWSER_DOC();
    ~BROWSER_DOC() override;

    BROWSER_SOURCE* Source() const { return m_source; }
    int Mode() const { return m_mode; }
    int Kind() const { return m_kind; }
    bool IsStale() const { return m_stale; }

    // Stores the three and retitles and updates the views, unless nothing changes.
    void SetSource(BROWSER_SOURCE* source, int kind, int mode);
    // A source other than the current one takes over when kind and mode are the current.
    void ReplaceSourceIfShowing(BROWSER_SOURCE* source, int kind, int mode);
    void ForgetSource(BROWSER_SOURCE* source);
    // The four Browse menu commands; a source that refuses the pair gives way to the
    // mode's default source.
    void SetMode(int kind, int mode);
    // The operator picked the file: the source applies it.
    void ApplyItem(const QString& item);
    // "cd" to the folder for the listed kind.
    void ChangeFolder(const QString& folder);
    // The listed kind's file list (the template's); without a source the current title
    // document becomes the source in graphics mode first. Null without a template.
    FILE_ITERATOR* GetFileList();
    // The view selects the file the source uses (the first when it is not listed).
    void SelectCurrentItem();
    // The listed kind; stale when it equals the kind given.
    int MarkStaleIfShowing(int kind);
    void MarkStale() { m_stale = true; }

    QString GetTypeName() const override;
    QString GetUntitledName() const override { return QString(); }
    int NewLikeThis() override { return 0; }
    int OnIdleWork() override;

    // The view of the document; null when it has none.
    BROWSER_VIEW* View() const;

private:
    void AttachDefaultSource(int kind, int mode);

    BROWSER_SOURCE* m_source = nullptr;
    int m_mode = browse_graphics;
    int m_kind = 1;
    bool m_stale = false;
};

// The browser document, made (and shown) when asked to; null otherwise when none is open.
BROWSER_DOC* get_browser_doc(bool create);

// What the browser asks of parts built beside it. Unset: as if they were not there.
struct BROWSER_LINKS {
    // The stills window refills its grid and selects its first cell after a pick.
    std::function<void()> show_first_still;
};
BROWSER_LINKS& browser_links();

// Installs the browser as the sources' host and the windows' openers (the style window's
// Browse, the texture page's Browse, the templates' file changes); removes them again.
void install_file_browser();
void remove_file_browser();

// The dedicated keyboard's two browser commands on the main frame: the typefaces key
// (33377) and the graphics key (33378) show the browser in their mode, switch it to their
// mode, or hide it when it shows their mode already.
void join_browser_keys(MAIN_FRAME* frame);
