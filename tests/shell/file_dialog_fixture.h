// The program's file dialogs on a folder of their own, with a keypad line that stands in for
// the desk's and the document templates of the program; pictures of the dialogs go to the
// build folder's test-output.
#pragma once

#include "klang/presenter.h"
#include "platform/control_table.h"
#include "shell/divud_doc.h"
#include "shell/doc_io.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "shell/file_dialog.h"
#include "shell/file_dialog_controls.h"
#include "shell/read_into_window.h"
#include "shell/search_path_dialog.h"
#include "support/language_scope.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace
{
// Runs the program's file dialogs on a temporary folder, with the program-wide hooks replaced by
// ones the test steers. SetUp fills the folder, installs the hooks and registers the standard
// templates with a new document manager. A test then gives WhileOpen a function that plays the
// operator and starts a dialog, which calls that function in place of its modal loop. The hooks,
// the manager and the keypad line are global, so TearDown has to put them back or clear them for
// the tests that follow. Pictures go to a folder next to the program's own, made on demand.
QString test_output_path(const QString& name)
{
    const QString folder = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output"));
    QDir().mkpath(folder);
    return folder + u'/' + name;
}

void save_picture(QDialog& dialog, const char* name)
{
    dialog.show();
    const QString shot = test_output_path(QString::fromUtf8(name));
    EXPECT_TRUE(dialog.grab().save(shot)) << shot.toStdString();
    dialog.hide();
}

// Answers every request with the same entry, whatever the arguments. MarkTaken only counts and
// does not clear the entry, so a test sets a new one itself.
class KEYPAD_STUB : public KEYPAD_LINE {
public:
    QString GetEntry(int, bool) override { return entry; }
    void SetText(const QString& text) override { entry = text; }
    void MarkTaken() override { ++taken; }
    QString entry;
    int taken = 0;
};

class FileDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_folder = QDir::cleanPath(m_dir.path());
        // Made in an order that is not the natural one.
        for (const char* name : {"clip.sty", "b", "clip.qvx", "a10", "a2"})
            Touch(QString::fromUtf8(name));
        // Copied before the replacement below, because TearDown restores from this copy.
        m_template_hooks = doc_template_hooks();
        DOC_TEMPLATE_HOOKS hooks;
        // The hooks look at the fixture's members when they are called, so a test may still change
        // m_folders or the preference after SetUp. A kind without an entry of its own gets
        // m_folder.
        hooks.get_default_dir = [this](int kind) { return m_folders.count(kind) ? m_folders[kind] : m_folder; };
        hooks.set_default_dir = [this](int kind, const QString& folder) { m_folders[kind] = folder; };
        hooks.preference_flag = [this](const QString& name) {
            return name == QStringLiteral("prompt_if_extension_differs") ? m_prompt_if_extension_differs
                                                                         : default_preference_flag(name);
        };
        set_doc_template_hooks(hooks);
        set_doc_manager_hooks({});
        m_manager = std::make_unique<DOC_MANAGER>();
        set_doc_manager(m_manager.get());
        register_standard_templates(*m_manager);
        m_dialog_hooks = file_dialog_hooks();
        // Tests start without a keypad line; the one that was set is kept for TearDown.
        m_keypad_before = set_keypad_line(nullptr);
    }
    void TearDown() override
    {
        uninstall_file_dialogs();
        file_dialog_hooks() = m_dialog_hooks;
        set_keypad_line(m_keypad_before);
        m_manager.reset();
        set_doc_manager(nullptr);
        set_doc_template_hooks(m_template_hooks);
        set_doc_manager_hooks({});
        EXPECT_EQ(QDir::currentPath(), m_working_directory) << "a dialog changed the working directory";
    }

    void Touch(const QString& name, const QByteArray& bytes = "x")
    {
        QFile file(m_folder + u'/' + name);
        // A failed ASSERT in a helper leaves only the helper: the failure is recorded, but the
        // calling test goes on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // The dialog is "run" by the test: it does what the operator would and answers.
    void WhileOpen(const std::function<void(FILE_DEL_DLG&)>& operate)
    {
        // The function is copied, but what it captured by reference must live until the dialog has
        // run. If it neither accepts nor rejects, the result stays 0, which the dialog's caller
        // sees as a cancel. It serves each later dialog too, until replaced.
        file_dialog_hooks().run_modal = [operate](FILE_DEL_DLG& dialog) {
            operate(dialog);
            return dialog.result();
        };
    }
    DOC_TEMPLATE* Template(int kind) const { return m_manager->GetTemplate(kind); }
    DIVUD_DOC* NewDocument(int kind) { return Template(kind)->NewDocument(true, 0, 0); }
    static void Key(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(widget, key, modifiers);
    }
    // Counts from 1, as SetFilterIndex does; 0 means that no type has these patterns.
    static int TypeIndex(const FILE_DEL_DLG& dialog, const QString& patterns)
    {
        for (size_t i = 0; i < dialog.Filters().size(); ++i)
            if (dialog.Filters()[i].patterns == patterns)
                return int(i) + 1;
        return 0;
    }
    static void ChooseType(FILE_DEL_DLG& dialog, const QString& patterns)
    {
        dialog.SetFilterIndex(TypeIndex(dialog, patterns));
        // Qt sends activated only for a choice made by the user, so it is emitted by hand to make
        // the dialog react as it would to the operator.
        emit dialog.TypeBox()->activated(dialog.TypeBox()->currentIndex());
    }

    // The settings and preferences the dialogs read come with the command language.
    ktest::LANGUAGE_SCOPE m_language;
    QTemporaryDir m_dir;
    QString m_folder;
    std::map<int, QString> m_folders;
    bool m_prompt_if_extension_differs = false;
    std::unique_ptr<DOC_MANAGER> m_manager;
    DOC_TEMPLATE_HOOKS m_template_hooks;
    FILE_DIALOG_HOOKS m_dialog_hooks;
    KEYPAD_LINE* m_keypad_before = nullptr;
    // Read when the fixture is constructed, before SetUp and before any dialog can run.
    const QString m_working_directory = QDir::currentPath();
};
} // namespace
