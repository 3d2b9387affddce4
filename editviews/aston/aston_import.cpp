/*
 * Carries Aston pages, logo fonts and pictures from an open disk into the program, and keeps the
 * table from Aston fonts to typefaces in the user's settings. A page conversion is driven by
 * hooks: the converter asks here for a typeface, a background file or a command line to be run,
 * and the answers come from the same functions the dialog calls directly. The table is read from
 * and written to the settings store on each call, with no copy held in memory. Failures end in a
 * message or a log line and a false, 0 or empty result.
 */
#include "editviews/aston/aston_import.h"

#include "core/errors.h"
#include "core/log_file.h"
#include "klang/preference.h"
#include "klang/settings_registry.h"
#include "editviews/face/face_doc.h"
#include "fileio/aston_disk.h"
#include "fileio/aston_page.h"
#include "fileio/aston_picture.h"
#include "fileio/file_queries.h"
#include "klang/execute.h"
#include "platform/byte_file.h"
#include "platform/settings_store.h"
#include "render/typeface.h"
#include "shell/message_policy.h"
#include "platform/regular_file.h"

#include <QDir>
#include <QFileInfo>
#include <memory>

namespace
{
// Caps both the rows read and the old names removed on a write.
constexpr int aston_mapping_limit = 1024;
constexpr int aston_box_error = 0x10;

void aston_error_box(const QString& text)
{
    do_message_box(text, aston_box_error);
}

// Trailing separators go because callers add their own: "/fonts//" becomes "/fonts". A folder of
// one character stays, so "/" is not emptied. Without preferences the result is empty.
QString aston_face_folder()
{
    PREFERENCE* preferences = GetPreferences();
    QString folder = preferences ? preferences->GetDefaultDir(PREFERENCE::kind_typeface) : QString();
    while (folder.size() > 1 && (folder.endsWith(u'/') || folder.endsWith(u'\\')))
        folder.chop(1);
    return folder;
}

// Serves as the converter's run_line hook. A DIVUD_EXCEPTION stops here, so one refused line does
// not unwind the whole page; exceptions of other types pass through.
void aston_run_line(const QString& line)
{
    try {
        execute_command_text(line);
    } catch (const DIVUD_EXCEPTION& error) {
        // The language has shown it; the page goes on with the next line.
        if (error.Code() != DIVUD_EXCEPTION::already_reported)
            report_error(error.Text());
    }
}

// True when the path, made clean, lies below the folder (the folder itself excluded).
bool aston_lies_below(const QString& path, const QString& folder)
{
    const QString base = QDir::cleanPath(folder);
    // The added slash makes this a test of whole folder names: with base "/f/AstonConversion",
    // "/f/AstonConversion2/x" fails. Cleaning comes first, so "/f/AstonConversion/../x" is
    // compared as "/f/x" and fails too.
    return !base.isEmpty() && QDir::cleanPath(path).startsWith(base + QLatin1Char('/'));
}

// Where a converted file may go: below the conversion folder, by its name and, once its
// folder is there, by where that folder really is (a link inside may lead out).
bool aston_output_allowed(const QString& path)
{
    const QString conversion = aston_conversion_folder();
    if (!aston_lies_below(path, conversion)) {
        log_write(QStringLiteral("Aston import: '%1' lies outside '%2' and was not written\n").arg(path, conversion));
        return false;
    }
    // canonicalFilePath is empty for a path that does not exist, and the link test below is then
    // skipped. A caller that creates the folder must therefore ask again afterwards.
    const QString real_folder = QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
    const QString real_conversion = QFileInfo(conversion).canonicalFilePath();
    if (!real_folder.isEmpty() && !real_conversion.isEmpty() && real_folder != real_conversion &&
        !aston_lies_below(real_folder, real_conversion)) {
        log_write(QStringLiteral("Aston import: '%1' leads outside '%2' and was not written\n").arg(path, conversion));
        return false;
    }
    return true;
}
} // namespace

QString aston_conversion_folder()
{
    return aston_face_folder() + QLatin1String("/AstonConversion");
}

// Success is judged by the folder standing at the end, not by make_folder_path returning quietly.
// A refusal shows its own text and leaves before the general message.
bool make_aston_folder(const QString& folder)
{
    try {
        make_folder_path(folder);
    } catch (const DIVUD_EXCEPTION& refusal) {
        aston_error_box(refusal.Text());
        return false;
    }
    if (QFileInfo(folder).isDir())
        return true;
    aston_error_box(QStringLiteral("Error while creating folder %1").arg(folder));
    return false;
}

