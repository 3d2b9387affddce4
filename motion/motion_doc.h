// MOTION_DOC: the document of kind 16, one motion kept in a .mot file. A motion is an
// ordered list of MOTION_OBJ, each with its SPLINE_MOTION_DESC; the document also keeps
// the motion editor's selection (current object, channel and point), the editor's time
// cursor, and the playback settings of the motion (rate and units, affected channel,
// waiting for a GPI trigger, compositing order). Only one is open at a time; others reach
// it through get_motion_doc.
//
// The editor's panes change a motion only through the operations here (selection, object
// list, channels, points, timing, properties): each marks the document modified, updates
// the other views with a MOTION_HINT and a hint code, and, where listeners outside the
// document care, sends a message on motion_notifier.
//
// File body (little-endian, after the native header): u16 schema 1..6, the object list
// (u16 1, count, objects), then by schema: preview-over-program (3+), reserved word (4+),
// rate f64, rate units, wait for GPI (5+), affected channel (6). Schema 1 holds the old
// sprite records, converted to motion objects as they are read. Memory images (undo, the
// clipboard) add the selection and the time cursor.
#pragma once

#include "core/kobj_list.h"
#include "shell/divud_doc.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

class CURVE;
class DOC_VIEW;
class EFFECT;
class EFFECT_RENDERING_BASE;
class EFFECT_RENDERING_LIST;
class FBUF;
class KGEN_DOC;
class LAYER_MOTION_OBJ;
class MOTION_SPRITE;
class SORTED_OBJECT_LIST;
class DVE_PLUGIN;
class LAYER_DESC;
class MOTION_OBJ;
class MOTION_PARAM;
class MOTION_TIMING;
class NOTIFY_TARGET;
struct CURVE_POINT;

// What the views are told with every update: the selection at the time of the update.
struct MOTION_HINT {
    int32_t object = -1;
    int32_t channel = -1;
    int32_t point = -1;
};

// Hint codes handed to the views.
enum MOTION_HINT_CODE : int {
    hint_object_changed = 100,
    // The forms write what they show into the motion (no operation of the document sends it).
    hint_store_forms = 101,
    hint_object_added = 102,
    hint_object_deleted = 103,
    hint_motion_reloaded = 104,
    hint_object_edited = 105,
    hint_kind_changed = 106,
    // The timing view forgets its drag and draws its rows afresh (no operation sends it).
    hint_rows_reset = 107,
    hint_outgoing_changed = 108,
    hint_object_replaced = 109,
    hint_plugin_set = 110,
    hint_channel_changed = 111,
    hint_point_changed = 112,
    hint_point_added = 113,
    hint_point_deleted = 114,
    hint_point_moved = 116,
    hint_channel_active = 118,
    hint_idle_refresh = 119,
    hint_time_changed = 120,
    hint_start_changed = 121,
    hint_end_changed = 122,
    hint_range_moved = 123,
    hint_overlap_changed = 124,
    hint_hold_changed = 125,
    hint_linked_changed = 126,
    hint_curve_replaced = 128,
    hint_timing_replaced = 129,
};

// The hints after which a pane shows the current object afresh: another object is current,
// one was added, deleted or put in the current one's place, the motion was reloaded, or the
// object's kind, side or plug-in changed.
inline bool is_object_hint(intptr_t hint)
{
    return (hint >= hint_object_changed && hint <= hint_motion_reloaded && hint != hint_store_forms) ||
           (hint >= hint_kind_changed && hint <= hint_plugin_set);
}

// Messages on motion_notifier.
enum MOTION_MESSAGE : uint16_t {
    motion_time_changed = 9253,
    motion_structure_changed = 9254,
    motion_channel_changed = 9255,
    motion_timing_link = 9258,
    motion_rate_changed = 9264,
    motion_point_value = 9266,
    motion_wait_for_gpi = 9324,
    motion_affected_channel = 9325,
};

