// Find and replace: the text of the graphic searched letter by letter from the text cursor,
// forwards or backwards through all its fields and round, with optional case and whole-
// word matching; a match becomes the selection with the cursor after it, and replacing
// swaps the selected text for new letters in the style of its first letter. The dialogs
// that drive "text_find" belong to the views; what they remember is kept here.
#include "model/kgen_doc.h"

#include "core/log_file.h"
#include "klang/kerror.h"
#include "model/field.h"
#include "model/letter.h"
#include "model/look.h"
#include "render/font.h"
#include "model/text_commands.h"
#include "shell/checkpoint.h"
#include "shell/status_line.h"

#include <QChar>
#include <algorithm>

namespace
{
FIND_REPLACE_STATE g_find_state;

bool is_letter(const KNODE* node)
{
    return node && node->ClassCode() == LETTER::kclass_LETTER.code;
}

char16_t upper(char16_t c)
{
    const char32_t u = QChar::toUpper(char32_t(c));
    return u <= 0xFFFF ? char16_t(u) : c;
}

bool same_char(char16_t a, char16_t b, bool match_case)
{
    return match_case ? a == b : upper(a) == upper(b);
}

bool same_text(const QString& a, const QString& b, bool match_case)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!same_char(a.at(i).unicode(), b.at(i).unicode(), match_case))
            return false;
    return true;
}

bool word_start(const LETTER* letter)
{
    const LETTER* previous = letter->GetPrevLetter();
    return !previous || previous->IsBlank();
}

bool word_end(const LETTER* letter)
{
    const LETTER* next = letter->GetNextLetter();
    return !next || next->IsBlank();
}

LETTER* next_round(LETTER* letter)
{
    return letter->GetNextLetterInGraphic(true);
}

LETTER* previous_round(LETTER* letter)
{
    return letter->GetPrevLetterInGraphic(true);
}

// Steps a search may take: every letter once for each place a match may restart from.
int64_t step_limit(const KGEN_DOC* document, const QString& find)
{
    int64_t letters = 0;
    for (FIELD* field = document->GetField(1); field; field = field->GetNextField(false))
        letters += field->CountLetters(true);
    return (letters + 1) * (int64_t(find.size()) + 1) + 1;
}

void report_and_log(const char* text)
{
    status_message_text(QString::fromLatin1(text));
    log_status_message();
}

// The letters on both sides of the selection, before it is replaced.
struct AROUND {
    KPTR<LETTER> before;
    KPTR<LETTER> after;
};

AROUND around_selection(KGEN_DOC* document)
{
    AROUND around;
    DNODE* first = document->GetFirstSelectedNode();
    DNODE* last = document->GetLastSelectedNode();
    if (is_letter(first))
        around.before = static_cast<LETTER*>(first)->GetPrevLetter();
    if (is_letter(last))
        around.after = static_cast<LETTER*>(last)->GetNextLetter();
    return around;
}
} // namespace

FIND_REPLACE_STATE& find_replace_state()
{
    return g_find_state;
}

// ---------------------------------------------------------------------------------------
// Matching

namespace
{
// One walk over the letters from start round the graphic to stop, forwards or backwards
// (the pattern then read from its end). The letter where a match began: its first letter
// forwards, its last backwards; end gets where it ended.
LETTER* match_walk(const KGEN_DOC* document, const QString& find, LETTER* start, LETTER* stop, bool match_case,
                   bool whole_word, bool forward, LETTER** end)
{
    const qsizetype length = find.size();
    const auto pattern_char = [&](qsizetype k) { return find.at(forward ? k : length - 1 - k).unicode(); };
    // A match begins at a word start forwards and a word end backwards, and ends at the other.
    const auto may_begin = [&](const LETTER* at) { return forward ? word_start(at) : word_end(at); };
    const auto may_end = [&](const LETTER* at) { return forward ? word_end(at) : word_start(at); };
    LETTER* began = nullptr;
    qsizetype k = 0;
    LETTER* at = start;
    for (int64_t steps = step_limit(document, find); steps > 0; --steps) {
        // A match lies inside one field.
        if (began && at->GetParent() != began->GetParent()) {
            began = nullptr;
            k = 0;
        }
        if (!began) {
            if ((!whole_word || may_begin(at)) && same_char(at->Code(), pattern_char(0), match_case)) {
                began = at;
                k = 1;
            }
        } else if (same_char(at->Code(), pattern_char(k), match_case)) {
            ++k;
        } else {
            // The search begins again after the letter where the broken match began.
            at = began;
            began = nullptr;
            k = 0;
        }
        if (began && k == length) {
            if (!whole_word || may_end(at)) {
                *end = at;
                return began;
            }
            at = began;
            began = nullptr;
            k = 0;
        }
        at = forward ? next_round(at) : previous_round(at);
        if (!at || at == stop)
            break;
    }
    return nullptr;
}
} // namespace

