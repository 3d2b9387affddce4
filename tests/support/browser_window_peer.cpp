// The real program, run inside a process of its own on an X display, for the tests that
// work its layer browser with xdotool: the window system's events reach the list as an
// operator's do. It is started as the program is, with a macro to play, and answers the
// test on its standard input and output, one line each way:
//   places  the screen rectangles "name x y w h" of what the test points at, then "end":
//           item0.. (the layer browser's items), frame (its window), file_browser (the file
//           browser's window), file_menu (the main menu bar's File title)
//   learn   from now on the lines the program learns are kept (answered "learning")
//   spell   the cursor put before the first letter of the current field and the spelling
//           check started from the event loop, as its menu entry starts it (answered
//           "checking"); while a correction dialog is up, "places" names its spell_new_text
//           and spell_change, and "state" its spell_word and spell_text (the Change to box);
//   looks   the look browser opened from the View menu's command (answered "opening");
//           "places" then names look_list (its list's viewport) and look_<n> (the item of
//           look n, scrolled into view first when "show <n>" asked for it); "state" tells
//           looks_shown, looks_drawn (every sample rendered) and placeholder (#rrggbb)
//   show <n>  the look browser's item n scrolled into view (answered "shown")
//   alone <folder>  each layer of the title drawn alone, whole, by the program's renderer
//           into <folder>/layer<n>.png (answered "drawn <count>"); "state" tells
//           thumbnails_fresh (1 once every thumbnail of the layer browser is drawn), text
//           (the current field's letters) and face_texture (the picture file of the
//           texture filling its first letter's face), selected_letters (of that field)
//           spell_done is 1 once the check
//           has ended
//   state   one line "key=value;key=value..." of what the program holds now: names (the
//           layers' names in order), count (the layers), learned (the lines kept, joined by '|'), grabber (1
//           while a widget holds the mouse), popup (1 while a menu is open), columns (the
//           list's items in its first row), labels (the items' texts, joined by '|')
// The text bar, the menus and the questions, as an operator meets them:
//   places  also names bar_<control id> (each button of the text bar shown), bar_size (its
//           size field), graphic_type
//           (its effect box), style_size, style_bold, style_italic and style_quotes (the
//           style window's Size field and check boxes, while they show)
//           and, while the box's list is open, graphic_type_<type> (its
//           rows); menu_<title> (each title of the main menu bar, without its '&'); for each
//           menu open, row_<command> (its command rows) and sub_<title> (its submenu rows);
//           and box_<button> (the buttons of a message box that is up, by their text)
//   state   also tells recording (1 while the macro recorder records), checked (the text
//           bar's buttons shown pressed, by control id, joined by ','), enabled (those that
//           take a click, the same way), bar_type (the graphic type the effect box shows),
//           graphic_type (the current graphic's), type_checked (the Graphic Type row of the
//           Text menu that shows a check, by command; 0 for none), box (the text of a message
//           box that is up), macro_chars (the length of the macro window's text; -1 without
//           one), sequence_events (the events of the sequence; -1 without one), menus (the
//           menus open)
//   macro <path>  the macro window's text written to the file as it is (answered "written")
// The title window, for clicks at places of the graphic:
//   point <x> <y>  where the world point of the current graphic stands on the screen in its
//           window (answered "at <x> <y>", or "none" without a window)
//   state   also tells fields (the texts of the current graphic's fields in their order,
//           joined by '#': each row ended by '|', an indent shown as '>'), selected_layer
//           (the name of the current layer while it is the selected current node),
//           field_box (the current field's box in world units, "left top right bottom"),
//           row_lines (its rows' tops and baselines, "top/baseline" joined by ','), sizes
//           (its letters' font sizes in order, a run of one size as "size*count", joined
//           by ','), font_flags (how many of its letters are bold, italic, with
//           contextual quotes: "bold:n,italic:n,quotes:n"), style_checks (the style window's
//           check boxes "name:checked:enabled", joined by ','), idle_asleep (1 once the idle work has nothing more to do and no
//           typing pause is still to end: what it draws is drawn), idle_passes (how many
//           idle passes have run),
//           current_node (the class of the current graphic's current node), layer_selected
//           (1 while that node is a selected layer, named or not),
//           keyboard (the class of the widget that holds the keyboard) and keyboard_view
//           (of the view it is in, itself or a parent: KGEN_VIEW, STYLE_VIEW...),
//           macro_window (the macro window's place "x y w h" on the screen while it is
//           shown, else empty)
// The desk's panels and the look samples against the titles they style:
//   forms <folder>  the forms of the style (3), shader (8) and Tools (10) windows shown, each
//           drawn by itself whole into <folder>/form_<kind>.png and each of its buttons into
//           form_<kind>_button<n>.png; then the places form_<kind> (where the whole form
//           lies on the screen), form_<kind>_button<n> and shown_<kind> (the part of the
//           screen its window shows it in), then "end"
//   sample_title <path>  a macro written to the file that makes the current title one of the
//           look samples' letters: the sample characters in the sample typeface at the
//           samples' size, centred on the page's centre over the samples' background
//           (answered "written")
//   page <path>  the current title's page drawn by the program's renderer into a PNG file
//           (answered "paged", or "failed")
// The program's own log and message texts go where the program writes them.
#include "editviews/browsers/browser_doc.h"
#include "editviews/browsers/browser_view.h"
#include "editviews/browsers/layer_browser_doc.h"
#include "editviews/browsers/look_browser_dialog.h"
#include "editviews/browsers/style_thumbnails.h"
#include "editviews/browsers/layer_browser_view.h"
#include "editviews/browsers/layer_thumbnails.h"
#include "editviews/kedit/kedit_doc.h"
#include "editviews/titleview/kgen_view.h"
#include "editviews/style/script_support.h"
#include "editviews/style/style_presets.h"
#include "editviews/style/style_doc.h"
#include "editviews/textbar/text_bar.h"
#include "effects/seq_doc.h"
#include "klang/preference.h"
#include "klang/recorder.h"
#include "klang/command_registry.h"
#include "model/field.h"
#include "platform/control_table.h"
#include "platform/idle.h"
#include "model/graphic_menu.h"
#include "model/kgen_doc.h"
#include "model/layer.h"
#include "model/letter.h"
#include "model/look.h"
#include "render/details.h"
#include "render/font.h"
#include "pixels/fbuf.h"
#include "render/texture.h"
#include "render/kgen_renderer.h"
#include "shell/child_frame.h"
#include "shell/frame_commands.h"
#include "shell/idle_loop.h"
#include "shell/main_frame.h"
#include "support/window_peer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QAbstractItemView>
#include <QColor>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QToolButton>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QTextStream>
#include <cstring>
#include <functional>