// Message 9264 carries the rate itself in its second value (a posted message may be
// delivered after its sender is gone, so never a pointer to it).
intptr_t motion_rate_message_value(double rate);
double motion_rate_of_message(intptr_t value);

// One edit the timing view makes while a bar is dragged: the object it edits and how it
// applies a delta to that object's timing. Apply answers 0, 1 (the delta is reduced by
// the adjustment given back) or 2 (stop).
class TIMING_EDIT {
public:
    virtual ~TIMING_EDIT();
    virtual int32_t GetObject() const = 0;
    virtual int Apply(MOTION_TIMING& timing, double delta, double* adjustment) = 0;
};

// What the motion document asks of the windows around it. Unset members: that part is not
// there (headless runs, tests).
struct MOTION_DOC_HOOKS {
    // The motion frame's "Current point value" (message 9266 carries the two values).
    std::function<void(double x, double y)> show_point_value;
    // The effect document follows the editor's time cursor.
    std::function<void(double t)> effect_time;
    // "Append Motion": the program's open dialog for the motion template; empty when
    // cancelled.
    std::function<QString()> choose_append_file;
};
MOTION_DOC_HOOKS set_motion_doc_hooks(const MOTION_DOC_HOOKS& hooks);
const MOTION_DOC_HOOKS& motion_doc_hooks();

class MOTION_DOC : public DIVUD_DOC {
    DECLARE_SERIAL_CLASS(MOTION_DOC)

public:
    static constexpr int kind = 16;
    static constexpr uint16_t body_schema = 6;
    static constexpr double default_rate = 3.0;

    MOTION_DOC();
    ~MOTION_DOC() override;

    // ---- the object list ----
    KOBJ_LIST& Objects() { return m_objects; }
    int GetObjectCount() const { return m_objects.GetCount(); }
    // The element at the index when it is a motion object, else null.
    MOTION_OBJ* GetMotionObj(int32_t index) const;
    MOTION_OBJ* GetCurrentObject() const { return GetMotionObj(m_current_object); }
    // The channel's parameter of the object (index -1: the current one); null without an
    // object, a description, or with a channel outside 1..13.
    MOTION_PARAM* GetParam(int channel, int32_t index = -1) const;
    MOTION_PARAM* GetCurrentParam() const { return GetParam(m_current_channel, -1); }

    // Null: a new incoming background object with the default motion. Added at the tail,
    // made current; hint 102 with modify, then 9254.
    void AppendObject(MOTION_OBJ* object);
    // The outgoing and the incoming graphic object of a new motion, each with its opacity
    // channel live (the outgoing one over 0..0.1).
    void MakeDefaultObjects();
    void RemoveObject(int32_t index);
    // Fewer than two objects: the whole motion is cleared.
    void DeleteCurrentObject();
    void DeleteMarkedObjects();
    bool AnyObjectMarked() const;
    void UnmarkObjects();
    // motion_list insert: the marked objects go, then a new object is appended.
    void InsertAction();
    void ReplaceCurrentObject(MOTION_OBJ* object);
    void ReplaceCurrentObjectFrom(MOTION_OBJ* object, DOC_VIEW* sender);
    void EndObjectEdit();
    // Saved-document undo item, then every object of the other document at the tail.
    void AppendObjectsFrom(MOTION_DOC& other);
    // Empties the motion through the command clear (type motion), then 9254.
    void ClearMotion();
    // What clearing does: both lists emptied, the selection back at the start.
    void Reset();

    // ---- undo items ----
    void RecordSavedCheckpoint();
    void RecordEditCheckpoint();
    void RecordIndexCheckpoint();

    // ---- selection ----
    int32_t GetCurrentObjectIndex() const { return m_current_object; }
    int32_t GetCurrentChannel() const { return m_current_channel; }
    int32_t GetCurrentPointIndex() const { return m_current_point; }
    // Negative indices are ignored; an index past the end leaves no current object.
    void SetCurrentObject(int32_t index, bool modify);
    void SelectObject(int32_t index, DOC_VIEW* sender, bool modify);
    void SetCurrentChannel(int32_t channel, DOC_VIEW* sender, bool modify);