LETTER* KGEN_DOC::MatchForward(const QString& find, LETTER* start, LETTER* stop, LETTER** last, bool match_case,
                               bool whole_word)
{
    if (find.isEmpty() || !start)
        return nullptr;
    LETTER* end = nullptr;
    LETTER* first = match_walk(this, find, start, stop ? stop : start, match_case, whole_word, true, &end);
    if (first && last)
        *last = end;
    return first;
}

LETTER* KGEN_DOC::MatchBackward(const QString& find, LETTER* start, LETTER* stop, LETTER** last, bool match_case,
                                bool whole_word)
{
    if (find.isEmpty() || !start)
        return nullptr;
    // Backwards the walk takes the letters before start and stop.
    LETTER* from = previous_round(start);
    LETTER* to = previous_round(stop ? stop : start);
    if (!from)
        return nullptr;
    LETTER* first = nullptr;
    LETTER* match_last = match_walk(this, find, from, to, match_case, whole_word, false, &first);
    if (match_last && last)
        *last = match_last;
    return match_last ? first : nullptr;
}

// ---------------------------------------------------------------------------------------
// Replacing

LETTER* KGEN_DOC::ReplaceSelection(const QString& text, LETTER** last)
{
    if (last)
        *last = nullptr;
    DNODE* first_node = GetFirstSelectedNode();
    DNODE* last_node = GetLastSelectedNode();
    if (!is_letter(first_node)) {
        report_and_log("No selected text to replace");
        return nullptr;
    }
    if (!is_letter(last_node)) {
        report_and_log("Can only replace text");
        return nullptr;
    }
    auto* first_selected = static_cast<LETTER*>(first_node);
    KPTR<FIELD> field(first_selected->GetField());
    if (!field || static_cast<LETTER*>(last_node)->GetField() != field.get()) {
        report_and_log("Can't replace text in multiple fields");
        return nullptr;
    }
    field->LayoutIfNeeded();
    KPTR<FONT> font(first_selected->GetFont());
    KPTR<LOOK> look(first_selected->GetLook());
    const double tx = LETTER::InsertOffsetX(first_selected, true);
    const double ty = LETTER::InsertOffsetY(first_selected, true);
    cmd_text_delete(what_selected);

    DNODE* current = GetCurrentNode();
    LETTER* at = is_letter(current) ? static_cast<LETTER*>(current) : nullptr;
    if (!at) {
        at = field->GetFirstLetter(true);
        if (!at)
            return nullptr;
        at->MakeCurrent(false);
    }
    KPTR<LETTER> hold(at);
    LETTER* made_first = nullptr;
    LETTER* made_last = nullptr;
    for (const QChar c : text) {
        KPTR<LETTER> letter(new LETTER(c.unicode(), font.get(), look.get(), tx, ty, 1, 0.0));
        at->AttachUndoable(letter.get(), 'l');
        if (!made_first)
            made_first = letter.get();
        made_last = letter.get();
    }
    at->MarkChanged();
    // Laid out inside the step that made them, so that the rows the new letters break
    // are undone with them (a layout left for later happens outside any step).
    field->LayoutIfNeeded();
    if (last)
        *last = made_last;
    return made_first;
}

// ---------------------------------------------------------------------------------------
// The searches

namespace
{
// Where a search stands: the letter it starts from and the one it stops at.
struct SEARCH {
    KPTR<LETTER> start;
    KPTR<LETTER> stop;
};

// The selection, when it holds the find text, gives way to the replacement; forwards the
// search goes on after the new text, backwards before it. True when something was replaced.
bool replace_matching_selection(KGEN_DOC* document, const QString& find, const QString* replace, bool match_case,
                                bool forward, SEARCH& search, KPTR<LETTER>& result)
{
    if (!replace || !document->GetFirstSelectedNode() ||
        !same_text(document->GetSelectedText(nullptr, nullptr, true), find, match_case))
        return false;
    const AROUND around = around_selection(document);
    const bool stop_selected = search.stop && search.stop->IsSelected();
    LETTER* new_last = nullptr;
    LETTER* new_first = document->ReplaceSelection(*replace, &new_last);
    // The letters of the match are gone: the last new one stands for it.
    result = new_last;
    KPTR<LETTER> in_place(new_first ? new_first : around.after.get());
    if (stop_selected)
        search.stop = in_place;
    if (!forward)
        search.start = in_place;
    else if (new_last)
        search.start = next_round(new_last);
    else if (around.before)
        search.start = next_round(around.before.get());
    else
        search.start = around.after;
    return true;
}

// The result of a search: a letter still in the graphic, or null.
LETTER* still_there(KGEN_DOC* document, const KPTR<LETTER>& letter)
{
    return letter && document->ContainsNode(letter.get()) ? letter.get() : nullptr;
}

[[noreturn]] void report_not_found(KGEN_DOC* document, const QString& find)
{
    document->RenderToCompletion();
    k_command_error(cmd_text_find, "The string \"%s\" was not found.", find);
}
} // namespace

