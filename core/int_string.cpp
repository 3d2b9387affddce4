/*
 * Keeps a value that is a number, a name or both, and turns such values into layer numbers of a
 * document. The kind field decides which of the other fields count. Documents are not examined
 * here: layer counts and names come through the shared hook table, so set_layer_lookup_hooks has
 * to run before names can be found. Resolve first tries GetLayerNumber and falls back on
 * CollectLayers to see whether an unfound name is a pattern that matches.
 */
#include "core/int_string.h"

#include "core/archive_queries.h"
#include "platform/archive.h"
#include "core/core_registrations.h"

#include <algorithm>
#include <limits>

IMPLEMENT_SERIAL_CLASS(INT_STRING, SERIAL_OBJECT, 1)
IMPLEMENT_SERIAL_CLASS(LAYER_DESC, INT_STRING, 1)

namespace
{
constexpr uint16_t int_string_schema = 1;
// One table shared by all descriptions; each entry stays null until installed and is tested
// separately before use.
LAYER_LOOKUP_HOOKS g_hooks;

bool holds_number(int32_t kind)
{
    return kind == INT_STRING::kind_number || kind == INT_STRING::kind_both;
}

// The whole text as a decimal number the way wcstol reads one: leading blanks, a sign,
// digits, and nothing after them. The value saturates at the 32-bit range.
bool whole_decimal(const QString& text, int32_t* value)
{
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    // Digits must follow the sign directly, so "- 5" is refused.
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    const qsizetype digits_start = i;
    int64_t magnitude = 0;
    // The cap at 2^32 keeps the next multiplication far from 64-bit overflow however long the text
    // is, yet stays outside the 32-bit range. "99999999999" is capped here and clamped to
    // 2147483647 below.
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        magnitude = std::min<int64_t>(magnitude * 10 + (text[i].unicode() - u'0'), int64_t(1) << 32);
    // Refuses empty text, a lone sign, "12a" and "12 ", leaving the output untouched.
    if (i == digits_start || i != text.size())
        return false;
    const int64_t signed_value = negative ? -magnitude : magnitude;
    *value = int32_t(std::clamp<int64_t>(signed_value, std::numeric_limits<int32_t>::min(),
                                         std::numeric_limits<int32_t>::max()));
    return true;
}

int layer_count(const ARCHIVE_DOCUMENT* document)
{
    return g_hooks.layer_count ? g_hooks.layer_count(document) : 0;
}

QString layer_name(const ARCHIVE_DOCUMENT* document, int n)
{
    return g_hooks.layer_name ? g_hooks.layer_name(document, n) : QString();
}

// The number of the first layer with exactly this name; 0 when none.
int32_t named_layer(const ARCHIVE_DOCUMENT* document, const QString& name)
{
    // Layers count from 1, which leaves 0 free to mean none. If names repeat, the lowest number
    // wins.
    const int count = layer_count(document);
    for (int n = 1; n <= count; ++n)
        if (layer_name(document, n) == name)
            return n;
    return 0;
}
} // namespace

// ---------------------------------------------------------------------------------------
// INT_STRING

INT_STRING::INT_STRING() = default;

// The kind is taken as given and not checked against the number or text.
INT_STRING::INT_STRING(int32_t number_, const QString& text_, int32_t kind_)
    : number(number_), text(text_), kind(kind_)
{
}

INT_STRING::INT_STRING(int32_t number_) : number(number_), kind(kind_number) {}

INT_STRING::INT_STRING(const QString& text_) : text(text_), kind(kind_name) {}

INT_STRING::INT_STRING(const INT_STRING& other) = default;

INT_STRING& INT_STRING::operator=(const INT_STRING& other)
{
    if (this != &other) {
        number = other.number;
        text = other.text;
        kind = other.kind;
    }
    return *this;
}

INT_STRING::~INT_STRING() = default;

bool INT_STRING::operator==(const INT_STRING& other) const
{
    if (this == &other)
        return true;
    switch (other.kind) {
    case kind_none:
        return kind == kind_none;
    case kind_number:
        // A bare 0 equals a 0 that carries a name, whatever the name; the mirrored case is under
        // kind_both. Two named zeros still need equal texts, so equality is not transitive: both
        // can equal 0 and differ from each other.
        if (number == 0 && other.number == 0 && kind == kind_both)
            return true;
        return kind == kind_number && number == other.number;
    case kind_name:
        return kind == kind_name && text == other.text;
    case kind_both:
        if (number == 0 && other.number == 0 && kind == kind_number)
            return true;
        return kind == kind_both && number == other.number && text == other.text;
    default:
        return false;
    }
}

bool INT_STRING::MakeNumeric()
{
    if (holds_number(kind))
        return true;
    if (kind != kind_name)
        return false;
    int32_t value = 0;
    if (!whole_decimal(text, &value))
        return false;
    // The text stays as it was; only the kind stops it from counting, and Serialize still writes
    // it.
    number = value;
    kind = kind_number;
    return true;
}

bool INT_STRING::IsUnsetNumber() const
{
    // The sentinel counts only when the kind holds a number; a name with a leftover number is not
    // an unset one.
    return holds_number(kind) && number == no_number;
}

bool INT_STRING::IsSingle() const
{
    // Number 0 does not count as single, even when a text comes with it.
    return (holds_number(kind) && number != 0) || (kind == kind_name && !text.contains(u'*'));
}

