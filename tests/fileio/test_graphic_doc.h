// A graphic document as the file road sees one: the document base with the graphic's file
// interface, a body of typefaces (as its file holds them: a name and a style) and a text,
// and an optional stored picture. It stands where the title document will, and records
// what the road asked of it. Read from a file, it names the typefaces the machine lacks in
// its load warnings, as the title's fonts do.
#pragma once

#include "core/kobj.h"
#include "shell/graphic_file_interface.h"
#include "shell/divud_doc.h"

#include <QString>
#include <vector>

// A typeface a test graphic uses: the face's name and whether it is bold.
struct TEST_FACE {
    QString typeface;
    bool bold = false;
};

class TEST_GRAPHIC_DOC : public DIVUD_DOC, public GRAPHIC_FILE_INTERFACE {
    DECLARE_SERIAL_CLASS(TEST_GRAPHIC_DOC)

public:
    void Serialize(ARCHIVE& archive) override;
    int GetPictureCount(int* pictures, bool* embedded) override;
    KOBJ* MakePicture(int index) override;

    void SetFitChoices(int nonnative_aspect, int unknown_resolution) override;
    bool HasLoadedFile() const override { return loaded; }
    void ResetToNewGraphic() override { ++resets; }
    bool UsesItselfAsTexture(const QString& path) const override;
    void ClearSelectionMarks() override { ++selection_clears; }
    void SetSaveOptions(const GRAPHIC_SAVE_OPTIONS& options) override { save_options = options; }
    QString GraphicText() const override { return text; }
    bool HasStoredGlyphs() const override { return stored_glyphs; }
    void SetShownFromBitmap(bool shown) override { shown_from_bitmap = shown; }

    QString text;
    std::vector<TEST_FACE> faces;
    bool store_picture = false;
    bool stored_glyphs = false;
    QString texture;   // a file it shows as a texture

    // What the road did.
    int fit_nonnative = -1;
    int fit_unknown = -1;
    int resets = 0;
    int selection_clears = 0;
    bool loaded = false;
    bool shown_from_bitmap = false;
    GRAPHIC_SAVE_OPTIONS save_options;

protected:
    bool TakeLoadedContents(DIVUD_DOC& loaded_document) override;
};

// Whether the machine holds the typeface, as far as the test graphic knows: the one face
// every test machine has.
bool test_face_installed(const QString& typeface);
