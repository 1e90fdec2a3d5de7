// The dark palette as widgets show it, in a real X server.
#include <gtest/gtest.h>

#include <cstdlib>

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "guiapp.h"
#include "style/darkhalvidstyle.h"

namespace
{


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
        EXPECT_EQ(fromDefault.color(c.group, c.role).alpha(), 255);
    }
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
    app->setStyle(new DarkHalvidStyle);

    QPushButton enabled("Capture");
    QPushButton disabled("Capture");
    disabled.setEnabled(false);
    EXPECT_EQ(enabled.palette().color(enabled.backgroundRole()), QColor(30, 30, 30));
    EXPECT_EQ(enabled.palette().color(QPalette::Active, QPalette::ButtonText), QColor(200, 200, 200));
    EXPECT_EQ(disabled.palette().color(QPalette::Disabled, QPalette::ButtonText), QColor(80, 90, 100));
    EXPECT_EQ(disabled.palette().color(QPalette::Disabled, QPalette::Button), QColor(20, 30, 40));

    QListWidget list;
    list.addItems({"one", "two", "three"});
    list.resize(200, 120);
    list.show();
    list.setCurrentRow(1);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    const QImage shot = list.grab().toImage();
    // The selected row is filled with the amber highlight and its text is drawn in cream.
    EXPECT_GT(CountColour(shot, QColor(150, 100, 25)), 200);
    EXPECT_GT(CountColour(shot, QColor(255, 240, 200), 12), 3);
    EXPECT_GT(CountColour(shot, QColor(30, 30, 30)), 1000);

    disabled.resize(120, 40);
    disabled.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&disabled));
    const QImage buttonShot = disabled.grab().toImage();
    EXPECT_GT(CountColour(buttonShot, QColor(80, 90, 100), 12), 3);
    shot.save(DC_BINARY_DIR "/ui_style_selected_item.png");
    buttonShot.save(DC_BINARY_DIR "/ui_style_disabled_button.png");
}

} // namespace
