// Settings objects in the settings store: writing each parameter's value as text, and
// reading the values back without ever running stored text as commands.
#include "klang/settings_registry.h"

#include "core/errors.h"
#include "core/kobj.h"
#include "core/version.h"
#include "klang/action.h"
#include "klang/binding.h"
#include "klang/command_registry.h"
#include "klang/command_text.h"
#include "klang/execute.h"
#include "klang/kcommand.h"
#include "klang/kframe.h"
#include "klang/kval.h"
#include "klang/object_text.h"
#include "klang/sysvar.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace
{
const QString company_name = QStringLiteral("Quorvale Systems");
const QString product_name = QStringLiteral("Vellastro Pro");
const QString written_in_build_value = QStringLiteral("WrittenInBuild");

// Values written by builds before this one are migrated on load (see settings.cpp). The
// stamp never goes below it, so values this program wrote are never migrated again.
constexpr uint32_t last_migrated_build = 1109;

// Stored values longer than this are not read. The layout list keeps nine layouts of
// many windows each in one value, well below this; anything longer is not ours.
constexpr qsizetype max_value_chars = 1000000;
// Nesting of objects inside an object value.
constexpr int max_object_depth = 8;

SETTINGS_REGISTRY_HOOKS g_hooks;

void report(const QString& text)
{
    if (g_hooks.message)
        g_hooks.message(text);
    else
        report_error(text);
}

QString bare_name(const QString& name)
{
    return name.startsWith(u'@') ? name.mid(1) : name;
}

KCOMMAND* command_of(const ACTION* action)
{
    return action ? dynamic_cast<KCOMMAND*>(action->command.get()) : nullptr;
}

// The creating action of an object, or null (an exception while it is made counts as none).
KPTR<ACTION> creating_action(KOBJ* object)
{
    try {
        KPTR<ACTION> action(object_create_action(object));
        if (action && command_of(action.get()) && action->Kind() == ACTION::COMMAND)
            return action;
    } catch (const DIVUD_EXCEPTION&) {
    }
    return KPTR<ACTION>();
}

bool is_switch(const KPARAM* param)
{
    return (param->TypeFlags() & PAR_SWITCH) != 0;
}
bool is_list(const KPARAM* param)
{
    return (param->TypeFlags() & PAR_LIST) != 0;
}

// ---- writing ----

// One value's stored text. An object is always written as its creating command, never by
// the variable that happens to hold it, since no variable exists when the value is read.
QString stored_value_text(const KPARAM* param, const KVAL& cell)
{
    if ((param->TypeFlags() & PT_MASK) == PT_OBJECT && cell.type == KT::OBJ) {
        const KOBJ* object = cell.payload.obj;
        if (object && object != KOBJ::no_object && !object->IsKindOf(SERIAL_CLASS_OF(ACTION))) {
            const QString text = object_to_command_text(object, int(EXEC_RAW_SEPARATORS));
            if (!text.isEmpty())
                return u'(' + text + u')';
        }
    }
    return param_value_text(param, cell, 0);
}

QString clean_markers(QString text)
{
    text.replace(QChar(4), QChar(u' '));
    text.replace(QChar(3), QChar(u'\t'));
    return text;
}

// ---- reading: the stored text as tokens ----

struct TOKEN {
    enum KIND { word, quoted, open, close, keyword, option, bad } kind = bad;
    QString text;    // the word, the unquoted text, the keyword's or option's name
    qsizetype start = 0;   // where it stands in the stored text
    qsizetype end = 0;
};

bool is_name_start_char(QChar c)
{
    return c.isLetter() || c == u'_';
}
bool is_name_char(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}
bool is_identifier(QStringView text)
{
    if (text.isEmpty() || !is_name_start_char(text[0]))
        return false;
    return std::all_of(text.begin(), text.end(), is_name_char);
}

// Splits stored text into words, quoted texts, parentheses, "name=" keywords and "-name"
// options. A quote without its end gives a bad token.
std::vector<TOKEN> tokenize(QStringView text)
{
    std::vector<TOKEN> tokens;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const QChar c = text[i];
        if (c.isSpace()) {
            ++i;
            continue;
        }
        if (c == u'(' || c == u')') {
            tokens.push_back({c == u'(' ? TOKEN::open : TOKEN::close, QString(c), i, i + 1});
            ++i;
            continue;
        }
        if (c == u'"') {
            const qsizetype start = i;
            QString unquoted = QStringLiteral("");   // "" reads as an empty text, not a null one
            ++i;
            bool closed = false;
            while (i < n) {
                if (text[i] == u'"') {
                    if (i + 1 < n && text[i + 1] == u'"') {
                        unquoted += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                unquoted += text[i++];
            }
            tokens.push_back({closed ? TOKEN::quoted : TOKEN::bad, unquoted, start, i});
            continue;
        }
        const qsizetype start = i;
        while (i < n && !text[i].isSpace() && text[i] != u'(' && text[i] != u')' && text[i] != u'"'
               && text[i] != u'=')
            ++i;
        const QString word = text.mid(start, i - start).toString();
        if (i < n && text[i] == u'=') {
            ++i;
            tokens.push_back({is_identifier(word) ? TOKEN::keyword : TOKEN::bad, word, start, i});
            continue;
        }
        if (word.size() > 1 && word[0] == u'-' && is_identifier(QStringView(word).mid(1))) {
            tokens.push_back({TOKEN::option, word.mid(1), start, i});
            continue;
        }
        tokens.push_back({TOKEN::word, word, start, i});
    }
    return tokens;
}

std::optional<int32_t> parse_int(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    if (!ok || value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return int32_t(value);
}

std::optional<double> parse_real(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Why a stored text was refused; empty while all is well.
struct PARSE_STATE {
    QString error;
    bool Fail(const QString& text)
    {
        if (error.isEmpty())
            error = text;
        return false;
    }
};

// The class code that stands for an object of any class a creating command makes.
constexpr uint32_t any_object_class = 0xFFFFFFFFu;

struct OBJECT_PARSER;

// ---- the creating command of a class ----

// Which command creates objects of a class: the command of the creating action of a new
// object of that class. Classes that cannot be made or name no command have none.
QHash<uint32_t, QString>& creating_command_cache()
{
    static QHash<uint32_t, QString> cache;
    return cache;
}

QString creating_command_name(uint32_t class_code)
{
    auto& cache = creating_command_cache();
    const auto found = cache.constFind(class_code);
    if (found != cache.constEnd())
        return found.value();
    QString name;
    const SERIAL_CLASS* runtime_class = kclass_runtime_class(class_code);
    if (runtime_class) {
        SERIAL_OBJECT* made = runtime_class->CreateObject();
        if (auto* object = dynamic_cast<KOBJ*>(made)) {
            KPTR<KOBJ> hold(object);
            KPTR<ACTION> action = creating_action(object);
            if (KCOMMAND* command = command_of(action.get()))
                name = command->Name();
        } else {
            delete made;
        }
    }
    cache.insert(class_code, name);
    return name;
}

// Parses stored text into cells for one parameter, building object values from their
// creating command with literal arguments only.
struct OBJECT_PARSER {
    PARSE_STATE& state;
    const std::vector<TOKEN>& tokens;
    size_t at = 0;

    bool AtEnd() const { return at >= tokens.size(); }

    // One value for the parameter into the cell. Nothing is stored for "@noval".
    bool Value(const KPARAM* param, KVAL& cell, bool& given, int depth)
    {
        given = false;
        if (AtEnd())
            return state.Fail(QStringLiteral("value missing for '%1'").arg(param->Name()));
        const TOKEN& token = tokens[at];
        const uint32_t type = param->TypeFlags() & PT_MASK;
        if (token.kind == TOKEN::word && token.text == u"@noval") {
            ++at;
            return true;
        }
        if (token.kind == TOKEN::bad)
            return state.Fail(QStringLiteral("unreadable text '%1'").arg(token.text));
        switch (type) {
        case PT_INT: {
            ++at;
            const auto value = token.kind == TOKEN::word ? parse_int(token.text) : std::nullopt;
            if (!value)
                return state.Fail(QStringLiteral("'%1' is not a whole number").arg(token.text));
            k_set_int(*value, cell);
            break;
        }
        case PT_REAL: {
            ++at;
            const auto value = token.kind == TOKEN::word ? parse_real(token.text) : std::nullopt;
            if (!value)
                return state.Fail(QStringLiteral("'%1' is not a number").arg(token.text));
            k_set_real(*value, cell);
            break;
        }
        case PT_CHOICE: {
            ++at;
            const CHOICE_TABLE_ENTRY* table = param->row ? param->row->choices : nullptr;
            const CHOICE_TABLE_ENTRY* row = nullptr;
            if (table && (token.kind == TOKEN::word || token.kind == TOKEN::quoted)) {
                row = find_choice(table, token.text);
                // A keyword stored in another case is taken as the list spells it.
                for (const CHOICE_TABLE_ENTRY* r = table; !row && r; ++r) {
                    if (QStringView(r->keyword).compare(token.text, Qt::CaseInsensitive) == 0)
                        row = r;
                    if (r->flags & CHOICE_LAST)
                        break;
                }
            }
            if (!row)
                return state.Fail(QStringLiteral("'%1' is not a keyword of '%2'").arg(token.text, param->Name()));
            k_set_string(QString::fromUtf16(row->keyword), cell);
            break;
        }
        case PT_TEXT:
        case PT_NAME: {
            ++at;
            if (token.kind == TOKEN::quoted) {
                k_set_string(token.text, cell);
                cell.marks |= KM_QUOTED;
            } else if (token.kind == TOKEN::word && token.text == u"@null") {
                k_set_string(QString(), cell);
            } else if (token.kind == TOKEN::word && !token.text.startsWith(u'@') && !token.text.startsWith(u'$')) {
                k_set_string(token.text, cell);
                cell.marks |= KM_QUOTED;
            } else {
                return state.Fail(QStringLiteral("'%1' is not a text").arg(token.text));
            }
            break;
        }
        case PT_OBJECT: {
            if (token.kind == TOKEN::word && token.text == u"@null") {
                ++at;
                k_set_object(nullptr, cell);
                break;
            }
            if (token.kind != TOKEN::open)
                return state.Fail(QStringLiteral("'%1' is not an object").arg(token.text));
            KPTR<KOBJ> made = Object(param->row ? param->row->class_code : 0, depth + 1);
            if (!made)
                return false;
            k_set_object(made.get(), cell);
            break;
        }
        case PT_ANY: {
            // A value of any type stored as an object (a look's details): only a command
            // that makes an object and changes nothing else may make it.
            if (token.kind != TOKEN::open)
                return state.Fail(QStringLiteral("'%1' cannot be read back").arg(param->Name()));
            KPTR<KOBJ> made = Object(any_object_class, depth + 1);
            if (!made)
                return false;
            k_set_object(made.get(), cell);
            break;
        }
        default:
            return state.Fail(QStringLiteral("'%1' cannot be read back").arg(param->Name()));
        }
        given = true;
        return true;
    }

    // "(command arguments)" at the current token: the creating command of the class with
    // literal arguments, run to make the object.
    KPTR<KOBJ> Object(uint32_t class_code, int depth)
    {
        ++at;   // "("
        if (depth > max_object_depth) {
            state.Fail(QStringLiteral("objects nested too deeply"));
            return {};
        }
        if (AtEnd() || tokens[at].kind != TOKEN::word) {
            state.Fail(QStringLiteral("command name missing"));
            return {};
        }
        const QString name = tokens[at++].text;
        // The class's own creating command, or (for any class, or a class such as the
        // shaders whose objects several commands make) a command whose value is an object
        // and that is no undo step: it makes the object and touches no document.
        const bool any_class = class_code == any_object_class;
        const QString own = class_code && !any_class ? creating_command_name(class_code) : QString();
        const bool by_own = !own.isEmpty() && name.compare(own, Qt::CaseInsensitive) == 0;
        COMMAND_INDEX* index = command_index();
        KCOMMAND* command = index ? index->Find(by_own ? own : name, 0) : nullptr;
        const bool makes_object = command && (command->row->flags & PT_MASK) == PT_OBJECT &&
                                  (command->row->flags & CMD_VALUE) && !(command->row->flags & CMD_UNDOABLE);
        if (!class_code || (!by_own && !makes_object)) {
            state.Fail(QStringLiteral("'%1' is not the creating command of %2").arg(
                name, class_code && !any_class ? kclass_name(class_code) : QStringLiteral("this object")));
            return {};
        }
        if (!command || index->IsPlaceholder(command->row)) {
            state.Fail(QStringLiteral("command '%1' is not available").arg(name));
            return {};
        }

        // The parameters named anywhere in the call: positional values skip them, as the
        // binding does.
        std::vector<bool> named(size_t(command->ParamCount()), false);
        for (size_t k = at, depth_here = 0; k < tokens.size(); ++k) {
            const TOKEN& token = tokens[k];
            if (token.kind == TOKEN::open)
                ++depth_here;
            else if (token.kind == TOKEN::close && depth_here-- == 0)
                break;
            else if (depth_here == 0 && (token.kind == TOKEN::keyword || token.kind == TOKEN::option)) {
                KPARAM* param = find_param_prefix(command, token.text);
                if (!param && token.kind == TOKEN::option && token.text.startsWith(u"no"))
                    param = find_param_prefix(command, token.text.mid(2));
                if (param && param->Index() >= 0 && size_t(param->Index()) < named.size())
                    named[size_t(param->Index())] = true;
            }
        }
        KPARAM* next_positional = command->FirstParam();

        // The call as written: the command word, the arguments, the end of statement.
        std::vector<KVAL> cells(1);
        k_set_string(command->Name(), cells[0]);
        while (!AtEnd() && tokens[at].kind != TOKEN::close) {
            const TOKEN& token = tokens[at];
            if (token.kind == TOKEN::option) {
                ++at;
                KVAL option;
                k_set_string(token.text, option);
                option.marks = KM_OPTION;
                cells.push_back(std::move(option));
                continue;
            }
            KPARAM* param = nullptr;
            const bool by_keyword = token.kind == TOKEN::keyword;
            if (by_keyword) {
                ++at;
                param = find_param_prefix(command, token.text);
                if (!param) {
                    state.Fail(QStringLiteral("'%1' has no parameter '%2'").arg(name, token.text));
                    return {};
                }
                KVAL keyword;
                k_set_string(token.text, keyword);
                keyword.marks = KM_KEYWORD;
                cells.push_back(std::move(keyword));
            } else {
                while (next_positional && size_t(next_positional->Index()) < named.size()
                       && named[size_t(next_positional->Index())])
                    next_positional = next_positional->NextParam();
                param = next_positional;
                if (!param) {
                    state.Fail(QStringLiteral("too many values for '%1'").arg(name));
                    return {};
                }
                next_positional = next_positional->NextParam();
            }
            // A list takes every value up to the next keyword, option or the end.
            do {
                KVAL value;
                bool given = false;
                if (!Value(param, value, given, depth))
                    return {};
                if (!given) {
                    // "@noval" leaves a named parameter to its default.
                    if (!by_keyword) {
                        state.Fail(QStringLiteral("an unset value cannot stand in place"));
                        return {};
                    }
                    cells.pop_back();
                    break;
                }
                cells.push_back(std::move(value));
            } while (is_list(param) && !AtEnd() && tokens[at].kind != TOKEN::close
                     && tokens[at].kind != TOKEN::keyword && tokens[at].kind != TOKEN::option);
        }
        if (AtEnd()) {
            state.Fail(QStringLiteral("')' missing"));
            return {};
        }
        ++at;   // ")"

        KPTR<ACTION> call(new ACTION(ACTION::KFILE, int(cells.size()) + 1));
        for (size_t i = 0; i < cells.size(); ++i)
            k_move(cells[i], call->values[i]);
        k_set_token(KT::EOS, call->values[cells.size()]);
        bind_command_action(command, call.get(), 0);
        KPTR<ACTION> completed(complete_action(0, call.get()));
        perform_argaction(EXEC_RUN | EXEC_NO_LEARN, completed.get());
        KFRAME* frame = current_kframe();
        KPTR<KOBJ> made(frame->result.type == KT::OBJ ? k_object_or_null(frame->result) : nullptr);
        k_free(frame->result);
        const SERIAL_CLASS* runtime_class = any_class ? nullptr : kclass_runtime_class(class_code);
        if (!made || (!any_class && (!runtime_class || !made->IsKindOf(runtime_class)))) {
            // Another class's command is reported as the wrong command, not as a failed one.
            if (made && !by_own)
                state.Fail(QStringLiteral("'%1' is not the creating command of %2").arg(name, kclass_name(class_code)));
            else
                state.Fail(QStringLiteral("'%1' did not make %2").arg(name, kclass_name(class_code)));
            return {};
        }
        return made;
    }
};

// One value of a stored list of objects that could not be read back, and why.
struct DAMAGED_VALUE {
    QString text;
    QString reason;
};

// The token that ends the value beginning at `first`: the parenthesis closing an object,
// or the word itself; npos when the object is never closed.
size_t value_end(const std::vector<TOKEN>& tokens, size_t first)
{
    if (tokens[first].kind != TOKEN::open)
        return first;
    int depth = 0;
    for (size_t k = first; k < tokens.size(); ++k) {
        if (tokens[k].kind == TOKEN::open)
            ++depth;
        else if (tokens[k].kind == TOKEN::close && --depth == 0)
            return k;
    }
    return std::string::npos;
}

// The edit cells of one stored line: the keyword, then the value (or the list's values).
// False with the reason in the state when the text does not pass. In a list of objects a
// value that cannot be read back is left out and told in `damaged`, so that one damaged
// object (a user layout) does not cost the others.
bool line_cells(const KPARAM* param, const QString& text, std::vector<KVAL>& cells, PARSE_STATE& state,
                std::vector<DAMAGED_VALUE>& damaged)
{
    if (text.size() > max_value_chars)
        return state.Fail(QStringLiteral("the value is too long"));
    KVAL keyword;
    k_set_string(param->Name(), keyword);
    keyword.marks = KM_KEYWORD;

    if (is_switch(param)) {
        const QString trimmed = text.trimmed();
        if (trimmed != u"0" && trimmed != u"1")
            return state.Fail(QStringLiteral("'%1' is not 0 or 1").arg(trimmed));
        cells.push_back(std::move(keyword));
        KVAL value;
        k_set_int(trimmed == u"1" ? 1 : 0, value);
        cells.push_back(std::move(value));
        return true;
    }

    const std::vector<TOKEN> tokens = tokenize(text);
    OBJECT_PARSER parser{state, tokens};
    std::vector<KVAL> values;
    const bool object_list = is_list(param) && (param->TypeFlags() & PT_MASK) == PT_OBJECT;
    while (!parser.AtEnd()) {
        KVAL value;
        bool given = false;
        const size_t first = parser.at;
        KFRAME* frame = current_kframe();
        bool read = false;
        QString refused;
        try {
            read = parser.Value(param, value, given, 0);
        } catch (const DIVUD_EXCEPTION& e) {
            // The object's own command refused its values.
            if (!object_list)
                throw;
            kframe_pop_to(frame);
            refused = e.Text().isEmpty() ? QStringLiteral("the value was refused") : e.Text();
        }
        if (!read) {
            const size_t end = object_list ? value_end(tokens, first) : std::string::npos;
            if (end == std::string::npos) {
                if (!refused.isEmpty())
                    state.Fail(refused);
                return false;
            }
            damaged.push_back({text.mid(tokens[first].start, tokens[end].end - tokens[first].start),
                               refused.isEmpty() ? state.error : refused});
            state.error.clear();
            parser.at = end + 1;
            continue;
        }
        if (given)
            values.push_back(std::move(value));
        if (!is_list(param))
            break;
    }
    if (!parser.AtEnd())
        return state.Fail(QStringLiteral("unexpected text after the value"));
    if (values.empty()) {
        // An empty list, or "@noval": nothing to apply.
        return true;
    }
    cells.push_back(std::move(keyword));
    for (KVAL& value : values)
        cells.push_back(std::move(value));
    return true;
}

// Applies one stored line to the object in a frame of its own, so that a refusal raises
// no box of the language's own; the reason comes back as text, and the values of a list
// that were left out in `damaged`.
QString apply_line(KOBJ* object, const KPARAM* param, const QString& text, std::vector<DAMAGED_VALUE>& damaged)
{
    KFRAME* caller = current_kframe();
    KPTR<KFRAME> hold(caller);
    PARSE_STATE state;
    try {
        KFRAME* frame = kframe_push();
        frame->flags |= KF_QUIET;
        std::vector<KVAL> cells;
        if (line_cells(param, text, cells, state, damaged) && !cells.empty())
            edit_object(object, cells.data(), int(cells.size()), EDIT_OPTIONS{});
        kframe_pop_to(caller);
    } catch (const DIVUD_EXCEPTION& e) {
        kframe_pop_to(caller);
        return e.Text().isEmpty() ? QStringLiteral("the value was refused") : e.Text();
    } catch (...) {
        kframe_pop_to(caller);
        throw;
    }
    return state.error;
}

int load_lines(KOBJ* object, const QString& name, const QString& filter, SETTINGS_ROOT root)
{
    if (!object || object == KOBJ::no_object)
        return 0;
    const QList<REGISTRY_LINE> lines = ReadRegistryLines(object, name, root);
    if (lines.isEmpty())
        return 1;
    KPTR<KOBJ> hold(object);
    KPTR<ACTION> action = creating_action(object);
    KCOMMAND* command = command_of(action.get());
    if (!command)
        return 1;
    for (const REGISTRY_LINE& line : lines) {
        const QString text = line.Line();
        if (!filter.isEmpty() && !text.contains(filter, Qt::CaseInsensitive))
            continue;
        const KPARAM* param = find_param_exact(command, line.name);
        if (!param)
            continue;
        std::vector<DAMAGED_VALUE> damaged;
        const QString error = apply_line(object, param, line.text, damaged);
        const auto tell = [&](const QString& shown, const QString& reason) {
            report(QStringLiteral("Error processing registry key:\n%1\\%2\n\n%3\n\n%4")
                       .arg(RootKeyName(root), ObjectRegKeyPath(name), shown, reason));
        };
        for (const DAMAGED_VALUE& value : damaged)
            tell(line.name + u'=' + value.text, value.reason);
        if (!error.isEmpty())
            tell(text, error);
    }
    KOBJ::FreeTempList();
    return 1;
}
} // namespace

// ---- keys ----

QString ObjectRegKeyPath(const QString& name)
{
    return QStringLiteral("Software\\%1\\%2\\%3").arg(company_name, product_name, bare_name(name));
}

QString RootKeyName(SETTINGS_ROOT root)
{
    return SETTINGS_STORE::RootName(root);
}

SETTINGS_KEY CreateObjectRegKey(SETTINGS_ROOT root, const QString& name)
{
    return SETTINGS_STORE::OpenKey(root, ObjectRegKeyPath(name), true, false);
}

SETTINGS_KEY OpenObjectRegKey(SETTINGS_ROOT root, const QString& name)
{
    return SETTINGS_STORE::OpenKey(root, ObjectRegKeyPath(name), false, true);
}

uint32_t current_build_number()
{
    return std::max<uint32_t>(uint32_t(vellastro_build_number), last_migrated_build);
}

// ---- writing ----

int WriteToRegistry(KOBJ* object, const QString& name, SETTINGS_ROOT root)
{
    if (!object || object == KOBJ::no_object)
        return 0;
    KPTR<KOBJ> hold(object);
    KPTR<ACTION> action = creating_action(object);
    KCOMMAND* command = command_of(action.get());
    if (!command)
        return 0;
    SETTINGS_KEY key = CreateObjectRegKey(root, name);
    if (!key.IsOpen()) {
        report(QStringLiteral("Error writing to registry for key '%1' value '%2'").arg(ObjectRegKeyPath(name),
                                                                                         written_in_build_value));
        return 0;
    }
    // Every value goes in one save of the file, stamped with the build only when all of
    // them are there: a save never leaves half the values of one object behind.
    using CHANGE = SETTINGS_KEY::CHANGE;
    QList<CHANGE> changes;
    bool list_written = false;
    try {
        const int count = action->GetCount();
        for (int i = 0; i < count; ++i) {
            const KVAL& cell = action->values[i];
            if (cell.param == 255)
                continue;
            KPARAM* param = command->ParamByIndex(cell.param);
            if (!param)
                continue;
            QString text;
            if (is_switch(param) && (cell.type == KT::INT)) {
                const int32_t value = cell.payload.i;
                if (value != 0 && value != 1)
                    continue;
                text = value ? QStringLiteral("1") : QStringLiteral("0");
            } else {
                text = stored_value_text(param, cell);
                if (is_list(param)) {
                    list_written = true;
                    while (i + 1 < count && action->values[i + 1].param == cell.param) {
                        ++i;
                        text += u' ' + stored_value_text(param, action->values[i]);
                    }
                }
            }
            changes.append({CHANGE::set_text, param->Name(), 0, clean_markers(text), {}});
        }
        if (!list_written) {
            for (KPARAM* param = command->FirstParam(); param; param = param->NextParam()) {
                if (is_list(param)) {
                    changes.append({CHANGE::remove, param->Name(), 0, {}, {}});
                    break;
                }
            }
        }
        changes.append({CHANGE::set_number, written_in_build_value, current_build_number(), {}, {}});
    } catch (const DIVUD_EXCEPTION&) {
        key.Close();
        return 0;
    }
    const bool all_written = key.Apply(changes);
    if (!all_written)
        report(QStringLiteral("Error writing to registry for key '%1'").arg(ObjectRegKeyPath(name)));
    key.Close();
    return all_written ? 1 : 0;
}

int SaveObjectToRegistry(const QString& name, SETTINGS_ROOT root)
{
    KOBJ* object = nullptr;
    try {
        object = get_sysvar_val(name.startsWith(u'@') ? name : u'@' + name);
    } catch (const DIVUD_EXCEPTION&) {
        return 0;
    }
    if (!object)
        return 0;
    return WriteToRegistry(object, name, root);
}

// ---- reading ----

QList<REGISTRY_LINE> ReadRegistryLines(KOBJ* object, const QString& name, SETTINGS_ROOT root)
{
    QList<REGISTRY_LINE> lines;
    if (!object || object == KOBJ::no_object)
        return lines;
    KPTR<KOBJ> hold(object);
    KPTR<ACTION> action = creating_action(object);
    KCOMMAND* command = command_of(action.get());
    if (!command)
        return lines;
    SETTINGS_KEY key = OpenObjectRegKey(root, name);
    if (!key.IsOpen())
        return lines;
    const SETTINGS_KEY::TEXT_VALUES stored = key.ReadTexts();   // one reading for every parameter
    // Plain values first, objects after them: an object's value may depend on the others.
    for (int pass = 0; pass < 2; ++pass) {
        for (KPARAM* param = command->FirstParam(); param; param = param->NextParam()) {
            const bool object_param = (param->TypeFlags() & PT_MASK) == PT_OBJECT;
            if (object_param != (pass == 1))
                continue;
            std::optional<QString> text = stored.GetText(param->Name());
            if (!text && !param->AlternativeName().isEmpty())
                text = stored.GetText(param->AlternativeName());
            if (!text)
                continue;
            lines.push_back({param->Name(), *text});
        }
    }
    return lines;
}

int LoadFromRegistry(KOBJ* object, const QString& name, SETTINGS_ROOT root)
{
    return load_lines(object, name, QString(), root);
}

int LoadFromRegistryMatching(KOBJ* object, const QString& name, const QString& filter, SETTINGS_ROOT root)
{
    return load_lines(object, name, filter, root);
}

uint32_t ReadWrittenInBuild(const QString& name, SETTINGS_ROOT root)
{
    SETTINGS_KEY key = OpenObjectRegKey(root, name);
    if (!key.IsOpen())
        return 0;
    // The four bytes are taken whatever form the value was stored in.
    if (const auto number = key.GetNumber(written_in_build_value))
        return *number;
    if (const auto bytes = key.GetBinary(written_in_build_value); bytes && bytes->size() >= 4) {
        const auto* data = reinterpret_cast<const unsigned char*>(bytes->constData());
        return uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
    }
    if (const auto text = key.GetText(written_in_build_value)) {
        bool ok = false;
        const uint32_t value = text->trimmed().toUInt(&ok);
        return ok ? value : 0;
    }
    return 0;
}

// ---- REG_KEY ----

bool REG_KEY::Open(SETTINGS_ROOT root, const QString& path, bool create, int read_only)
{
    Close();
    m_key = SETTINGS_STORE::OpenKey(root, path, create, create ? false : read_only > 0);
    return m_key.IsOpen();
}

void REG_KEY::Close()
{
    m_key.Close();
}

QString REG_KEY::GetString(const QString& name, const QString& default_text, bool write_back)
{
    if (!m_key.IsOpen())
        return default_text;
    if (const auto text = m_key.GetText(name))
        return *text;
    if (write_back)
        m_key.SetText(name, default_text);
    return default_text;
}

int REG_KEY::SetString(const QString& name, const QString& text)
{
    return m_key.IsOpen() && m_key.SetText(name, text) ? 1 : 0;
}

uint32_t REG_KEY::GetDword(const QString& name, uint32_t default_value, bool write_back)
{
    if (!m_key.IsOpen())
        return default_value;
    if (const auto number = m_key.GetNumber(name))
        return *number;
    if (write_back)
        m_key.SetNumber(name, default_value);
    return default_value;
}

int REG_KEY::SetDword(const QString& name, uint32_t value)
{
    return m_key.IsOpen() && m_key.SetNumber(name, value) ? 1 : 0;
}

// ---- messages ----

void set_settings_registry_hooks(const SETTINGS_REGISTRY_HOOKS& hooks)
{
    g_hooks = hooks;
}

const SETTINGS_REGISTRY_HOOKS& settings_registry_hooks()
{
    return g_hooks;
}
