// The effect form on a real effect document of the test's own, shown, with the lines the
// commands learn kept: what the form's tests share, here and in the motion tests (the form
// with a motion effect).
#pragma once

#include "seq_fixture.h"

#include "effects/dissolve.h"
#include "effects/effect_doc.h"
#include "effects/effect_doc_hooks.h"
#include "effects/effect_view.h"
#include "klang/command_registry.h"

#include <QApplication>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QStringList>

#include <chrono>
#include <memory>
#include <thread>

class EffectViewTest : public OwnEffectDocTest {
protected:
    void SetUp() override
    {
        OwnEffectDocTest::SetUp();
        learned().clear();
        m_registry = command_registry_hooks();
        COMMAND_REGISTRY_HOOKS hooks = m_registry;
        hooks.recording = [] { return true; };
        hooks.learn_line = [](const QString& line) {
            learned() << QString(line).replace(QChar(4), u' ').replace(QChar(3), u'\t').simplified();
        };
        set_command_registry_hooks(hooks);
        view = std::make_unique<EFFECT_VIEW>();
        view->AttachDocument(doc.get());
        view->OnInitialUpdate();
        view->show();
    }
    void TearDown() override
    {
        if (doc->IsPlaying()) {
            doc->Sequence()->Cancel();
            Finish();
        }
        view.reset();
        set_command_registry_hooks(m_registry);
        OwnEffectDocTest::TearDown();
    }
    // The lines the commands learned, as a recording would keep them.
    static QStringList& learned()
    {
        static QStringList lines;
        return lines;
    }
    // A dissolve of the form over 10 frames with the control type given.
    void FormDissolve(int32_t control = control_none)
    {
        KPTR<DISSOLVE> dissolve(new DISSOLVE());
        dissolve->SetRateUnits(units_frames);
        dissolve->SetRate(10.0);
        dissolve->SetControl(control);
        view->LoadEffectFields(dissolve.get());
        view->SetEffect(dissolve.get());
    }
    static void Press(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, int count = 1,
                      bool repeat = false)
    {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, QString(), repeat, ushort(count));
        QApplication::sendEvent(target, &event);
    }
    QStringList Learned(const char* command) const
    {
        return learned().filter(QRegularExpression(QStringLiteral("^%1\\b").arg(QLatin1String(command))));
    }

    std::unique_ptr<EFFECT_VIEW> view;

private:
    COMMAND_REGISTRY_HOOKS m_registry;
};