namespace
{
using peer::out;
using peer::current_field;
using peer::current_field_text;
using peer::place;

QStringList& learned()
{
    static QStringList lines;
    return lines;
}

bool& spell_done()
{
    static bool done = false;
    return done;
}

QDialog* spell_dialog()
{
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    return dialog && dialog->isVisible() && dialog->objectName() == QLatin1String("spell_dialog") ? dialog : nullptr;
}

void spell()
{
    spell_done() = false;
    QTimer::singleShot(0, qApp, [] {
        KGEN_DOC* title = find_current_kgen_doc(false);
        FIELD* field = title ? title->GetCurrentField(0) : nullptr;
        if (LETTER* first = field ? field->GetFirstLetter(false) : nullptr)
            first->MakeCurrent(false);
        if (graphic_menu_links().spell_check)
            graphic_menu_links().spell_check(title);
        spell_done() = true;
    });
    out() << "checking" << Qt::endl;
}

int& look_shown()
{
    static int index = -1;
    return index;
}

LOOK_BROWSER_DIALOG* look_dialog()
{
    auto* dialog = qobject_cast<LOOK_BROWSER_DIALOG*>(QApplication::activeModalWidget());
    return dialog && dialog->isVisible() ? dialog : nullptr;
}

void looks()
{
    QTimer::singleShot(0, qApp, [] {
        if (MAIN_FRAME* main = get_main_frame())
            main->RunCommand(id_look_browser);
    });
    out() << "opening" << Qt::endl;
}

void show_look(int index)
{
    look_shown() = index;
    if (LOOK_BROWSER_DIALOG* dialog = look_dialog(); dialog && index >= 0 && index < dialog->List()->count())
        dialog->List()->scrollToItem(dialog->List()->item(index));
    out() << "shown" << Qt::endl;
}

BROWSER_LISTVIEW* browser_view()
{
    LAYER_BROWSER_DOC* document = get_layer_browser_doc();
    return document ? document->View() : nullptr;
}

void alone(const QString& folder)
{
    int drawn = 0;
    if (KGEN_DOC* title = find_current_kgen_doc(false))
        for (int number = 1; number <= title->GetLayerCount(); ++number) {
            KGEN_DOC copy;
            copy.SetSampleRendering(1);
            copy.CopyFrom(*title, false, true);
            for (int n = 1; n <= copy.GetLayerCount(); ++n)
                copy.GetLayer(n)->SetShow(n == number ? 1 : 0);
            KPTR<FBUF> whole(copy.RenderPage(0, KGEN_RENDERER::mode_all, 4));
            if (!whole || !whole->HasPixels())
                continue;
            QImage page(whole->Width(), whole->Height(), QImage::Format_ARGB32_Premultiplied);
            for (int y = 0; y < whole->Height(); ++y)
                std::memcpy(page.scanLine(y), whole->Row(y), size_t(whole->Width()) * 4);
            if (page.convertToFormat(QImage::Format_RGB32).save(QDir(folder).filePath(QStringLiteral("layer%1.png").arg(number))))
                ++drawn;
        }
    out() << "drawn " << drawn << Qt::endl;
}

void write_forms(const QString& folder)
{
    for (CHILD_FRAME* frame : desktop_frames_top_down()) {
        const DIVUD_DOC* document = frame->Document();
        const int kind = document ? document->GetKind() : 0;
        if (!frame->isVisible() || frame->isMinimized() || (kind != 3 && kind != 8 && kind != 10))
            continue;
        QScrollArea* scroller = frame->FormScroller();
        QWidget* form = scroller ? scroller->widget() : frame->widget();
        if (!form)
            continue;
        form->grab().save(QDir(folder).filePath(QStringLiteral("form_%1.png").arg(kind)));
        place(QStringLiteral("form_%1").arg(kind), form, form->rect());
        // Each button of the form drawn by itself: a window cut short cuts its buttons, not
        // the form's drawing of them.
        int n = 0;
        for (QAbstractButton* button : form->findChildren<QAbstractButton*>()) {
            if (!button->isVisibleTo(form))
                continue;
            button->grab().save(QDir(folder).filePath(QStringLiteral("form_%1_button%2.png").arg(kind).arg(n)));
            place(QStringLiteral("form_%1_button%2").arg(kind).arg(n), button, button->rect());
            ++n;
        }
        if (scroller)
            place(QStringLiteral("shown_%1").arg(kind), scroller->viewport(), scroller->viewport()->rect());
        else
            place(QStringLiteral("shown_%1").arg(kind), frame, frame->contentsRect());
    }
    out() << "end" << Qt::endl;
}

void write_sample_title(const QString& path)
{
    uint32_t first = 0, second = 0;
    get_sample_characters(&first, &second, style_presets_link().GetFont(1));
    QString letters;
    for (uint32_t code : {first, second})
        if (code)
            letters += QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
    const QColor under = STYLE_THUMBNAILS::Background();
    const QString text =
        QStringLiteral("@root = root\nbackground_shader (rgb %1 %2 %3)\n"
                       "field box=(fbox 100. -100. -200. 200.) horizontal=center vertical=center wordwrap=0 extra_space=4. "
                       "font=(font \"%4\" size=%5.) string=\"%6\"\n")
            .arg(under.redF() * 100.0, 0, 'f', 3)
            .arg(under.greenF() * 100.0, 0, 'f', 3)
            .arg(under.blueF() * 100.0, 0, 'f', 3)
            .arg(STYLE_THUMBNAILS::SampleTypefaceName())
            .arg(STYLE_THUMBNAILS::sample_height * 2 / 3)
            .arg(letters);
    QFile file(path);
    bool written = file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) == text.toUtf8().size();
    written = file.flush() && written;
    file.close();
    out() << (written ? "written" : "failed") << Qt::endl;
}

