// A small document class and a picture class that the document tests save and load, and
// byte helpers for spelling out expected file contents.
#pragma once

#include "core/kobj.h"
#include "shell/divud_doc.h"

#include <QByteArray>
#include <QString>
#include <vector>

// A picture stored behind a document's body: one value.
class HDR_TEST_PIC : public KOBJ {
    DECLARE_KCLASS(HDR_TEST_PIC)

public:
    explicit HDR_TEST_PIC(int value = 0) : KOBJ(&kclass_HDR_TEST_PIC), value(value) {}
    void Serialize(ARCHIVE& archive) override;
    int value;
};

// A document whose body is a number and a text, with optional pictures.
class HDR_TEST_DOC : public DIVUD_DOC {
    DECLARE_SERIAL_CLASS(HDR_TEST_DOC)

public:
    void Serialize(ARCHIVE& archive) override;

    KOBJ* GetPreviewObject() override { return preview.get(); }
    int GetPictureCount(int* count, bool* has_embedded) override;
    KOBJ* MakePicture(int index) override;
    KOBJ* NewStoredPicture() const override { return new HDR_TEST_PIC; }
    QByteArray GetEmbeddedPicture() override { return embedded; }
    int32_t GetHeaderValue() override { return header_value; }

    int32_t value = 0;
    QString text;
    // Stored pictures by index; a null entry is an absent picture.
    std::vector<KPTR<HDR_TEST_PIC>> pictures;
    KPTR<HDR_TEST_PIC> preview;
    QByteArray embedded;
    int32_t header_value = 0;
    // Moves the body over after a load; false stands for a class that cannot, whose loads
    // are then refused.
    bool movable = true;
    // Fails while storing once the body is reached (a document that cannot be written).
    bool fail_body = false;
    static int body_reads;

protected:
    bool TakeLoadedContents(DIVUD_DOC& loaded) override;
};

// Little-endian pieces of expected bytes.
QByteArray le16(uint16_t v);
QByteArray le32(uint32_t v);
QByteArray f64(double v);
// The archive's Unicode string form.
QByteArray wide_string(const QString& text);

QByteArray read_file(const QString& path);
void write_file(const QString& path, const QByteArray& bytes);
// A fresh folder below the test's private directory.
QString fresh_folder(const QString& name);

// Installs preferences whose cap-size setting is the value (reset_preferences forgets them).
void use_cap_size(int32_t cap_size);
