// Reading the motion records: their numbers must be finite and their codes in range, else
// the record is damaged ("Error in input file: bad <class>").
#pragma once

#include "core/errors.h"
#include "platform/archive.h"

#include <cmath>

[[noreturn]] inline void throw_bad_motion_input(const char* class_name)
{
    const QString text = QStringLiteral("Error in input file: bad ") + QString::fromLatin1(class_name);
    set_message_text(text);
    throw DIVUD_EXCEPTION(text, DIVUD_EXCEPTION::already_reported);
}

inline double read_finite_f64(ARCHIVE& archive, const char* class_name)
{
    const double value = archive.ReadF64();
    if (!std::isfinite(value))
        throw_bad_motion_input(class_name);
    return value;
}
