// What the video tests share: a fresh program state around each test (settings stores,
// the language, the hardware settings, the preferences, the world), a title document that
// stands in for the real one and records what is asked of it, and a main window with the
// graphic template, the platform and the channel controller.
#pragma once

#include "klang/presenter.h"
#include "shell/divud_doc.h"
#include "video/title_channel_doc.h"

#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

class CHANNEL_CONTROLLER;
class DOC_MANAGER;
class MAIN_FRAME;
class QMdiSubWindow;
class TV_PLATFORM;
class VIDEO_CHANNEL;

// A title document: it keeps its content as a text and notes every call in `calls`.
class FAKE_TITLE : public DIVUD_DOC, public TITLE_CHANNEL_DOC {
public:
    int ConnectOutput(TV_PLATFORM* platform, VIDEO_CHANNEL* channel) override;
    void ExchangeOutputs(TITLE_CHANNEL_DOC& other) override;
    void ShowDrawGraphic() override { calls << "draw buffer"; }
    bool GetShowKey() const override { return show_key; }
    void SetShowKey(bool on) override { show_key = on; }
    void RepaintNow() override { calls << "repaint"; }
    void RenderToCompletion() override { calls << "render all"; }
    void RenderPendingNow() override { calls << "render pending"; }
    void SelectAll(int select) override { calls << QStringLiteral("select %1").arg(select); }
    void CopyFrom(TITLE_CHANNEL_DOC& source) override;
    QString GetAssociatedClip() const override { return clip; }
    QString GetAssociatedExtClip() const override { return external_clip; }
    void VideoStandardChanged(bool narrowed) override { calls << (narrowed ? "standard narrowed" : "standard"); }
    // The label the controller gives, with the number of a second window as the
    // framework writes it.
    QString GetTypeName() const override;

    QString content;
    TV_PLATFORM* platform = nullptr;
    VIDEO_CHANNEL* channel = nullptr;
    bool show_key = false;
    QString clip;
    QString external_clip;
    QStringList calls;
};

// Fresh stores and program state before, and nothing left behind after.
class VideoTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs command text; the language error's message, or empty.
    static QString Run(const QString& text);
    // The hardware settings as start-up makes them, and the world from the preferences.
    static void StartHardware();

    SCRIPTED_PRESENTER presenter;

private:
    PRESENTER* m_previous_presenter = nullptr;
};

// The main window with title documents: a document manager whose graphic template makes
// FAKE_TITLEs in frames of the main window, the software platform opened, and the channel
// controller installed.
class TitleWindowsTest : public VideoTest {
protected:
    TitleWindowsTest();
    ~TitleWindowsTest() override;
    void SetUp() override;
    void TearDown() override;

    // The graphics template's folder (read-next steps through it).
    static QString TitlesFolder();
    // The frame of a document, or null.
    static QMdiSubWindow* FrameOf(DIVUD_DOC* document);
    FAKE_TITLE* Preview();
    FAKE_TITLE* Program();

    std::unique_ptr<MAIN_FRAME> main_frame;
    std::unique_ptr<DOC_MANAGER> manager;
    std::unique_ptr<TV_PLATFORM> platform;
    std::unique_ptr<CHANNEL_CONTROLLER> channels;
    int created = 0;   // title documents the controller had made
};
