/*
 * Finds shared libraries in the clip-server folders, vets each one and wraps the servers they make
 * as CLIP_EDIT objects. A scan checks the file's bytes, loads it, calls its entry and checks the
 * table it gives; the survivors are kept in one static COMPONENT_SCAN until it is invalidated.
 * Creating a server or listing the protocols starts a scan when none is valid. Shared ownership of
 * the library ties its mapping to the scan and to each live server, because the table and its
 * functions lie inside the library.
 */
#include "video/clip_server_components.h"

#include "core/log_file.h"
#include "video/clip_edit.h"
#include "video/clip_server_component.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <memory>
#include <utility>
#include <vector>

namespace
{
// No text of a component is read further than this.
constexpr size_t max_component_text = 64 * 1024;
// What the log shows of a text that is wrong.
constexpr qsizetype shown_text = 80;

// A library loaded by the scan; it stays mapped while a scan or a server holds it.
struct COMPONENT_LIBRARY {
    COMPONENT_LIBRARY(void* handle_in, QString path_in) : handle(handle_in), path(std::move(path_in)) {}
    ~COMPONENT_LIBRARY()
    {
        // The last holder to go closes the handle; table pointers and functions taken from this
        // library must not be used after that.
        if (handle)
            dlclose(handle);
    }
    COMPONENT_LIBRARY(const COMPONENT_LIBRARY&) = delete;
    COMPONENT_LIBRARY& operator=(const COMPONENT_LIBRARY&) = delete;

    void* handle;
    QString path;
};

// The table points into the library's own memory, so it may be used only while library is held. A
// copy of this struct takes another share and keeps the mapping alive by itself.
struct FOUND_COMPONENT {
    std::shared_ptr<COMPONENT_LIBRARY> library;
    const VELLASTRO_CLIP_COMPONENT* table = nullptr;
    QUuid class_id;
    QString name;
};

struct COMPONENT_SCAN {
    // False means the next question scans again; components keeps the old result, and its
    // libraries loaded, until that scan replaces it.
    bool valid = false;
    std::vector<FOUND_COMPONENT> components;
    QStringList folders;   // a test's own; empty: the program's
};

COMPONENT_SCAN& component_scan()
{
    static COMPONENT_SCAN scan;
    return scan;
}

QString class_id_text(const QUuid& id)
{
    // QUuid writes lower-case digits; upper case gives the log and the protocol lists one form, so
    // {2f8e50e0-...} comes out as {2F8E50E0-...}.
    return id.toString(QUuid::WithBraces).toUpper();
}

void log_skipped(const QString& path, const QString& why)
{
    log_line(QStringLiteral("Clip server component %1 skipped: %2").arg(path, why));
}

// A component larger than this is not read.
constexpr qint64 max_component_file = qint64(512) << 20;

// Adds the folder's usable components to found. A file that fails a step is logged and passed
// over, so one bad library does not stop the rest. The list is shared by all folders of a scan,
// which lets a repeated class id be noticed across folders.
void scan_folder(const QString& folder, std::vector<FOUND_COMPONENT>& found)
{
    const QDir dir(folder);
    // A folder that does not exist is no error and leaves no line in the log.
    if (!dir.exists())
        return;
    // Sorting by name fixes which of two libraries with the same class id wins. If libx.so is a
    // link to libx.so.1, both match the patterns; libx.so comes first and the other is then
    // skipped as a repeat.
    const QFileInfoList files =
        dir.entryInfoList({QStringLiteral("*.so"), QStringLiteral("*.so.*")}, QDir::Files, QDir::Name);
    for (const QFileInfo& file : files) {
        const QString path = file.absoluteFilePath();
        // The loader maps what the headers promise: a file cut short would fault when it
        // touches the missing part, so the headers are held against the file first.
        QFile image(path);
        // Tested before readAll, which brings the whole file into memory. The limit works out at
        // 536870912 bytes, and a file of exactly that size still passes.
        if (file.size() > max_component_file) {
            log_skipped(path, QStringLiteral("it is larger than %1 bytes").arg(max_component_file));
            continue;
        }
        if (!image.open(QIODevice::ReadOnly)) {
            log_skipped(path, QStringLiteral("it cannot be read (%1)").arg(image.errorString()));
            continue;
        }
        if (const QString wrong = clip_component_file_problem(image.readAll()); !wrong.isEmpty()) {
            log_skipped(path, wrong);
            continue;
        }
        image.close();
        // Clears an error left by an earlier call, so that the text read after a failure belongs
        // to this load.
        dlerror();
        // RTLD_NOW resolves the library's functions here, so a missing one fails the load instead
        // of a later call. RTLD_LOCAL keeps its symbols from serving libraries loaded later; every
        // component exports the same entry name.
        void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = dlerror();
            log_skipped(path, QStringLiteral("it does not load (%1)").arg(QString::fromLocal8Bit(why ? why : "no reason given")));
            continue;
        }
        // From here the handle has an owner, so each continue below also closes the library.
        auto library = std::make_shared<COMPONENT_LIBRARY>(handle, path);
        void* symbol = dlsym(handle, VELLASTRO_CLIP_COMPONENT_SYMBOL);
        if (!symbol) {
            log_skipped(path, QStringLiteral("it has no entry %1").arg(QLatin1String(VELLASTRO_CLIP_COMPONENT_SYMBOL)));
            continue;
        }
        const VELLASTRO_CLIP_COMPONENT* table = reinterpret_cast<VELLASTRO_CLIP_COMPONENT_ENTRY>(symbol)();
        QUuid class_id;
        QString name;
        // class_id and name are filled only when the check finds nothing wrong; they must not be
        // used before this test.
        if (const QString wrong = check_clip_component(table, &class_id, &name); !wrong.isEmpty()) {
            log_skipped(path, wrong);
            continue;
        }
        const auto seen = std::find_if(found.begin(), found.end(),
                                       [&](const FOUND_COMPONENT& other) { return other.class_id == class_id; });
        if (seen != found.end()) {
            log_skipped(path, QStringLiteral("its class id %1 is that of %2, found first")
                                  .arg(class_id_text(class_id), seen->library->path));
            continue;
        }
        log_line(QStringLiteral("Clip server component %1: %2 %3").arg(path, class_id_text(class_id), name));
        found.push_back({std::move(library), table, class_id, name});
    }
}