void write_page(const QString& path)
{
    KGEN_DOC* title = find_current_kgen_doc(false);
    const PREFERENCE* preferences = current_preferences();
    KPTR<FBUF> whole(title ? title->RenderPage(0, KGEN_RENDERER::mode_all, preferences ? preferences->RenderMode() : 4)
                           : nullptr);
    bool written = whole && whole->HasPixels();
    if (written) {
        QImage drawn(whole->Width(), whole->Height(), QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < whole->Height(); ++y)
            std::memcpy(drawn.scanLine(y), whole->Row(y), size_t(whole->Width()) * 4);
        written = drawn.convertToFormat(QImage::Format_RGB32).save(path);
    }
    out() << (written ? "paged" : "failed") << Qt::endl;
}

// A menu's or a button's text without its '&' and key, spaces as '_'.
QString bare_text(const QString& text)
{
    return QString(text.section(u'\t', 0, 0)).remove(u'&').replace(u' ', u'_');
}

QMessageBox* message_box()
{
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    return box && box->isVisible() ? box : nullptr;
}

void text_bar_places()
{
    if (TEXT_BAR* bar = get_text_bar(); bar && bar->isVisible()) {
        for (QToolButton* button : bar->findChildren<QToolButton*>()) {
            const int id = button->property("control_id").toInt();
            if (id > 0 && bar->Button(id) == button)
                place(QStringLiteral("bar_%1").arg(id), button, button->rect());
        }
        QComboBox* types = bar->GraphicTypeCombo();
        place(QStringLiteral("graphic_type"), types, types->rect());
        if (auto* size = bar->findChild<QLineEdit*>(QStringLiteral("size")))
            place(QStringLiteral("bar_size"), size, size->rect());
        if (QAbstractItemView* list = types->view(); list && list->isVisible())
            for (int row = 0; row < types->count(); ++row)
                place(QStringLiteral("graphic_type_%1").arg(types->itemData(row).toInt()), list->viewport(),
                      list->visualRect(types->model()->index(row, 0)));
    }
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* menu = qobject_cast<QMenu*>(widget);
        if (!menu || !menu->isVisible())
            continue;
        for (QAction* action : menu->actions()) {
            if (!action->isVisible() || action->isSeparator())
                continue;
            if (action->menu())
                place(QStringLiteral("sub_") + bare_text(action->text()), menu, menu->actionGeometry(action));
            else if (const int command = action->data().toInt())
                place(QStringLiteral("row_%1").arg(command), menu, menu->actionGeometry(action));
        }
    }
    if (QMessageBox* box = message_box())
        for (QAbstractButton* button : box->buttons())
            place(QStringLiteral("box_") + bare_text(button->text()), button, button->rect());
}

