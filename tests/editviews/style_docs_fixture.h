// The tests on the style and presets documents together: both made hidden by the running
// language, as the program makes them before their windows are opened.
#pragma once

#include "editviews/style/presets_doc.h"
#include "editviews/style/style_doc.h"
#include "editviews_fixture.h"
#include "shell/doc_manager.h"

#include <gtest/gtest.h>
#include <memory>

class StyleDocsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        language = std::make_unique<LANGUAGE_SCOPE>(true);
        presets = get_presets_doc(create_hidden);
        ASSERT_NE(presets, nullptr);
        style = get_style_doc(create_hidden);
        ASSERT_NE(style, nullptr);
    }
    void TearDown() override { language.reset(); }

    std::unique_ptr<LANGUAGE_SCOPE> language;
    PRESETS_DOC* presets = nullptr;
    STYLE_DOC* style = nullptr;
};
