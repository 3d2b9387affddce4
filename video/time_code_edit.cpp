/*
 * Keeps the text as the only state and parses it on demand; a finished edit is rewritten in normal
 * form, then its count is reported.
 */
#include "video/time_code_edit.h"

TIME_CODE_EDIT::TIME_CODE_EDIT(QWidget* parent) : QLineEdit(parent)
{
    // "hh:mm:ss:ff." and a little room: longer texts are never a timecode.
    setMaxLength(32);
    connect(this, &QLineEdit::editingFinished, this, &TIME_CODE_EDIT::Normalize);
}

TIME_CODE_EDIT::~TIME_CODE_EDIT() = default;

TIMECODE_VALUE TIME_CODE_EDIT::Value() const
{
    return TIMECODE_VALUE(text());
}

void TIME_CODE_EDIT::SetValue(const TIMECODE_VALUE& value)
{
    setText(value.GetText());
}

void TIME_CODE_EDIT::Normalize()
{
    const TIMECODE_VALUE value = Value();
    const QString shown = value.GetText();
    // setText would clear the undo history; the signal goes out either way.
    if (shown != text())
        setText(shown);
    emit valueEdited(value.GetFrames());
}