void scan_components()
{
    COMPONENT_SCAN& scan = component_scan();
    if (scan.valid)
        return;
    // An empty result counts as valid too: with no components installed, the folders are still not
    // searched again until an invalidation.
    scan.valid = true;
    std::vector<FOUND_COMPONENT> found;
    for (const QString& folder : clip_server_component_folders())
        scan_folder(folder, found);
    // The old list is dropped only now, after the new scan has taken its own handles, so a library
    // present in both scans is not unmapped in between. Libraries that have gone are closed here
    // unless a live server still holds them.
    scan.components = std::move(found);
}

// The program's request as the component reads it: the texts live as long as this.
class COMPONENT_REQUEST {
public:
    // The UTF-8 copies are members because the C request holds bare pointers into them. An empty
    // text arrives as a pointer to a lone NUL, not as null, since constData never returns null.
    explicit COMPONENT_REQUEST(const CLIP_REQUEST& request)
        : m_clip(request.clip_name.toUtf8()), m_second(request.second_name.toUtf8()),
          m_third(request.third_name.toUtf8())
    {
        m_request.server = request.server;
        m_request.clip_name = m_clip.constData();
        m_request.second_name = m_second.constData();
        m_request.third_name = m_third.constData();
        m_request.in_point = request.in_point;
        m_request.out_point = request.out_point;
        m_request.word = request.word;
        m_request.value_1 = request.value_1;
        m_request.flag_1 = request.flag_1;
        m_request.flag_2 = request.flag_2;
        m_request.flag_3 = request.flag_3;
        m_request.value_2 = request.value_2;
        m_request.value_3 = request.value_3;
        m_request.value_4 = request.value_4;
        m_request.value_5 = request.value_5;
        m_request.value_6 = request.value_6;
    }
    const VELLASTRO_CLIP_REQUEST* Get() const { return &m_request; }

private:
    QByteArray m_clip;
    QByteArray m_second;
    QByteArray m_third;
    VELLASTRO_CLIP_REQUEST m_request{};
};

