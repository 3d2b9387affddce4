// A clipboard of the test's own between two colour documents, the blocks another program
// might put there, and the reports of the documents caught.
#pragma once

#include "error_boxes.h"

#include "core/kobj.h"
#include "core/memfile.h"
#include "platform/archive.h"
#include "shell/clipboard.h"
#include "shell/clipboard_envelope.h"
#include "shell/divud_doc.h"
#include "support/color_test_doc.h"

#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QStringList>
#include <QtEndian>
#include <gtest/gtest.h>

namespace
{
QByteArray envelope(uint32_t n, const QByteArray& body)
{
    QByteArray block(4, '\0');
    qToLittleEndian<uint32_t>(n, block.data());
    return block + body;
}

class ClipboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        set_clipboard(&clipboard);
        QGuiApplication::clipboard()->clear();
        source.color = new KCOLOR(color_model_rgb, 100.0, 50.0, 0.0, 100.0);
    }
    void TearDown() override
    {
        clipboard_hooks() = CLIPBOARD_HOOKS();
        set_clipboard(nullptr);
        QGuiApplication::clipboard()->clear();
        // The objects the pastes made and nobody took go with the test.
        KOBJ::FreeTempList();
    }
    static const QMimeData* Data() { return QGuiApplication::clipboard()->mimeData(); }
    // Puts a block under the colour's name, as another program might.
    static void PutColorBlock(const QByteArray& block)
    {
        auto* data = new QMimeData;
        data->setData(clipboard_format_number(clip_format_color), block);
        QGuiApplication::clipboard()->setMimeData(data);
    }
    // The envelope a copy of the object of that class would put there.
    static QByteArray BlockOf(KOBJ* object, const SERIAL_CLASS* as)
    {
        MEMFILE image;
        {
            ARCHIVE archive(&image, ARCHIVE::store);
            KOBJ::SerializePtr(object, archive, as);
        }
        return pack_clipboard_envelope(image.Data(), image.Length());
    }

    CLIPBOARD clipboard;
    COLOR_TEST_DOC source;
    COLOR_TEST_DOC target;
    ERROR_BOXES errors;
    QStringList& reports = ERROR_BOXES::Shown();
};
} // namespace