    // ---- views and notifications ----
    void UpdateViews(int hint, DOC_VIEW* sender, bool modify);
    const MOTION_HINT& GetHint() const { return m_hint; }
    // The code of the last update (for whoever watches the document without a view).
    int LastHintCode() const { return m_last_hint_code; }
    void NotifyRate();
    void NotifyWaitForGpi();
    void NotifyAffectedChannel();
    // Each view reports its first update; the last one starts a new motion.
    void ViewInitialised(int hint);
    uint32_t GetPendingIdleFlags() const { return m_pending_idle; }
    void SetPendingIdleFlags(uint32_t bits) { m_pending_idle |= bits; }
    void ClearPendingIdleFlags(uint32_t bits) { m_pending_idle &= ~bits; }
    // A pane's reload on a hint: at once, or, while the pane is itself writing into the
    // motion, owed to it (its bit) until the idle pass's refresh.
    void ReloadPaneOrDefer(bool pane_writing, uint32_t bit, const std::function<void()>& reload);

    // ---- playback settings ----
    double GetRate() const { return m_rate; }
    void SetRate(double rate) { m_rate = rate; }
    uint32_t GetRateUnits() const { return m_rate_units; }
    void SetRateUnits(uint32_t units) { m_rate_units = units; }
    uint32_t GetAffectedChannel() const { return m_affected_channel; }
    void SetAffectedChannel(uint32_t channel) { m_affected_channel = channel; }
    uint32_t GetWaitForGpi() const { return m_wait_for_gpi; }
    void SetWaitForGpi(uint32_t flag) { m_wait_for_gpi = flag; }
    uint32_t GetPreviewOverProgram() const { return m_preview_over_program; }
    uint32_t GetReservedWord() const { return m_reserved; }
    void SetReservedWord(uint32_t word) { m_reserved = word; }
    double GetCurrentTime() const { return m_current_time; }
    uint16_t GetSchemaToWrite() const;

    // ---- editing operations (motion_doc_edit.cpp) ----
    void SetChannelActive(int channel, bool active, DOC_VIEW* sender);
    int IsChannelIgnored(int channel) const;
    void SetChannelCurve(CURVE* curve, DOC_VIEW* sender, MOTION_PARAM* param = nullptr);
    void ResetCurrentChannel(MOTION_OBJ* object);

    CURVE* GetCurrentCurve() const;
    const CURVE_POINT* GetCurrentPoint() const;
    int GetCurrentPointType() const;
    int GetCurrentPointSmoothness() const;
    bool CanCurrentPointBeSmooth() const;
    bool CanCurrentPointBeSymmetric() const;
    void SetCurrentPoint(int32_t index, DOC_VIEW* sender, bool modify);
    void NextPoint(DOC_VIEW* sender);
    void PrevPoint(DOC_VIEW* sender);
    void AddPoint(double x, double y, double z, DOC_VIEW* sender);
    void DeletePoint(DOC_VIEW* sender);
    void MovePoint(double dx, double dy, double dz, DOC_VIEW* sender);
    void SetPointValue(double y, int32_t index, MOTION_PARAM* param, DOC_VIEW* sender);
    void SetCurrentPointType(int type, DOC_VIEW* sender);
    void SetCurrentPointSmoothness(int smoothness, DOC_VIEW* sender);

    uint32_t GetMotionKind() const;
    void SetMotionKind(uint32_t kind, DOC_VIEW* sender);
    void SetDvePlugin(const DVE_PLUGIN* plugin, DOC_VIEW* sender);
    DVE_PLUGIN* CloneDvePlugin() const;
    int IsOutgoing() const;
    void SetOutgoing(int flag, DOC_VIEW* sender);
    int GetCurrentKind() const;
    int IsWordOrCharObject(int32_t index = -1) const;
    const LAYER_DESC* GetCurrentFirstLayer() const;
    QString GetCurrentDetailRange() const;
    int MovesUnitsSeparately(int32_t index = -1) const;
    void SetCompositeOrder(uint32_t preview_over_program);
    // 0 no conflict, 1 "Conflict - ignore action", 2 "Duplicate - alternate actions".
    int CheckConflict(int outgoing, int kind, const LAYER_DESC& first_layer, const QString& detail_range) const;

