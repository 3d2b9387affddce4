#include "model_fixture.h"

#include "core/memfile.h"
#include "core/preference.h"
#include "core/rescalable.h"
#include "klang/command_language.h"
#include "klang/execute.h"
#include "klang/kframe.h"
#include "klang/kval.h"
#include "model/kgen_doc.h"
#include "platform/archive.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "shell/undoer.h"
#include "video/video_raster.h"
#include "support/language_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QStringList ModelTest::shown;

ModelTest::ModelTest() = default;
ModelTest::~ModelTest() = default;

void ModelTest::SetUp()
{
    shown.clear();
    m_error_ui = error_ui_hooks();
    m_status_line = status_line_hooks();
    ktest::install_noting_runtime(&shown);
    set_default_world(720, 486, 640.0, 480.0);
    start_command_language();
    set_doc_template_hooks({});
    set_doc_manager_hooks({});
    m_manager = std::make_unique<DOC_MANAGER>();
    set_doc_manager(m_manager.get());
    register_standard_templates(*m_manager);
}

void ModelTest::TearDown()
{
    kframe_pop_to(bottom_kframe());
    m_manager.reset();
    set_doc_manager(nullptr);
    set_doc_manager_hooks({});
    set_doc_template_hooks({});
    stop_command_language();
    reset_preferences();
    // Preferences that set a world height install the video world: it goes with the test.
    reset_video_world();
    KOBJ::FreeTempList();
    set_status_line_hooks(m_status_line);
    set_error_ui_hooks(m_error_ui);
}

KGEN_DOC* ModelTest::Document()
{
    return get_kgen_doc();
}

KOBJ* ModelTest::Run(const QString& text)
{
    const ktest::TEXT_RESULT result = ktest::run_text(text);
    EXPECT_TRUE(result.error.isEmpty()) << qPrintable(text) << ": " << qPrintable(result.error);
    return result.value.type == KT::OBJ ? k_object_or_null(result.value) : nullptr;
}

QString ModelTest::ErrorOf(const QString& text)
{
    const ktest::TEXT_RESULT result = ktest::run_text(text);
    return result.error.isEmpty() ? QStringLiteral("no error") : result.error;
}

namespace
{
QByteArray bytes_of(const KOBJ* object, bool file)
{
    MEMFILE image;
    image.SetFileArchiveFlag(file ? 1 : 0);
    image.SetGlyphRecordFlag(file ? 1 : 0);
    {
        ARCHIVE archive(&image, ARCHIVE::store);
        archive.WriteObject(object);
    }
    return QByteArray(reinterpret_cast<const char*>(image.Data()), qsizetype(image.Length()));
}

KOBJ* object_of(const QByteArray& bytes, bool file)
{
    MEMFILE image;
    image.SetFileArchiveFlag(file ? 1 : 0);
    image.Attach(bytes.constData(), bytes.size());
    ARCHIVE archive(&image, ARCHIVE::load);
    return static_cast<KOBJ*>(archive.ReadObject(KOBJ::StaticSerialClass()));
}
} // namespace

QByteArray memory_bytes(const KOBJ* object)
{
    return bytes_of(object, false);
}

QByteArray file_bytes(const KOBJ* object)
{
    return bytes_of(object, true);
}

KOBJ* read_memory_object(const QByteArray& bytes)
{
    return object_of(bytes, false);
}

KOBJ* read_file_object(const QByteArray& bytes)
{
    return object_of(bytes, true);
}

QString source_file(const QString& relative)
{
    // __FILE__ is relative to the build folder when the build names sources that way.
    QString source = QStringLiteral(__FILE__);
    if (QDir::isRelativePath(source))
        source = QCoreApplication::applicationDirPath() + "/../" + source;
    return QDir::cleanPath(QFileInfo(source).absolutePath() + "/../../" + relative);
}
