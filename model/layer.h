// LAYER: what every layer of a graphic shares, whether a text field or a shape: a name,
// the lock, the keyhole and same-priority options, an associated text, and the automatic
// update through which a layer takes its text (or a shape its picture) from a string, a
// clock, a macro, the automation server or an SQL request, once or at a set frequency.
// Layers are numbered from 1 in the document's pre-order; layer 1 is the front layer.
//
// Also here: the layer commands ("layer_select", "layer_position", "layer_delete").
#pragma once

#include "model/dnode.h"

#include <QString>
#include <cstdint>
#include <optional>

// Where a layer's automatic text comes from (the choices of "string_usage").
enum STRING_USAGE : uint8_t {
    usage_string = 0,    // text to initialise the field with
    usage_query = 1,     // automation field name, queried when the page is recalled
    usage_macro = 2,     // a macro that returns the text
    usage_replace = 3,   // automation field name of a template field
    usage_sql = 4,       // an SQL request
    usage_clock = 5,     // a clock or timer
    usage_none = 6,      // no automatic updating
};

// Roles read from the beginning of a layer's name.
enum LAYER_ROLE : int { role_none = 0, role_v1 = 1, role_v2 = 2, role_clip = 11, role_l1 = 21, role_l2 = 22, role_l3 = 23 };

class LAYER : public DNODE {
    DECLARE_KCLASS(LAYER)

public:
    ~LAYER() override;
    LAYER& operator=(const LAYER& other);

    void Serialize(ARCHIVE& archive) override;
    void EditDone(KOBJ* edited) override;
    KOBJ* Clone() const override;
    bool IsEquivalent(const KOBJ* other) const override;
    bool IsSimilar(const KOBJ* other) const override;
    LAYER* GetLayer() override { return this; }
    void OnBecomeCurrent() override;
    void OnLoseCurrent() override;
    void AddMarkers(MARKER_LIST* list) override;
    void DropMarkers() override;

    // The five operations layers add. GetBox: the layer's world area (a field answers its
    // own); the box accessor of every node stays DNODE::GetBox().
    using DNODE::GetBox;
    virtual void GetBox(DRECT& out);
    virtual void GetBoxForEdit(DRECT& out, int option);
    virtual void GetLayerName(QString& out) const;
    virtual const QString* GetLayerNameBuffer() const;
    // The name base, or base(n) with the first n from 2 that no layer of the current
    // title document uses.
    virtual void MakeUniqueName(QString& out, const QString& base) const;

    // A field takes automatically updated text (flag 1: from a template).
    virtual void SetAutoUpdateText(const QString& text, int flag);

    // ---- fields ----
    void SetLayerName(const QString& name);
    bool HasNameObject() const { return m_name.has_value(); }
    void SetAssociated(const QString& text);
    void GetAssociated(QString& out) const;
    const QString* GetAssociatedBuffer() const;
    // Word n (from 0) of the name, words split at blanks and semicolons.
    void GetNameWord(QString& out, int n) const;
    int GetNameRole() const;
    // The role a text gives by how it begins ("V1;", "V2;", "C;", "L1;" ...; case counts).
    static int RoleOf(const QString& text);
    uint32_t SetAutomationId(uint32_t id);
    uint32_t AutomationId() const { return m_automation_id; }
    uint8_t SamePriority() const { return m_same_priority; }
    void SetSamePriority(uint8_t value) { m_same_priority = value; }
    bool IsLocked() const { return m_locked != 0; }
    void SetLocked(bool locked) { m_locked = locked ? 1 : 0; }
    bool IsKeyhole() const { return m_keyhole != 0; }
    void SetKeyhole(bool keyhole) { m_keyhole = keyhole ? 1 : 0; }
    const QString& String() const { return m_string; }
    void SetString(const QString& text) { m_string = text; }
    uint8_t StringUsage() const { return m_string_usage; }
    void SetStringUsage(uint8_t usage) { m_string_usage = usage; }
    double Frequency() const { return m_frequency; }
    void SetFrequency(double seconds) { m_frequency = seconds; }
    const QString& UpdateMacro() const { return m_update_macro; }
    void SetUpdateMacro(const QString& text) { m_update_macro = text; }
    uint64_t DueTick() const { return m_due_tick; }

    // The schema this layer is written with.
    uint16_t StoreSchema() const;

    // ---- neighbours and numbers ----
    LAYER* GetNextLayer(bool wrap) const;
    LAYER* GetPrevLayer(bool wrap) const;
    int GetLayerNumber() const;

    // ---- automatic update ----
    void ArmAutoUpdate();
    void StartAutoUpdate();
    void CheckAutoUpdate();
    void RunAutoUpdate();
    // False while no layer anywhere in the program has an automatic update due: a document's
    // service then has no layer to look for in its tree.
    static bool AnyAutoUpdateDue();
    // A text (or macro) the layer received becomes @auto_update_result; with an update
    // macro the macro's text replaces it. False when the macro gave no value or may not run.
    bool ProcessUpdateResult(const QString& text, QString* result);

protected:
    LAYER(KCLASS* record, FBOX* box, LOOK* look, TFORM* xform, uint8_t same_priority, uint8_t show, uint8_t locked,
          uint8_t keyhole, const QString* name, const QString* associated, const QString& string, uint8_t usage,
          double frequency, uint32_t automation_id, const QString& update_macro);
    // What archives make.
    explicit LAYER(KCLASS* record);
    LAYER(const LAYER& other);

    // The layer fields after the node part, for the layer's schema.
    void SerializeLayerFields(ARCHIVE& archive, uint16_t schema);

    uint8_t m_same_priority = 0;
    uint8_t m_locked = 0;
    std::optional<QString> m_name;
    std::optional<QString> m_associated;
    uint8_t m_keyhole = 0;
    uint32_t m_automation_id = 0;
    QString m_string;
    uint8_t m_string_usage = usage_none;
    double m_frequency = 0.0;
    QString m_update_macro;

private:
    void TakeOwnParts();
    // Every change of the due tick goes through here: it keeps the count of layers with one.
    void SetDueTick(uint64_t tick);

    uint64_t m_due_tick = 0;
};

// A node that is a layer, else null: display nodes answer GetLayer with themselves only when
// they are layers (a letter answers with its field), which costs one virtual call where
// dynamic_cast would search the class tree of every letter a walk meets.
inline LAYER* as_layer(KNODE* node)
{
    DNODE* display = as_dnode(node);
    LAYER* layer = display ? display->GetLayer() : nullptr;
    return layer && static_cast<DNODE*>(layer) == display ? layer : nullptr;
}

// The text of the last automatic update result (@auto_update_result).
const QString& auto_update_result();
void set_auto_update_result(const QString& text);

// The layer commands; they take the current title document (made when none is open).
// which: layer 0 (number), next 1, previous 2, first 3, last 4.
void cmd_layer_select(int32_t which, int32_t number);
// command: set 5 (number), forward 6, backward 7, to_front 8, to_back 9.
void cmd_layer_position(int32_t command, int32_t number);
void cmd_layer_delete();

// What the commands that make layers share: with attach set and a title document open the
// new layer becomes the graphic's last layer, its origin the centre of its box ("Too many
// layers!", raised as the routine's error, when the graphic takes no more); with add it is
// selected and moved to the front. The layer ends on the temporary list.
void place_new_layer(LAYER* layer, int32_t attach, int32_t add, void (*routine)());

// The most layers a graphic takes while the restrict preference limits them.
inline constexpr int restricted_layer_limit = 5;
