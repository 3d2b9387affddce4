// The frame the program's property sheets share: the tabs, with the pages' area of a given
// size, then OK and Cancel from the tabs' left edge and "Reset this page to defaults" in
// the place of Help, ending at their right edge. Apply is not offered.
#pragma once

class QDialog;
class QPushButton;
class QTabWidget;

struct SHEET_FRAME_BUTTONS {
    QPushButton* ok = nullptr;
    QPushButton* cancel = nullptr;
    QPushButton* reset = nullptr;
};

// Places the tabs (made by the sheet, with or without their pages) for pages of the size,
// makes the three buttons under them (OK the default) and fixes the sheet's size.
SHEET_FRAME_BUTTONS lay_out_sheet_frame(QDialog* sheet, QTabWidget* tabs, int page_width, int page_height);
