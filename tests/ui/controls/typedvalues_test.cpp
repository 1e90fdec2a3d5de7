// Values typed key by key into the spin boxes that a slider keeps in step: the box keeps what is
// being typed, the slider follows it, and the engine receives the typed value; the slider still
// moves its box.
#include <functional>

#include <QDoubleSpinBox>
#include <QSlider>

#include "controlswindow.h"
#include "pointcloud/pointcloudprocessor.h"

namespace
{

struct typedCase
{
    const char* name;
    QWidget* Ui_Scanner::*tab;
    QDoubleSpinBox* Ui_Scanner::*box;
    QSlider* Ui_Scanner::*slider;
    const char* keys;   // typed over the selected text
    double value;       // what the keys mean
    int sliderPosition; // the value times 1000
    int slidTo;         // a slider position afterwards
    std::function<double(hOpenNI*)> engine;
};

TEST_F(ControlsTest, DecimalsTypedIntoSliderPairedSpinBoxesAreTakenAsTyped)
{
    halvidKinectProbe w = Open("empty");
    Ui_Scanner& ui = w.ui();
    hOpenNI* openNI = w.openNI();
    ASSERT_TRUE(openNI && openNI->IsStarted());
    const auto minDepth = [](hOpenNI* e) { return e->cloudProcessor->minDepth.load(); };
    const auto maxDepth = [](hOpenNI* e) { return e->cloudProcessor->maxDepth.load(); };
    const auto smoothing = [](hOpenNI* e) { return double(e->SkeletonSmoothing()); };
    const typedCase cases[] = {
        {"minDepth", &Ui_Scanner::tabPointcloud, &Ui_Scanner::doubleSpinBox_minDepth,
         &Ui_Scanner::horizontalSlider_minDepth, "1.5", 1.5, 1500, 800, minDepth},
        {"maxDepth", &Ui_Scanner::tabPointcloud, &Ui_Scanner::doubleSpinBox_maxDepth,
         &Ui_Scanner::horizontalSlider_maxDepth, "2.5", 2.5, 2500, 4200, maxDepth},
        {"maxDepth, two decimals", &Ui_Scanner::tabPointcloud, &Ui_Scanner::doubleSpinBox_maxDepth,
         &Ui_Scanner::horizontalSlider_maxDepth, "7.25", 7.25, 7250, 9000, maxDepth},
        {"skeleton smoothing", &Ui_Scanner::tabUserTracking, &Ui_Scanner::doubleSpinBox_skeletonSmoothing,
         &Ui_Scanner::horizontalSlider_skeletonSmoothing, "0.35", 0.35, 350, 700, smoothing},
    };
    for (const typedCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        QDoubleSpinBox* box = ui.*c.box;
        QSlider* slider = ui.*c.slider;
        ui.tabWidget->setCurrentWidget(ui.*c.tab);
        box->selectAll();
        QTest::keyClicks(box, c.keys);
        EXPECT_EQ(box->text().toStdString(), c.keys) << "the text stays as typed";
        EXPECT_DOUBLE_EQ(box->value(), c.value);
        EXPECT_EQ(slider->value(), c.sliderPosition);
        EXPECT_NEAR(c.engine(openNI), c.value, 1e-6);

        QTest::keyClick(box, Qt::Key_Return);
        EXPECT_EQ(box->text().toStdString(), QString::number(c.value, 'f', 2).toStdString());
        EXPECT_NEAR(c.engine(openNI), c.value, 1e-6);

        // The slider still carries its box and the engine with it.
        slider->setValue(c.slidTo);
        EXPECT_DOUBLE_EQ(box->value(), c.slidTo * 0.001);
        EXPECT_EQ(box->text().toStdString(), QString::number(c.slidTo * 0.001, 'f', 2).toStdString());
        EXPECT_NEAR(c.engine(openNI), c.slidTo * 0.001, 1e-6);
    }
}

} // namespace
