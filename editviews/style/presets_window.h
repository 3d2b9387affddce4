// The presets window: PRESETS_FRAME and PRESETS_VIEW, eight letter buttons (33057 to
// 33064) each showing its preset's sample characters in the preset's style, with the
// typeface's name under it. A left click selects the preset, a right click stores the
// current style in it; the button of the current preset is checked. The view renders its
// buttons in the presets document's idle passes. Both classes register themselves, so the
// desktop's presets window (view_show presets) is this one.
#pragma once

#include "platform/view_window.h"
#include "shell/child_frame.h"

#include <QFont>
#include <QString>
#include <array>
#include <functional>
#include <memory>

class LETTER_BUTTON;
class PRESETS_DOC;
class QLabel;

// The font of the labels under the buttons: the program's default face at 12 pixels unless
// that face is Arial; otherwise, or when the face cannot be had, MS Sans Serif at 8 pixels;
// when neither can be had, the dialog's own font. `available` tells whether a face can be
// had (by default: the font database knows it).
QFont presets_label_font(const QString& default_face, const QFont& dialog_font,
                         const std::function<bool(const QString&)>& available = {});

class PRESETS_FRAME : public CHILD_FRAME {
    Q_OBJECT

public:
    explicit PRESETS_FRAME(QWidget* parent = nullptr);
};

class PRESETS_VIEW : public DOC_VIEW {
    Q_OBJECT

public:
    static constexpr int button_count = 8;
    // The form's sizes in pixels.
    static constexpr int button_width = 76;
    static constexpr int button_height = 64;
    static constexpr int label_height = 16;
    // Labels are drawn no smaller than this to fit; longer names are cut.
    static constexpr int min_label_pixels = 9;
    static constexpr int spacing = 4;

    explicit PRESETS_VIEW(QWidget* parent = nullptr);
    ~PRESETS_VIEW() override;

    PRESETS_DOC* GetPresetsDocument() const;
    LETTER_BUTTON* Button(int n) const;
    QLabel* Label(int n) const;
    double Scale() const { return m_scale; }

    void OnInitialUpdate() override;
    // Buttons brought up to date with their presets, one render step each; non-zero while
    // work remains.
    int OnIdleUpdate(int count);
    void UpdateButton(int n);
    void UpdateLabel(int n);
    // The check marks of the eight buttons from the document.
    void UpdateChecks();

private:
    class DOC_LINK;

    std::array<LETTER_BUTTON*, button_count> m_buttons{};
    std::array<QLabel*, button_count> m_labels{};
    std::array<QString, button_count> m_label_texts;
    QFont m_label_font;
    double m_scale = 1.0;
    std::unique_ptr<DOC_LINK> m_link;
};
