// The first start's window on a user's desktop, a laptop's screen with a window manager's title
// bar and borders (and a panel) or without one: the whole frame lies inside the screen's
// available area, its docks and status bar with it. Each desktop is an X server of the case's
// own, the check a run of this program's own case in it.
#include <QDockWidget>
#include <QTest>

#include "privatedesktop.h"
#include "serverframe.h"
#include "windowfixture.h"

namespace
{

using FirstStartOnTheScreen = freshUser;

// On whatever server it runs; the suite's has no window manager. The desktops below run it.
TEST_F(FirstStartOnTheScreen, TheWholeFrameLiesInsideTheAvailableArea)
{
    halvidKinect window;
    halvidKinectProbe probe(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QList<const QWidget*> shown = {probe.ui().menuBar, probe.ui().statusBar};
    for (const QDockWidget* dock : window.findChildren<QDockWidget*>())
        if (dock->isVisible())
            shown << dock;
    ExpectFrameInsideTheAvailableArea(&window, shown);
}

class OnADesktop : public ::testing::TestWithParam<desktopCase>
{
};

TEST_P(OnADesktop, TheFirstStartsWholeFrameLiesInsideTheAvailableArea)
{
    ExpectPassesOnTheDesktop(GetParam(), "FirstStartOnTheScreen.TheWholeFrameLiesInsideTheAvailableArea");
}

INSTANTIATE_TEST_SUITE_P(Window, OnADesktop, ::testing::ValuesIn(kLaptopDesktops),
                         [](const ::testing::TestParamInfo<desktopCase>& info) { return info.param.name; });

} // namespace
