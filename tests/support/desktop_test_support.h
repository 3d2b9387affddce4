// A desktop for the desktop tests: the language, the program's templates in a document
// manager, a main frame of a fixed size with its desktop manager, an undo manager, a
// scripted presenter, a recorder that collects learned lines, and a preview and program
// graphic made on demand as the channel controller will. Everything is put back after.
#pragma once

#include "klang/presenter.h"
#include "shell/window_layout.h"
#include "support/program_templates.h"

#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

class CHILD_FRAME;
class DESKTOP_MANAGER;
class DIVUD_DOC;
class DOC_MANAGER;
class MAIN_FRAME;
class UNDOER;

class DesktopTest : public ::testing::Test {
public:
    DesktopTest();
    ~DesktopTest() override;

    // Lines learned while recording is on.
    static QStringList& Learned();
    static bool& Recording();

protected:
    void SetUp() override;
    void TearDown() override;

    // A new visible document of the kind on channel a; its frame.
    DIVUD_DOC* Open(int kind);
    CHILD_FRAME* FrameOf(const DIVUD_DOC* document) const;
    // The preview (number 2) and program (number 1) graphics, made when missing.
    DIVUD_DOC* Preview();
    DIVUD_DOC* Program();
    DIVUD_DOC* FindOutput(int selector) const;
    // The metrics the layouts of these tests use: the frame's desk, 4:3, Windows-like frames.
    static DESKTOP_METRICS Metrics();
    // Processes posted events (deferred deletes of closed frames included).
    static void Settle();

    // Set before SetUp by a test of the desk whose kinds' own classes stand on higher floors:
    // the documents it makes for them (program_templates.h).
    STAND_IN_DOCUMENTS stand_in_documents;
    std::unique_ptr<DOC_MANAGER> manager;
    MAIN_FRAME* frame = nullptr;
    std::unique_ptr<DESKTOP_MANAGER> desktop;
    std::unique_ptr<UNDOER> undoer;
    SCRIPTED_PRESENTER presenter;

private:
    struct SAVED;
    std::unique_ptr<SAVED> m_saved;
};
