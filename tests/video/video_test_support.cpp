/*
 * Builds and takes down the surroundings the video tests run in. VideoTest clears program state
 * and settings files, silences the error hooks and puts in a presenter of its own, both before and
 * after a test leaving nothing loaded. TitleWindowsTest adds a main frame, a document manager, a
 * software platform and a channel controller, joined by hooks: a request for a title goes through
 * the document template, which makes a FAKE_TITLE, and the frame hook gives it a view and a child
 * window. FAKE_TITLE only records what is done to it. The shared objects are registered globally
 * by pointer, so teardown unregisters each before destroying it.
 */
#include "video_test_support.h"

#include "core/errors.h"
#include "core/kobj.h"
#include "klang/preference.h"
#include "klang/settings.h"
#include "klang/command_language.h"
#include "klang/execute.h"
#include "klang/kframe.h"
#include "klang/kval.h"
#include "platform/frame_window.h"
#include "platform/settings_store.h"
#include "platform/view_window.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "shell/main_frame.h"
#include "support/test_env.h"
#include "video/channel_controller.h"
#include "video/hardware.h"
#include "video/tv_platform.h"
#include "pixels/video_raster.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMdiSubWindow>

// ---- FAKE_TITLE --------------------------------------------------------------------------

int FAKE_TITLE::ConnectOutput(TV_PLATFORM* new_platform, VIDEO_CHANNEL* new_channel)
{
    platform = new_platform;
    // Without a platform the channel is dropped as well, so this call never leaves a channel with
    // no platform.
    channel = new_platform ? new_channel : nullptr;
    calls << "connect";
    // Success depends only on having a view; the connection is recorded either way.
    return GetView() ? 1 : 0;
}

void FAKE_TITLE::ExchangeOutputs(TITLE_CHANNEL_DOC& other)
{
    // A reference cast throws std::bad_cast for another kind of document. Both titles change, but
    // only this one logs the exchange.
    auto& title = dynamic_cast<FAKE_TITLE&>(other);
    std::swap(platform, title.platform);
    std::swap(channel, title.channel);
    calls << "exchange";
}

void FAKE_TITLE::CopyFrom(TITLE_CHANNEL_DOC& source)
{
    // Only the content is taken over; platform and channel stay as they were.
    content = dynamic_cast<FAKE_TITLE&>(source).content;
    calls << "copy";
}

QString FAKE_TITLE::GetTypeName() const
{
    CHANNEL_CONTROLLER* controller = get_channel_controller();
    QString name = controller ? controller->GetChannelLabel(this) : QString();
    // The first title has the bare label and later ones a suffix: label A with number 2 gives A.2.
    // With no controller the label part is empty.
    if (GetNumber() > 1)
        name += QStringLiteral(".%1").arg(GetNumber());
    return name;
}

// ---- VideoTest -------------------------------------------------------------------------------

namespace
{
QString profile_file()
{
    return QFileInfo(SETTINGS_STORE::FilePath(machine_root)).absolutePath() + "/dvr.ini";
}

// Runs at both ends of a test, so state left by a test outside this fixture does not leak in.
// Objects are released before their files go; removing a file that does not exist is harmless, as
// the result is ignored.
void forget_program_state()
{
    release_hardware();
    release_settings();
    reset_preferences();
    reset_video_world();
    for (const QString& file :
         {SETTINGS_STORE::FilePath(user_root), SETTINGS_STORE::FilePath(machine_root), profile_file()})
        QFile::remove(file);
}
} // namespace

void VideoTest::SetUp()
{
    forget_program_state();
    // Starts from a copy of the current hooks, so those not replaced here keep working.
    ERROR_UI_HOOKS errors = error_ui_hooks();
    errors.message_box = [](const QString&, int) {};
    errors.status_text = [](const QString&) {};
    errors.beep = nullptr;
    set_error_ui_hooks(errors);
    m_previous_presenter = set_presenter(&presenter);
    start_command_language();
}

void VideoTest::TearDown()
{
    // Frames a test left behind are unwound while the settings and hardware still exist.
    kframe_pop_to(bottom_kframe());
    forget_program_state();
    set_hardware_hooks({});
    set_settings_hooks({});
    stop_command_language();
    KOBJ::FreeTempList();
    set_presenter(m_previous_presenter);
    set_error_ui_hooks({});
}

