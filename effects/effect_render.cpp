#include "effects/effect_render.h"

#include "core/errors.h"
#include "core/fstring.h"
#include "core/log_file.h"
#include "klang/settings.h"
#include "effects/effect.h"
#include "effects/effect_doc.h"
#include "effects/effect_doc_commands.h"
#include "effects/effect_documents.h"
#include "effects/seq_commands.h"
#include "effects/seq_doc.h"
#include "fileio/file_queries.h"
#include "fileio/picture_import.h"
#include "platform/file_error.h"
#include "platform/control_table.h"
#include "pixels/fbuf.h"
#include "model/kgen_doc.h"
#include "video/movie_writer.h"
#include "shell/desktop_manager.h"
#include "shell/file_dialog.h"
#include "shell/main_frame.h"
#include "shell/status_line.h"

#include <QFileInfo>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>
#include <algorithm>
#include <climits>

EFFECT_FILE_RENDER::EFFECT_FILE_RENDER(SETUP setup) : m_setup(std::move(setup)), m_name(m_setup.first_name)
{
    // The length is known before the first page, for the progress shown before it.
    m_frame_count = m_setup.effect ? m_setup.effect->ComputeFrameCount() : 0;
}

EFFECT_FILE_RENDER::~EFFECT_FILE_RENDER()
{
    // Cut short (a cancel of the command): what was written is closed as it is.
    if (m_pass_open)
        Stop();
}

void EFFECT_FILE_RENDER::BeginPass()
{
    m_pass_open = true;
    m_frame = std::max(m_setup.first_frame, 0);
    m_field = 0;
    m_count = 0;
    m_name = m_setup.first_name;
    m_last_written.clear();
    m_frame_count = m_setup.effect ? m_setup.effect->ComputeFrameCount() : 0;
    // One record for the pass: a movie stays open from its first page to its last.
    m_record = std::make_unique<PICTURE_IMPORT>();
}

void EFFECT_FILE_RENDER::EndPass()
{
    // The movie ends with its record, then the held frames go.
    m_record.reset();
    if (m_setup.document)
        m_setup.document->ReleaseHeldStill();
    // A pass cut short says nothing of completion: whoever stopped it says what stays.
    if (m_setup.movie && !m_stopped)
        FSTRING(QStringLiteral("Effect render complete. %1 created with %2 pages").arg(PassName()).arg(m_count))
            .ShowPrompt();
    (m_pass == key_pass ? m_key_pages : m_fill_pages) = m_count;
    m_pass_open = false;
    m_pass = m_stopped ? done : m_pass + 1;
}

void EFFECT_FILE_RENDER::Stop()
{
    m_stopped = true;
    if (m_pass_open)
        EndPass();
    m_pass = done;
}

void EFFECT_FILE_RENDER::Fail(const QString& reason)
{
    if (m_failed)
        return;
    m_failed = true;
    m_pages_before_failure = m_fill_pages + m_count;
    m_failure = reason.trimmed();
    while (m_failure.endsWith(u'.'))
        m_failure.chop(1);
    if (m_failure.isEmpty())
        m_failure = QStringLiteral("page %1 could not be made").arg(m_count + 1);
    // A movie that fails leaves no file: none of its pages was saved.
    if (m_setup.movie)
        m_count = 0;
    Stop();
}

QString EFFECT_FILE_RENDER::FailureText() const
{
    return QStringLiteral("Effect render failed after %1 %2: %3")
        .arg(m_pages_before_failure)
        .arg(m_pages_before_failure == 1 ? QStringLiteral("page") : QStringLiteral("pages"), m_failure);
}

void EFFECT_FILE_RENDER::SayFailure() const
{
    const QString said = FailureText();
    status_message_text(said);
    log_write(said + u'\n');
}

QString EFFECT_FILE_RENDER::PassName() const
{
    const bool key = m_pass == key_pass;
    if (m_setup.movie)
        return key ? effect_key_file_name(m_setup.first_name) : m_setup.first_name;
    if (!m_last_written.isEmpty())
        return m_last_written;
    return key ? effect_key_file_name(m_name) : m_name;
}