namespace
{
// A pass replaces the selection when it holds the find text and then looks for the next
// match; passes go on, with all, until the walk comes back to where it stops. A search that
// starts at a matching selection and replaces all stops at that selection, so that the new
// text is never searched again. Forwards the cursor goes after a match, backwards before.
LETTER* find_text(KGEN_DOC* document, const QString& find, const QString* replace, bool match_case, bool whole_word,
                  bool all, bool quiet, bool forward)
{
    LETTER* cursor = document->GetCursorLetter();
    if (!cursor)
        return nullptr;
    // The search moves the selection and the cursor before anything is replaced: undo must
    // give back the ones the step began with, not those of the first match.
    record_doc_modified_checkpoint(document);
    all = all && replace;
    SEARCH search{KPTR<LETTER>(cursor), KPTR<LETTER>(cursor)};
    LETTER* selection_first = nullptr;
    LETTER* selection_last = nullptr;
    const QString selected = document->GetSelectedText(&selection_first, &selection_last, true);
    if (selection_last && same_text(selected, find, match_case)) {
        LETTER* after = selection_last->GetNextLetter();
        if (forward && (replace || cursor == selection_first)) {
            search.start = next_round(selection_last);
            search.stop = all ? KPTR<LETTER>(selection_first) : search.start;
        } else if (!forward && (replace || cursor == after)) {
            search.start = selection_first;
            search.stop = all && after ? KPTR<LETTER>(after) : search.start;
        }
    }
    int replaced = 0;
    int found = 0;
    KPTR<LETTER> result;
    const int64_t passes = 2 * step_limit(document, find);
    for (int64_t pass = 0; search.start && pass < passes; ++pass) {
        if (pass > 0 && search.start.get() == search.stop.get())
            break;
        if (replace_matching_selection(document, find, replace, match_case, forward, search, result))
            ++replaced;
        LETTER* last = nullptr;
        LETTER* first = forward
                            ? document->MatchForward(find, search.start.get(), search.stop.get(), &last, match_case,
                                                     whole_word)
                            : document->MatchBackward(find, search.start.get(), search.stop.get(), &last, match_case,
                                                      whole_word);
        document->SelectAll(false);
        if (!first) {
            if (search.stop)
                search.stop->MakeCurrent(false);
            break;
        }
        ++found;
        result = last;
        LETTER* after = last->GetNextLetter();
        (forward ? (after ? after : last) : first)->MakeCurrent(false);
        document->SetSelectRun(first, last, true);
        if (!all)
            break;
        search.start = forward ? next_round(last) : first;
    }
    // A last match that was selected but not replaced yet is replaced too.
    if (all && replace_matching_selection(document, find, replace, match_case, forward, search, result))
        ++replaced;
    // Backwards every match counts; forwards a search that replaces all counts replacements.
    const bool failed = forward ? replaced == 0 && (all || found == 0) : replaced + found == 0;
    if (!quiet && failed)
        report_not_found(document, find);
    return still_there(document, result);
}
} // namespace

LETTER* KGEN_DOC::FindForward(const QString& find, const QString* replace, bool match_case, bool whole_word, bool all,
                              bool quiet)
{
    return find_text(this, find, replace, match_case, whole_word, all, quiet, true);
}

LETTER* KGEN_DOC::FindBackward(const QString& find, const QString* replace, bool match_case, bool whole_word,
                               bool all, bool quiet)
{
    return find_text(this, find, replace, match_case, whole_word, all, quiet, false);
}

// ---------------------------------------------------------------------------------------
// The commands

LETTER* cmd_text_find(const QString& find, const QString* replace, int32_t match_case, int32_t whole_word,
                      int32_t reverse, int32_t all, int32_t quiet)
{
    KGEN_DOC* document = get_kgen_doc();
    FIELD* field = document ? document->GetCurrentField(KGEN_DOC::field_look) : nullptr;
    if (!field || !field->GetCursorLetter()) {
        status_message_text(QStringLiteral("No text to check!"));
        return nullptr;
    }
    if (reverse)
        return document->FindBackward(find, replace, match_case != 0, whole_word != 0, all != 0, quiet != 0);
    return document->FindForward(find, replace, match_case != 0, whole_word != 0, all != 0, quiet != 0);
}

LETTER* cmd_text_replace(const QString& replace)
{
    KGEN_DOC* document = get_kgen_doc_if_open();
    return document ? document->ReplaceSelection(replace, nullptr) : nullptr;
}
