/*
 * Runs the look dialog and ties it to the main frame. browse_looks takes the joined frame's cache,
 * or a temporary one, fills it with placeholders and runs the dialog, whose idle timer has the
 * cache draw samples and copies each into the list. The confirmed name comes back through Result,
 * is looked up among the presets and goes to the replace command. One static join record holds the
 * cache, the command target and the text bar's earlier handler, and is cleared when its frame is
 * destroyed.
 */
#include "editviews/browsers/look_browser_dialog.h"

#include "editviews/browsers/style_thumbnails.h"
#include "editviews/style/style_commands.h"
#include "editviews/textbar/text_bar.h"
#include "klang/execute.h"
#include "model/look.h"
#include "shell/frame_commands.h"
#include "shell/main_frame.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <memory>

namespace
{
// 310 x 254 dialog units in the program's dialog font.
constexpr int dialog_width = 465;
constexpr int dialog_height = 413;

// Shared by all dialogs of the run; OnOk and SetLastSelected write it, so cancelling leaves it as
// it was.
int g_last_selected = 0;

// Whether the library can make the look: a preset this build has no text for is listed by
// its name, but confirming it would replace the look with nothing.
bool look_available(int index)
{
    return !preset_look_text(index).isEmpty();
}
} // namespace

LOOK_BROWSER_DIALOG::LOOK_BROWSER_DIALOG(STYLE_THUMBNAILS* cache, QWidget* parent) : QDialog(parent), m_cache(cache)
{
    setObjectName(QStringLiteral("look_browser"));
    setWindowTitle(QStringLiteral("Look Browser"));
    setWindowIcon(QApplication::windowIcon());
    setSizeGripEnabled(true);

    m_label = new QLabel(QStringLiteral("Looks:"), this);
    m_label->setObjectName(QStringLiteral("look_label"));
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("look_list"));
    m_list->setViewMode(QListView::IconMode);
    m_list->setMovement(QListView::Static);
    m_list->setResizeMode(QListView::Adjust);
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setIconSize(QSize(STYLE_THUMBNAILS::sample_width, STYLE_THUMBNAILS::sample_height));
    m_list->setGridSize(QSize(STYLE_THUMBNAILS::sample_width + 20, STYLE_THUMBNAILS::sample_height + 24));
    QPalette colours = m_list->palette();
    // The samples are painted over this same colour, so their edges blend into the list.
    colours.setColor(QPalette::Base, STYLE_THUMBNAILS::Background());
    m_list->setPalette(colours);

    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("look_ok"));
    m_ok->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("look_cancel"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);

    // Row i must stay look i: the selection, the availability test and the icon updates all use
    // the row as the look's index. A cache without images leaves the list empty.
    if (m_cache && m_cache->GetLookImages()) {
        const std::vector<QImage>& images = *m_cache->GetLookImages();
        for (int i = 0; i < m_cache->GetLookCount(); ++i) {
            auto* item = new QListWidgetItem(QIcon(QPixmap::fromImage(images[size_t(i)])), m_cache->GetLookName(i));
            item->setTextAlignment(Qt::AlignHCenter | Qt::AlignTop);
            m_list->addItem(item);
        }
    }

    connect(m_list, &QListWidget::itemSelectionChanged, this, [this] {
        const QList<QListWidgetItem*> chosen = m_list->selectedItems();
        m_selected = chosen.isEmpty() ? -1 : m_list->row(chosen.front());
        // A look without text can be selected but not confirmed with the button.
        m_ok->setEnabled(m_selected >= 0 && look_available(m_selected));
    });
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem*) { OnOk(); });
    connect(m_ok, &QPushButton::clicked, this, [this] { OnOk(); });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

    // A zero interval fires whenever the event loop has nothing else waiting, so drawing gives way
    // to input.
    m_idle.setInterval(0);
    connect(&m_idle, &QTimer::timeout, this, [this] {
        if (!OnKickIdle())
            m_idle.stop();
    });

    resize(dialog_width, dialog_height);
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    // A screen 800 wide loses the maximize button; one of 1024 keeps it.
    if (screen && screen->geometry().width() < 1024)
        setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    else
        setWindowFlag(Qt::WindowMaximizeButtonHint, true);
}