// ---- the font mapping ----------------------------------------------------------------

QString aston_mapping_key()
{
    return ObjectRegKeyPath(QStringLiteral("AstonFontMapping"));
}

ASTON_MAPPING read_aston_font_mapping()
{
    ASTON_MAPPING rows;
    const SETTINGS_KEY key = SETTINGS_STORE::OpenKey(user_root, aston_mapping_key(), false, true);
    if (!key.IsOpen())
        return rows;
    const SETTINGS_KEY::TEXT_VALUES texts = key.ReadTexts();
    for (const QString& name : key.ValueNames()) {
        if (rows.size() >= aston_mapping_limit)
            break;
        if (name.isEmpty())
            continue;
        // A name for which no text is found still gives a row, with an empty typeface, so the font
        // stays visible in the list.
        rows.append({name, texts.GetText(name).value_or(QString())});
    }
    return rows;
}

bool write_aston_font_mapping(const ASTON_MAPPING& rows)
{
    SETTINGS_KEY key = SETTINGS_STORE::OpenKey(user_root, aston_mapping_key(), true, false);
    if (!key.IsOpen())
        return false;
    // Old names are queued for removal ahead of the new texts, and everything goes to the store in
    // one Apply. A font present in both is removed and then set, so the removals must stay first;
    // a font missing from rows disappears.
    QList<SETTINGS_KEY::CHANGE> changes;
    const QStringList old_names = key.ValueNames();
    for (int i = 0; i < old_names.size() && i < aston_mapping_limit; ++i) {
        SETTINGS_KEY::CHANGE change;
        change.kind = SETTINGS_KEY::CHANGE::remove;
        change.name = old_names[i];
        changes.append(change);
    }
    for (const auto& row : rows) {
        if (row.first.isEmpty())
            continue;
        SETTINGS_KEY::CHANGE change;
        change.kind = SETTINGS_KEY::CHANGE::set_text;
        change.name = row.first;
        change.text = row.second;
        changes.append(change);
    }
    return key.Apply(changes);
}

// A missing key, a missing value and a stored empty text all come back as an empty string; callers
// cannot tell them apart.
QString mapped_aston_typeface(const QString& font)
{
    const SETTINGS_KEY key = SETTINGS_STORE::OpenKey(user_root, aston_mapping_key(), false, true);
    return key.IsOpen() ? key.GetText(font).value_or(QString()) : QString();
}

void remember_aston_typeface(const QString& font, const QString& typeface)
{
    SETTINGS_KEY key = SETTINGS_STORE::OpenKey(user_root, aston_mapping_key(), true, false);
    if (key.IsOpen())
        key.SetText(font, typeface);
}

// ---- logo typefaces ------------------------------------------------------------------

