// The window on a user's desktop, a laptop's screen with a window manager's title bar and borders
// (and a panel) or without one: at the first start the whole frame lies inside the screen's
// available area, so the status bar, where every batch message shows, is on the screen; a window
// closed at a place and size of the user's opens there again at every start. Each desktop is an X
// server of the case's own, the check a run of this program's own case in it.
#include "windowfixture.h"

#include "privatedesktop.h"
#include "serverframe.h"

#include <memory>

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

// Closed where the user left it, the window opens there at every start, also when the window
// manager shows the frame at a passing place first, as openbox may while it frames the window.
TEST_F(WindowTest, EveryStartOpensWhereTheWindowWasClosed)
{
    ExpectEveryStartOpensWhereItWasClosed(std::move(window),
                                          []() { return std::make_unique<batch_cloudMerger>(); });
}

class OnADesktop : public ::testing::TestWithParam<desktopCase>
{
};

TEST_P(OnADesktop, TheFirstStartsWholeFrameLiesInsideTheAvailableArea)
{
    ExpectPassesOnTheDesktop(GetParam(), "WindowTest.TheWholeFrameLiesInsideTheAvailableArea");
}

TEST_P(OnADesktop, EveryStartOpensWhereTheWindowWasClosed)
{
    ExpectPassesOnTheDesktop(GetParam(), "WindowTest.EveryStartOpensWhereTheWindowWasClosed");
}

INSTANTIATE_TEST_SUITE_P(Window, OnADesktop, ::testing::ValuesIn(kLaptopDesktops),
                         [](const ::testing::TestParamInfo<desktopCase>& info) { return info.param.name; });
} // namespace
