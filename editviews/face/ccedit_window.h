// The custom character editor: one character of the custom typeface enlarged in a sample
// cell (CCEDIT_BUTTON), with its X pin, Y pin and advance width in world units below it.
// The pin point and the width are drawn over the picture as markers: two rings round the
// pin, a line to the advance and an X at its end. Edits write the typeface directly when
// a field is left or on Enter (no command, nothing learned) and mark the document modified.
#pragma once

#include "shell/child_frame.h"
#include "shell/controls/ownerdraw_button.h"

#include <QImage>
#include <QPoint>
#include <QRect>

class FACE_DOC;
class NUM_EDIT;
class QLabel;

class CCEDIT_BUTTON : public OWNERDRAW_BUTTON {
    Q_OBJECT
public:
    static constexpr char16_t no_code = 0xFFFF;
    // The markers' colour: drawn over the picture, they stay visible on any picture.
    static constexpr QRgb marker_colour = 0xFFFF0000;

    explicit CCEDIT_BUTTON(QWidget* parent = nullptr);
    void SetChar(char16_t code, bool redraw);
    char16_t Code() const { return m_code; }
    char16_t RenderedCode() const { return m_rendered; }
    void SetDocument(const FACE_DOC* document) { m_document = document; }
    // The character's picture on the window colour, when the code changed; always 0.
    int IdleRender();
    const QImage& Picture() const { return m_picture; }
    // Where the picture's top left lies in the cell, and the markers' pin point and the
    // end of the width line, in cell pixels.
    QPoint PictureOrigin() const;
    QPoint PinPoint() const;
    int WidthEnd() const;

protected:
    void DrawContent(QPainter& painter) override;

private:
    void DrawMarkers(QPainter& painter) const;

    const FACE_DOC* m_document = nullptr;
    char16_t m_code = no_code;
    char16_t m_rendered = no_code;
    QImage m_picture;
};

class CCEDIT_VIEW : public DOC_VIEW {
    Q_OBJECT
public:
    static constexpr int id_sample = 748;
    static constexpr int id_x_pin = 750;
    static constexpr int id_y_pin = 753;
    static constexpr int id_width = 756;
    static constexpr double value_range = 50000.0;
    // The "Sample" control: the place and the smallest size of the sample cell.
    static constexpr QRect sample_place{8, 8, 200, 150};

    explicit CCEDIT_VIEW(QWidget* parent = nullptr);
    ~CCEDIT_VIEW() override;

    FACE_DOC* Document() const;
    void OnInitialUpdate() override;
    void OnUpdate(DOC_VIEW* sender, intptr_t hint, void* hint_object) override;
    void OnActivateView(bool active) override;

    void ReadValues();
    // The fields' values to the document; true when anything changed.
    bool OnApply();
    void Refresh(bool redraw);
    void RefreshIfCurrent();
    void UpdateTitle();
    void LayoutSample();
    int IdleStep();

    char16_t Code() const { return m_code; }
    CCEDIT_BUTTON* Sample() const { return m_sample; }
    NUM_EDIT* Edit(int id) const;
    QString Title() const { return m_title; }

private:
    void FillFields();

    CCEDIT_BUTTON* m_sample = nullptr;
    NUM_EDIT* m_x = nullptr;
    NUM_EDIT* m_y = nullptr;
    NUM_EDIT* m_width = nullptr;
    QWidget* m_values = nullptr;
    char16_t m_code = 0;
    double m_x_pin = 0, m_y_pin = 0, m_advance = 0;
    QString m_title;
    bool m_applying = false;
};

class CCEDIT_FRAME : public CHILD_FRAME {
    Q_OBJECT
public:
    explicit CCEDIT_FRAME(QWidget* parent = nullptr) : CHILD_FRAME(parent) {}
};

// Opens a character editor window on the document's current character; its view.
CCEDIT_VIEW* open_character_editor(FACE_DOC* document);
