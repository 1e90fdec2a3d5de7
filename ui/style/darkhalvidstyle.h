// DarkHalvidStyle: Cleanlooks with a palette of dark greys, amber highlights and blue links, and
// progress bars that look empty at their minimum. GUI thread only. Hand a new instance to
// QApplication::setStyle, which owns it from then on.
#pragma once

#include <QProxyStyle>

class DarkHalvidStyle : public QProxyStyle
{
    Q_OBJECT

  public:
    DarkHalvidStyle();
    ~DarkHalvidStyle() override;

    // Discards the incoming palette and puts the dark one in its place.
    void polish(QPalette& palette) override;
    using QProxyStyle::polish;

    // A progress bar at its minimum, or reset below it, shows its groove alone.
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
};