LOOK_BROWSER_DIALOG::~LOOK_BROWSER_DIALOG() = default;

int LOOK_BROWSER_DIALOG::LastSelected()
{
    return g_last_selected;
}

void LOOK_BROWSER_DIALOG::SetLastSelected(int index)
{
    g_last_selected = index;
}

void LOOK_BROWSER_DIALOG::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only the first show fixes the limits; a later one would take a size the operator had changed
    // as the new minimum. Opened at 465 wide, the dialog can grow to 930.
    if (!m_size_recorded) {
        m_size_recorded = true;
        m_initial = size();
        // Never smaller than it opened; at most twice as wide.
        setMinimumSize(m_initial);
        setMaximumWidth(2 * m_initial.width());
        ShowSelection();
    }
    // Outside the first-show block because hideEvent stops the timer and a later show has to
    // resume the drawing.
    if (m_cache && !m_cache->RenderingFinished())
        m_idle.start();
}

void LOOK_BROWSER_DIALOG::hideEvent(QHideEvent* event)
{
    m_idle.stop();
    QDialog::hideEvent(event);
}

void LOOK_BROWSER_DIALOG::ShowSelection()
{
    const int count = m_list->count();
    if (count == 0)
        return;
    // The remembered index may not fit this list: 12 in a list of 10 falls back to 0.
    const int index = g_last_selected >= 0 && g_last_selected < count ? g_last_selected : 0;
    QListWidgetItem* item = m_list->item(index);
    // Selecting the item fires the selection handler, which sets m_selected and the OK button's
    // state.
    m_list->setCurrentItem(item);
    item->setSelected(true);
    m_list->setFocus(Qt::OtherFocusReason);
    // Near the top, not at the bottom edge where scrolling down to it would leave it.
    m_list->scrollToItem(item, QAbstractItemView::PositionAtTop);
}

// The starting values -1 and -2 form an empty range (first > last), which makes IdleStep skip its
// search among visible items.
void LOOK_BROWSER_DIALOG::VisibleRange(int* first, int* last) const
{
    *first = -1;
    *last = -2;
    const QRect shown = m_list->viewport()->rect();
    for (int i = 0; i < m_list->count(); ++i) {
        if (!m_list->visualItemRect(m_list->item(i)).intersects(shown))
            continue;
        if (*first < 0)
            *first = i;
        *last = i;
    }
}

int LOOK_BROWSER_DIALOG::OnKickIdle()
{
    if (!m_cache)
        return 0;
    int first = 0, last = 0;
    VisibleRange(&first, &last);
    int drawn = -1;
    // The step that draws the last sample still returns nonzero. With three samples missing, three
    // calls draw and a fourth finds none, returns 0 and so stops the timer.
    const int more = m_cache->IdleStep(first, last, &drawn);
    const std::vector<QImage>* images = m_cache->GetLookImages();
    if (drawn >= 0 && images && drawn < m_list->count())
        m_list->item(drawn)->setIcon(QIcon(QPixmap::fromImage((*images)[size_t(drawn)])));
    return more;
}

void LOOK_BROWSER_DIALOG::OnOk()
{
    // Confirming with nothing selected counts as Cancel.
    if (m_selected < 0) {
        reject();
        return;
    }
    // A double click gets here without the OK button, so its disabled state is not enough; the
    // dialog stays open.
    if (!look_available(m_selected))
        return;
    m_result = m_list->item(m_selected)->text();
    g_last_selected = m_selected;
    accept();
}

// ---- the main frame's command ------------------------------------------------------------

