// The typeface list of the text bar on 2,000 installed faces. The set-up makes a font
// folder in the run's own folders holding 2,000 copies of DejaVu Sans, each with a family
// of its own, and points Fontconfig at it alone (its cache in the run's folders too).
//
// - Filling: the list read again (as a change of the installed fonts makes it) and in the
//   model every combo shows, against FcFontList of the TrueType families, what
//   `fc-list --format '%{family[0]}\n' :fontformat=TrueType` asks. Goal: at most 1.5x.
// - Reopening: what a drop-down of the list does before it shows with the fonts unchanged
//   (the check that they are, the shown name found), against the same. Goal: at most 0.05x.
// - The toolkit's drop-down window itself shown and hidden, for scale.
// Before timing, the bench checks that both sides list the same families.
#include "app/install_subsystems.h"
#include "bench_folders.h"
#include "ratio_table.h"
#include "editviews/textbar/typeface_names.h"
#include "platform/font_lookup.h"
#include "render/typeface.h"
#include "tests/support/font_rename.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QStringListModel>
#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <memory>

namespace
{
constexpr int face_count = 2000;

struct SETUP {
    std::unique_ptr<BENCH_FOLDERS> folders;
    QString error;
};

// The fonts and Fontconfig's configuration; before Fontconfig is first used.
SETUP& setup()
{
    static SETUP made = [] {
        SETUP s;
        // The installed Garuda, asked of the system's configuration by its own tool
        // (a process of its own: this one's Fontconfig is not started yet).
        QByteArray answer;
        if (std::FILE* pipe = popen("fc-match -f '%{file}' 'Garuda:style=Regular'", "r")) {
            char buffer[4096];
            for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
                answer.append(buffer, qsizetype(n));
            pclose(pipe);
        }
        const QString source = QString::fromLocal8Bit(answer).trimmed();
        QFile font(source);
        if (!source.endsWith(QStringLiteral(".ttf")) || !font.open(QIODevice::ReadOnly)) {
            s.error = QStringLiteral("Garuda is not installed (scripts/setup.sh)");
            return s;
        }
        const QByteArray bytes = font.readAll();
        s.folders = std::make_unique<BENCH_FOLDERS>();
        const QString root = s.folders->Path();
        const QString fonts = QDir(root).filePath(QStringLiteral("fonts"));
        QDir().mkpath(fonts);
        for (int i = 0; i < face_count; ++i) {
            // "Garuda" has six characters: so has "F00001".
            const QString family = QStringLiteral("F%1").arg(i, 5, 10, QLatin1Char('0'));
            const QByteArray renamed = font_rename::renamed_family(bytes, QStringLiteral("Garuda"), family);
            QFile out(QDir(fonts).filePath(QStringLiteral("face%1.ttf").arg(i)));
            if (renamed.isEmpty() || !out.open(QIODevice::WriteOnly) || out.write(renamed) != renamed.size()) {
                s.error = QStringLiteral("the fonts could not be made");
                return s;
            }
        }
        const QString config = QDir(root).filePath(QStringLiteral("fonts.conf"));
        QFile file(config);
        file.open(QIODevice::WriteOnly);
        file.write(QStringLiteral("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                                  "<fontconfig><dir>%1</dir><cachedir>%2</cachedir></fontconfig>\n")
                       .arg(fonts, QDir(root).filePath(QStringLiteral("fccache")))
                       .toUtf8());
        file.close();
        setenv("FONTCONFIG_FILE", config.toLocal8Bit().constData(), 1);
        // The cache is written once here, as an installation does.
        font_lookup::installed_families();
        return s;
    }();
    return made;
}

// What fc-list asks for: the first family of every TrueType face.
QStringList fc_list_families()
{
    QStringList families;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FONTFORMAT, reinterpret_cast<const FcChar8*>("TrueType"));
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* set = FcFontList(nullptr, pattern, objects);
    if (set) {
        for (int i = 0; i < set->nfont; ++i) {
            FcChar8* family = nullptr;
            if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch)
                families << QString::fromUtf8(reinterpret_cast<const char*>(family));
        }
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return families;
}

QSet<QString> folded(const QStringList& names)
{
    QSet<QString> set;
    for (const QString& name : names)
        set.insert(name.toCaseFolded());
    return set;
}

// The bar's combo on the shared list, made once and gone before the application.
std::unique_ptr<TYPEFACE_COMBO> g_combo;
TYPEFACE_COMBO& combo()
{
    if (!g_combo)
        g_combo = std::make_unique<TYPEFACE_COMBO>();
    return *g_combo;
}

bool ready(benchmark::State& state)
{
    if (!setup().error.isEmpty()) {
        static const std::string error = setup().error.toStdString();
        state.SkipWithError(error.c_str());
        return false;
    }
    QStringList ours;
    for (const QString& name : typeface_names())
        if (!is_custom_typeface_name(name))
            ours << name;
    const QStringList peer = fc_list_families();
    if (folded(ours) != folded(peer) || ours.size() < face_count) {
        state.SkipWithError("the list and fc-list differ");
        return false;
    }
    return true;
}

// Our side and FcFontList by turns; the fastest round of each reported.
template <typename OURS>
void paired_with_fc_list(benchmark::State& state, OURS&& ours)
{
    PAIR_TIMER timer;
    int64_t listed = 0;
    for (auto _ : state) {
        timer.Ours(ours);
        timer.Peer([&listed] { listed = fc_list_families().size(); });
        benchmark::DoNotOptimize(listed);
    }
    timer.Report(state);
}

void BM_FillVsFcList(benchmark::State& state)
{
    if (!ready(state))
        return;
    int64_t rows = 0;
    paired_with_fc_list(state, [&rows] {
        refresh_typeface_names();
        rows = typeface_name_model()->rowCount();
    });
    benchmark::DoNotOptimize(rows);
}
BENCHMARK(BM_FillVsFcList)->Unit(benchmark::kMillisecond);

// What a drop-down of the list does before it shows: the check that the fonts are the
// same, and the shown name found in the list.
void BM_ReopenVsFcList(benchmark::State& state)
{
    if (!ready(state))
        return;
    const int fills = typeface_name_fills();
    const QString shown = typeface_names().value(face_count / 2);
    int64_t rows = 0;
    paired_with_fc_list(state, [&rows, &shown] {
        refresh_typeface_names_if_changed();
        rows = combo().SelectName(shown) ? typeface_name_model()->rowCount() : 0;
    });
    if (typeface_name_fills() != fills || rows != face_count)
        state.SkipWithError("the list was read again though the fonts stayed the same");
}
BENCHMARK(BM_ReopenVsFcList)->Unit(benchmark::kMillisecond);

// The toolkit's drop-down window shown and hidden on the list, for scale.
void BM_DropDownShownVsFcList(benchmark::State& state)
{
    if (!ready(state))
        return;
    paired_with_fc_list(state, [] {
        combo().showPopup();
        QApplication::processEvents();
        combo().hidePopup();
    });
}
BENCHMARK(BM_DropDownShownVsFcList)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    compose_program();
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The fonts exist before anything asks Fontconfig (the application's platform may).
    setup();
    QApplication app(argc, argv);
    const int result = run_with_ratio_table(argc, argv, {
        {"BM_FillVsFcList", "2,000 faces: typeface list filled / FcFontList (fc-list)", 1.5},
        {"BM_ReopenVsFcList", "2,000 faces: typeface list opened again / FcFontList (fc-list)", 0.05},
        {"BM_DropDownShownVsFcList", "2,000 faces: the toolkit's drop-down shown / FcFontList", 0},
    });
    g_combo.reset();
    return result;
}
