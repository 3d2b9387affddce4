// MOT_PARAM_VIEW: the channel tree of the motion window. One line per channel of the
// current motion object under its group (Position, Scale, Rotate), each with a check box
// that says whether the channel is used; the highlighted line is the document's current
// channel. Kern appears only for word and character motions, Effect Progress only for a
// plug-in effect; the blur channels are not offered here. The tree never edits curves:
// its only change to the motion is switching channels on and off, and it switches a
// channel off only when a row that goes away carried a channel that was on, so that
// selecting another object never modifies the motion by itself. Groups stay open.
#pragma once

#include "core/notification.h"
#include "platform/view_window.h"

class MOTION_DOC;
class QTreeWidget;
class QTreeWidgetItem;

class MOT_PARAM_VIEW : public DOC_VIEW, public NOTIFY_TARGET {
    Q_OBJECT
public:
    explicit MOT_PARAM_VIEW(QWidget* parent = nullptr);
    ~MOT_PARAM_VIEW() override;

    QTreeWidget* Tree() const { return m_tree; }
    MOTION_DOC* Document() const;
    // The line of the document's channel number (1..13), null when not shown.
    QTreeWidgetItem* LineOfParam(int param_number) const;

    void OnInitialUpdate() override;
    void OnUpdate(DOC_VIEW* sender, intptr_t hint, void* hint_object) override;
    void OnActivateView(bool active) override;
    intptr_t OnNotify(uint16_t message, uintptr_t wparam, intptr_t lparam) override;

    void RefreshOptionalRows();
    void RefreshChecks(int param_number);
    void MarkCurrentChannel(int param_number);
    void RefreshLabels();

private:
    void OnItemChanged(QTreeWidgetItem* item);
    void OnCurrentChanged(QTreeWidgetItem* item);
    void SortRoot();
    void MakeGroupsCheckable();
    bool HasDescription() const;

    QTreeWidget* m_tree = nullptr;
    // Set while the view itself changes the lines.
    int m_quiet = 0;
};