namespace
{
// Answers a single command id; false tells the caller that any other id was not handled here.
class LOOK_BROWSER_COMMAND : public COMMAND_TARGET {
public:
    bool OnCommand(int id) override
    {
        if (id != id_look_browser)
            return false;
        browse_looks();
        return true;
    }
    bool OnUpdateCommand(COMMAND_UI& ui) override
    {
        if (ui.id != id_look_browser)
            return false;
        ui.Enable(true);
        return true;
    }
};

// The state of the one frame joined at a time.
struct LOOK_BROWSER_JOIN {
    QPointer<MAIN_FRAME> frame;
    // The same frame as a plain object: when it is destroyed it is no longer a main frame,
    // and only this is compared then.
    const QObject* frame_object = nullptr;
    std::unique_ptr<STYLE_THUMBNAILS> cache;
    LOOK_BROWSER_COMMAND command;
    // The text bar's handler from before the first join, put back when the frame ends.
    std::function<void()> looks_before;
};
LOOK_BROWSER_JOIN& joined()
{
    static LOOK_BROWSER_JOIN state;
    return state;
}
} // namespace

// Null when no frame is joined or the joined one is gone. The join keeps ownership, so callers
// must not delete the result.
STYLE_THUMBNAILS* get_style_thumbnails()
{
    LOOK_BROWSER_JOIN& state = joined();
    return state.frame ? state.cache.get() : nullptr;
}

void browse_looks()
{
    // Declared ahead of the dialog because the dialog keeps a plain pointer to the cache, which
    // must outlive it.
    std::unique_ptr<STYLE_THUMBNAILS> own;
    STYLE_THUMBNAILS* cache = get_style_thumbnails();
    if (!cache) {
        own = std::make_unique<STYLE_THUMBNAILS>();
        cache = own.get();
    }
    // A negative count means the list was not built yet. Building with 0 draws no sample up front,
    // so the dialog opens with placeholders.
    if (cache->GetLookCount() < 0)
        cache->BuildLooks(0);
    QPointer<LOOK_BROWSER_DIALOG> dialog = new LOOK_BROWSER_DIALOG(cache, get_main_frame());
    const int answer = dialog->exec();
    // The parent frame can be destroyed during the modal loop and take the dialog with it; the
    // guarded pointer is then null.
    if (!dialog)
        return;
    // Copied out before the dialog that holds it is deleted.
    const QString name = dialog->Result();
    delete dialog;
    if (answer != QDialog::Accepted || name.isEmpty())
        return;
    KPTR<LOOK> look(find_preset_look(name));
    if (look)
        call_look_replace(EXEC_RUN, look.get());
}

void join_look_browser(MAIN_FRAME* frame)
{
    LOOK_BROWSER_JOIN& state = joined();
    if (!frame || frame == state.frame)
        return;
    // Moving from a living frame keeps the handler saved earlier. The link already holds this
    // file's own lambda by then, and saving that would make the later restore put it back instead
    // of the original.
    if (state.frame)
        state.frame->RemoveCommandTarget(&state.command);
    else
        state.looks_before = text_bar_links().looks;
    state.frame = frame;
    state.frame_object = frame;
    state.cache = std::make_unique<STYLE_THUMBNAILS>();
    frame->AddCommandTarget(&state.command);
    text_bar_links().looks = [] { browse_looks(); };
    // The cache and the bar's link go with the frame.
    QObject::connect(frame, &QObject::destroyed, [gone = static_cast<QObject*>(frame)] {
        LOOK_BROWSER_JOIN& ended = joined();
        // If frame A was joined and then B, the end of A must not clear B's cache and link.
        if (ended.frame_object != gone)
            return;   // another frame joined since
        ended.frame = nullptr;
        ended.frame_object = nullptr;
        ended.cache.reset();
        text_bar_links().looks = ended.looks_before;
        ended.looks_before = nullptr;
    });
}
