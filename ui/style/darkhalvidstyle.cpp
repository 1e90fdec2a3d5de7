/*
 * Wraps Cleanlooks, or Fusion when its plug-in is missing, in a proxy style with two changes. It
 * replaces the incoming palette with fixed dark colours, and it skips the progress-bar chunk when
 * a bar shows no progress. polish runs when the style is applied and writes every role the widgets
 * draw with. drawControl intercepts that one element and hands all others to the wrapped style
 * unchanged.
 */
#include "style/darkhalvidstyle.h"

#include <QPalette>
#include <QStyleOptionProgressBar>

#include "style/cleanlooksstyle.h"

// QProxyStyle takes ownership of the base style created here.
DarkHalvidStyle::DarkHalvidStyle() : QProxyStyle(CreateCleanlooksStyle()) {}

DarkHalvidStyle::~DarkHalvidStyle() = default;

void DarkHalvidStyle::polish(QPalette& palette)
{
    // A palette built from the window grey gives every role and group a derived value, so any role
    // not set below still fits the theme.
    palette = QPalette(QColor(70, 70, 70));

    const QColor white(Qt::white);
    const QColor black(Qt::black);
    // setColor without a group sets the Active, Inactive and Disabled groups alike; the Disabled
    // entries below then override their own group.
    palette.setColor(QPalette::Window, QColor(70, 70, 70));
    palette.setColor(QPalette::WindowText, white);
    palette.setColor(QPalette::Base, QColor(30, 30, 30));
    palette.setColor(QPalette::AlternateBase, QColor(75, 60, 20));
    palette.setColor(QPalette::Text, QColor(200, 200, 200));
    palette.setColor(QPalette::Button, QColor(30, 30, 30));
    palette.setColor(QPalette::ButtonText, QColor(200, 200, 200));
    palette.setColor(QPalette::BrightText, white);
    palette.setColor(QPalette::Light, QColor(200, 200, 200));
    palette.setColor(QPalette::Midlight, QColor(100, 100, 100));
    palette.setColor(QPalette::Dark, QColor(30, 30, 30));
    palette.setColor(QPalette::Mid, QColor(70, 70, 70));
    palette.setColor(QPalette::Shadow, black);
    palette.setColor(QPalette::Highlight, QColor(150, 100, 25));
    palette.setColor(QPalette::HighlightedText, QColor(255, 240, 200));
    palette.setColor(QPalette::Link, QColor(25, 100, 150));
    palette.setColor(QPalette::LinkVisited, QColor(200, 240, 255));

    // Disabled widgets get a blue-grey background and dim text, set only in the Disabled group.
    const QColor disabledBack(20, 30, 40);
    const QColor disabledText(80, 90, 100);
    const QPalette::ColorGroup d = QPalette::Disabled;
    palette.setColor(d, QPalette::Window, disabledBack);
    palette.setColor(d, QPalette::WindowText, disabledText);
    palette.setColor(d, QPalette::Base, disabledBack);
    palette.setColor(d, QPalette::AlternateBase, disabledBack);
    palette.setColor(d, QPalette::Text, disabledText);
    palette.setColor(d, QPalette::Button, disabledBack);
    palette.setColor(d, QPalette::ButtonText, disabledText);
    palette.setColor(d, QPalette::BrightText, disabledText);
    palette.setColor(d, QPalette::Light, disabledText);
    palette.setColor(d, QPalette::Midlight, QColor(50, 60, 70));
    palette.setColor(d, QPalette::Dark, disabledBack);
    palette.setColor(d, QPalette::Mid, disabledBack);
    palette.setColor(d, QPalette::Shadow, black);
}

void DarkHalvidStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                  const QWidget* widget) const
{
    // Cleanlooks (and Fusion) give the chunk a few pixels' width however little the progress, so
    // an empty bar would read as some progress. A busy bar (a 0-to-0 range) keeps its animation.
    if (element == CE_ProgressBarContents)
        if (const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option);
            bar && bar->minimum < bar->maximum && bar->progress <= bar->minimum)
            return;
    QProxyStyle::drawControl(element, option, painter, widget);
}
