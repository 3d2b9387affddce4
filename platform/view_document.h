// The small interface every document of the program offers the window layer, kept
// apart from the widgets so documents can name it without pulling them in.
#pragma once

#include <QString>

class DOC_VIEW;

class VIEW_DOCUMENT {
public:
    virtual ~VIEW_DOCUMENT();
    virtual void AddView(DOC_VIEW* view) = 0;
    virtual void RemoveView(DOC_VIEW* view) = 0;
    // The title a frame shows.
    virtual const QString& GetTitle() const = 0;
    virtual bool IsModified() const = 0;
    // The view the operator works in last (frames call it on activation).
    virtual void SetActiveView(DOC_VIEW*) {}
};
