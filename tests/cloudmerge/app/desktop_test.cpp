// The first start's window on a user's desktop, a laptop's screen with a window manager's title
// bar and borders (and a panel) or without one: the whole frame lies inside the screen's
// available area, so the status bar, where every batch message shows, is on the screen. Each
// desktop is an X server of the case's own, the check a run of this program's own case in it.
#include "windowfixture.h"

#include "privatedesktop.h"
#include "serverframe.h"

namespace
{
using windowtest::WindowTest;

// On whatever server it runs; the suite's has no window manager. The desktops below run it.
TEST_F(WindowTest, TheWholeFrameLiesInsideTheAvailableArea)
{
    const auto& ui = window->ui;
    ExpectFrameInsideTheAvailableArea(window.get(), {ui.menuBar, ui.statusBar, ui.progressBar,
                                                     ui.pushButton_StartStop, ui.dockWidget_Preview});
}

class OnADesktop : public ::testing::TestWithParam<desktopCase>
{
};

TEST_P(OnADesktop, TheFirstStartsWholeFrameLiesInsideTheAvailableArea)
{
    ExpectPassesOnTheDesktop(GetParam(), "WindowTest.TheWholeFrameLiesInsideTheAvailableArea");
}

INSTANTIATE_TEST_SUITE_P(Window, OnADesktop, ::testing::ValuesIn(kLaptopDesktops),
                         [](const ::testing::TestParamInfo<desktopCase>& info) { return info.param.name; });
} // namespace
