// TIME_CODE_EDIT: a line edit that holds a timecode. What is typed is read as a timecode
// when the edit is left ("10" is ten frames, any non-digit separates the groups) and shown
// again as "hh:mm:ss:ff"; a text that is no timecode empties the value.
#pragma once

#include "video/timecode_value.h"

#include <QLineEdit>

class TIME_CODE_EDIT : public QLineEdit {
    Q_OBJECT
public:
    explicit TIME_CODE_EDIT(QWidget* parent = nullptr);
    ~TIME_CODE_EDIT() override;

    // The value of the text as it stands now.
    TIMECODE_VALUE Value() const;
    void SetValue(const TIMECODE_VALUE& value);

signals:
    void valueEdited(int32_t count);

private:
    void Normalize();
};
