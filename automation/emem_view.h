// EMEM_VIEW: the E-MEM window. One line for the current item and a read-only list of the
// registers ("Reg:    n    Key: <kind>    File: <file>"), refreshed when the list tells it
// that the list or the current item changed.
#pragma once

#include "platform/view_window.h"

class EMEM_DOC;
class QLineEdit;
class QPlainTextEdit;

class EMEM_VIEW : public DOC_VIEW {
    Q_OBJECT

public:
    explicit EMEM_VIEW(QWidget* parent = nullptr);

    EMEM_DOC* GetEmemDocument() const;
    void OnInitialUpdate() override;
    // The list changed (0x240E) or the current item changed (0x240F).
    void OnNotice(int notice);

    QString CurrentText() const;
    QString ListText() const;

private:
    void ShowList();
    void ShowCurrent();

    QLineEdit* m_current = nullptr;
    QPlainTextEdit* m_list = nullptr;
};
