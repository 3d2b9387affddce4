// What the peers that run the whole program on a display share: the program started as it
// is, answering the test's commands, the places of its widgets on the screen, and the
// current graphic's field.
#pragma once

#include "app/install_subsystems.h"
#include "app/vellastro_app.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "platform/app_base.h"
#include "support/peer_commands.h"

#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>
#include <utility>
#include <vector>

namespace peer
{
// Writes where a part of a widget stands on the screen, one line "name x y w h"; area is in
// the widget's own coordinates. Nothing for a widget that is missing or not shown.
inline void place(const QString& name, const QWidget* widget, QRect area)
{
    if (!widget || !widget->isVisible())
        return;
    const QPoint origin = widget->mapToGlobal(area.topLeft());
    out() << name << ' ' << origin.x() << ' ' << origin.y() << ' ' << area.width() << ' ' << area.height()
          << Qt::endl;
}

// The whole widget.
inline void place(const QString& name, const QWidget* widget)
{
    place(name, widget, widget ? widget->rect() : QRect());
}

// The current field of the current graphic; null without either.
inline FIELD* current_field()
{
    KGEN_DOC* title = find_current_kgen_doc(false);
    return title ? title->GetCurrentField(0) : nullptr;
}

// The current field's text: its letters that print and its spaces.
inline QString current_field_text()
{
    QString text;
    if (FIELD* field = current_field())
        for (LETTER* at = field->GetFirstLetter(false); at; at = at->GetNextLetter())
            if (!at->IsBlank() || at->IsSpace())
                text += QChar(at->Code());
    return text;
}

// Runs the program as it is started (composed, its Qt application made), reading the test's
// commands while it runs; its exit code.
inline int run_program(int argc, char** argv, std::vector<COMMAND> commands)
{
    compose_program();
    const auto qt = make_qt_application(argc, argv);
    VELLASTRO_APP app;
    const COMMAND_READER reader(std::move(commands));
    return app.Run();
}
} // namespace peer