QString EFFECT_FILE_RENDER::NameBeingWritten() const
{
    const QString name = m_setup.movie || !m_pass_open ? m_setup.first_name : m_name;
    return m_pass == key_pass ? effect_key_file_name(name) : name;
}

int EFFECT_FILE_RENDER::PagesExpected() const
{
    // A pass ends at the page whose field reaches the effect's length, or at the last frame
    // asked for; an effect may end sooner (it says so once its picture stops moving).
    const int64_t fields = std::max<int64_t>(m_frame_count, 0);
    const int64_t frames = std::max<int64_t>(0, int64_t(m_setup.last_frame) - std::max(m_setup.first_frame, 0) + 1);
    int64_t pages = 0;
    if (m_setup.how == frame_per_field)
        pages = std::min<int64_t>(fields + 1 - 2 * int64_t(std::max(m_setup.first_frame, 0)), 2 * frames);
    else
        pages = std::min<int64_t>((fields + 1) / 2 + 1 - std::max(m_setup.first_frame, 0), frames);
    return int(std::clamp<int64_t>(pages, std::max(m_count, 1), INT_MAX));
}

bool EFFECT_FILE_RENDER::Step()
{
    if (Finished() || !m_setup.document || !m_setup.effect)
        return false;
    if (!m_pass_open)
        BeginPass();
    const bool key = m_pass == key_pass;
    const int64_t index = 2 * m_frame + m_field;
    if (m_frame > m_setup.last_frame || index > INT32_MAX) {
        EndPass();
        return !Finished();
    }
    EFFECT_DOC& document = *m_setup.document;
    EFFECT& effect = *m_setup.effect;
    KPTR<FBUF> picture(document.RenderEffectFrame(&effect, int32_t(index), m_setup.how));
    if (!picture) {
        // A run begun since the render started (a macro's or a remote caller's) takes the
        // channel's graphics: the render fails with the reason rather than end as complete.
        if (const QString refused = effect_render_refusal(); !refused.isEmpty()) {
            Fail(refused);
            return false;
        }
        // A frame that cannot be made ends the pass quietly: the count so far stands.
        EndPass();
        return !Finished();
    }
    // Ours alone: the document draws the next frame into it once this one is written.
    picture->RemoveFromTempList();
    // Each frame is written at the raster's size, a copy the key pass may grey.
    if (m_output && m_output->RefCount() == 1 && m_output->Width() == picture->Width() &&
        m_output->Height() == picture->Height())
        m_output->CopyFrom(*picture);
    else
        m_output = new FBUF(*picture);
    FBUF* output = m_output.get();
    if (key)
        output->KeyToGrey();
    const QString target = key ? effect_key_file_name(m_name) : m_name;
    const SETTINGS* settings = GetSettings();
    const int bits = settings && settings->export_with_key ? 32 : 24;
    const bool compress = settings && settings->use_file_compression;
    // The fields of a page lie as the frame was made: the movie says which comes first.
    m_record->SetMovieFieldOrder(m_setup.how == interleave_fields           ? movie_fields_top_first
                                 : m_setup.how == reverse_interleave_fields ? movie_fields_bottom_first
                                                                            : movie_fields_progressive);
    // Fill and key go to a keyer as a pair: the fill is written shaped, as rendered, so
    // that it matches effect_frame's picture byte for byte.
    if (!m_record->export_picture_file(target, *output, bits, compress, false, m_setup.movie ? m_count : 0)) {
        // The render says why in its own words.
        QString reason;
        if (m_record->FileErrorCause() != 0)
            reason = (m_record->OsError() != 0 ? FILE_ERROR::FromSystem(m_record->OsError(), target)
                                               : FILE_ERROR(FILE_ERROR::Cause(m_record->FileErrorCause()), target))
                         .Describe();
        else
            reason = m_record->ErrorText().isEmpty() ? QStringLiteral("%1 could not be written").arg(target)
                                                     : m_record->ErrorText();
        m_record->MarkReported();
        Fail(reason);
        return false;
    }
    ++m_count;
    m_last_written = target;
    if (m_setup.movie)
        FSTRING(QStringLiteral("Saving file %1, page %2").arg(target).arg(m_count)).ShowPrompt();
    else
        FSTRING(QStringLiteral("Saved file %1").arg(target)).ShowPrompt();
    // The end of the effect ends the pass, however far the last frame reaches: a moving
    // effect at its last position, or any effect past its frame count. The count is the
    // played copy's, measured on the graphic it played (a roll's travel is its graphic's,
    // not that of whatever the preview holds after the frame).
    const EFFECT* played = document.GetEffect();
    m_frame_count = played ? played->ComputeFrameCount() : effect.ComputeFrameCount();
    if (effect.GetShownPosition() >= 1.0 || index >= m_frame_count) {
        EndPass();
        return !Finished();
    }
    if (!m_setup.movie)
        m_name = increment_file_number(m_name);
    if (m_setup.how == frame_per_field && m_field == 0) {
        m_field = 1;
    } else {
        ++m_frame;
        m_field = 0;
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// The render from the sequence window's menu

namespace
{
// Runs a render a page per pass of the event loop, so the windows keep painting and the
// progress dialog takes Cancel and Escape; the page being written is always finished.
class SLICED_RENDER : public QObject {
public:
    SLICED_RENDER(std::unique_ptr<EFFECT_FILE_RENDER> render, bool movie, const WORKED_IN_WINDOW& worked_in,
                  QWidget* parent)
        : m_render(std::move(render)), m_movie(movie), m_worked_in(worked_in)
    {
        m_dialog = new QProgressDialog(parent);
        m_dialog->setWindowTitle(movie ? QStringLiteral("Render Current Effect To AVI File")
                                       : QStringLiteral("Render Current Effect To TGA Files"));
        m_dialog->setObjectName(QStringLiteral("effect_render_progress"));
        m_dialog->setCancelButtonText(QStringLiteral("Cancel"));
        m_dialog->setWindowModality(Qt::ApplicationModal);
        m_dialog->setAutoClose(false);
        m_dialog->setAutoReset(false);
        m_dialog->setMinimumDuration(0);
        m_dialog->setMinimumWidth(420);
        connect(m_dialog, &QProgressDialog::canceled, this, [this] { m_cancel = true; });
        connect(&m_timer, &QTimer::timeout, this, [this] { Slice(); });
        Show();
        m_dialog->show();
        m_timer.start(0);
    }
    ~SLICED_RENDER() override
    {
        if (m_dialog)
            m_dialog->deleteLater();
    }

    QProgressDialog* Dialog() const { return m_dialog; }

private:
    void Slice()
    {
        if (m_cancel) {
            Finish();
            return;
        }
        bool more = false;
        try {
            more = m_render->Step();
        } catch (const DIVUD_EXCEPTION& error) {
            m_render->Fail(error.Text());
        } catch (const std::exception& error) {
            m_render->Fail(QString::fromUtf8(error.what()));
        }
        if (!more || m_render->Failed()) {
            Finish();
            return;
        }
        Show();
    }
    void Show()
    {
        const int page = m_render->PageBeingWritten();
        const int expected = std::max(m_render->PagesExpected(), page);
        const QString pass = m_render->InKeyPass() ? QStringLiteral("key") : QStringLiteral("fill");
        const QString text = QStringLiteral("Rendering the %1: page %2 of %3").arg(pass).arg(page).arg(expected);
        m_dialog->setMaximum(expected);
        m_dialog->setValue(page - 1);
        m_dialog->setLabelText(text + u'\n' + m_render->NameBeingWritten());
        status_message_text(text);
    }
    void Finish()
    {
        m_timer.stop();
        const bool cancelled = m_cancel && !m_render->Finished();
        const bool key = m_render->InKeyPass();
        const int written = m_render->PagesWritten();
        const QString name = m_render->PassName();
        m_render->Stop();
        QString said;
        if (m_render->Failed()) {
            m_render->SayFailure();
        } else if (cancelled) {
            // The pages written stay: the movie is closed with them, the pictures are there.
            said = m_movie ? QStringLiteral("Effect render cancelled. %1 holds the %2 pages written")
                                 .arg(name)
                                 .arg(written)
                           : QStringLiteral("Effect render cancelled. %1 pictures written, the last %2")
                                 .arg(written)
                                 .arg(name);
            if (key)
                said += QStringLiteral("; the fill is complete");
        } else if (!m_movie) {
            said = QStringLiteral("Effect render complete. %1 pictures of fill and %2 of key written, the last %3")
                       .arg(m_render->FillPages())
                       .arg(m_render->KeyPages())
                       .arg(name);
        }
        if (!said.isEmpty()) {
            status_message_text(said);
            log_write(said + u'\n');
        }
        if (m_dialog)
            m_dialog->hide();
        // The keys go back to the window the render was asked for in: the graphic on air
        // never takes what is typed next.
        m_worked_in.Restore();
        deleteLater();
    }

    std::unique_ptr<EFFECT_FILE_RENDER> m_render;
    bool m_movie;
    WORKED_IN_WINDOW m_worked_in;
    bool m_cancel = false;
    QPointer<QProgressDialog> m_dialog;
    QTimer m_timer;
};

QPointer<SLICED_RENDER> g_running;
} // namespace

bool effect_file_render_running()
{
    return !g_running.isNull();
}

bool render_current_effect_to_files(bool movie)
{
    if (g_running)
        return false;
    SEQ_DOC* sequence = get_seq_doc(false);
    if (!sequence || sequence->IsPlaying() || sequence->IsPaused() || get_playing_doc())
        return false;
    KPTR<EFFECT> effect(sequence->GetEvent(sequence->GetCursor(), false));
    if (!effect || EFFECT::IsEmpty(effect.get()))
        return false;
    MAIN_FRAME* main = get_main_frame();
    // Noted before its dialogs take the keyboard.
    const WORKED_IN_WINDOW worked_in;
    const QString title =
        movie ? QStringLiteral("Render Current Effect To AVI File") : QStringLiteral("Render Current Effect To TGA Files");
    const std::vector<FILE_FILTER> filters = {
        movie ? FILE_FILTER{QStringLiteral("AVI Movies (*.avi)"), QStringLiteral("*.avi")}
              : FILE_FILTER{QStringLiteral("Targa Pictures (*.tga)"), QStringLiteral("*.tga")}};
    FILE_DEL_DLG dialog(false, movie ? QStringLiteral("avi") : QStringLiteral("tga"), QString(), filters, main);
    dialog.SetInitialFolder(effect_save_folder());
    // A name and a folder is all it asks: none of a document's save choices.
    for (const int id : {FILE_DEL_DLG::id_save_selection, FILE_DEL_DLG::id_options, FILE_DEL_DLG::id_open_info,
                         FILE_DEL_DLG::id_open_comment_info})
        if (QWidget* item = dlg_item(&dialog, id))
            item->hide();
    QString path;
    if (!dialog.Run(path, -1, title, false, false) || path.isEmpty())
        return false;
    if (QFileInfo(path).suffix().isEmpty())
        path += movie ? QStringLiteral(".avi") : QStringLiteral(".tga");
    // The render reads the event's graphic into the preview title: edits made there are
    // asked about first, as File > Open asks, and Cancel renders nothing.
    if (KGEN_DOC* preview = effect_preview_document(); preview && event_reads_into_preview(effect.get()) &&
        !preview->AllowReplacement(QStringLiteral("The effect render"), true)) {
        worked_in.Restore();
        return false;
    }
    EFFECT_FILE_RENDER::SETUP setup;
    bool made = false;
    try {
        made = effect_save_setup(path, effect.get(), interleave_fields, 0, -1, setup);
    } catch (const DIVUD_EXCEPTION& error) {
        if (error.Code() != DIVUD_EXCEPTION::already_reported)
            report_error(error.Text());
        return false;
    }
    if (!made)
        return false;
    // The pictures are what the menu named: a movie for an .avi, numbered pictures else.
    setup.movie = movie && is_movie_file_name(setup.first_name);
    g_running = new SLICED_RENDER(std::make_unique<EFFECT_FILE_RENDER>(std::move(setup)), movie, worked_in, main);
    return true;
}
