#include "core/errors.h"

namespace
{
constexpr int message_text_limit = 2047;
thread_local QString t_message_text;
}

DIVUD_EXCEPTION::DIVUD_EXCEPTION(const QString& text, int code)
    : m_text(text), m_code(code), m_what(text.toUtf8())
{
}

DIVUD_EXCEPTION::~DIVUD_EXCEPTION() = default;

QString current_message_text()
{
    return t_message_text;
}

void set_message_text(const QString& text)
{
    t_message_text = text.left(message_text_limit);
}

void throw_error(const QString& text)
{
    if (!text.isEmpty())
        set_message_text(text);
    throw DIVUD_EXCEPTION(t_message_text, DIVUD_EXCEPTION::already_reported);
}

void throw_program_error(const QString& text)
{
    set_message_text(text);
    throw DIVUD_EXCEPTION(t_message_text, DIVUD_EXCEPTION::program_error);
}
