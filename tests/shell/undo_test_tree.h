// Node trees for the undo tests: a node class with an id, a value and a role (plain,
// layer, letter), a title model over one test document and its tree, and helpers to
// build trees from a compact text and to compare them by their archive bytes.
#pragma once

#include "core/knode.h"
#include "shell/checkpoint.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

class DOC_TEMPLATE;
class HDR_TEST_DOC;

class UT_NODE : public KNODE {
    DECLARE_KCLASS(UT_NODE)

public:
    enum ROLE : int32_t { plain = 0, layer = 1, letter = 2 };

    explicit UT_NODE(int32_t id = 0, int32_t value = 0, int32_t role = plain);
    UT_NODE(const UT_NODE& other);
    void Serialize(ARCHIVE& archive) override;
    KOBJ* Clone() const override { return new UT_NODE(*this); }

    int32_t id;
    int32_t value;
    int32_t role;
};

// An item that carries a payload of the given size and logs its id when restored.
class UT_BLOB_ITEM : public CHECKPOINT_ITEM {
    DECLARE_KCLASS(UT_BLOB_ITEM)

public:
    explicit UT_BLOB_ITEM(int32_t id = 0, int64_t size = 0);
    void Restore() override;
    void Serialize(ARCHIVE& archive) override;

    int32_t id;
    QByteArray payload;
    static QStringList restored;
};

// The title model of the tests: one document, one tree; what undo does to its nodes is
// logged as "detach <id,id>" (the nodes handed over at once), "restored <id>" and
// "changed <id>". The document is open in the given template (a template of the
// installed manager, so that the manager finds it by its kind) until the model goes or
// the test closes it.
class UT_MODEL : public NODE_UNDO_MODEL {
public:
    explicit UT_MODEL(DOC_TEMPLATE* doc_template);
    ~UT_MODEL() override;

    DIVUD_DOC* TreeDocument() override;
    KNODE* TreeRoot() override { return root.get(); }
    void CopyNodeValues(KNODE* live, const KNODE* saved) override;
    void MarkNodeChanged(KNODE* node) override;
    void DetachNodes(DIVUD_DOC* document, const std::vector<KPTR<KNODE>>& nodes) override;
    void NodeRestored(DIVUD_DOC* document, KNODE* node) override;

    DOC_TEMPLATE* doc_template;   // the manager's; outlives the model
    std::unique_ptr<HDR_TEST_DOC> document;
    KPTR<UT_NODE> root;
    QStringList log;
};

// Builds children under a node from text: "1(2 3(4)) 5" makes 1 with children 2 and 3
// (3 with child 4), then 5. A leading 'L' marks a layer and 'T' a letter: "L1(T2 T3)".
void ut_build(KNODE* parent, const QString& text);
// The tree in the same form ("1(2 3(4)) 5"), with ":value" where the value is not 0.
QString ut_shape(const KNODE* parent);
// The node of the id in the tree below (and including) root, or null.
UT_NODE* ut_find(KNODE* root, int32_t id);
// The archive bytes of the whole tree.
QByteArray ut_tree_bytes(const KNODE* root);