// The current graphic's fields by rows: '|' ends a row, '>' stands for an indent, '#'
// between fields.
QString field_rows()
{
    KGEN_DOC* title = find_current_kgen_doc(false);
    QStringList fields;
    for (int n = 1; FIELD* field = title ? title->GetField(n) : nullptr; ++n) {
        QString rows;
        for (LETTER* at = field->GetFirstLetter(false); at; at = at->GetNextLetter()) {
            if (at->Code() == u'\n')
                rows += u'|';
            else if (at->IsAlignCode())
                rows += u'>';
            else
                rows += at->IsControlLike() ? QChar(u' ') : QChar(at->Code());
        }
        fields << rows;
    }
    return fields.join(u'#');
}

// The keyboard's holder: its class, and the class of the view it is in.
QString keyboard_class()
{
    const QWidget* focus = QApplication::focusWidget();
    return focus ? QString::fromLatin1(focus->metaObject()->className()) : QString();
}

QString keyboard_view()
{
    for (const QWidget* at = QApplication::focusWidget(); at; at = at->parentWidget())
        if (const QString name = QString::fromLatin1(at->metaObject()->className()); name.endsWith(QLatin1String("_VIEW")))
            return name;
    return QString();
}

// The current field's box and rows in world units: "left top right bottom", and for each
// row its top (the ascent of its first letter) and its baseline, "top/baseline" joined by
// ','. Both empty until the field has been laid out (asking changes nothing).
QString field_box()
{
    FIELD* field = current_field();
    if (!field || field->NeedsLayout())
        return QString();
    const DRECT& box = field->GetBox();
    const DPOINT top_left = field->FieldToWorld(DPOINT(box.left, box.top));
    const DPOINT bottom_right = field->FieldToWorld(DPOINT(box.right, box.bottom));
    return QStringLiteral("%1 %2 %3 %4").arg(top_left.x).arg(top_left.y).arg(bottom_right.x).arg(bottom_right.y);
}

