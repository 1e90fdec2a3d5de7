// The dark palette as widgets show it, in a real X server.
#include <gtest/gtest.h>

#include <cstdlib>

#include <QApplication>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "chunkpixels.h"
#include "guiapp.h"
#include "style/darkhalvidstyle.h"

namespace
{

// One expected colour for one group and role of the palette that polish produces.
struct RoleCase
{
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
    QColor colour;
};

TEST(DarkHalvidStyle, PolishDiscardsTheIncomingPalette)
{
    GuiApp();
    DarkHalvidStyle style;
    QPalette fromDefault;
    // Three inputs go through polish: a default palette, one built from red and green, and one
    // that was already polished. The loops below require all three to come out the same in every
    // group and role.
    style.polish(fromDefault);
    QPalette odd(Qt::red, Qt::green);
    style.polish(odd);
    QPalette twice = fromDefault;
    style.polish(twice);

    const RoleCase cases[] = {
        {QPalette::Active, QPalette::Window, QColor(70, 70, 70)},
        {QPalette::Inactive, QPalette::WindowText, Qt::white},
        {QPalette::Active, QPalette::Base, QColor(30, 30, 30)},
        {QPalette::Active, QPalette::AlternateBase, QColor(75, 60, 20)},
        {QPalette::Active, QPalette::Midlight, QColor(100, 100, 100)},
        {QPalette::Active, QPalette::Shadow, Qt::black},
        {QPalette::Disabled, QPalette::Window, QColor(20, 30, 40)},
        {QPalette::Disabled, QPalette::Text, QColor(80, 90, 100)},
        {QPalette::Disabled, QPalette::Midlight, QColor(50, 60, 70)},
        {QPalette::Disabled, QPalette::Shadow, Qt::black},
        {QPalette::Disabled, QPalette::Highlight, QColor(150, 100, 25)},
        {QPalette::Inactive, QPalette::HighlightedText, QColor(255, 240, 200)},
        {QPalette::Disabled, QPalette::Link, QColor(25, 100, 150)},
        {QPalette::Active, QPalette::LinkVisited, QColor(200, 240, 255)},
    };
    for (const RoleCase& c : cases)
    {
        EXPECT_EQ(fromDefault.color(c.group, c.role), c.colour) << c.group << "/" << c.role;
        // Every listed colour must also be fully opaque, not just right in its red, green and
        // blue.
        EXPECT_EQ(fromDefault.color(c.group, c.role).alpha(), 255);
    }
    // Every group and role, including those not listed above, must match. Nothing of the incoming
    // colours may remain, and a second polish must change nothing.
    for (int g = 0; g < QPalette::NColorGroups; ++g)
        for (int r = 0; r < QPalette::NColorRoles; ++r)
        {
            const auto group = QPalette::ColorGroup(g);
            const auto role = QPalette::ColorRole(r);
            EXPECT_EQ(odd.color(group, role), fromDefault.color(group, role)) << g << "/" << r;
            EXPECT_EQ(twice.color(group, role), fromDefault.color(group, role)) << g << "/" << r;
        }
    // Tool-tip roles come from the button colour alone.
    EXPECT_EQ(fromDefault.color(QPalette::ToolTipBase),
              QPalette(QColor(70, 70, 70)).color(QPalette::ToolTipBase));
}

// Counts pixels within `tolerance` of one colour in each channel (text is anti-aliased).
int CountColour(const QImage& image, QColor colour, int tolerance = 0)
{
    // A pixel counts only if each of its three channels is within tolerance. For example, with
    // cream (255, 240, 200) and tolerance 12, the pixel (250, 235, 210) counts (differences 5, 5,
    // 10), but (240, 240, 200) does not.
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
        {
            const QColor p(image.pixel(x, y));
            if (std::abs(p.red() - colour.red()) <= tolerance &&
                std::abs(p.green() - colour.green()) <= tolerance &&
                std::abs(p.blue() - colour.blue()) <= tolerance)
                ++count;
        }
    return count;
}

TEST(DarkHalvidStyle, InstalledStyleColoursDisabledButtonsAndSelectedItems)
{
    QApplication* app = GuiApp();
    // Set before any widget below is made, so each of them picks up the dark style.
    app->setStyle(new DarkHalvidStyle);

    QPushButton enabled("Capture");
    QPushButton disabled("Capture");
    disabled.setEnabled(false);
    // The enabled button's background role is expected in the same (30, 30, 30) that the palette
    // cases give for active Base.
    EXPECT_EQ(enabled.palette().color(enabled.backgroundRole()), QColor(30, 30, 30));
    EXPECT_EQ(enabled.palette().color(QPalette::Active, QPalette::ButtonText), QColor(200, 200, 200));
    EXPECT_EQ(disabled.palette().color(QPalette::Disabled, QPalette::ButtonText), QColor(80, 90, 100));
    EXPECT_EQ(disabled.palette().color(QPalette::Disabled, QPalette::Button), QColor(20, 30, 40));

    QListWidget list;
    list.addItems({"one", "two", "three"});
    list.resize(200, 120);
    list.show();
    // The row is selected before the window is exposed and grabbed, so the shot already shows the
    // selection.
    list.setCurrentRow(1);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    const QImage shot = list.grab().toImage();
    // The selected row is filled with the amber highlight and its text is drawn in cream.
    EXPECT_GT(CountColour(shot, QColor(150, 100, 25)), 200);
    EXPECT_GT(CountColour(shot, QColor(255, 240, 200), 12), 3);
    // The exact base colour over more than 1000 pixels shows that the unselected part of the list
    // is drawn dark.
    EXPECT_GT(CountColour(shot, QColor(30, 30, 30)), 1000);

    disabled.resize(120, 40);
    disabled.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&disabled));
    const QImage buttonShot = disabled.grab().toImage();
    // The disabled caption is anti-aliased like the list text, so it gets the same tolerance of
    // 12.
    EXPECT_GT(CountColour(buttonShot, QColor(80, 90, 100), 12), 3);
    shot.save(DC_BINARY_DIR "/ui_style_selected_item.png");
    buttonShot.save(DC_BINARY_DIR "/ui_style_disabled_button.png");
}

