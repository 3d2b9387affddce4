// The sample window ("Current Style"): SAMPLE_DOC (document kind 14, no saved state),
// SAMPLE_FRAME and SAMPLE_VIEW, one letter button filling the window that shows the current
// style: the two sample characters, the operator's sample text, or the selected shape, in
// the current font and look, on the graphic's background colour. The presets window takes
// the height of this view to scale its own samples.
#pragma once

#include "platform/view_window.h"
#include "shell/child_frame.h"
#include "shell/divud_doc.h"

#include <QRect>
#include <QString>

class LETTER_BUTTON;

// The Select Sample Text command of the browser's File menu.
inline constexpr int id_select_sample_text = 33310;

class SAMPLE_DOC : public DIVUD_DOC {
    DECLARE_SERIAL_CLASS(SAMPLE_DOC)

public:
    SAMPLE_DOC();
    ~SAMPLE_DOC() override;

    int OnIdleWork() override;
    QString GetTypeName() const override { return QStringLiteral("Current Style"); }
    QString GetUntitledName() const override { return QString(); }
    int NewLikeThis() override { return 0; }
    bool OnKeyboardCommand(int id) override;
    bool HasWindowCommand(int id) const override { return id == id_select_sample_text; }
    // Asks for the sample text (the dialog "Input sample text:"); the browser's samples
    // are drawn again.
    void SelectSampleText();
};

class SAMPLE_FRAME : public CHILD_FRAME {
    Q_OBJECT

public:
    explicit SAMPLE_FRAME(QWidget* parent = nullptr);

    // Whether a frame whose client area is `client_height` high, moved to (x, y), has gone
    // off the desktop area `area`: past its right edge, or at or past its left edge with
    // its bottom below the area's.
    static bool IsOffDesktop(int x, int y, int client_height, const QRect& area);

protected:
    // A move off the desktop puts the window back on its layout rectangle.
    void moveEvent(QMoveEvent* event) override;

private:
    bool m_placing_back = false;
};

class SAMPLE_VIEW : public DOC_VIEW {
    Q_OBJECT

public:
    static constexpr int sample_button_id = 729;

    explicit SAMPLE_VIEW(QWidget* parent = nullptr);
    ~SAMPLE_VIEW() override;

    LETTER_BUTTON* Button() const { return m_button; }
    static QString GetSampleText();
    static void SetSampleText(const QString& text);

    void OnInitialUpdate() override;
    // The sample brought up to date, one render step; non-zero while work remains.
    int OnIdleUpdate(int count);
    void UpdateSample();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    LETTER_BUTTON* m_button = nullptr;
};

// The sample document (kind 14) with a create mode; null when there is none.
SAMPLE_DOC* get_sample_doc(int create_mode);
// The sample view's height in pixels; 0 without a sample window.
int sample_view_height();
// The idle slice of a visible sample window; non-zero while it wants more time.
int sample_window_idle();