QString field_row_lines()
{
    FIELD* field = current_field();
    QStringList rows;
    if (!field || field->NeedsLayout())
        return QString();
    for (LETTER* at = field->GetFirstLetter(false); at; at = at->GetRowEnd(false)->GetNextLetter()) {
        FONT* font = at->GetFont();
        const double top = at->PenY() + (font ? at->GetAscent() * font->GetScaleY() : 0.0);
        rows << QStringLiteral("%1/%2").arg(field->FieldToWorld(DPOINT(at->PenX(), top)).y)
                    .arg(field->FieldToWorld(DPOINT(at->PenX(), at->PenY())).y);
    }
    return rows.join(u',');
}

// The font sizes of the current field's letters in their order, a run of letters of one size
// as "size*count", joined by ','.
QString letter_sizes()
{
    QStringList runs;
    double last = -1.0;
    int count = 0;
    const auto end_run = [&] {
        if (count > 0)
            runs << QStringLiteral("%1*%2").arg(last).arg(count);
    };
    if (FIELD* field = current_field())
        for (LETTER* at = field->GetFirstLetter(false); at; at = at->GetNextLetter()) {
            const double size = at->GetFont() ? at->GetFont()->size : 0.0;
            if (count > 0 && size == last) {
                ++count;
                continue;
            }
            end_run();
            last = size;
            count = 1;
        }
    end_run();
    return runs.join(u',');
}

// The style window's form, and the controls of its Font page the tests point at by name.
QWidget* style_form()
{
    STYLE_DOC* style = get_style_doc(0);
    return style ? dynamic_cast<QWidget*>(style->GetView()) : nullptr;
}

const struct {
    const char* name;
    int id;
} style_font_controls[] = {{"size", 711}, {"bold", 714}, {"italic", 715}, {"quotes", 730}};

// The Font page's check boxes, as the form shows them: "name:checked:enabled" (each 0 or
// 1), joined by ','.
QString style_checks()
{
    QStringList checks;
    if (QWidget* form = style_form())
        for (const auto& control : style_font_controls)
            if (auto* box = qobject_cast<QAbstractButton*>(dlg_item(form, control.id)))
                checks << QStringLiteral("%1:%2:%3").arg(QLatin1String(control.name)).arg(box->isChecked() ? 1 : 0)
                              .arg(box->isEnabled() ? 1 : 0);
    return checks.join(u',');
}

// How many of the current field's letters are bold, italic and with contextual quotes:
// "bold:n,italic:n,quotes:n".
QString letter_font_flags()
{
    int bold = 0, italic = 0, quotes = 0;
    if (FIELD* field = current_field())
        for (LETTER* at = field->GetFirstLetter(false); at; at = at->GetNextLetter())
            if (const FONT* font = at->GetFont()) {
                bold += font->bold ? 1 : 0;
                italic += font->italic ? 1 : 0;
                quotes += font->contextual_quotes ? 1 : 0;
            }
    return QStringLiteral("bold:%1,italic:%2,quotes:%3").arg(bold).arg(italic).arg(quotes);
}

QString selected_layer()
{
    KGEN_DOC* title = find_current_kgen_doc(false);
    auto* layer = title ? dynamic_cast<LAYER*>(title->GetCurrentNode()) : nullptr;
    QString name;
    if (layer && layer->IsSelected())
        layer->GetLayerName(name);
    return name;
}