struct barCase
{
    const char* name;
    int minimum, maximum;
    // A value below the minimum means the bar is only reset and setValue is never called.
    int value;              // below the minimum: reset
    bool leftEnd, farEnd; // the chunk shows there
};
// Test names stay the same from build to build.
void PrintTo(const barCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProgressBarChunk : public ::testing::TestWithParam<barCase>
{
};

// An empty bar (reset, as at a first start and after every batch, or at its minimum) shows no
// chunk at its left end nor anywhere; a bar with progress shows its chunk from the left.
TEST_P(ProgressBarChunk, ShowsOnlyTheProgressMade)
{
    const barCase& c = GetParam();
    GuiApp()->setStyle(new DarkHalvidStyle);
    QProgressBar bar;
    bar.setRange(c.minimum, c.maximum);
    // The range is set first, so the reset applies to the final range and the bar starts with no
    // progress.
    bar.reset();
    // The Reset case passes -1, which skips this call and leaves the bar as reset.
    if (c.value >= c.minimum)
        bar.setValue(c.value);
    bar.resize(300, 24);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    const QImage shot = bar.grab().toImage();
    shot.save(QString(DC_BINARY_DIR "/ui_style_progress_%1.png").arg(c.name));
    // The percentage stands right of the groove.
    const int tenth = shot.width() / 10;
    const QRect leftEnd(0, 0, tenth, shot.height());
    const QRect farEnd(7 * tenth, 0, tenth, shot.height());
    // More than 20 chunk pixels in a region counts as the chunk showing there.
    EXPECT_EQ(ChunkPixels(shot, leftEnd) > 20, c.leftEnd) << ChunkPixels(shot, leftEnd);
    EXPECT_EQ(ChunkPixels(shot, farEnd) > 20, c.farEnd) << ChunkPixels(shot, farEnd);
    // An empty bar must have no chunk pixel anywhere in the shot, not only at its left end.
    if (!c.leftEnd)
    {
        EXPECT_EQ(ChunkPixels(shot, shot.rect()), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(DarkHalvidStyle, ProgressBarChunk,
                         ::testing::Values(barCase{"Reset", 0, 100, -1, false, false},
                                           barCase{"AtTheMinimum", 0, 100, 0, false, false},
                                           barCase{"FirstOfFiveFilesCounted", 0, 4, 0, false, false},
                                           barCase{"HalfWay", 0, 100, 50, true, false},
                                           barCase{"Full", 0, 4, 4, true, true}),
                         [](const ::testing::TestParamInfo<barCase>& info) { return info.param.name; });

// A busy bar (a 0-to-0 range) still shows its moving chunk.
TEST(DarkHalvidStyle, ABusyProgressBarShowsItsChunk)
{
    GuiApp()->setStyle(new DarkHalvidStyle);
    QProgressBar bar;
    bar.setRange(0, 0);
    bar.resize(300, 24);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    const QImage shot = bar.grab().toImage();
    // The whole shot is counted because the busy chunk's position changes from paint to paint.
    EXPECT_GT(ChunkPixels(shot, shot.rect()), 20);
}

} // namespace