int export_aston_logo_typeface(ASTON_DISK& disk, const QString& disk_folder, const QString& font,
                               QString* typeface)
{
    // The font name becomes part of the disk path and of the .TGA and .FAC file names, so it is
    // checked before any of them is built.
    if (!aston_name_usable(font))
        return 0;
    ASTON_FILE file;
    // The disk name is upper-cased while the output names keep the caller's case: "Swiss" reads
    // "SWISS.LM" but makes "Swiss.FAC".
    if (!file.OpenPath(&disk, disk_folder + QLatin1Char('/') + font.toUpper() + QLatin1String(".LM")))
        return 0;
    const QByteArray bytes = file.ReadAll();
    QString relative = disk_folder;
    // Makes the disk folder relative with forward slashes, so it can be appended to the conversion
    // folder: "\USERS\ANN\TYPEFACE" becomes "USERS/ANN/TYPEFACE".
    relative.replace(u'\\', u'/');
    while (relative.startsWith(u'/'))
        relative.remove(0, 1);
    // Every name of the folder came from the disk: the folder must lie below the conversion
    // folder before anything is made or written. Asked of a file in it ("x"), by name before
    // the folder is made and again where it really is once it stands.
    const QString output = QDir::cleanPath(aston_conversion_folder() + QLatin1Char('/') + relative);
    if (!aston_output_allowed(output + QStringLiteral("/x")) || !make_aston_folder(output) ||
        !aston_output_allowed(output + QStringLiteral("/x")))
        return 0;
    // Where the program's titles look for a custom typeface of that name.
    const QString face_folder = face_directory().isEmpty() ? aston_face_folder() : face_directory();
    const QString face_path = face_folder + QLatin1Char('/') + font + QLatin1String(".FAC");
    // An existing face file is left as it is and just its name is returned, so later conversions
    // do not overwrite letters edited since. Converting the font afresh requires removing that
    // file first.
    if (!QFileInfo::exists(face_path)) {
        std::unique_ptr<FACE_DOC> document(new FACE_DOC());
        if (!document->OnNewDocument())
            return 0;
        MEMORY_FILE memory;
        memory.Attach(bytes.constData(), bytes.size());
        // Only capitals are looked for. A letter whose glyph cannot be read or saved is passed
        // over, and the typeface is still made from the others.
        for (int letter = 'A'; letter <= 'Z'; ++letter) {
            ASTON_PICTURE glyph;
            if (!glyph.ReadGlyph(memory, letter))
                continue;
            QString picture = output + QStringLiteral("/%1_LM_%2.TGA").arg(font, QChar(letter));
            // Pictures from an earlier export are kept; the number moves on until a free name is
            // found.
            while (QFileInfo::exists(picture))
                picture = increment_file_number(picture);
            if (!aston_output_allowed(picture))
                continue;
            if (!glyph.SaveTarga(picture)) {
                do_message_box(QStringLiteral("Error while exporting logo font to TGA:%1").arg(picture),
                               aston_box_error);
                continue;
            }
            // The current character must be set before the import, which takes its picture from
            // the Targa file just written.
            document->SetCurrentCharacter(letter);
            document->ImportFile(picture);
        }
        if (!document->SaveNative(face_path, true, false))
            return 0;
    }
    // typeface may be null; on the paths that return 0 it is left untouched.
    if (typeface)
        *typeface = custom_typeface_name(face_path);
    return 1;
}

// ---- pages and pictures --------------------------------------------------------------

bool convert_aston_page(ASTON_DISK& disk, const QString& page_folder)
{
    ASTON_PAGE_HOOKS hooks;
    hooks.mapped_typeface = mapped_aston_typeface;
    // Pages look for logo fonts in the disk's top TYPEFACE folder. An empty string tells the
    // converter that no typeface could be made.
    hooks.logo_typeface = [](ASTON_DISK& on, const QString& font) {
        QString typeface;
        return export_aston_logo_typeface(on, QStringLiteral("TYPEFACE"), font, &typeface) ? typeface : QString();
    };
    hooks.remember_mapping = remember_aston_typeface;
    hooks.background_file = [](const QByteArray& bytes, const QString& name) {
        const QString folder = aston_conversion_folder() + QLatin1String("/Image");
        if (!make_aston_folder(folder))
            return QString();
        MEMORY_FILE memory;
        memory.Attach(bytes.constData(), bytes.size());
        ASTON_PICTURE picture;
        QString error;
        const QString path = folder + QLatin1Char('/') + name;
        // A picture that cannot be read leaves error empty and fails without a message; a failed
        // save may fill it and is then reported. Both give the converter an empty path.
        if (!picture.ReadPicture(memory) || !picture.SaveTarga(path, &error)) {
            if (!error.isEmpty())
                report_error(error);
            return QString();
        }
        return path;
    };
    hooks.run_line = aston_run_line;
    ASTON_PAGE_CONVERTER converter(hooks);
    return converter.Convert(disk, page_folder);
}

// The output format follows the end of out_path alone: "logo.TGA" is written as Targa, "logo.bmp"
// or a name without an extension as a bitmap. The file is read and decoded before anything is
// written, so a bad source leaves an existing output untouched.
bool export_aston_picture(ASTON_DISK& disk, const QString& disk_path, const QString& out_path)
{
    ASTON_FILE file;
    if (!file.OpenPath(&disk, disk_path)) {
        do_message_box(QStringLiteral("Invalid file name : %1").arg(disk_path), 0x40);
        return false;
    }
    const QByteArray bytes = file.ReadAll();
    MEMORY_FILE memory;
    memory.Attach(bytes.constData(), bytes.size());
    ASTON_PICTURE picture;
    QString error;
    if (!picture.ReadPicture(memory)) {
        aston_error_box(QStringLiteral("Invalid file name : %1").arg(disk_path));
        return false;
    }
    const bool targa = out_path.endsWith(QLatin1String("tga"), Qt::CaseInsensitive);
    if (!(targa ? picture.SaveTarga(out_path, &error) : picture.SaveBmp(out_path, &error))) {
        aston_error_box(error);
        return false;
    }
    return true;
}