// One server of a component, as the program's clip-edit interface.
class COMPONENT_CLIP_EDIT : public CLIP_EDIT {
public:
    // Takes over the server made by the table's create, and a copy of the component with its share
    // of the library.
    COMPONENT_CLIP_EDIT(FOUND_COMPONENT component, void* server) : m_component(std::move(component)), m_server(server) {}
    // The destructor body runs before the members go, so the library is still mapped while destroy
    // executes. Releasing m_component afterwards may close it.
    ~COMPONENT_CLIP_EDIT() override { m_component.table->destroy(m_server); }
    // A copy would hand the same server to destroy twice.
    COMPONENT_CLIP_EDIT(const COMPONENT_CLIP_EDIT&) = delete;
    COMPONENT_CLIP_EDIT& operator=(const COMPONENT_CLIP_EDIT&) = delete;

    QString ProtocolName() override { return m_component.name; }
    bool Initialize() override { return Table()->initialize(m_server) != 0; }
    int32_t Kind() override { return Table()->kind(m_server); }
    QString FirstClipName() override { return Take(Table()->first_clip_name(m_server)); }
    QString NextClipName() override { return Take(Table()->next_clip_name(m_server)); }
    bool DeleteNamedClip(const QString& name) override
    {
        // The local array keeps the bytes alive until the component returns; a pointer taken from
        // a temporary in an earlier statement would dangle.
        const QByteArray bytes = name.toUtf8();
        return Table()->delete_named_clip(m_server, bytes.constData()) != 0;
    }
    QString ErrorText() override { return Take(Table()->error_text(m_server)); }
    int32_t SendRequest(const CLIP_REQUEST& request, int32_t a, int32_t b, int32_t c) override
    {
        // Must outlive the call, as the component reads the texts through pointers into this
        // object.
        const COMPONENT_REQUEST given(request);
        return Table()->send_request(m_server, given.Get(), a, b, c);
    }
    int32_t Run() override { return Table()->run(m_server); }
    int32_t GoToFrame(int32_t frame, int32_t value) override { return Table()->go_to_frame(m_server, frame, value); }
    int32_t SetPosition(int32_t value) override { return Table()->set_position(m_server, value); }
    int32_t Stop(int32_t value) override { return Table()->stop(m_server, value); }
    int32_t Command(int32_t function, const QString& name, int32_t in_point, int32_t out_point) override
    {
        const QByteArray bytes = name.toUtf8();
        return Table()->command(m_server, function, bytes.constData(), in_point, out_point);
    }
    int32_t GetStatus() override { return Table()->get_status(m_server); }
    int32_t DeleteClip(const CLIP_REQUEST& request) override
    {
        const COMPONENT_REQUEST given(request);
        return Table()->delete_clip(m_server, given.Get());
    }

private:
    const VELLASTRO_CLIP_COMPONENT* Table() const { return m_component.table; }
    // A text of the component: read, then handed back to it to free.
    QString Take(char* text) const
    {
        // The copy has to come before free_text, which ends the life of the original. A null text
        // gives an empty string and is not passed to free_text. A text over the length limit is
        // cut in the copy, but its original pointer is still handed back.
        QString result = clip_component_text(text);
        if (text)
            Table()->free_text(text);
        return result;
    }

    // Held by value, so a rescan that drops this component from the list leaves the running
    // server's code and table in place.
    FOUND_COMPONENT m_component;
    void* m_server;
};

// Returns null in two ways: with a message when the component's create gives nothing, and without
// one when no component has the protocol, which leaves the wording to clip_server_create. The
// server returned has not been initialized; that is the caller's next step.
std::unique_ptr<CLIP_EDIT> create_component_server(const QUuid& protocol, QString* message)
{
    scan_components();
    for (const FOUND_COMPONENT& component : component_scan().components) {
        if (component.class_id != protocol)
            continue;
        void* server = component.table->create();
        if (!server) {
            if (message)
                *message = QStringLiteral("The clip server component %1 made no server.").arg(component.library->path);
            return nullptr;
        }
        return std::make_unique<COMPONENT_CLIP_EDIT>(component, server);
    }
    return nullptr;
}
} // namespace

