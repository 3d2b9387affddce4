// The splash window shown while the program starts: the program's name, its version line
// and the notices over the program's picture. Start-up makes it before the main window
// and closes it when the start is through.
#pragma once

#include <QDialog>
#include <QImage>

class STATIC_CLEAR_BGD;

class SPLASH_DIALOG : public QDialog {
    Q_OBJECT
public:
    // Made and laid out at once; shown without taking the focus by Show.
    explicit SPLASH_DIALOG(QWidget* parent = nullptr);
    ~SPLASH_DIALOG() override;
    void Show();
    // A null picture leaves the default background.
    void SetBackground(const QImage& picture);
    // The item of a number (1513 title, 1595 version, notices 1514, 1581, 1582 and 1583,
    // warnings 1579 and 1580); null for another.
    STATIC_CLEAR_BGD* Item(int id) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void SetupTexts();
    void Layout();

    QImage m_background;
};
