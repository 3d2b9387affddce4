// What the tests that play a sample's sequence inside this process share: the sample made
// ready in the temporary folder (beside the empty sequence it opens, working there, without
// its closing "shutdown"), and grabs of a window's frame kept in the build folder's
// test-output.
#pragma once

#include "program_on_step_clock.h"
#include "shell/child_frame.h"
#include "support/program_run.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QStringList>

class SequenceWindowsTest : public ProgramOnStepClock {
protected:
    // The sample's path in the temporary folder, or empty when it could not be written.
    static QString PreparedSample(const QString& name)
    {
        const QString folder = qEnvironmentVariable("TMPDIR");
        QFile::remove(folder + "/sequence_new.seq");
        if (!QFile::copy(sample_file(QStringLiteral("sequence_new.seq")), folder + "/sequence_new.seq"))
            return {};
        QFile sample(sample_file(name));
        if (!sample.open(QIODevice::ReadOnly))
            return {};
        QStringList kept;
        for (const QString& line : QString::fromUtf8(sample.readAll()).split(u'\n')) {
            if (line.trimmed() == "shutdown")
                continue;
            kept << (line.startsWith("$folder = @working_dir") ? "$folder = \"" + folder + "\"" : line);
        }
        const QString path = QDir(folder).filePath(QString(name).replace(".mcr", "_open.mcr"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(kept.join(u'\n').toUtf8());
        return path;
    }

    // The frame of the view's window as shown, also saved under the name.
    static QImage Grab(QWidget* view, const QString& name)
    {
        MDI_CHILD_WINDOW* frame = view ? child_frame_of(view) : nullptr;
        if (!frame)
            return {};
        const QImage shot = frame->grab().toImage();
        const QString folder = QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../test-output");
        QDir().mkpath(folder);
        shot.save(folder + u'/' + name, "PNG");
        return shot;
    }
};
