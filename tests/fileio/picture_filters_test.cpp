// The file-type filters: the fixed rows with the program's templates, the import and
// export lists, and the lookups over the rows.
#include "fileio/picture_filters.h"

#include "fileio_test_support.h"

#include <gtest/gtest.h>

TEST(PictureFilters, RowsWithTheProgramsTemplates)
{
    ftest::DOCUMENT_WORLD world(ftest::fresh_folder("filters"));
    ftest::IMAGING_SCOPE library(false);
    struct CASE {
        int row;
        const char* text;
    };
    const CASE cases[] = {
        {0, "Vellastro Graphics (*.qvx)|*.qvx"},
        {1, "All Kavo Files |*.kvo;*.atx;*.qvx;*.sty;*.fac;*.pst;*.shd;*.aut;*.emm;*.seq;*.mcr;*.efx;*.mot;|"},
        {2, "All Files (*.*)|*.*|"},
        {3, "Select (*.qvx,*.txt,*.kvo)|*.qvx;*.txt;*.kvo|"},
        {5, "All Graphic Files |*.qvx;*.kvo;*.txt;*.bmp;*.dib;*.rle;*.g;*.fw;*.jpg;*.pct;*.pcd;*.pcx;*.pic;*.psd;"
            "*.tga;*.tif;*.txt;*.tv;*.vii;*.wmf;*.20k|"},
        {6, "All imports |*.bmp;*.dib;*.rle;*.g;*.fw;*.jpg;*.pct;*.pcd;*.pcx;*.pic;*.psd;*.tga;*.tif;*.txt;*.tv;*.vii;"
            "*.wmf;*.20k|"},
        {14, "Targa (*.tga)|*.tga|"},
        {22, "FlashPix (*.fpx)|*.fpx|"},
        {23, ""},
        {-1, ""},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(build_open_file_filter(c.row), QString(c.text));
    }
    EXPECT_EQ(document_filter(), QString("Vellastro Graphics (*.qvx)|*.qvx|"));
    EXPECT_EQ(graphic_filter_ext_copy(), QString(".qvx"));
    // Rows 6 to 21, without FlashPix while nothing reads it.
    const QString imports = import_filter_list();
    EXPECT_TRUE(imports.startsWith(build_open_file_filter(6) + build_open_file_filter(7)));
    EXPECT_TRUE(imports.endsWith("videoDesigner (*.TV)|*.tv|"));
    EXPECT_FALSE(imports.contains("fpx"));
}

TEST(PictureFilters, LookupsOverTheRows)
{
    struct CASE {
        const char* patterns;
        int row;
    };
    const CASE cases[] = {
        {"*.TGA", 14}, {"*.tga", 14}, {"*.xyz", 23}, {"*.*", 2}, {"*.bmp;*.dib;*.rle", 7},
        {"*.txt", 15}, {"", 23},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.patterns);
        EXPECT_EQ(find_filter_row(c.patterns), c.row);
    }
    EXPECT_EQ(filter_row_patterns(0), QString("*.qvx"));   // no closing bar to take off
    EXPECT_EQ(filter_row_patterns(19), QString("*.fw"));
    EXPECT_EQ(filter_row_patterns(40), QString());
    // The export list, and its lower-cased form that decides what may be written.
    const QString list = export_filter_list();
    EXPECT_TRUE(list.startsWith("All Export Types |*.bmp;*.g;*.fw;*.jpg;*.pct;*.pcx;*.psd;*.tga;*.tif;*.vii;*.wmf|"));
    EXPECT_TRUE(list.endsWith("Windows Metafile (*.wmf)|*.wmf|"));
    EXPECT_EQ(list.count(u'|'), 24);
}
