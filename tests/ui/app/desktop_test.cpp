// The window on a user's desktop, a laptop's screen with a window manager's title bar and borders
// (and a panel) or without one: at the first start the whole frame lies inside the screen's
// available area, its docks and status bar with it; a window closed at a place and size of the
// user's opens there again at every start. Each desktop is an X server of the case's own, the
// check a run of this program's own case in it.
#include <QDockWidget>
#include <QTest>

#include <memory>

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

// Closed where the user left it, the window opens there at every start, also when the window
// manager shows the frame at a passing place first, as openbox may while it frames the window.
TEST_F(FirstStartOnTheScreen, EveryStartOpensWhereTheWindowWasClosed)
{
    auto window = std::make_unique<halvidKinect>();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ExpectEveryStartOpensWhereItWasClosed(std::move(window),
                                          []() { return std::make_unique<halvidKinect>(); });
}

class OnADesktop : public ::testing::TestWithParam<desktopCase>
{
};

TEST_P(OnADesktop, TheFirstStartsWholeFrameLiesInsideTheAvailableArea)
{
    ExpectPassesOnTheDesktop(GetParam(), "FirstStartOnTheScreen.TheWholeFrameLiesInsideTheAvailableArea");
}

TEST_P(OnADesktop, EveryStartOpensWhereTheWindowWasClosed)
{
    ExpectPassesOnTheDesktop(GetParam(), "FirstStartOnTheScreen.EveryStartOpensWhereTheWindowWasClosed");
}

INSTANTIATE_TEST_SUITE_P(Window, OnADesktop, ::testing::ValuesIn(kLaptopDesktops),
                         [](const ::testing::TestParamInfo<desktopCase>& info) { return info.param.name; });

} // namespace
