/*
 * Supplies the file tests with scratch folders, repeatable pictures, calls to external image tools
 * and a small document environment. Pictures travel as RGBA bytes between FBUF and the tools, so a
 * file written by one side can be checked by the other. The scope types change state shared by the
 * whole process: most save the current hooks on construction, install their own and put the saved
 * ones back on destruction. Scopes that touch the same hooks must therefore end in the reverse
 * order of their start.
 */
#include "fileio_test_support.h"

#include "fileio/file_dib.h"
#include "fileio/picture_filters.h"
#include "fileio/picture_import.h"
#include "klang/command_language.h"
#include "fileio/targa.h"
#include "pixels/fbuf.h"
#include "pixels/video_raster.h"
#include "support/test_env.h"
#include "support/tool_locale.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace ftest
{
// The lists are static because the hooks that fill them capture no object. Two captures alive at
// once would share them, and starting or ending either one empties them.
QStringList REPORT_CAPTURE::boxes;
QStringList REPORT_CAPTURE::statuses;

QString fresh_folder(const QString& name)
{
    const QString folder = test_root_dir() + u'/' + name;
    // Leftovers of an earlier run are removed first. Two tests that pass the same name share one
    // folder, and the second call deletes what the first one put there.
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    return folder;
}

QByteArray read_bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write_bytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

// The same size and seed give the same pixels each time. With seed 0, x = 9 and y = 0, u is 1, so
// red is 7, green 1, blue 17 and alpha 14. Alpha runs from 1 to 255 and is never 0. The caller
// owns the picture.
FBUF* make_picture(int width, int height, int seed)
{
    auto* picture = new FBUF(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Every third row holds runs of eight equal pixels.
            const int u = y % 3 == 0 ? x / 8 : x;
            const uint32_t r = uint32_t(u * 7 + y * 3 + seed) & 255;
            const uint32_t g = uint32_t(u * u + y * 11 + seed * 5) & 255;
            const uint32_t b = uint32_t(u * y * 5 + 17 + seed) & 255;
            const uint32_t a = 1 + uint32_t(u * 13 + y * 29 + seed) % 255;
            picture->SetPixel(x, y, a << 24 | r << 16 | g << 8 | b);
        }
    return picture;
}

QByteArray rgba_bytes(const FBUF& picture)
{
    QByteArray bytes;
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x) {
            const uint32_t p = picture.GetPixel(x, y);
            // A pixel word holds alpha in its top byte, then red, green and blue. Alpha moves to
            // the end here, the order that picture_from_rgba reads back.
            bytes.append(char(p >> 16)).append(char(p >> 8)).append(char(p)).append(char(p >> 24));
        }
    return bytes;
}

int differing_pixels(const FBUF& a, const FBUF& b)
{
    // Pictures of different size have no pairs to compare, so all pixels of both are counted: 2 by
    // 2 against 3 by 1 gives 7.
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return a.Width() * a.Height() + b.Width() * b.Height();
    int count = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            count += a.GetPixel(x, y) != b.GetPixel(x, y);
    return count;
}

QByteArray targa_header_bytes(int type, int width, int height, int depth, int descriptor)
{
    TARGA_HEADER header;
    header.image_type = uint8_t(type);
    header.width = uint16_t(width);
    header.height = uint16_t(height);
    header.pixel_depth = uint8_t(depth);
    header.descriptor = uint8_t(descriptor);
    uint8_t bytes[TARGA_HEADER::size];
    header.ToBytes(bytes);
    return QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

QByteArray run_tool(const QString& program, const QStringList& arguments, int* exit_code, QByteArray* error_output)
{
    QProcess process;
    // The locale has to be set before the start, since the child process takes its environment at
    // that moment.
    pin_tool_locale(process);
    process.start(program, arguments);
    const bool finished = process.waitForFinished(60000);
    // The code is -1 when the tool did not start, crashed or ran past 60 seconds, which keeps
    // these cases apart from a tool that reports failure through its own exit code.
    if (exit_code)
        *exit_code = finished && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    if (error_output)
        *error_output = process.readAllStandardError();
    return process.readAllStandardOutput();
}

QString missing_tool(const QStringList& tools)
{
    // The entries are tested as file paths and not looked up in PATH. The first one absent is
    // returned, and a null string means that all are there.
    for (const QString& tool : tools)
        if (!QFileInfo::exists(tool))
            return tool;
    return QString();
}

FBUF* picture_from_rgba(const QByteArray& rgba, int width, int height)
{
    auto* picture = new FBUF(width, height);
    // Clearing first matters for short input: the loop returns at the first incomplete pixel and
    // the rest stays 0. With a width of 10, pixel (2, 1) starts at byte 48 and needs bytes up to
    // 51.
    picture->Fill(0);
    const auto* p = reinterpret_cast<const uint8_t*>(rgba.constData());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const qsizetype at = (qsizetype(y) * width + x) * 4;
            if (at + 3 >= rgba.size())
                return picture;
            picture->SetPixel(x, y, uint32_t(p[at + 3]) << 24 | uint32_t(p[at]) << 16 | uint32_t(p[at + 1]) << 8 |
                                        p[at + 2]);
        }
    return picture;
}

QString magick_write(const FBUF& picture, const QString& path, const QStringList& options)
{
    const QString raw = path + ".rgba";
    write_bytes(raw, rgba_bytes(picture));
    int code = 0;
    QByteArray errors;
    // Raw RGBA has no header, so the size and depth must be given before the input name. A null
    // string returned means success, otherwise the result is the tool's error text.
    run_tool(convert_tool,
             QStringList{"-size", QStringLiteral("%1x%2").arg(picture.Width()).arg(picture.Height()), "-depth", "8",
                         "rgba:" + raw} +
                 options + QStringList{path},
             &code, &errors);
    QFile::remove(raw);
    return code == 0 ? QString() : QString::fromLocal8Bit(errors.isEmpty() ? "convert failed" : errors);
}

