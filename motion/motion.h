// MOTION (type 21): the sequence event that plays a motion the operator made in the motion
// editor, read from the .mot file it names, or the motion open in the motion window when
// it names none. "Smooth motion playback" is its one option (dialog 253).
//
// A named motion is read into a document of the effect's own for each play. A motion file
// refused on reading (a feature this machine cannot play) fails the event with the
// refusal's message; one that cannot be found or read plays the default motion.
//
// Archive form: u16 schema (2 when smooth, else 1), the motion effect level, the motion
// name (relative to the document's folder in a file), and for schema 2 the smooth byte.
#pragma once

#include "klang/action.h"
#include "motion/motion_effect.h"

#include <QDialog>
#include <QString>
#include <cstdint>
#include <functional>

class QCheckBox;

class MOTION : public MOTION_EFFECT {
    DECLARE_KCLASS(MOTION)

public:
    static constexpr uint16_t schema = 2;

    // No motion name; smooth (the setting's own default). The settings are not read: the
    // archive reader makes objects through it where none may exist.
    MOTION();
    MOTION(const EFFECT_SETTINGS& settings, const QString& motion_name, int32_t smooth);
    // The source's settings with the motion name given; smooth from a MOTION source, else
    // from the settings.
    MOTION(const EFFECT* source, const QString& motion_name);
    ~MOTION() override;

    KOBJ* Clone() const override;
    ACTION* GetAction() const override;
    // The same motion name (exactly: file names are case-sensitive) and the effect level.
    bool IsEquivalent(const KOBJ* other) const override;
    void Serialize(ARCHIVE& archive) override;
    int32_t GetType() const override { return effect_motion; }
    bool AffectsLayers() const override { return false; }
    bool AffectsBackground() const override { return false; }
    bool IsAllowedRestricted(int32_t components) const override { return components == components_all; }
    bool HasOptions() const override { return true; }
    void ShowOptions() override { EditOptions(); }
    int GetSmoothPlayback() const override { return m_smooth; }
    void BuildMotion() override;

    // Empties the document and reads the named file into it (".mot" added to a name
    // without one, looked up through the motion files' template); the open's answer.
    int LoadMotion(MOTION_DOC& document);
    // Dialog 253; true after OK.
    bool EditOptions();

    const QString& GetMotionName() const { return m_motion_name; }
    // A name given anew takes the mark of the work under way as its giver.
    void SetMotionName(const QString& name)
    {
        m_motion_name = name;
        m_motion_name_mark = current_remote_mark();
    }
    // Who gave the motion's name (klang/remote_mark.h): the script is opened under it.
    const REMOTE_MARK& GetMotionNameMark() const { return m_motion_name_mark; }
    // The graphic's file and a script's name that says its folder (a plain name is found
    // among the motion folders when the motion plays).
    QStringList NamedFiles() const override;
    int32_t GetSmooth() const { return m_smooth; }
    void SetSmooth(int32_t smooth) { m_smooth = smooth ? 1 : 0; }
    // The file LoadMotion reads for the name (empty name: empty).
    static QString MotionPath(const QString& name);

private:
    QString m_motion_name;
    REMOTE_MARK m_motion_name_mark;
    int32_t m_smooth = 1;
};

// Dialog 253, "Motion Playback Options".
class MOTION_OPTIONS_DLG : public QDialog {
public:
    enum ITEM : int { id_ok = 1, id_cancel = 2, id_smooth = 1821 };
    explicit MOTION_OPTIONS_DLG(MOTION& motion, QWidget* parent = nullptr);
    ~MOTION_OPTIONS_DLG() override;
    QCheckBox* Smooth() const { return m_smooth; }
    void accept() override;

private:
    KPTR<MOTION> m_motion;
    QCheckBox* m_smooth = nullptr;
};

// How dialog 253 is run; tests put in their own and put it back. Unset: QDialog::exec
// where a person can answer, else the dialog is logged and cancelled.
struct MOTION_DIALOG_HOOKS {
    std::function<void(QDialog& dialog)> run_modal;
};
MOTION_DIALOG_HOOKS& motion_dialog_hooks();

// `motion`: the common effect parameters, then the motion file and the smooth flag. With
// insert and an open sequence the effect becomes an event at the cursor, like every
// creating command's, else it is returned on the temporary list.
EFFECT* cmd_motion(int32_t control, double time, int32_t components, const QString& name, double rate,
                   int32_t units, int32_t insert, int32_t play, int32_t preset, const QString& intime,
                   const QString& outtime, int32_t channel, const QString& motionname, int32_t smooth);
ACTION* make_motion(const EFFECT& effect);
int32_t call_motion(uint32_t flags, const EFFECT_SETTINGS& settings, bool insert, const QString& motion_name,
                    int32_t smooth);
