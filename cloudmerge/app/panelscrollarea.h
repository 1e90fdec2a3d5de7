// panelScrollArea: the scroll area that holds the export and registration panels. It asks for
// the whole height of its panels (a plain QScrollArea asks for at most 24 lines), so that they
// scroll only where the window is too short for them, and for their whole width, so that they
// never scroll sideways. GUI thread.
#pragma once

#include <QScrollArea>

class panelScrollArea : public QScrollArea
{
    Q_OBJECT

  public:
    explicit panelScrollArea(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    // The panels' sizes change with the style and font they get: the window's layout hears of it.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Frame and vertical scroll bar, which the panels' width comes on top of.
    QSize Chrome() const;
};
