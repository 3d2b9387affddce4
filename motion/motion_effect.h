// MOTION_EFFECT: the transition that plays a motion. Before it runs, the motion document's
// applier turns the motion objects into sprites (pre-rendered pictures of the moving parts
// of the outgoing and incoming graphics); every frame is the sprites composited at the
// places their motions give for the frame's position. MOTION (a .mot file or the motion
// window's motion) and the transition motions derive from it.
//
// Playing: set-up builds the sprites (or refuses the motion, the error thrown when the job
// is polled), the job runs the transition frame loop on the effect worker. A hold point
// stops the position at its time; the loop then shows the held frame on every field and
// waits for the trigger event before it goes on. The sprites and the hold points are the
// worker's while a job runs: changing them then is a program error.
#pragma once

#include "core/kobj_list.h"
#include "effects/trans_effect.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>

class KGEN_DOC;
class MOTION_DOC;
class SORTED_OBJECT_LIST;

class MOTION_EFFECT : public TRANS_EFFECT {
    DECLARE_KCLASS(MOTION_EFFECT)

public:
    enum JOB_STATE : int32_t { job_idle = 0, job_set_up = 1, job_ready = 2, job_failed = 3 };
    // The refusals of set-up, in the order they are looked for (error_no_motion last).
    enum ERROR_CODE : int32_t {
        error_none = 0, error_no_motion = 1, error_plugin = 2, error_rotation = 3, error_dve_progress = 4,
        error_blur = 5, error_ref_scheme = 6, error_motion_obj = 7, error_scale = 8,
    };

    ~MOTION_EFFECT() override;

    // Schema word 1, then the transition level.
    void Serialize(ARCHIVE& archive) override;
    int SetupRenderings() override;
    // Frame n of ComputeFrameCount (at most 1.0): the program graphic at 0.0, else the
    // sprites at the position. Still frames ignore hold points: they show the motion's own
    // time, and leave the trigger event alone.
    void RenderFrame(int32_t frame) override;
    int StartJob() override;
    int RunJobStep() override;
    void EndJob() override;
    int Prepare() override;
    // On the worker, once a pass: hold points at or before the position stop it there.
    void OnPosition(double& position) override;
    // A stepped frame: the sprites' clips take the position; no hold point is consumed.
    void OnSteppedPosition(double position) override;
    bool IsVertical() const override { return false; }
    bool ComposeField(double position, FBUF& field) override;

    // Once the run is over the program graphic's pending redraw is dropped, not drawn: what
    // went on air is the effect's last frame.
    void PrepareDocument(KGEN_DOC* document) override;
    virtual int GetSmoothPlayback() const { return 0; }
    // Finds or makes the motion document (motion_doc); the base has none.
    virtual void BuildMotion() {}
    // Ends any job, rebuilds the hold points from the sprites and submits the job.
    virtual int RestartJob();

    void SetSpriteClipTimes(double position);
    void SetSpritePassCount(int count);
    // Codes 1 to 8: the message becomes the error text and is thrown; 0 nothing.
    void ReportPlaybackError();
    static QString ErrorMessage(int32_t code);

    MOTION_DOC* GetMotionDoc() const { return m_motion_doc; }
    int32_t GetJobState() const { return m_job_state; }
    int32_t GetErrorCode() const { return m_error_code; }
    const SORTED_OBJECT_LIST* GetHoldPoints() const { return m_hold_points.get(); }
    // The hold list, made when there is none yet.
    SORTED_OBJECT_LIST& HoldList();
    KOBJ_LIST& SavedSprites() { return m_saved_sprites; }
    // The job stands at a hold, waiting for the trigger (read from the main thread).
    bool IsHolding() const { return m_holding.load() != 0; }
    // The worker has the effect's job.
    bool JobRunning() const;

protected:
    explicit MOTION_EFFECT(KCLASS* record);
    MOTION_EFFECT(KCLASS* record, const EFFECT_SETTINGS& settings);
    MOTION_EFFECT(KCLASS* record, const EFFECT* source);

    void SerializeMotionEffect(ARCHIVE& archive);
    // The document the effect plays: the motion window's (never deleted here) or one of
    // its own, owned.
    void SetMotionDoc(MOTION_DOC* document, bool owned);
    bool OwnsMotionDoc() const { return m_owned_doc != nullptr; }

private:
    // Throws a program error while the worker runs the job: what it reads is fixed.
    void RequireNoJob(const char* what) const;
    int32_t CheckRefusals() const;
    void RestoreSprites();
    void SaveSprites();
    void ForgetMotionDoc();
    // The picture of a position into the buffer.
    void Draw(double position, FBUF& out);

    MOTION_DOC* m_motion_doc = nullptr;          // not counted
    std::unique_ptr<MOTION_DOC> m_owned_doc;
    std::unique_ptr<SORTED_OBJECT_LIST> m_hold_points;
    KOBJ_LIST m_saved_sprites;
    int32_t m_job_state = job_idle;
    int32_t m_error_code = error_none;
    bool m_restarting = false;
    // Worker words: set by RestartJob before the job is submitted, then the worker's.
    bool m_holds_wait = true;
    double m_held_time = 0.0;
    int m_pass_count = 0;
    std::atomic<int> m_holding{0};
};