    double GetStart(int32_t index = -1) const;
    double GetEnd(int32_t index = -1) const;
    double GetOverlap(int32_t index = -1) const;
    uint32_t GetHoldBeforeMoving(int32_t index = -1) const;
    int IsLinked(int32_t index = -1) const;
    MOTION_TIMING* GetTiming(int32_t index = -1) const;
    void SetStart(double t, DOC_VIEW* sender);
    void SetEnd(double t, DOC_VIEW* sender);
    void SetOverlap(double v, DOC_VIEW* sender);
    void SetHoldBeforeMoving(uint32_t w, DOC_VIEW* sender);
    void SetLinked(int flag, DOC_VIEW* sender);
    void MoveRange(double base, double start_offset, double end_offset, double length, DOC_VIEW* sender);
    void ApplyTimingEdits(const std::vector<TIMING_EDIT*>& edits, double delta, DOC_VIEW* sender);
    // The current object's whole timing; one that breaks the motion's rules
    // (motion/motion_rules.h) changes nothing.
    void SetTiming(const MOTION_TIMING& timing, DOC_VIEW* sender);
    void SetCurrentTime(double t, DOC_VIEW* sender);

    // ---- playing: the sprites of a motion effect (motion_applier.cpp) ----
    // The sprites in drawing order: earlier ones are drawn first and end up below.
    KOBJ_LIST& Sprites() { return m_sprites; }
    int GetSpriteCount() const { return m_sprites.GetCount(); }
    MOTION_SPRITE* GetSprite(int32_t index) const;
    // Higher layers first, the background first of all; an empty sprite is dropped.
    void InsertSprite(MOTION_SPRITE* sprite);
    // The sprites of both graphics, the preview's first; the smooth flag is not used.
    void BuildSprites(EFFECT* effect, KGEN_DOC* program, KGEN_DOC* preview, int smooth = 0);
    void AddSpriteRenderings(EFFECT_RENDERING_LIST& renderings);
    void CollectHoldPoints(SORTED_OBJECT_LIST& holds) const;
    // For the sprites whose single layer plays a clip: the clip's time, the pass count.
    void SetSpriteClipTimes(double position);
    void SetSpriteJobFlags(int32_t count);
    int HasClipSprites() const;
    // One frame: every sprite evaluated for the position and composited into the target
    // over the background (null: the transparent colour).
    void RenderSprites(double position, FBUF& target, const FBUF* background, int flag);
    void ReleaseObjects() { m_objects.RemoveAll(); }
    void ReleaseSprites() { m_sprites.RemoveAll(); }
    EFFECT* GetSpriteEffect() const { return m_sprite_effect; }
    // Every sprite's times divided by the latest end (transition motions run to 1.0).
    void NormalizeSpriteTimes();

    // ---- menu commands of the motion window ----
    void OnAppendToMotion();
    void OnClearMotion() { ClearMotion(); }
    void OnInsertAction();
    void OnDeleteAction();

