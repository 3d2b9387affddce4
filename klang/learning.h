// Expressing values and objects as the command lines that rebuild them: what `learn`
// writes for a system variable or an object (a graphic, a look, a layer with its letters).
// An object is written after the objects its creating call refers to; an object that is
// referenced from more than its place in a tree gets a variable of its own ("$FONT1"), so
// that the later lines name it; a node's children follow it between "{" and "}" lines.
//
// The lines keep the command text's markers (4 between values, 3 for each indent step);
// whoever receives them turns them into blanks and tabs.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class KOBJ;
struct KVAL;

class LEARN_SESSION {
public:
    using SINK = std::function<void(const QString& line)>;

    // Starts one learn call: the current frame expresses objects for learning until the
    // session ends. Every line goes to the sink.
    explicit LEARN_SESSION(SINK sink);
    ~LEARN_SESSION();
    LEARN_SESSION(const LEARN_SESSION&) = delete;
    LEARN_SESSION& operator=(const LEARN_SESSION&) = delete;

    // "@name": a value line, or the object under that name; an indexed variable writes
    // every element (or the one given in brackets). "Undefined system variable %s" is
    // raised as an error of the command `learn`.
    void ExpressSysvar(const QString& name);
    // The object at the top level, under the name ("@root", "$look").
    void ExpressObject(const QString& name, KOBJ* object);
    // "$name": the variable's value line (or its object), then each array element's.
    // "Undefined symbol %s" is raised as an error of the command `learn`.
    void ExpressSymbol(const QString& name);
    // Every global variable, in name order.
    void ExpressGlobals();
    // The globals the written lines use, in the order first used: what a "global" line
    // in front of them must declare.
    const QStringList& DeclaredGlobals() const { return m_declared; }
    // A value line: the name in eight columns, " = ", the value.
    void WriteValue(const QString& name, const KVAL& value);
    void WriteLine(const QString& line);

private:
    void Express(KOBJ* object, int depth, const QString& top_name);
    QString NamePart(KOBJ* object);
    void Reset();
    void ExpressVar(const QString& name, class VAR* var);
    void Declare(const QString& name);

    SINK m_sink;
    std::vector<KOBJ*> m_learned;   // counted, newest first
    uint32_t m_frame_flags = 0;
    QStringList m_declared;
};

// The numbers of the variables learning makes for shared objects start again (per class,
// from 1); the language's stop calls it.
void reset_learn_numbering();
