// MINIPIC_BUTTON: a cell of the file browser (and the stills window) whose face shows a
// miniature of a stored file: the preview picture a saved document carries, or for any
// other picture the imported picture. The miniature is made at idle time and kept until
// the file's time or size changes.
#pragma once

#include "core/kobj.h"
#include "pixels/color_shader.h"
#include "shell/controls/ownerdraw_button.h"

#include <QDateTime>
#include <QPoint>
#include <QSize>
#include <QString>

class FBUF;

class MINIPIC_BUTTON : public OWNERDRAW_BUTTON {
    Q_OBJECT

public:
    explicit MINIPIC_BUTTON(QWidget* parent = nullptr);
    ~MINIPIC_BUTTON() override;

    // Sets the file shown (empty: none); the miniature goes when the path, the file's
    // time or its size changed.
    void SetFile(const QString& path);
    QString GetPath() const { return m_path; }
    bool HasPicture() const { return m_picture.get() != nullptr; }
    // The miniature as drawn (null until made).
    FBUF* Picture() const { return m_picture.get(); }
    // One idle step: makes the missing miniature. True when it did work.
    bool IdleLoad();
    // Draws the miniature of the file into the target over the background; false when
    // there is no path, no target or no picture in the file.
    bool RenderMiniature(FBUF* target, uint32_t background) const;
    KCOLOR* GetColorAt(int x, int y) override;
    // How many miniatures this button has made (tests: never made twice for one version).
    int LoadCount() const { return m_load_count; }
    // The face: where the miniature lies inside the button (the frame's width), and its
    // size, the button less its borders.
    static constexpr QPoint face_origin{3, 3};
    QSize FaceSize() const;

protected:
    void DrawContent(QPainter& painter) override;

private:
    QString m_path;
    QDateTime m_time;
    qint64 m_size = -1;
    KPTR<FBUF> m_picture;
    int m_load_count = 0;
    KPTR<KCOLOR> m_eyedropped;   // what the last colour query answered, held for its reader
};

// A playing sequence or effect holds the miniatures back; unset: nothing plays.
void set_minipic_playing_test(bool (*playing)());
