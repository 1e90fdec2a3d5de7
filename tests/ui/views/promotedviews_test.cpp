// The views as a Qt Designer form places them: promoted widgets made by uic's code.
#include <gtest/gtest.h>

#include <QWidget>

#include "ui_promotedviews.h"
#include "viewtest.h"

namespace
{

TEST(PromotedViews, FormCreatesTheThreeViewsByObjectName)
{
    GuiApp();
    QWidget host;
    Ui::PromotedViews form;
    form.setupUi(&host);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host, 20000));
    EXPECT_EQ(host.findChild<pointCloud*>("widget_pointCloud"), form.widget_pointCloud);
    EXPECT_EQ(host.findChild<textureWidget*>("widget_color"), form.widget_color);
    EXPECT_EQ(host.findChild<textureWidget*>("widget_depth"), form.widget_depth);
    // What the window hands the engine and reads back.
    cloudView* engineSide = form.widget_pointCloud;
    imageView* depthSide = form.widget_depth;
    EXPECT_NE(engineSide, nullptr);
    EXPECT_NE(depthSide, nullptr);
    const QImage shot = Paint(*form.widget_pointCloud);
    SaveFrame(shot, "promoted_pointcloud");
    EXPECT_TRUE(IsClear(shot.pixel(shot.width() / 2, shot.height() / 2)));
    EXPECT_TRUE(Near(Paint(*form.widget_color).pixel(10, 10), 0, 0, 0));
}

} // namespace
