// What the file tests share: a folder of their own, bytes in and out of files, test
// pictures, running the interop peers, and catching what the program reports.
#pragma once

#include "core/errors.h"
#include "shell/divud_doc.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

class FBUF;

namespace ftest
{
// A fresh, empty folder below the test's private directory.
QString fresh_folder(const QString& name);
QByteArray read_bytes(const QString& path);
void write_bytes(const QString& path, const QByteArray& bytes);

// A picture whose pixels vary in every channel, with runs of equal pixels in some rows;
// straight colour, alpha from 1 to 255 (never 0).
FBUF* make_picture(int width, int height, int seed);
// The picture's pixels as bytes R, G, B, A row by row from the top.
QByteArray rgba_bytes(const FBUF& picture);
// Pixels that differ between two pictures of the same size (all when the sizes differ).
int differing_pixels(const FBUF& a, const FBUF& b);

// The 18 header bytes of a Targa file.
QByteArray targa_header_bytes(int type, int width, int height, int depth, int descriptor);

// A program's standard output; exit code -1 when it did not run or finish.
QByteArray run_tool(const QString& program, const QStringList& arguments, int* exit_code = nullptr,
                    QByteArray* error_output = nullptr);

// The interop peers (scripts/setup.sh installs them): ImageMagick, libtiff's tools, netpbm,
// Python with Pillow.
inline constexpr const char* convert_tool = "/usr/bin/convert";
inline constexpr const char* compare_tool = "/usr/bin/compare";
inline constexpr const char* python_tool = "/usr/bin/python3";
inline constexpr const char* tiffdump_tool = "/usr/bin/tiffdump";
inline constexpr const char* tiffcp_tool = "/usr/bin/tiffcp";
inline constexpr const char* raw2tiff_tool = "/usr/bin/raw2tiff";
// The first absent one of the tools, or empty when all are there.
QString missing_tool(const QStringList& tools);

// A frame buffer from straight R, G, B, A bytes, row by row from the top.
FBUF* picture_from_rgba(const QByteArray& rgba, int width, int height);
// The picture written by `convert` from its R, G, B, A bytes into `path`, with the options
// given before the output name; the tool's error text when it fails, else empty.
QString magick_write(const FBUF& picture, const QString& path, const QStringList& options);
// How `convert` reads a picture file (its first picture, or the one given as "file[n]"):
// straight R, G, B, A bytes; empty when it cannot.
QByteArray magick_rgba(const QString& path);
// The pixels `compare -metric AE` finds different between two picture files, or -1.
int magick_differences(const QString& a, const QString& b);

// The imaging library on or off for the picture rules while the scope lives (its hooks
// installed as start-up installs them); the hooks and the switch go back afterwards.
class IMAGING_SCOPE {
public:
    explicit IMAGING_SCOPE(bool on);
    ~IMAGING_SCOPE();
    IMAGING_SCOPE(const IMAGING_SCOPE&) = delete;
    IMAGING_SCOPE& operator=(const IMAGING_SCOPE&) = delete;

private:
    struct SAVED;
    std::unique_ptr<SAVED> m_saved;
};

// Message boxes and status texts shown while the capture lives (nothing is shown).
class REPORT_CAPTURE {
public:
    REPORT_CAPTURE();
    ~REPORT_CAPTURE();
    REPORT_CAPTURE(const REPORT_CAPTURE&) = delete;
    REPORT_CAPTURE& operator=(const REPORT_CAPTURE&) = delete;
    static QStringList boxes;
    static QStringList statuses;

private:
    ERROR_UI_HOOKS m_saved;
};
} // namespace ftest

namespace ftest
{
// A document manager with the program's templates, each kind keeping its files in a
// folder of its own below `root`, and preference flags the test sets. Everything it
// changes (hooks, the manager, the current raster) is put back when it goes.
// The command language running while it lives, as in the program: graphics read their
// preferences and settings through it.
class LANGUAGE_SCOPE {
public:
    LANGUAGE_SCOPE();
    ~LANGUAGE_SCOPE();
    LANGUAGE_SCOPE(const LANGUAGE_SCOPE&) = delete;
    LANGUAGE_SCOPE& operator=(const LANGUAGE_SCOPE&) = delete;
};

class DOCUMENT_WORLD {
public:
    using FACTORY = std::function<DIVUD_DOC*(const QString& doc_class)>;
    explicit DOCUMENT_WORLD(const QString& root, const FACTORY& factory = {});
    ~DOCUMENT_WORLD();
    DOCUMENT_WORLD(const DOCUMENT_WORLD&) = delete;
    DOCUMENT_WORLD& operator=(const DOCUMENT_WORLD&) = delete;

    DOC_MANAGER& Manager() { return *m_manager; }
    QString Folder(int kind) const;
    // A document of the kind, made active as the operator's window.
    DIVUD_DOC* Open(int kind);
    void Activate(DIVUD_DOC* document);
    // Preference flags by name; unset ones take the program's defaults.
    QHash<QString, bool> preferences;
    // Search paths by kind.
    QHash<int, QString> search_paths;

private:
    QString m_root;
    std::unique_ptr<DOC_MANAGER> m_manager;
    DIVUD_DOC_HOOKS m_doc_hooks;
    DOC_TEMPLATE_HOOKS m_template_hooks;
    DOC_MANAGER_HOOKS m_manager_hooks;
};
} // namespace ftest