// The Graphic Type rows of the Text menu by command, and the types they set.
constexpr int graphic_type_rows[][2] = {{33505, 17}, {33506, 15}, {33507, 16}, {33513, 14}};

void text_bar_state(const std::function<void(const char*, const QString&)>& add)
{
    add("recording", recording_on() ? QStringLiteral("1") : QStringLiteral("0"));
    QStringList checked;
    QStringList enabled;
    if (TEXT_BAR* bar = get_text_bar()) {
        for (QToolButton* button : bar->findChildren<QToolButton*>()) {
            const int id = button->property("control_id").toInt();
            if (id <= 0 || bar->Button(id) != button)
                continue;
            if (button->isChecked())
                checked << QString::number(id);
            if (button->isEnabled())
                enabled << QString::number(id);
        }
        add("bar_type", bar->GraphicTypeCombo()->currentData().toString());
    }
    add("checked", checked.join(u','));
    add("enabled", enabled.join(u','));
    KGEN_DOC* title = find_current_kgen_doc(false);
    add("graphic_type", title ? QString::number(title->GetGraphicType()) : QString());
    int type_checked = 0;
    if (MAIN_FRAME* main = get_main_frame())
        for (const auto& row : graphic_type_rows)
            if (main->UpdateCommand(row[0]).checked)
                type_checked = row[0];
    add("type_checked", QString::number(type_checked));
    QMessageBox* box = message_box();
    add("box", box ? box->text() : QString());
    QString macro;
    const KEDIT_DOC* editor = get_kedit_doc(false);
    add("macro_chars", editor && editor->GetText(macro) ? QString::number(macro.size()) : QStringLiteral("-1"));
    int menus = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        menus += qobject_cast<QMenu*>(widget) && widget->isVisible() ? 1 : 0;
    add("menus", QString::number(menus));
    const SEQ_DOC* sequence = get_seq_doc(false);
    add("sequence_events", sequence ? QString::number(sequence->GetEventCount()) : QStringLiteral("-1"));
    add("fields", field_rows());
    add("selected_layer", selected_layer());
    add("field_box", field_box());
    add("row_lines", field_row_lines());
    add("sizes", letter_sizes());
    add("font_flags", letter_font_flags());
    add("style_checks", style_checks());
    const IDLE_PROCESSOR* idle = IDLE_PROCESSOR::Current();
    // A typing pause still to end sleeps too: the loop is woken at its end.
    const bool asleep = idle && !idle->IsIdleWanted() && !idle->InPass() && idle_loop().TypingDeadline() == 0;
    add("idle_asleep", asleep ? QStringLiteral("1") : QStringLiteral("0"));
    add("idle_passes", QString::number(idle ? idle->PassCount() : 0));
    KGEN_DOC* graphic = find_current_kgen_doc(false);
    DNODE* current = graphic ? graphic->GetCurrentNode() : nullptr;
    add("current_node", current ? current->GetClassName() : QString());
    auto* current_layer = dynamic_cast<LAYER*>(current);
    add("layer_selected", current_layer && current_layer->IsSelected() ? QStringLiteral("1") : QStringLiteral("0"));
    add("keyboard", keyboard_class());
    add("keyboard_view", keyboard_view());
    QString shown;
    if (CHILD_FRAME* frame = editor ? frame_of_document(editor) : nullptr; frame && frame->isVisible()) {
        const QRect place(frame->mapToGlobal(QPoint(0, 0)), frame->size());
        shown = QStringLiteral("%1 %2 %3 %4").arg(place.x()).arg(place.y()).arg(place.width()).arg(place.height());
    }
    add("macro_window", shown);
}

void answer_point(const QByteArray& words)
{
    const QList<QByteArray> xy = words.split(' ');
    KGEN_DOC* title = find_current_kgen_doc(false);
    auto* view = title ? dynamic_cast<KGEN_VIEW*>(title->GetView()) : nullptr;
    if (!view || !view->isVisible() || xy.size() != 2) {
        out() << "none" << Qt::endl;
        return;
    }
    const QPoint at = view->mapToGlobal(view->WorldToClient(DPOINT(xy[0].toDouble(), xy[1].toDouble())));
    out() << "at " << at.x() << ' ' << at.y() << Qt::endl;
}

