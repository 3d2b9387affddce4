// The About box and the Software Components box: which build runs, and the program file
// with its version and folder. Their numbers are the ones compiled in (core/version.h);
// the splash window shows the same version line.
#pragma once

#include <QDialog>
#include <QImage>
#include <QString>
#include <array>
#include <cstdint>

class QLabel;
class QTreeWidget;
class STATIC_CLEAR_BGD;

// "Version <release>  [ Build <build> ]", or "[ Build <build>-<revision> ]" when the
// revision is above 0.
QString version_text(const QString& release, int build, int revision);
// The same for this program.
QString program_version_text();
// Sets the text of the static child with that object name (nothing when there is none).
void set_version_text(QWidget* dialog, const QString& control);

// The four 16-bit parts of a file's version (major, minor, build, revision). Linux files
// carry no version resource: only the program file answers, with its compiled-in
// numbers; every other file gives false.
bool read_file_version(const QString& path, std::array<uint16_t, 4>& version);
bool read_product_version(const QString& path, std::array<uint16_t, 4>& version);

// The picture behind the About box and the splash window (500 x 360), our own; a
// picture registered as button bitmap 153 takes its place.
QImage brand_picture();

class ABOUT_DIALOG : public QDialog {
    Q_OBJECT
public:
    explicit ABOUT_DIALOG(QWidget* parent = nullptr);
    // A null picture leaves the box with its default background.
    void SetBackground(const QImage& picture);
    STATIC_CLEAR_BGD* Static(const QString& name) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_background;
};

class COMPONENTS_DIALOG : public QDialog {
    Q_OBJECT
public:
    explicit COMPONENTS_DIALOG(QWidget* parent = nullptr);
    QTreeWidget* List() const { return m_list; }
    // A row for the file: name, version (or last-write date) and folder; "N/A" and the
    // row selected when the file is missing.
    void AddFileRow(const QString& path);

private:
    QTreeWidget* m_list = nullptr;
};

// Command 57664 and command 4913: the boxes, shown modally (headless: made and closed).
void show_about_box(QWidget* parent);
void show_components_box(QWidget* parent);