    // ---- DIVUD_DOC ----
    void Serialize(ARCHIVE& archive) override;
    void DeleteContents() override;
    bool OnNewDocument() override;
    // A failed open leaves the default motion, unmodified and untitled, with the load's
    // error text and refusal flags kept.
    int OpenFile(const QString& path, uint32_t flags) override;
    // Saves refuse what this machine cannot play before the file is touched.
    int SaveNative(const QString& path, bool quiet, bool selection_only) override;
    // Appends the motion of a file (file_append).
    int AppendFile(const QString& path) override { return ReadFile(path); }
    int ReadFile(const QString& path);
    int OnIdleWork() override;
    QStringList GetFileExtensions() const override;
    // A motion keeps its own coordinates: what it reads is never scaled to the current world.
    bool GetLoadScale(double*, bool*, int32_t*) const override { return false; }

protected:
    bool TakeLoadedContents(DIVUD_DOC& loaded) override;

private:
    // The list position of the index; null outside the list.
    KOBJ_LIST::POSITION PositionAt(int32_t index) const;
    // The old sprite records of a schema-1 file made motion objects.
    static void ConvertSprites(KOBJ_LIST& sprites, KOBJ_LIST& objects);
    // Stores the value into the current timing and those linked to it.
    void SetLinkedTimingValue(const std::function<void(MOTION_TIMING&)>& set);
    void Notify(DOC_VIEW* sender, uint16_t message, uintptr_t first = 0, intptr_t second = 0);
    void ShowCurrentPointValue();
    void ChannelCurveChanged(MOTION_PARAM* param);

    // ---- building sprites (motion_applier.cpp) ----
    void ResetObjectCounts();
    void BuildSpritesFor(KGEN_DOC* document, int32_t side);
    bool AddGraphicSprites();
    void AddAllLayersSprites();
    void AddBackgroundSprite();
    void AddLayerSprites();
    void AddEveryLayerSprites();
    void AddStaticSprites();
    void StaggerUnitSprites();
    void MakeGraphicSprite(MOTION_OBJ& object);
    void MakeAllLayersSprite(MOTION_OBJ& object);
    void MakeBackgroundSprite(MOTION_OBJ& object);
    // The effect's rendering of that part shared when there is one, else a rendering of its own.
    void MakeWholeSprite(MOTION_OBJ& object, EFFECT_RENDERING_BASE* rendering);
    void MakeStaticSprite(int32_t first, int32_t last);
    // Inserts what MakeSprite gave (null: nothing); the inserted sprite, else null.
    MOTION_SPRITE* InsertMade(KOBJ* made);
    std::vector<LAYER_MOTION_OBJ*> SelectLayerObjects(int32_t layer, int32_t mode) const;
    void AddObjectUnitSprites(int32_t layer, const std::vector<LAYER_MOTION_OBJ*>& objects, bool show_first);
    int32_t AssignUnitObjects(int32_t layer, const std::vector<LAYER_MOTION_OBJ*>& objects, bool show_first,
                              int32_t order, size_t* current);
    LAYER_MOTION_OBJ* FindLayerObject(int32_t layer) const;

    KOBJ_LIST m_objects;
    KGEN_DOC* m_sprite_document = nullptr;   // not counted; set during a build only
    int32_t m_sprite_side = 0;
    EFFECT* m_sprite_effect = nullptr;       // not counted
    uint32_t m_preview_over_program = 0;
    uint32_t m_reserved = 0;
    uint32_t m_affected_channel = 0;
    double m_rate = default_rate;
    uint32_t m_rate_units = 0;
    uint32_t m_wait_for_gpi = 0;
    double m_current_time = 0.0;
    int32_t m_current_object = 0;
    int32_t m_current_channel = 1;
    int32_t m_current_point = 0;
    KOBJ_LIST m_sprites;
    MOTION_HINT m_hint;
    int m_last_hint_code = 0;
    int m_views_initialised = 0;
    // OnNewDocument ran and nothing was read into the document since.
    bool m_new_pending = false;
    uint32_t m_pending_idle = 0;
};

// The open motion document (mode: the document manager's creation modes; 0 only finds
// one); null when there is none.
MOTION_DOC* get_motion_doc(int mode);
// Which motion document get_motion_doc answers (tests put their own; null: the manager's).
using MOTION_DOC_SOURCE = MOTION_DOC* (*)(int mode);
MOTION_DOC_SOURCE set_motion_doc_source(MOTION_DOC_SOURCE source);

// The undo state of the motion document (its current object and index), installed at
// start-up in front of whatever answered before; remove puts that back.
void install_motion_document();
void remove_motion_document();

// Sets both to 0: no named ranges are kept.
void named_range_lookup(const QString& name, int32_t* first, int32_t* second);