bool INT_STRING::HasWildcard() const
{
    return kind == kind_name && text.contains(u'*');
}

void INT_STRING::Serialize(ARCHIVE& archive)
{
    // The schema goes ahead of the fields in both directions. All three fields follow whatever the
    // kind, so loading needs no branch on it.
    serialize_schema(archive, this, int_string_schema);
    if (archive.IsStoring()) {
        archive.WriteU32(uint32_t(number));
        archive.WriteString(text);
        archive.WriteU32(uint32_t(kind));
        return;
    }
    number = int32_t(archive.ReadU32());
    text = archive.ReadString();
    kind = int32_t(archive.ReadU32());
    // Checked after the fields are already overwritten, because the methods here branch on the
    // kind.
    if (kind < kind_none || kind > kind_both)
        archive.Fail(ARCHIVE_ERROR::badSchema);
}

// ---------------------------------------------------------------------------------------
// LAYER_DESC

int32_t LAYER_DESC::GetLayerNumber(const ARCHIVE_DOCUMENT* document) const
{
    if (!document)
        return 0;
    // Returned as stored, without comparing it to the document's layer count.
    if (holds_number(kind))
        return number;
    if (kind == kind_name) {
        // An exact match, so a pattern such as "Ti*" normally ends as name_not_found, which stays
        // distinct from the 0 of an empty description.
        const int32_t n = named_layer(document, text);
        return n ? n : name_not_found;
    }
    return 0;
}

bool LAYER_DESC::IsAtLeast(int32_t value, const ARCHIVE_DOCUMENT* document) const
{
    if (!document)
        return false;
    if (holds_number(kind))
        return number >= value;
    if (kind == kind_name) {
        // Looked up directly and not through GetLayerNumber, whose name_not_found is so large that
        // it would pass nearly any lower limit.
        const int32_t n = named_layer(document, text);
        return n != 0 && n >= value;
    }
    return false;
}

bool LAYER_DESC::IsAtMost(int32_t value, const ARCHIVE_DOCUMENT* document) const
{
    if (!document)
        return false;
    if (holds_number(kind))
        return number <= value;
    if (kind == kind_name) {
        const int32_t n = named_layer(document, text);
        // Without the zero test a missing name would count as at or below any limit from 0 up.
        return n != 0 && n <= value;
    }
    return false;
}

bool LAYER_DESC::CollectLayers(const ARCHIVE_DOCUMENT* document, std::vector<int32_t>* numbers) const
{
    if (!document)
        return false;
    // An empty description also adds its number, 0 by default. False here means that no pattern
    // matched, not that nothing was added.
    if (kind == kind_none || kind == kind_number) {
        if (numbers)
            numbers->push_back(number);
        return false;
    }
    // A value of kind_both gets here too: a star in its text makes it a pattern, otherwise
    // GetLayerNumber gives its number.
    const qsizetype star = text.indexOf(u'*');
    if (star < 0) {
        if (numbers)
            numbers->push_back(GetLayerNumber(document));
        return false;
    }
    // Only the text before the first star counts, so "A*B" also matches "Ax". A lone "*" leaves an
    // empty prefix, which any named layer starts with.
    const QString prefix = text.left(star);
    bool matched = false;
    const int count = layer_count(document);
    for (int n = 1; n <= count; ++n) {
        if (!layer_name(document, n).startsWith(prefix))
            continue;
        matched = true;
        if (numbers)
            numbers->push_back(n);
    }
    return matched;
}

bool LAYER_DESC::Includes(int32_t layer, const ARCHIVE_DOCUMENT* document) const
{
    if (!document)
        return false;
    std::vector<int32_t> numbers;
    // The result is ignored because it is false for plain numbers and names, which still add an
    // entry.
    CollectLayers(document, &numbers);
    return std::find(numbers.begin(), numbers.end(), layer) != numbers.end();
}

int LAYER_DESC::Resolve(const ARCHIVE_DOCUMENT* document, int32_t* number_out) const
{
    const int32_t n = GetLayerNumber(document);
    if (number_out)
        *number_out = n;
    // Passing null only asks whether the pattern matches. The caller's number is then
    // name_not_found, so the layers themselves must be fetched with CollectLayers.
    if (n == name_not_found)
        return CollectLayers(document, nullptr) ? resolved_pattern : resolved_none;
    // Zero also covers an empty description and a null document.
    return n == 0 ? resolved_zero : resolved_number;
}

int LAYER_DESC::ResolveOnChannel(int program, int32_t* number_out) const
{
    // Any nonzero program selects the program graphic. Without a hook or a document the output
    // number is left untouched.
    const ARCHIVE_DOCUMENT* document = g_hooks.channel_document ? g_hooks.channel_document(program ? -6 : -5) : nullptr;
    if (!document)
        return resolved_none;
    return Resolve(document, number_out);
}

void set_layer_lookup_hooks(const LAYER_LOOKUP_HOOKS& hooks)
{
    // Copies the whole table, so the caller's struct may go away, and null entries replace earlier
    // hooks.
    g_hooks = hooks;
}

const LAYER_LOOKUP_HOOKS& layer_lookup_hooks()
{
    // Refers to the live table, so a held reference sees later replacements.
    return g_hooks;
}

void register_int_string_classes()
{
    register_class_INT_STRING();
    register_class_LAYER_DESC();
}