QByteArray magick_rgba(const QString& path)
{
    int code = 0;
    const QByteArray rgba = run_tool(convert_tool, {path, "-depth", "8", "rgba:-"}, &code);
    return code == 0 ? rgba : QByteArray();
}

int magick_differences(const QString& a, const QString& b)
{
    int code = 0;
    QByteArray errors;
    run_tool(compare_tool, {"-metric", "AE", a, b, "null:"}, &code, &errors);
    bool ok = false;
    const int count = errors.trimmed().toInt(&ok);
    // The compare tool exits with 0 for equal pictures and 1 for different ones, and both carry a
    // valid count on the error output. Anything else gives -1, so a failure cannot pass for zero
    // differences.
    return ok && (code == 0 || code == 1) ? count : -1;
}

struct IMAGING_SCOPE::SAVED {
    PICTURE_IMPORT_HOOKS hooks;
    bool on;
};

// The old state is read in the initialiser, before the body changes the switch and the hooks.
IMAGING_SCOPE::IMAGING_SCOPE(bool on) : m_saved(new SAVED{picture_import_hooks(), imaging_kit_switch()})
{
    set_imaging_kit_switch(on);
    install_picture_library_hooks();
}

IMAGING_SCOPE::~IMAGING_SCOPE()
{
    set_picture_import_hooks(m_saved->hooks);
    set_imaging_kit_switch(m_saved->on);
}

REPORT_CAPTURE::REPORT_CAPTURE() : m_saved(error_ui_hooks())
{
    boxes.clear();
    statuses.clear();
    // Starting from a copy keeps the hooks that are not replaced here. The beep and the
    // quiet-frame query are taken out, so tests neither sound nor depend on such a frame.
    ERROR_UI_HOOKS hooks = m_saved;
    hooks.message_box = [](const QString& text, int) { boxes << text; };
    hooks.status_text = [](const QString& text) { statuses << text; };
    hooks.beep = nullptr;
    hooks.quiet_frame_active = nullptr;
    set_error_ui_hooks(hooks);
}

REPORT_CAPTURE::~REPORT_CAPTURE()
{
    set_error_ui_hooks(m_saved);
    boxes.clear();
    statuses.clear();
}
} // namespace ftest

namespace ftest
{
LANGUAGE_SCOPE::LANGUAGE_SCOPE()
{
    start_command_language();
}

LANGUAGE_SCOPE::~LANGUAGE_SCOPE()
{
    stop_command_language();
}

// The three sets of hooks are saved before anything changes. The new template hooks are in place
// before the manager and templates are built, and they capture this object, so the world must stay
// at its address until its destructor has replaced them.
DOCUMENT_WORLD::DOCUMENT_WORLD(const QString& root, const FACTORY& factory)
    : m_root(root), m_doc_hooks(divud_doc_hooks()), m_template_hooks(doc_template_hooks()),
      m_manager_hooks(doc_manager_hooks())
{
    DOC_TEMPLATE_HOOKS hooks;
    hooks.get_default_dir = [this](int kind) { return Folder(kind); };
    hooks.get_search_path = [this](int kind) { return search_paths.value(kind); };
    hooks.set_search_path = [this](int kind, const QString& path) { search_paths[kind] = path; };
    hooks.preference_flag = [this](const QString& name) {
        // A value set by the test wins. Otherwise only the two names below are on, and any other
        // preference reads as off.
        if (preferences.contains(name))
            return preferences.value(name);
        return name == QLatin1String("prompt_if_file_components_not_found") || name == QLatin1String("use_bitmap");
    };
    hooks.picture_type = [](const QString& name) { return picture_type_of_file(name); };
    set_doc_template_hooks(hooks);
    set_doc_manager_hooks({});
    m_manager = std::make_unique<DOC_MANAGER>();
    set_doc_manager(m_manager.get());
    register_standard_templates(*m_manager, factory);
    build_kind_choice_tables(*m_manager);
}

DOCUMENT_WORLD::~DOCUMENT_WORLD()
{
    // The manager goes first, while the hooks still lead to this world, so documents closed on the
    // way can still ask for folders and preferences.
    m_manager.reset();
    set_doc_manager(nullptr);
    divud_doc_hooks() = m_doc_hooks;
    set_doc_template_hooks(m_template_hooks);
    set_doc_manager_hooks(m_manager_hooks);
    reset_video_world();
}

QString DOCUMENT_WORLD::Folder(int kind) const
{
    // Samples, shaders and presets share the folder of the style kind, and every other kind has
    // one of its own. The folder is created on each call, so a returned path can be written to at
    // once.
    const QString folder = m_root + QStringLiteral("/kind%1").arg(kind == kind_sample || kind == kind_shader ||
                                                                          kind == kind_presets
                                                                      ? int(kind_style)
                                                                      : kind);
    QDir().mkpath(folder);
    return folder;
}

DIVUD_DOC* DOCUMENT_WORLD::Open(int kind)
{
    DIVUD_DOC* document = m_manager->GetTemplate(kind)->NewDocument(true, channel_a, 0);
    Activate(document);
    return document;
}

void DOCUMENT_WORLD::Activate(DIVUD_DOC* document)
{
    m_manager->SetActiveDocument(document, false);
}
} // namespace ftest