void write_macro(const QString& path)
{
    QString text;
    const KEDIT_DOC* editor = get_kedit_doc(false);
    QFile file(path);
    bool written = editor && editor->GetText(text) && file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0;
    // Whole on the disk before the answer.
    written = file.flush() && written;
    file.close();
    out() << (written ? "written" : "failed") << Qt::endl;
}

void places()
{
    if (BROWSER_LISTVIEW* view = browser_view(); view && view->isVisible()) {
        QListWidget* list = view->List();
        for (int i = 0; i < list->count(); ++i)
            place(QStringLiteral("item%1").arg(i), list->viewport(), list->visualItemRect(list->item(i)));
        if (CHILD_FRAME* frame = frame_of_document(view->Document()))
            place(QStringLiteral("frame"), frame, frame->rect());
    }
    if (BROWSER_DOC* files = get_browser_doc(false))
        if (BROWSER_VIEW* view = files->View())
            if (CHILD_FRAME* frame = frame_of_document(files))
                place(QStringLiteral("file_browser"), frame, frame->rect());
    if (LOOK_BROWSER_DIALOG* dialog = look_dialog()) {
        QListWidget* list = dialog->List();
        place(QStringLiteral("look_list"), list->viewport(), list->viewport()->rect());
        if (look_shown() >= 0 && look_shown() < list->count())
            place(QStringLiteral("look_%1").arg(look_shown()), list->viewport(),
                  list->visualItemRect(list->item(look_shown())));
    }
    if (QDialog* dialog = spell_dialog()) {
        if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("spell_new_text")))
            place(QStringLiteral("spell_new_text"), edit, edit->rect());
        if (auto* change = dialog->findChild<QPushButton*>(QStringLiteral("spell_change")))
            place(QStringLiteral("spell_change"), change, change->rect());
    }
    if (MAIN_FRAME* main = get_main_frame())
        if (QMenuBar* bar = main->menuBar())
            for (QAction* action : bar->actions()) {
                if (action->text() == QStringLiteral("&File"))
                    place(QStringLiteral("file_menu"), bar, bar->actionGeometry(action));
                if (action->isVisible())
                    place(QStringLiteral("menu_") + bare_text(action->text()), bar, bar->actionGeometry(action));
            }
    text_bar_places();
    // The style window's Size field and check boxes (its Font page's), while the window
    // shows them.
    if (QWidget* form = style_form())
        for (const auto& control : style_font_controls)
            if (QWidget* widget = dlg_item(form, control.id); widget && widget->isVisible())
                place(QStringLiteral("style_%1").arg(QLatin1String(control.name)), widget, widget->rect());
    out() << "end" << Qt::endl;
}

void learn()
{
    COMMAND_REGISTRY_HOOKS hooks = command_registry_hooks();
    hooks.recording = [] { return true; };
    hooks.learn_line = [](const QString& line) {
        learned() << QString(line).replace(QChar(4), QChar(' ')).replace(QChar(3), QChar('\t')).simplified();
    };
    set_command_registry_hooks(hooks);
    learned().clear();
    out() << "learning" << Qt::endl;
}

