// The program's document templates in a test program that links the video side and what it
// stands on: a kind whose class is made above (the title model's graphic, the effects'
// sequence) fails the test naming the class, instead of being served silently by a plain
// document; the video side's own clocks and a kind the program serves plainly do not.
#include "shell/divud_doc.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "support/language_scope.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

TEST(LinkedDocuments, AKindWhoseClassIsMadeAboveFailsTheTestNamingIt)
{
    const struct {
        DOC_KIND kind;
        const char* doc_class;
        bool linked_here;   // the class, or no class at all, serves the kind without a failure
        const char* made;   // the class of the document made
    } cases[] = {
        {kind_graphic, "KGEN_DOC", false, "DIVUD_DOC"},
        {kind_curve, "CURVE_DOC", false, "DIVUD_DOC"},
        {kind_clocks, "CLOCKS_DOCUMENT", true, "CLOCKS_DOCUMENT"},
        {kind_emem, "EMEM_DOC", true, "DIVUD_DOC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.doc_class);
        ktest::LANGUAGE_SCOPE language(true);
        DOC_TEMPLATE* templ = language.Manager()->GetTemplate(c.kind);
        ASSERT_NE(templ, nullptr);
        ::testing::TestPartResultArray failures;
        DIVUD_DOC* document = nullptr;
        {
            ::testing::ScopedFakeTestPartResultReporter reporter(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
            document = templ->NewDocument(false, 0, 0);
        }
        ASSERT_NE(document, nullptr);
        EXPECT_STREQ(document->GetSerialClass()->name, c.made);
        if (c.linked_here) {
            EXPECT_EQ(failures.size(), 0);
        } else {
            ASSERT_EQ(failures.size(), 1);
            EXPECT_TRUE(failures.GetTestPartResult(0).nonfatally_failed());
            EXPECT_NE(std::string(failures.GetTestPartResult(0).message()).find(c.doc_class), std::string::npos)
                << failures.GetTestPartResult(0).message();
        }
    }
}
