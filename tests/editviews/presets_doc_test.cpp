// The style presets: the defaults of a fresh document, the six commands with their range
// errors and undo, picking the presets from a graphic, the menu entries and lamps, the
// .pst file (and refused files), and the presets carried by the settings.
#include "core/memfile.h"
#include "klang/preference.h"
#include "klang/settings.h"
#include "editviews/style/presets_doc.h"
#include "editviews/style/style_doc.h"
#include "editviews/style/style_presets.h"
#include "style_docs_fixture.h"
#include "klang/execute.h"
#include "klang/kval.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "model/look.h"
#include "platform/archive.h"
#include "render/font.h"
#include "shell/doc_manager.h"
#include "shell/main_frame.h"
#include "shell/undoer.h"
#include "support/language_support.h"
#include "support/test_env.h"
#include "support/undo_scope.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <memory>

namespace
{
// Drives a style presets document through language commands and direct calls, then checks its
// slots, the current style, the undo steps, files and the settings. The fixture supplies the
// presets document and the style document: a test usually changes the style by a command, stores
// it in a numbered slot, and looks at the slot afterwards. IsEquivalent asks whether two fonts or
// looks have the same content, while comparing pointers asks whether a slot was replaced or shares
// an object. The style has to be set before a preset is stored from it, and an object whose slot
// may change is held in a KPTR first.
class PresetsDoc : public StyleDocsTest {
protected:
    // An error is reported without ending the test, and a result that is no object comes back as
    // null. The pointer returned is bare, so a result needed across later commands goes into a
    // KPTR, as Make does.
    KOBJ* Run(const QString& text)
    {
        const ktest::TEXT_RESULT result = ktest::run_text(text);
        EXPECT_TRUE(result.error.isEmpty()) << qPrintable(text) << ": " << qPrintable(result.error);
        return result.value.type == KT::OBJ ? k_object_or_null(result.value) : nullptr;
    }
    // The dynamic_cast turns an object of another type, or no object, into an empty pointer, so a
    // mistaken text fails on use and not as a wrongly typed object.
    template <class T>
    KPTR<T> Make(const QString& text)
    {
        return KPTR<T>(dynamic_cast<T*>(Run(text)));
    }
    static QString ErrorOf(const QString& text)
    {
        const ktest::TEXT_RESULT result = ktest::run_text(text);
        // Success gets a text of its own, so that a check for an expected error fails with a
        // readable message when the command went through.
        return result.error.isEmpty() ? QStringLiteral("no error") : result.error;
    }
    static KGEN_DOC* Graphic() { return get_kgen_doc(); }
    static FIELD* TypedField(const QString& text) { return ktest::typed_field(text); }
    static std::vector<LETTER*> Letters(FIELD* field) { return ktest::letters_of(field, true); }
    QString PathOf(const QString& name) const { return QDir(test_root_dir()).filePath(name); }
    // Every preset's font and look equivalent to the other document's.
    static bool SamePresets(PRESETS_DOC& a, PRESETS_DOC& b)
    {
        // Slots are numbered from 1 and used without a null check, so both documents must have all
        // their presets. The first differing font or look ends the comparison.
        for (int n = 1; n <= PRESETS_DOC::preset_count; ++n)
            if (!a.GetFont(n)->IsEquivalent(b.GetFont(n)) || !a.GetLook(n)->IsEquivalent(b.GetLook(n)))
                return false;
        return true;
    }
};

TEST_F(PresetsDoc, AFreshDocumentAnswersTheDefaultsUnmodified)
{
    EXPECT_FALSE(presets->IsModified());
    for (int n = 1; n <= PRESETS_DOC::preset_count; ++n) {
        SCOPED_TRACE(n);
        KPTR<FONT> font = make_default_preset_font(n);
        KPTR<LOOK> look = make_default_preset_look(n);
        // Fatal, because both pointers are used in the lines below.
        ASSERT_TRUE(font && look);
        EXPECT_TRUE(presets->GetFont(n)->IsEquivalent(font.get()));
        EXPECT_TRUE(presets->GetLook(n)->IsEquivalent(look.get()));
        // The system variables and the style presets reach the document.
        EXPECT_EQ(style_presets_link().GetLook(n), presets->GetLook(n));
        // Compared by pointer: the list hands out the document's own look, not an equivalent copy.
        EXPECT_EQ(Run(QStringLiteral("@looklist[%1]").arg(n)), presets->GetLook(n));
    }
    // Numbers just outside the range give null; they are not moved to the nearest slot.
    EXPECT_EQ(presets->GetFont(0), nullptr);
    EXPECT_EQ(presets->GetLook(9), nullptr);
    // The defaults differ from each other where their texts do.
    EXPECT_FALSE(presets->GetLook(1)->IsEquivalent(presets->GetLook(2)));
    EXPECT_FALSE(presets->GetFont(1)->IsEquivalent(presets->GetFont(3)));
    // Asked a second time because the lookups above must not count as a change.
    EXPECT_FALSE(presets->IsModified());
    // The current style falls back to preset 1.
    style->GetFont();
    style->GetLook();
    EXPECT_EQ(presets->FindCurrentPreset(), 1);
}

TEST_F(PresetsDoc, NumbersOutsideOneToEightAreRefused)
{
    // Covers both sides of the range, a negative number and a missing argument, which is refused
    // with the same message as a wrong number.
    const char* const commands[] = {"set_style_preset 0", "set_style_preset 9", "select_style_preset 9",
                                    "select_style_preset 0", "select_style_preset -1", "set_style_preset"};
    // Holding the look keeps its address from being reused, so the pointer comparison after the
    // loop can tell a replaced slot from an untouched one.
    KPTR<LOOK> kept(presets->GetLook(1));
    for (const char* command : commands) {
        SCOPED_TRACE(command);
        const QString error = ErrorOf(QString::fromLatin1(command));
        EXPECT_TRUE(error.contains(QStringLiteral("Style numbers are 1 to 8"))) << error.toStdString();
    }
    EXPECT_EQ(presets->GetLook(1), kept.get());
    EXPECT_FALSE(presets->IsModified());
}

TEST_F(PresetsDoc, SetStylePresetStoresACopyOfTheCurrentStyleAsOneUndoStep)
{
    UNDO_SCOPE undoer;
    Run(QStringLiteral("look_replace (look (face (rgb 100 0 0)) (edge))"));
    // Held before the command replaces the slot, since the undo below is checked against it.
    KPTR<LOOK> before(presets->GetLook(3));
    Run(QStringLiteral("set_style_preset 3"));
    EXPECT_TRUE(presets->GetLook(3)->IsEquivalent(style->GetLook()));
    // Equivalent but not the same object: were the style's look shared, a later edit of the style
    // could change the preset too.
    EXPECT_NE(presets->GetLook(3), style->GetLook());
    EXPECT_TRUE(presets->IsModified());
    EXPECT_EQ(presets->GetCurrent(), 3);
    EXPECT_EQ(presets->FindCurrentPreset(), 3);
    EXPECT_TRUE(LANGUAGE_SCOPE::shown.contains(QStringLiteral("Preset 3 set to current style")))
        << LANGUAGE_SCOPE::shown.join(QLatin1Char('|')).toStdString();
    // Editing the style afterwards leaves the preset alone.
    Run(QStringLiteral("detail_edit 2 size=9"));
    EXPECT_FALSE(presets->GetLook(3)->IsEquivalent(style->GetLook()));
    // Takes back the detail edit, which was done last; the preset step is then on top.
    undoer->Undo();
    // Fatal, so that the next undo is known to act on the preset and not on the look_replace
    // before it.
    ASSERT_EQ(undoer->UndoTitle(), QStringLiteral("style preset"));
    undoer->Undo();
    EXPECT_TRUE(presets->GetLook(3)->IsEquivalent(before.get()));
    undoer->Redo();
    // Compared with a newly made look and not with the style, so the check rests on what the step
    // stored.
    EXPECT_TRUE(presets->GetLook(3)->IsEquivalent(
        Make<LOOK>(QStringLiteral("look (face (rgb 100 0 0)) (edge)")).get()));
}

TEST_F(PresetsDoc, AnEquivalentPresetDoesNotModifyTheDocument)
{
    // Clones are different objects with the same content. Handing the slot its own object back
    // would not show that the setters compare content.
    KPTR<FONT> font(static_cast<FONT*>(presets->GetFont(2)->Clone()));
    KPTR<LOOK> look(static_cast<LOOK*>(presets->GetLook(2)->Clone()));
    presets->SetFont(2, font.get());
    presets->SetLook(2, look.get());
    EXPECT_FALSE(presets->IsModified());
    // The slot holds its own copy.
    EXPECT_NE(presets->GetLook(2), look.get());
    // The counterpart: a look that does differ sets the flag, so the unmodified result above is
    // not just a flag that never changes.
    presets->SetLook(2, Make<LOOK>(QStringLiteral("look (edge)")).get());
    EXPECT_TRUE(presets->IsModified());
}

TEST_F(PresetsDoc, SelectStylePresetSetsTheStyleAndTheSelectedTextOnly)
{
    UNDO_SCOPE undoer;
    FIELD* field = TypedField(QStringLiteral("abc"));
    ASSERT_NE(field, nullptr);
    std::vector<LETTER*> letters = Letters(field);
    ASSERT_EQ(letters.size(), 3u);
    // Kept to show by pointer that selecting a preset without a selection does not touch this
    // letter.
    KPTR<LOOK> first(letters[0]->GetLook());

    // Without a selection only the style changes, and keeps itself.
    Graphic()->SelectAll(false);
    Run(QStringLiteral("select_style_preset 4"));
    EXPECT_TRUE(style->GetLook()->IsEquivalent(presets->GetLook(4)));
    // The flag tells the two cases apart: it is set after a selection of a preset with no letters
    // selected, and cleared below when letters took the preset.
    EXPECT_TRUE(style->GetKeepStyle());
    EXPECT_EQ(letters[0]->GetLook(), first.get());
    EXPECT_EQ(presets->FindCurrentPreset(), 4);

    // With one, the selected letters take it and the others keep theirs.
    Graphic()->SelectLetters(letters[1], letters[2]);
    Run(QStringLiteral("select_style_preset 2"));
    // The range includes both ends: letters 1 and 2 of "abc" are b and c, while a stays outside.
    EXPECT_TRUE(letters[1]->GetLook()->IsEquivalent(presets->GetLook(2)));
    EXPECT_TRUE(letters[2]->GetLook()->IsEquivalent(presets->GetLook(2)));
    EXPECT_FALSE(letters[0]->GetLook()->IsEquivalent(presets->GetLook(2)));
    EXPECT_FALSE(style->GetKeepStyle());
    EXPECT_TRUE(LANGUAGE_SCOPE::shown.contains(QStringLiteral("Style 2 selected")));

    // One undo step each; undo puts back the selection of the preset and the letters.
    undoer->Undo();
    // A single undo has to revert both the letters and the number of the current preset, which
    // goes from 2 back to 4.
    EXPECT_FALSE(letters[1]->GetLook()->IsEquivalent(presets->GetLook(2)));
    EXPECT_EQ(presets->FindCurrentPreset(), 4);
    undoer->Redo();
    EXPECT_TRUE(letters[1]->GetLook()->IsEquivalent(presets->GetLook(2)));
    EXPECT_EQ(presets->FindCurrentPreset(), 2);
    Graphic()->SelectAll(false);
}

TEST_F(PresetsDoc, PickPresetsFillsOneSlotPerDistinctStyleAndSelectsTheFirst)
{
    // Slot 7 lies beyond the three styles of the text. Its pointer shows later that picking leaves
    // unused slots as they were.
    KPTR<LOOK> seven(presets->GetLook(7));
    KPTR<LOOK> red(Make<LOOK>(QStringLiteral("look (face (rgb 100 0 0))")));
    KPTR<LOOK> green(Make<LOOK>(QStringLiteral("look (face (rgb 0 100 0))")));
    KPTR<LOOK> blue(Make<LOOK>(QStringLiteral("look (face (rgb 0 0 100))")));
    // Letters red, red, blank, green, red, blue: three styles; the blank is skipped.
    Run(QStringLiteral("look_replace (look (face (rgb 100 0 0)))"));
    FIELD* field = TypedField(QStringLiteral("ab c"));
    ASSERT_NE(field, nullptr);
    std::vector<LETTER*> letters = Letters(field);
    ASSERT_GE(letters.size(), 4u);
    // The blank counts in the list, so in "ab c" index 3 is the c. The letter is changed directly,
    // which leaves the current style red.
    letters[3]->SetLook(green.get());
    Run(QStringLiteral("look_replace (look (face (rgb 0 0 100)))"));
    // Typed after the style turned blue, so d brings the third style. Slot 1 gets red from a and b
    // together, slot 2 green from c, slot 3 blue from d.
    Run(QStringLiteral("type \"d\""));
    Run(QStringLiteral("pick_presets"));
    EXPECT_TRUE(presets->GetLook(1)->IsEquivalent(red.get()));
    EXPECT_TRUE(presets->GetLook(2)->IsEquivalent(green.get()));
    EXPECT_TRUE(presets->GetLook(3)->IsEquivalent(blue.get()));
    EXPECT_EQ(presets->GetLook(7), seven.get());
    EXPECT_EQ(presets->GetCurrent(), 1);
    // The last look set was blue; picking made slot 1 current and brought the style back to red.
    EXPECT_TRUE(style->GetLook()->IsEquivalent(red.get()));
}

TEST_F(PresetsDoc, PickCommandsTakeTheStyleOfTheLetterAtTheCursor)
{
    FIELD* field = TypedField(QStringLiteral("ab"));
    ASSERT_NE(field, nullptr);
    std::vector<LETTER*> letters = Letters(field);
    KPTR<LOOK> green(Make<LOOK>(QStringLiteral("look (face (rgb 0 100 0))")));
    KPTR<FONT> big(Make<FONT>(QStringLiteral("font size=3")));
    // Set on the letter and not by a command, so the current style stays different and a pick has
    // something to change.
    letters[0]->SetLook(green.get());
    letters[0]->SetFont(big.get());
    // The same letter at both ends selects just that one.
    Graphic()->SelectLetters(letters[0], letters[0]);
    Run(QStringLiteral("pick_look"));
    EXPECT_TRUE(style->GetLook()->IsEquivalent(green.get()));
    // Shows that pick_look left the font alone, and so that the pick_font below is what brings the
    // size 3 font.
    EXPECT_FALSE(style->GetFont()->IsEquivalent(big.get()));
    Run(QStringLiteral("pick_font"));
    EXPECT_TRUE(style->GetFont()->IsEquivalent(big.get()));
    // (A style change reaches the selected letter: it is given its look again.)
    Run(QStringLiteral("look_replace (look (edge))"));
    letters[0]->SetLook(green.get());
    Run(QStringLiteral("pick_style"));
    EXPECT_TRUE(style->GetLook()->IsEquivalent(green.get()));
    EXPECT_TRUE(LANGUAGE_SCOPE::shown.contains(QStringLiteral("Cursor style picked up")));
    Graphic()->SelectAll(false);
}

TEST_F(PresetsDoc, MenuEntriesNameTheFontAndCheckTheCurrentPreset)
{
    // The size appears in the entries as "80.", with the point the language writes after a real
    // number.
    Run(QStringLiteral("font_edit typeface=\"DejaVu Sans\" size=80"));
    Run(QStringLiteral("set_style_preset 3"));
    EXPECT_EQ(presets->PresetMenuText(id_select_preset_base + 3), QStringLiteral("3 - DejaVu Sans 80.\tShift+F3"));
    EXPECT_EQ(presets->PresetMenuText(id_set_preset_base + 3), QStringLiteral("3 - DejaVu Sans 80.\t03"));
    for (int n = 1; n <= PRESETS_DOC::preset_count; ++n) {
        COMMAND_UI ui;
        // Ids count from the base plus 1 for preset 1, and both menus use the same numbering with
        // a base of their own.
        ui.id = id_select_preset_base + n;
        ASSERT_TRUE(presets->UpdatePresetCmdUI(ui));
        EXPECT_EQ(ui.checked, n == 3) << n;
        EXPECT_EQ(presets->LampState(n), n == 3 ? 1 : 0);
    }
    COMMAND_UI other;
    other.id = id_pick_style;
    // False tells the caller that the id is not a preset entry.
    EXPECT_FALSE(presets->UpdatePresetCmdUI(other));
    // Another style clears the mark and the lamp.
    Run(QStringLiteral("font_edit size=20"));
    // A fresh object, so a mark left from the loop cannot be mistaken for the answer.
    COMMAND_UI ui;
    ui.id = id_set_preset_base + 3;
    presets->UpdatePresetCmdUI(ui);
    EXPECT_FALSE(ui.checked);
    EXPECT_EQ(presets->LampState(3), 0);
    // While the style matches no preset the name has no number; it gains one as soon as a preset
    // is selected.
    EXPECT_EQ(presets->GetTypeName(), QStringLiteral("Preset style"));
    Run(QStringLiteral("select_style_preset 5"));
    EXPECT_EQ(presets->GetTypeName(), QStringLiteral("Preset style - Style 5"));
}

TEST_F(PresetsDoc, APresetsFileReadsBackTheSamePresets)
{
    // The stored preset has to differ from the defaults, or a reader that ignored the file could
    // still seem to match.
    Run(QStringLiteral("look_replace (look (face (rgb 10 20 30)) (shadow))"));
    Run(QStringLiteral("font_edit size=2 -bold"));
    Run(QStringLiteral("set_style_preset 6"));
    const QString path = PathOf(QStringLiteral("presets.pst"));
    ASSERT_TRUE(presets->SaveNative(path, true, false));

    PRESETS_DOC reader;
    reader.SetKind(kind_presets);
    // The load returns 1 on success and, as the refused files show, 0 on failure. The warnings are
    // printed to tell why it failed.
    ASSERT_EQ(reader.LoadFromFile(path, nullptr, 0), 1) << reader.GetLoadWarnings().ErrorText().toStdString();
    EXPECT_TRUE(SamePresets(reader, *presets));
    EXPECT_FALSE(reader.IsModified());

    // Saved again, the bytes are the same.
    const QString again = PathOf(QStringLiteral("again.pst"));
    ASSERT_TRUE(reader.SaveNative(again, true, false));
    QFile one(path), two(again);
    ASSERT_TRUE(one.open(QIODevice::ReadOnly) && two.open(QIODevice::ReadOnly));
    // Comparing bytes also shows differences that the comparison of fonts and looks might not
    // report.
    EXPECT_EQ(one.readAll(), two.readAll());
}

TEST_F(PresetsDoc, AMissingTruncatedOrDamagedFileIsRefusedAndChangesNothing)
{
    const QString path = PathOf(QStringLiteral("whole.pst"));
    Run(QStringLiteral("look_replace (look (face (rgb 10 20 30)) (shadow) (edge))"));
    Run(QStringLiteral("set_style_preset 8"));
    ASSERT_TRUE(presets->SaveNative(path, true, false));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    file.close();
    // Leaves enough bytes for half a file, and a file short of three, to be real truncations.
    ASSERT_GT(whole.size(), 64);

    PRESETS_DOC reader;
    reader.SetKind(kind_presets);
    // Gives the reader presets of its own, so a refused load has something it could have spoiled.
    reader.OnNewDocument();
    KPTR<LOOK> kept(reader.GetLook(8));
    struct CASE {
        const char* name;
        QByteArray bytes;   // empty: no file
    };
    QByteArray flipped = whole;
    // Every seventh byte from one third of the file on is changed; with 90 bytes that is 30, 37
    // and so on to 86. The beginning stays intact, so the damage lies inside a file that starts
    // out properly.
    for (qsizetype at = flipped.size() / 3; at < flipped.size(); at += 7)
        flipped[at] = char(flipped[at] ^ 0x5A);
    const CASE cases[] = {
        {"missing.pst", QByteArray()},
        {"one_byte.pst", QByteArray("x")},
        {"half.pst", whole.left(whole.size() / 2)},
        {"cut.pst", whole.left(whole.size() - 3)},
        {"damaged.pst", flipped},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        const QString at = PathOf(QString::fromLatin1(c.name));
        // Without bytes nothing is written, and the load meets a name that does not exist.
        if (!c.bytes.isEmpty()) {
            // The file object closes at the end of this block, which puts the bytes on disk before
            // the load reads them.
            QFile out(at);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(c.bytes);
        }
        EXPECT_EQ(reader.LoadFromFile(at, nullptr, 0), 0);
        EXPECT_FALSE(reader.GetLoadWarnings().ErrorText().isEmpty());
        // One reader goes through all cases, so each refusal must leave the presets exactly as
        // they were, down to the same object.
        EXPECT_EQ(reader.GetLook(8), kept.get());
    }
}

TEST_F(PresetsDoc, TheSettingsCarryThePresetsBothWays)
{
    Run(QStringLiteral("look_replace (look (face (rgb 1 2 3)))"));
    Run(QStringLiteral("set_style_preset 5"));
    // Reading the settings takes the presets along.
    KPTR<SETTINGS> settings(dynamic_cast<SETTINGS*>(Run(QStringLiteral("@settings"))));
    ASSERT_TRUE(settings);
    // The arrays of the settings count from 0, so preset 5 is at index 4.
    ASSERT_NE(settings->look[4].get(), nullptr);
    EXPECT_TRUE(settings->look[4]->IsEquivalent(presets->GetLook(5)));

    // Settings applied go into the document, which is not modified by them.
    KPTR<SETTINGS> copy(static_cast<SETTINGS*>(settings->Clone()));
    KPTR<LOOK> green(Make<LOOK>(QStringLiteral("look (face (rgb 0 100 0))")));
    KPTR<FONT> big(Make<FONT>(QStringLiteral("font size=4")));
    // Index 1 is preset 2. The change is made in a clone, which leaves the settings read above as
    // they were.
    copy->look[1] = green.get();
    copy->font[1] = big.get();
    // Set beforehand, so the check below shows that applying settings clears the flag and does not
    // merely leave it alone.
    presets->SetModified(true);
    ApplySettingsPresets(copy.get());
    EXPECT_TRUE(presets->GetLook(2)->IsEquivalent(green.get()));
    EXPECT_TRUE(presets->GetFont(2)->IsEquivalent(big.get()));
    // Preset 5 was not edited in the clone, so it has to arrive unchanged along with the new ones.
    EXPECT_TRUE(presets->GetLook(5)->IsEquivalent(settings->look[4].get()));
    EXPECT_FALSE(presets->IsModified());
    // The preset is the document's own copy.
    EXPECT_NE(presets->GetLook(2), green.get());
}

TEST_F(PresetsDoc, AMemoryImageOfUndoKeepsEveryPreset)
{
    Run(QStringLiteral("look_replace (look (edge))"));
    // Makes preset 1 differ from its default, so a copy that read nothing would not pass.
    Run(QStringLiteral("set_style_preset 1"));
    MEMFILE image;
    presets->StoreToFile(image);
    // Writing leaves the position at the end; reading has to start from the beginning.
    image.Seek(0);
    PRESETS_DOC copy;
    copy.SetKind(kind_presets);
    {
        ARCHIVE archive(&image, ARCHIVE::load, &copy);
        copy.Serialize(archive);
        // Both parts come from one archive in sequence, so the extra part must be read after the
        // main one.
        copy.SerializeExtra(archive);
    }
    EXPECT_TRUE(SamePresets(copy, *presets));
}
} // namespace