// Returns an empty string on success and the error text otherwise. An exception without text
// becomes "error", so a failure never looks like success.
QString VideoTest::Run(const QString& text)
{
    QString error;
    try {
        KVAL* result = execute_command_text(text);
        if (result)
            k_free(*result);
    } catch (const DIVUD_EXCEPTION& e) {
        error = e.Text().isEmpty() ? QStringLiteral("error") : e.Text();
        // The exception may have skipped the normal unwinding, so the frames are dropped here and
        // the next command starts from the bottom one.
        kframe_pop_to(bottom_kframe());
    }
    return error;
}

void VideoTest::StartHardware()
{
    get_hardware();
    GetPreferences();
}

// ---- TitleWindowsTest ------------------------------------------------------------------------

TitleWindowsTest::TitleWindowsTest() = default;
// Defined here because destroying the unique_ptr members needs their complete types.
TitleWindowsTest::~TitleWindowsTest() = default;

void TitleWindowsTest::SetUp()
{
    VideoTest::SetUp();
    main_frame = std::make_unique<MAIN_FRAME>(QStringLiteral("VideoTestMain"));
    main_frame->resize(1200, 900);
    main_frame->show();

    manager = std::make_unique<DOC_MANAGER>();
    set_doc_manager(manager.get());
    // No pointer is kept: the template is handed the manager, and this fixture never deletes it.
    new DOC_TEMPLATE(26, []() -> DIVUD_DOC* { return new FAKE_TITLE; }, QStringLiteral("KGEN_FRAME"),
                     QStringLiteral("KGEN_VIEW"), kind_graphic, frame_style_sizable, 0,
                     QStringLiteral("\nGraphic\nGraphic\nGraphic files (*.kvo)\n.kvo\n"), manager.get());
    // The graphics folder: empty at the start of every test.
    QDir(TitlesFolder()).removeRecursively();
    QDir().mkpath(TitlesFolder());
    DOC_TEMPLATE_HOOKS templates;
    templates.get_default_dir = [](int) { return TitlesFolder(); };
    // Takes the place of real frame creation: a plain child window and view, attached to the
    // document before it joins the main frame.
    templates.create_frame = [this](DIVUD_DOC* document, bool visible) {
        auto* frame = new MDI_CHILD_WINDOW;
        auto* view = new DOC_VIEW;
        view->AttachDocument(document);
        frame->SetView(view);
        main_frame->AddChild(frame, visible);
        return true;
    };
    set_doc_template_hooks(templates);

    StartHardware();
    platform = std::make_unique<SOFTWARE_ONLY_PFORM>();
    platform->Open();
    set_platform(platform.get());
    HARDWARE::InitOutputs();

    CHANNEL_CONTROLLER_HOOKS hooks;
    hooks.create_title_document = [this](int letter, int position) -> DIVUD_DOC* {
        ++created;
        // Position and letter change places between the hook's parameters and this call.
        DIVUD_DOC* document = new_document_of_kind(kind_graphic, position, letter, false);
        if (QMdiSubWindow* frame = FrameOf(document))
            frame->show();
        return document;
    };
    // Set before the controller exists, so a title it asks for during installation already comes
    // through this hook.
    set_channel_controller_hooks(hooks);
    channels = std::make_unique<CHANNEL_CONTROLLER>();
    install_channel_controller(channels.get());
}

void TitleWindowsTest::TearDown()
{
    // Documents close first, while the controller, main frame and manager they were created with
    // are still there.
    manager->CloseAllDocumentsNow();
    install_channel_controller(nullptr);
    channels.reset();
    set_channel_controller_hooks({});
    main_frame.reset();
    set_doc_manager(nullptr);
    manager.reset();
    set_platform(nullptr);
    platform.reset();
    set_doc_template_hooks({});
    set_doc_manager_hooks({});
    divud_doc_hooks() = DIVUD_DOC_HOOKS{};
    VideoTest::TearDown();
}

QString TitleWindowsTest::TitlesFolder()
{
    return test_root_dir() + "/titles";
}

QMdiSubWindow* TitleWindowsTest::FrameOf(DIVUD_DOC* document)
{
    // A null document, or one without a view, gives null rather than a crash.
    DOC_VIEW* view = document ? document->GetView() : nullptr;
    return view ? child_frame_of(view) : nullptr;
}

FAKE_TITLE* TitleWindowsTest::Preview()
{
    // Null both when there is no preview and when the document is not a FAKE_TITLE.
    return dynamic_cast<FAKE_TITLE*>(channels->FindPreviewDocument());
}

FAKE_TITLE* TitleWindowsTest::Program()
{
    return dynamic_cast<FAKE_TITLE*>(channels->FindProgramDocument());
}