// The order decides precedence, since the first library found with a class id is kept. For a
// program at /opt/app/bin/prog the list starts with /opt/app/bin/clip-servers, then
// /opt/app/lib/vellastro-pro/clip-servers, and ends with the user's folder.
QStringList clip_server_component_folders()
{
    const COMPONENT_SCAN& scan = component_scan();
    if (!scan.folders.isEmpty())
        return scan.folders;
    QStringList folders;
    // The program's own folder: the file /proc names, else what Qt says.
    QString program = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    // symLinkTarget gives an empty string when the link cannot be resolved, and only then is Qt
    // asked.
    QString program_dir = program.isEmpty() ? QCoreApplication::applicationDirPath() : QFileInfo(program).absolutePath();
    if (!program_dir.isEmpty()) {
        folders << program_dir + QStringLiteral("/clip-servers");
        folders << QDir::cleanPath(program_dir + QStringLiteral("/../lib/vellastro-pro/clip-servers"));
    }
    QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        data = QDir::homePath() + QStringLiteral("/.local/share");
    folders << data + QStringLiteral("/vellastro-pro/clip-servers");
    // Keeps the first of equal paths; a folder scanned twice would have its own components logged
    // as repeats.
    folders.removeDuplicates();
    return folders;
}

void set_clip_server_component_folders(const QStringList& folders)
{
    component_scan().folders = folders;
    // A scan made over the former folders would otherwise go on answering.
    invalidate_clip_server_components();
}

// The checks run from the outside in, each making the next read stay within the bytes. An empty
// result means only that these checks passed; dlopen can still refuse the file.
QString clip_component_file_problem(const QByteArray& bytes)
{
    const auto size = quint64(bytes.size());
    const char* data = bytes.constData();
    // The size comes first, so that neither the comparison nor the header copy below reads past
    // the end of a short file.
    if (size < sizeof(Elf64_Ehdr) || std::memcmp(data, ELFMAG, SELFMAG) != 0)
        return QStringLiteral("it does not load (not a shared library)");
    Elf64_Ehdr header;
    // Copied out because the bytes carry no promise of the alignment the struct needs.
    std::memcpy(&header, data, sizeof header);
    if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_type != ET_DYN ||
        header.e_machine != EM_X86_64)
        return QStringLiteral("it does not load (not a shared library of this machine)");
    // The offset is tested before it is subtracted, so the unsigned difference cannot wrap. With
    // 1000 bytes and e_phoff 64 there is room for 936: sixteen headers of 56 bytes take 896 and
    // pass, seventeen take 952 and fail.
    if (header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum == 0 || header.e_phoff > size ||
        quint64(header.e_phnum) * sizeof(Elf64_Phdr) > size - header.e_phoff)
        return QStringLiteral("it does not load (its program headers lie outside the file)");
    for (int i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment;
        std::memcpy(&segment, data + header.e_phoff + quint64(i) * sizeof(Elf64_Phdr), sizeof segment);
        // Written as a subtraction because p_offset + p_filesz could overflow and look small. In a
        // file of 1000 bytes, a segment at 900 may hold 100 bytes but not 101. The size in memory
        // is not compared, since it may rightly exceed the part stored in the file.
        if (segment.p_offset > size || segment.p_filesz > size - segment.p_offset)
            return QStringLiteral("it does not load (the file is cut short: a segment ends past its end)");
    }
    // A library without section headers passes, provided e_shoff is within the file. These headers
    // usually stand near the end, so they reveal a cut that left the segments whole.
    if (header.e_shoff > size ||
        (header.e_shnum && (header.e_shentsize != sizeof(Elf64_Shdr) ||
                            quint64(header.e_shnum) * sizeof(Elf64_Shdr) > size - header.e_shoff)))
        return QStringLiteral("it does not load (the file is cut short: its section headers lie outside it)");
    return QString();
}