void state()
{
    QStringList items;
    const auto add = [&items](const char* key, const QString& value) {
        items << QString::fromLatin1(key) + u'=' + value;
    };
    QString names;
    int count = 0;
    if (KGEN_DOC* title = find_current_kgen_doc(false)) {
        count = title->GetLayerCount();
        for (int n = 1; n <= count; ++n) {
            QString name;
            title->GetLayer(n)->GetLayerName(name);
            names += name;
        }
    }
    add("names", names);
    add("count", QString::number(count));
    add("learned", learned().join(u'|'));
    add("grabber", QWidget::mouseGrabber() ? QStringLiteral("1") : QStringLiteral("0"));
    add("popup", QApplication::activePopupWidget() ? QStringLiteral("1") : QStringLiteral("0"));
    add("looks_shown", look_dialog() ? QStringLiteral("1") : QStringLiteral("0"));
    STYLE_THUMBNAILS* cache = get_style_thumbnails();
    add("looks_drawn", cache && cache->RenderingFinished() ? QStringLiteral("1") : QStringLiteral("0"));
    add("placeholder", QColor(STYLE_THUMBNAILS::Placeholder().pixel(0, 0)).name());
    QDialog* dialog = spell_dialog();
    QLabel* word = dialog ? dialog->findChild<QLabel*>(QStringLiteral("spell_word")) : nullptr;
    add("spell_word", word ? word->text() : QString());
    QLineEdit* edit = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("spell_new_text")) : nullptr;
    add("spell_text", edit ? edit->text() : QString());
    add("spell_done", spell_done() ? QStringLiteral("1") : QStringLiteral("0"));
    add("text", current_field_text());
    // The picture file of the texture that fills the face of the current field's first
    // letter; empty when none does.
    QString texture;
    if (FIELD* field = current_field())
        if (LETTER* first = field->GetFirstLetter(false))
            if (DETAIL* face = first->GetLook() ? first->GetLook()->FindDetail(kclass_code("face")) : nullptr)
                if (const auto* fill = dynamic_cast<const TEXTURE*>(face->Shader()))
                    texture = QFileInfo(fill->name).fileName();
    add("face_texture", texture);
    int selected = 0;
    if (FIELD* field = current_field())
        for (LETTER* at = field->GetFirstLetter(false); at; at = at->GetNextLetter())
            selected += at->IsSelected() ? 1 : 0;
    add("selected_letters", QString::number(selected));
    if (BROWSER_LISTVIEW* view = browser_view()) {
        QListWidget* list = view->List();
        int columns = 0;
        for (int i = 0; i < list->count() && list->visualItemRect(list->item(i)).top() ==
                                                 list->visualItemRect(list->item(0)).top();
             ++i)
            ++columns;
        add("columns", QString::number(columns));
        QStringList labels;
        for (int i = 0; i < list->count(); ++i)
            labels << list->item(i)->text();
        add("labels", labels.join(u'|'));
        add("dragging", view->IsDragging() ? QStringLiteral("1") : QStringLiteral("0"));
        bool fresh = view->Thumbnails() != nullptr;
        if (LAYER_THUMBNAILS* thumbnails = view->Thumbnails())
            for (int i = 0; i < thumbnails->Count(); ++i)
                fresh = fresh && thumbnails->IsFresh(i);
        add("thumbnails_fresh", fresh ? QStringLiteral("1") : QStringLiteral("0"));
    }
    if (BROWSER_DOC* files = get_browser_doc(false))
        if (CHILD_FRAME* frame = frame_of_document(files)) {
            const QRect place(frame->mapToGlobal(QPoint(0, 0)), frame->size());
            add("file_browser", QStringLiteral("%1 %2 %3 %4").arg(place.x()).arg(place.y()).arg(place.width()).arg(place.height()));
            if (BROWSER_VIEW* view = files->View())
                add("file_grid", QStringLiteral("%1x%2").arg(view->Columns()).arg(view->Rows()));
        }
    text_bar_state(add);
    out() << items.join(u';') << Qt::endl;
}
} // namespace

int main(int argc, char** argv)
{
    return peer::run_program(argc, argv, {
        {"places", places},
        {"learn", learn},
        {"state", state},
        {"spell", spell},
        {"looks", looks},
        {"alone", [](const QByteArray& folder) { alone(QString::fromUtf8(folder)); }},
        {"show", [](const QByteArray& look) { show_look(look.toInt()); }},
        {"macro", [](const QByteArray& path) { write_macro(QString::fromUtf8(path)); }},
        {"point", answer_point},
        {"forms", [](const QByteArray& folder) { write_forms(QString::fromUtf8(folder)); }},
        {"sample_title", [](const QByteArray& path) { write_sample_title(QString::fromUtf8(path)); }},
        {"page", [](const QByteArray& path) { write_page(QString::fromUtf8(path)); }},
    });
}
