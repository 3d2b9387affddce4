/*
 * Supplies undo tests with a small tree, a checkpoint item whose payload size the test chooses,
 * and a model that logs the calls it receives. ut_build makes nodes from a short text, and
 * ut_shape writes a tree back as text, so trees can be compared as strings. The model enters its
 * document in a template when constructed and withdraws it when destroyed.
 */
#include "undo_test_tree.h"

#include "doc_test_docs.h"
#include "platform/archive.h"
#include "platform/byte_file.h"
#include "shell/doc_template.h"
#include "support/language_support.h"

IMPLEMENT_KCLASS(UT_NODE, KNODE, 1, "utnd")
IMPLEMENT_KCLASS(UT_BLOB_ITEM, CHECKPOINT_ITEM, 1, "utbl")

// The test classes register as the program loads: the registry takes records in any order.
static const bool undo_test_tree_classes_registered = (register_class_UT_NODE(), register_class_UT_BLOB_ITEM(), true);

// Shared by all items: it gathers their ids in the order they are restored, and nothing here
// empties it between tests.
QStringList UT_BLOB_ITEM::restored;

UT_BLOB_ITEM::UT_BLOB_ITEM(int32_t id, int64_t size)
    : CHECKPOINT_ITEM(&kclass_UT_BLOB_ITEM), id(id), payload(qsizetype(size), 'x')
{}

void UT_BLOB_ITEM::Restore()
{
    restored << QString::number(id);
}

void UT_BLOB_ITEM::Serialize(ARCHIVE& archive)
{
    if (archive.IsStoring()) {
        archive.WriteI32(id);
        archive.WriteU32(uint32_t(payload.size()));
        archive.WriteBytes(payload.constData(), payload.size());
        return;
    }
    id = archive.ReadI32();
    const uint32_t size = archive.ReadU32();
    // The size comes from the archive, so Require is asked about it before the payload is resized
    // to it.
    archive.Require(size);
    payload.resize(qsizetype(size));
    archive.ReadBytes(payload.data(), size);
}

UT_NODE::UT_NODE(int32_t id, int32_t value, int32_t role)
    : KNODE(&kclass_UT_NODE), id(id), value(value), role(role)
{}

UT_NODE::UT_NODE(const UT_NODE& other) : KNODE(other), id(other.id), value(other.value), role(other.role) {}

void UT_NODE::Serialize(ARCHIVE& archive)
{
    if (archive.IsStoring()) {
        archive.WriteI32(id);
        archive.WriteI32(value);
        archive.WriteI32(role);
    } else {
        id = archive.ReadI32();
        value = archive.ReadI32();
        role = archive.ReadI32();
    }
    // The base's part follows the three fields both in storing and in loading; the values carry no
    // labels, so both directions must keep one order.
    KNODE::Serialize(archive);
}

// The template must outlive the model, whose destructor calls it again.
UT_MODEL::UT_MODEL(DOC_TEMPLATE* doc_template)
    : doc_template(doc_template), document(std::make_unique<HDR_TEST_DOC>()), root(new UT_NODE(0))
{
    // Open as the program's documents are: the template knows it (and the manager finds it
    // by its kind), and a saveable template makes its modified flag count.
    doc_template->AddDocument(document.get());
}

UT_MODEL::~UT_MODEL()
{
    // The model owns the document: the template gives it up first.
    doc_template->RemoveDocument(document.get());
    if (root)
        root->DetachSubtree();
}

DIVUD_DOC* UT_MODEL::TreeDocument()
{
    return document.get();
}

// Only the three values are copied, so the live node keeps its place in the tree. The casts are
// unchecked: both nodes must be UT_NODE.
void UT_MODEL::CopyNodeValues(KNODE* live, const KNODE* saved)
{
    auto* to = static_cast<UT_NODE*>(live);
    const auto* from = static_cast<const UT_NODE*>(saved);
    to->id = from->id;
    to->value = from->value;
    to->role = from->role;
}

void UT_MODEL::MarkNodeChanged(KNODE* node)
{
    log << QStringLiteral("changed %1").arg(static_cast<UT_NODE*>(node)->id);
}

// The ids are logged before the base class acts; nodes 3 and 4 give "detach 3,4".
void UT_MODEL::DetachNodes(DIVUD_DOC* document, const std::vector<KPTR<KNODE>>& nodes)
{
    QStringList ids;
    for (const KPTR<KNODE>& node : nodes)
        ids << QString::number(static_cast<const UT_NODE*>(node.get())->id);
    log << QStringLiteral("detach ") + ids.join(QLatin1Char(','));
    NODE_UNDO_MODEL::DetachNodes(document, nodes);
}

void UT_MODEL::NodeRestored(DIVUD_DOC*, KNODE* node)
{
    log << QStringLiteral("restored %1").arg(static_cast<const UT_NODE*>(node)->id);
}

namespace
{
// The position is shared by all levels of the recursion, so the outer level goes on where the
// inner one stopped. In "1(2 L3) 4", node 1 is attached, the inner call gives it 2 and L3 and
// returns past the bracket, and 4 becomes a sibling of 1. An opening bracket must follow its
// number directly.
void build_from(KNODE* parent, const QString& text, qsizetype& at)
{
    while (at < text.size()) {
        const QChar c = text[at];
        if (c == QLatin1Char(' ')) {
            ++at;
            continue;
        }
        if (c == QLatin1Char(')')) {
            ++at;
            return;
        }
        int32_t role = UT_NODE::plain;
        if (c == QLatin1Char('L') || c == QLatin1Char('T')) {
            role = c == QLatin1Char('L') ? UT_NODE::layer : UT_NODE::letter;
            ++at;
        }
        qsizetype end = at;
        while (end < text.size() && text[end].isDigit())
            ++end;
        auto* node = new UT_NODE(text.mid(at, end - at).toInt(), 0, role);
        parent->Attach(node, 'e');
        at = end;
        if (at < text.size() && text[at] == QLatin1Char('(')) {
            ++at;
            build_from(node, text, at);
        }
    }
}
} // namespace

void ut_build(KNODE* parent, const QString& text)
{
    qsizetype at = 0;
    build_from(parent, text, at);
}

// Writes the children, not the parent itself. A layer 3 with value 5 and a letter 4 below it gives
// "L3:5(T4)". ut_build does not read the value part.
QString ut_shape(const KNODE* parent)
{
    QStringList parts;
    for (const KNODE* child = parent->GetFirstChild(); child; child = child->GetNext()) {
        const auto* node = static_cast<const UT_NODE*>(child);
        QString part = node->role == UT_NODE::layer ? QStringLiteral("L")
                       : node->role == UT_NODE::letter ? QStringLiteral("T")
                                                       : QString();
        part += QString::number(node->id);
        // A value of 0 is left out, so a newly built tree gives back plain ids and roles.
        if (node->value)
            part += QStringLiteral(":%1").arg(node->value);
        if (child->GetFirstChild())
            part += QStringLiteral("(%1)").arg(ut_shape(child));
        parts << part;
    }
    return parts.join(QLatin1Char(' '));
}

// The search begins with the root itself and returns the first match in walking order, or null.
UT_NODE* ut_find(KNODE* root, int32_t id)
{
    for (KNODE* at = root; at; at = next_in_tree(at, root)) {
        if (static_cast<UT_NODE*>(at)->id == id)
            return static_cast<UT_NODE*>(at);
    }
    return nullptr;
}

QByteArray ut_tree_bytes(const KNODE* root)
{
    return ktest::archived(root);
}
