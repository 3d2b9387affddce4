// Fuzz target: K programs compiled into actions (never run). An input whose first byte is
// even is a macro file as it comes from disk (its encoding found as a macro file's is);
// an odd first byte makes the rest the choices of a generator that writes programs which
// nest blocks deeply, repeat statements and grow expressions and whole programs, so the
// compiler meets deep and long structure as well as arbitrary text. The second bit picks
// a declaration-only compile. Every input must end in a compiled program or a language
// error, never a crash, a hang, a leak or a program error.
//
//   make fuzz FUZZ_SECONDS=60      (all targets; this one is build-san/fuzz_klang_compile)
#include "core/errors.h"
#include "core/kobj.h"
#include "klang/command_language.h"
#include "klang/compiler.h"
#include "klang/kcommand.h"
#include "klang/kframe.h"
#include "klang/ksym.h"
#include "klang/macro_files.h"
#include "klang/pgm.h"
#include "klang/user_commands.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{
// Programs past this size are cut: longer ones only cost time, not new paths.
constexpr int max_program_chars = 1 << 16;

// The generator's decisions, read from the input; zeros once it is used up.
class CHOICES {
public:
    CHOICES(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    unsigned Next(unsigned range)
    {
        if (range <= 1)
            return 0;
        unsigned value = 0;
        for (unsigned spread = range - 1; spread != 0; spread >>= 8)
            value = (value << 8) | (m_at < m_size ? m_data[m_at++] : 0u);
        return value % range;
    }
    bool UsedUp() const { return m_at >= m_size; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

const char* const binary_operators[] = {" + ", " - ", " * ", " / ", " % ", " == ", " != ", " < ",
                                        " <= ", " > ", " >= ", " && ", " || ", " %% ", "&", "|"};
const char* const literals[] = {"0", "1", "-7", "2147483647", "-2147483648", "0.5", "1e308", ".25",
                                "\"\"", "\"a b\"", "\"Zo\xC3\xAB\"", "@epsilon", "@dots", "@noval", "@null"};
const char* const builtin_calls[] = {
    "length \"abc\"",      "index \"hello\" \"l\"", "substr \"hello\" 2 3", "strparse \"a b c\" $w",
    "str2num \"12\"",      "vartype $v1",           "sort 3 $o $w",         "system \"$v2 = 1\"",
    "free $v3",            "nosuch_command 1 2",    "point 1. 2.",          "fbox 0. 0. 1. 1.",
};
const char* const block_openers[] = {"if ", "while ", "loop ", "for "};

class GENERATOR {
public:
    explicit GENERATOR(CHOICES& choices) : in(choices) {}

    QString Program()
    {
        Block(0, 1 + int(in.Next(6)));
        // Growing: the whole program again, doubled up to 2^k times.
        const int doublings = int(in.Next(8));
        for (int i = 0; i < doublings && text.size() < max_program_chars / 2; ++i)
            text += text;
        return text.left(max_program_chars);
    }

private:
    bool Full() const { return text.size() >= max_program_chars; }

    void Line(const QString& line) { text += line + QLatin1Char('\n'); }

    void Block(int depth, int statements)
    {
        for (int i = 0; i < statements && !Full(); ++i)
            Statement(depth);
    }

    QString Variable() { return QStringLiteral("$v%1").arg(in.Next(6)); }

    void Statement(int depth)
    {
        const unsigned kind = in.UsedUp() ? 0 : in.Next(15);
        switch (kind) {
        case 0: Line(Variable() + QStringLiteral(" = ") + Expression(0)); break;
        case 1: {
            Line(QStringLiteral("if ") + Expression(0));
            Block(depth + 1, int(in.Next(3)));
            for (unsigned n = in.Next(3); n > 0; --n) {
                Line(QStringLiteral("elseif ") + Expression(0));
                Block(depth + 1, int(in.Next(3)));
            }
            if (in.Next(2)) {
                Line(QStringLiteral("else"));
                Block(depth + 1, int(in.Next(3)));
            }
            Line(QStringLiteral("end"));
            break;
        }
        case 2:
            Line(QStringLiteral("while ") + Expression(0));
            Block(depth + 1, int(in.Next(3)));
            Line(QStringLiteral("end"));
            break;
        case 3: {
            const QString counter = QStringLiteral("$i%1").arg(depth % 4);
            Line(QStringLiteral("for %1=1 %1<=%2 %1+=1").arg(counter).arg(in.Next(5)));
            Block(depth + 1, int(in.Next(3)));
            Line(QStringLiteral("end"));
            break;
        }
        case 4:
            Line(QStringLiteral("loop ") + Expression(0));
            Block(depth + 1, int(in.Next(3)));
            Line(QStringLiteral("end"));
            break;
        case 5: {
            const QString name = QStringLiteral("c%1").arg(in.Next(4));
            Line(QStringLiteral("command ") + name + (in.Next(2) ? QStringLiteral(" \"help\"") : QString()));
            for (unsigned n = in.Next(4); n > 0; --n)
                Line(QStringLiteral("parameter $p%1 default=%2").arg(n).arg(QString::fromUtf8(literals[in.Next(15)])));
            if (in.Next(3) == 0)
                Line(QStringLiteral("choice $speeds \"slow\" \"medium\" \"fast\""));
            Block(depth + 1, int(in.Next(3)));
            Line(QStringLiteral("return ") + Expression(0));
            Line(QStringLiteral("end"));
            Line(name + QStringLiteral(" ") + Expression(0));
            break;
        }
        case 6: Line(in.Next(2) ? QStringLiteral("break") : QStringLiteral("continue")); break;
        case 7: {
            // Repeating: one statement written many times over.
            const qsizetype start = text.size();
            Statement(depth);
            const QString once = text.mid(start);
            for (unsigned n = in.Next(64); n > 0 && !Full(); --n)
                text += once;
            break;
        }
        case 8: Line(QString::fromUtf8(builtin_calls[in.Next(12)])); break;
        case 9:
            Line((in.Next(2) ? QStringLiteral("global ") : QStringLiteral("local ")) + Variable() +
                 QStringLiteral(" ") + Variable());
            break;
        case 10: Line(QStringLiteral("return ") + Expression(0)); break;
        case 11: {
            // Nesting: the rest of a block inside many levels of one kind of block.
            const int levels = 1 + int(in.Next(1024));
            const char* opener = block_openers[in.Next(4)];
            for (int i = 0; i < levels && !Full(); ++i)
                Line(QString::fromLatin1(opener) + (opener[0] == 'f' ? QStringLiteral("$j=1 $j<2 $j+=1") : QStringLiteral("1")));
            Block(depth + levels, 1 + int(in.Next(2)));
            for (int i = 0; i < levels && !Full(); ++i)
                Line(QStringLiteral("end"));
            break;
        }
        case 12: Line(Variable() + QStringLiteral("[") + Expression(0) + QStringLiteral("] = ") + Expression(0)); break;
        case 13: Line(Expression(0)); break;
        default:
            // An unbalanced line: an end, an else or a parameter where none belongs.
            Line(QString::fromLatin1(in.Next(3) == 0 ? "end" : in.Next(2) ? "else" : "parameter $x"));
            break;
        }
    }

    QString Expression(int depth)
    {
        QString expression = Primary(depth);
        // Growing: long chains of operators.
        for (unsigned n = in.Next(4) == 0 ? in.Next(200) : in.Next(3); n > 0 && expression.size() < 65536; --n)
            expression += QString::fromLatin1(binary_operators[in.Next(16)]) + Primary(depth);
        return expression;
    }

    QString Primary(int depth)
    {
        switch (in.Next(8)) {
        case 0: return QString::fromUtf8(literals[in.Next(15)]);
        case 1:
        case 2: return Variable();
        case 3: {
            // Nesting: brackets inside brackets.
            const int levels = depth > 16 ? 1 : 1 + int(in.Next(in.Next(4) == 0 ? 2048 : 4));
            return QString(levels, QLatin1Char('(')) + Expression(depth + 1) + QString(levels, QLatin1Char(')'));
        }
        case 4: return QStringLiteral("-") + Primary(depth + 1);
        case 5: return Variable() + QStringLiteral("[") + (depth > 16 ? QStringLiteral("1") : Expression(depth + 1)) + QStringLiteral("]");
        case 6: return QStringLiteral("(") + QString::fromUtf8(builtin_calls[in.Next(7)]) + QStringLiteral(")");
        default: return QString::number(int(in.Next(65536)) - 32768);
        }
    }

    CHOICES& in;
    QString text;
};

void set_up()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    ERROR_UI_HOOKS quiet = error_ui_hooks();
    quiet.message_box = [](const QString&, int) {};
    quiet.status_text = [](const QString&) {};
    quiet.beep = nullptr;
    set_error_ui_hooks(quiet);
    start_command_language();
}

// What one program may leave for the next: frames, definitions, variables, temporaries.
void forget_program()
{
    kframe_pop_to(bottom_kframe());
    kframe_pop();   // at the bottom: the last program's traces go
    free_user_commands();
    free_global_symbols();
    free_temporary_symbols();
    KOBJ::FreeTempList();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    set_up();
    QString text;
    if (data[0] & 1) {
        CHOICES choices(data + 1, size - 1);
        text = GENERATOR(choices).Program();
    } else {
        text = decode_macro_text(QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1)));
    }
    const bool declaration_only = (data[0] & 2) != 0;
    {
        KPTR<KCOMMAND> command(new_program_command(text, PGM_KFILE));
        try {
            compile_command_program(command.get(), declaration_only);
        } catch (const DIVUD_EXCEPTION& error) {
            // A language error is the expected end of a bad program; a program error is
            // the compiler's own fault.
            if (error.Code() == DIVUD_EXCEPTION::program_error || error.Code() == DIVUD_EXCEPTION::fatal)
                std::abort();
        }
    }
    forget_program();
    return 0;
}
