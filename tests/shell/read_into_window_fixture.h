// Reading files into windows on a desk of the framework: a keypad line with a typed text, whose
// names a kind's files are looked up in, and a graphics folder of the test's own. The desk's
// kinds whose classes stand above the framework are opened as stand-ins.
#pragma once

#include "klang/kframe.h"
#include "klang/preference.h"
#include "klang/settings.h"
#include "shell/child_frame.h"
#include "shell/divud_doc.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "shell/main_frame.h"
#include "shell/read_into_window.h"
#include "support/desktop_test_support.h"
#include "support/language_support.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace
{
// A keypad line with a typed text; a kind's file list holds the files of its folder.
struct TEST_KEYPAD : KEYPAD_LINE {
    QString typed;
    int taken = 0;
    QString GetEntry(int kind, bool resolve) override
    {
        if (kind == -1 || !resolve)
            return typed;
        DOC_MANAGER* manager = get_doc_manager();
        DOC_TEMPLATE* doc_template = manager ? manager->GetTemplate(kind) : nullptr;
        if (!doc_template || typed.isEmpty())
            return QString();
        const QDir folder(doc_template->GetFolder());
        for (const QString& name : folder.entryList(QDir::Files))
            if (name.compare(typed, Qt::CaseInsensitive) == 0)
                return folder.filePath(name);
        return QString();
    }
    void SetText(const QString& text) override { typed = text; }
    void MarkTaken() override { ++taken; }
};

class ReadIntoWindow : public DesktopTest {
protected:
    ReadIntoWindow() { stand_in_documents = make_stand_in_document; }
    void SetUp() override
    {
        DesktopTest::SetUp();
        before = set_keypad_line(&keypad);
        // The files these tests make go to a graphics folder of their own, never to
        // whatever folder the run started in.
        ASSERT_TRUE(folder.isValid());
        saved_hooks = doc_template_hooks();
        DOC_TEMPLATE_HOOKS hooks = saved_hooks;
        hooks.get_default_dir = [path = folder.path(), previous = saved_hooks.get_default_dir](int kind) {
            return kind == kind_graphic || !previous ? path : previous(kind);
        };
        set_doc_template_hooks(hooks);
    }
    void TearDown() override
    {
        set_doc_template_hooks(saved_hooks);
        set_keypad_line(before);
        DesktopTest::TearDown();
    }
    QString GraphicFolder() const { return manager->GetTemplate(kind_graphic)->GetFolder(); }
    // A file in the graphics folder.
    QString MakeFile(const QString& name, const QByteArray& bytes = "x")
    {
        QDir().mkpath(GraphicFolder());
        const QString path = QDir(GraphicFolder()).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    TEST_KEYPAD keypad;
    KEYPAD_LINE* before = nullptr;
    QTemporaryDir folder{test_root_dir() + QStringLiteral("/graphics-XXXXXX")};
    DOC_TEMPLATE_HOOKS saved_hooks;
};
} // namespace
