// The background key sheet's fixture over a floor's own: the graphic worked in, whose
// background the operator has made the colour bars (an undo step of their own before the
// sheet), the commands the sheet runs learned, the sheet's hooks put back after the test.
// The floor's fixture says how the graphic is opened and how its work settles.
#pragma once

#include "support/sheet_test_support.h"

#include "core/memfile.h"
#include "editviews/titleview/getmask_sheet.h"
#include "model/graphic_menu.h"
#include "model/kgen_doc.h"
#include "pixels/color_shader.h"
#include "shell/main_frame.h"
#include "shell/undoer.h"
#include "support/language_support.h"

#include <QByteArray>
#include <QString>
#include <gtest/gtest.h>
#include <memory>

template <class Base>
class GetmaskSheetFixture : public Base {
protected:
    // The floor's graphic worked in, current: document and main set (a fatal failure where
    // it did not come).
    virtual void OpenTheGraphic() = 0;
    // The floor's work after a command is done (false when it never settled).
    virtual bool Settled() = 0;
    // What the floor puts back before its own tear-down.
    virtual void PutBack() {}

    void SetUp() override
    {
        OpenTheGraphic();
        if (::testing::Test::HasFatalFailure())
            return;
        show_graphic_window_menus(main, true);
        ASSERT_NE(get_undoer(), nullptr);
        ASSERT_TRUE(get_undoer()->IsEnabled());
        // The operator's own step before the sheet: the colour bars as the background.
        ASSERT_EQ(Run("colorbars"), "");
        ASSERT_TRUE(Settled());
        bars_title = get_undoer()->UndoTitle();
        m_learning = std::make_unique<sheet_test::LEARNING_SCOPE>();
        m_hooks = getmask_sheet_hooks();
    }
    void TearDown() override
    {
        getmask_sheet_hooks() = m_hooks;
        m_learning.reset();
        if (UNDOER* undoer = get_undoer())
            undoer->InjectWriteFailure(-1);
        PutBack();
        Base::TearDown();
    }

    static QString Run(const QString& text) { return ktest::run_text(text).error; }
    QByteArray Bytes() const
    {
        MEMFILE image;
        document->StoreToFile(image);
        return QByteArray(reinterpret_cast<const char*>(image.Data()), qsizetype(image.Length()));
    }
    // The key colour of these sheets: the bars' own 75 % yellow (the bars darker than it
    // are cut by luminance, the yellow bar by chrominance).
    static KPTR<KCOLOR> Yellow() { return KPTR<KCOLOR>(new KCOLOR(color_model_rgb, 75.0, 75.0, 0.0, 100.0)); }

    MAIN_FRAME* main = nullptr;
    KGEN_DOC* document = nullptr;
    QString bars_title;

private:
    std::unique_ptr<sheet_test::LEARNING_SCOPE> m_learning;
    GETMASK_SHEET_HOOKS m_hooks;
};