QString clip_component_text(const char* text)
{
    if (!text)
        return QString();
    // strnlen stops at the limit, so a text without a NUL is read for at most 65536 bytes. A
    // character split by the cut is decoded as invalid input.
    const size_t length = strnlen(text, max_component_text);
    return QString::fromUtf8(text, qsizetype(length));
}

// Returns the first problem found, worded to follow the path in the log line. Both outputs may be
// null, and they are written only after every check has passed.
QString check_clip_component(const VELLASTRO_CLIP_COMPONENT* table, QUuid* class_id, QString* name)
{
    if (!table)
        return QStringLiteral("its entry gives no table");
    // Comes before the other fields are read, because their layout is only known for this version.
    if (table->version != VELLASTRO_CLIP_COMPONENT_VERSION)
        return QStringLiteral("its table is of version %1; this program reads version %2")
            .arg(table->version)
            .arg(VELLASTRO_CLIP_COMPONENT_VERSION);
    const QString category = clip_component_text(table->category);
    // Compared as ids, so the case of the digits does not matter; a text that cannot be parsed
    // gives the null id and fails as well. The braced form takes 38 characters, so the cut at 80
    // loses nothing of a proper id.
    if (QUuid::fromString(QStringView(category).left(shown_text)) !=
        QUuid::fromString(QLatin1String(VELLASTRO_CLIP_SERVER_CATEGORY)))
        return QStringLiteral("it is of another category (%1)").arg(category.left(shown_text));
    const QString id_text = clip_component_text(table->class_id);
    const QUuid id = QUuid::fromString(QStringView(id_text).left(shown_text));
    if (id.isNull())
        return QStringLiteral("its class id \"%1\" is no class id").arg(id_text.left(shown_text));
    // COMPONENT_CLIP_EDIT calls through the table without testing for null, so this list must name
    // every operation it uses. An operation added to the C table needs a row here.
    const struct {
        bool present;
        const char* what;
    } operations[] = {
        {table->create != nullptr, "create"},
        {table->destroy != nullptr, "destroy"},
        {table->free_text != nullptr, "free_text"},
        {table->initialize != nullptr, "initialize"},
        {table->kind != nullptr, "kind"},
        {table->first_clip_name != nullptr, "first_clip_name"},
        {table->next_clip_name != nullptr, "next_clip_name"},
        {table->delete_named_clip != nullptr, "delete_named_clip"},
        {table->error_text != nullptr, "error_text"},
        {table->send_request != nullptr, "send_request"},
        {table->run != nullptr, "run"},
        {table->go_to_frame != nullptr, "go_to_frame"},
        {table->set_position != nullptr, "set_position"},
        {table->stop != nullptr, "stop"},
        {table->command != nullptr, "command"},
        {table->get_status != nullptr, "get_status"},
        {table->delete_clip != nullptr, "delete_clip"},
    };
    for (const auto& operation : operations)
        if (!operation.present)
            return QStringLiteral("it lacks the operation %1").arg(QLatin1String(operation.what));
    if (class_id)
        *class_id = id;
    // The name is held to 320 characters. A component without one shows its class id, so a list
    // entry is never blank.
    if (name) {
        *name = clip_component_text(table->name).left(shown_text * 4);
        if (name->isEmpty())
            *name = class_id_text(id);
    }
    return QString();
}

// Both lists grow in the same order, one entry per component, so equal positions among the added
// entries belong together. Either pointer may be null.
void clip_server_components_installed(QStringList* names, QStringList* protocols)
{
    scan_components();
    for (const FOUND_COMPONENT& component : component_scan().components) {
        if (names)
            names->append(component.name);
        if (protocols)
            protocols->append(class_id_text(component.class_id));
    }
}

void invalidate_clip_server_components()
{
    // Unloads nothing by itself: servers in use keep working, and the old libraries stay until the
    // next scan replaces the list.
    component_scan().valid = false;
}

// Only binds the two functions; the folders are first searched when one of them is called.
CLIP_SERVER_MAKER clip_server_component_maker()
{
    CLIP_SERVER_MAKER maker;
    maker.create = create_component_server;
    maker.installed = clip_server_components_installed;
    return maker;
}
