// The parameter slots: each control's value into the engine's setting field or the views.
#include "app/halvidkinect.h"

#include <QApplication>
#include <QDoubleSpinBox>

#include "capture/capturethread.h"
#include "capture/usertrackingswitches.h"
#include "export/pointcloudexporter.h"
#include "pointcloud/pointcloudprocessor.h"
#include "streaming/tcpserver.h"
#include "style/cleanlooksstyle.h"
#include "style/darkhalvidstyle.h"

namespace
{
// Returns null when there is no engine or the engine has no processor, so each processor slot
// below changes only its control in either case.
pointCloudProcessor* Processor(hOpenNI* openNI)
{
    return openNI ? openNI->cloudProcessor : nullptr;
}

// A slider carries its spin box's value times 1000, truncated toward zero.
int SliderPosition(double value)
{
    // For example, 2.5 gives 2500 and 1.2345 gives 1234, since the fraction of a slider step is
    // dropped.
    return int(value * 1000);
}

// The box takes the slider's value unless it already stands there: a slider that follows its
// box while the user types must not set the box back, which would reformat the text between
// two keys ("1" becoming "1.00" before the "." and the "5").
void FollowSlider(QDoubleSpinBox* box, int position)
{
    // The comparison is made in slider units. If the box holds 1.5 and the slider stands at 1500,
    // nothing is set, and the box keeps the text the user is typing.
    if (SliderPosition(box->value()) != position)
        box->setValue(position * 0.001);
}
} // namespace

void halvidKinect::OnChangeDrawingMode(int val)
{
    // The index is read from the combo box, not taken from the argument. The same mode goes to the
    // point-cloud view and, when there is one, to the processor.
    const int mode = ui.comboBox_drawingMode->currentIndex();
    ui.widget_pointCloud->drawingMode = mode;
    if (pointCloudProcessor* processor = Processor(openNI))
        processor->drawMode = mode;
    // Only modes 0 and 1 change which control is enabled: 0 enables point size and disables the
    // stretch filter, and 1 does the reverse. Any other index leaves both as they were.
    // LoadSettings enables the two controls the same way for the stored mode.
    if (val == 0 || val == 1)
    {
        ui.spinBox_pointSize->setEnabled(val == 0);
        ui.doubleSpinBox_stretchFilter->setEnabled(val == 1);
    }
}

void halvidKinect::OnChangeUpdateMethod(int)
{
    // With no engine, the choice stays only in the combo box, and nothing here applies it later.
    if (openNI)
        openNI->updateMethod = ui.comboBox_updateMethod->currentIndex();
}

void halvidKinect::OnChangeColorSource(int val)
{
    if (openNI)
        openNI->OnChangeColorSource(val);
}

void halvidKinect::OnChangeInterpolateInvalidDepth(int val)
{
    if (openNI)
        openNI->interpolationMode = val;
}

void halvidKinect::OnChangeCalculationMode(int)
{
    if (pointCloudProcessor* processor = Processor(openNI))
        processor->calcMode = ui.comboBox_calculationMode->currentIndex();
}

void halvidKinect::OnChangeReuseCalibData()
{
    // Kept only in the window's field; the engine is not told here.
    reuseCalibData = ui.checkBox_reuseCalibData->isChecked();
}

void halvidKinect::OnChangeSaveLoadCalibData()
{
    saveLoadCalibData = ui.checkBox_userCalibToDisk->isChecked();
}

void halvidKinect::ClearCalibData()
{
    if (openNI)
        openNI->ClearCalibData();
}

void halvidKinect::OnChangeColorExportFormat(int val)
{
    if (openNI)
        openNI->colorExportFormat = val;
}

void halvidKinect::OnChangeDepthExportFormat(int val)
{
    if (openNI)
        openNI->depthExportFormat = val;
}

void halvidKinect::OnChangeMaxContinuousFPS(double fps)
{
    if (openNI)
        openNI->SetMaxContinuousFPS(fps);
}

void halvidKinect::OnChangeTilt()
{
    // Without a motor, the slider moves but no tilt is sent. UpdateGUI then eases the tilt
    // read-out toward the motor's reported angle.
    if (openNI && openNI->motorAvailable)
        openNI->motor.SetTilt(ui.verticalSlider_tilt->value());
}

void halvidKinect::OnChangePointSize(int)
{
    // A setting of the view alone, so it applies with or without an engine.
    ui.widget_pointCloud->pointSize = float(ui.spinBox_pointSize->value());
}

void halvidKinect::OnChangeStretchFilter(double)
{
    if (pointCloudProcessor* processor = Processor(openNI))
        processor->stretchFilter = ui.doubleSpinBox_stretchFilter->value();
}

// Each slot brings the other control of its pair in step first, then the engine.
void halvidKinect::OnChangeMinDepthSlider()
{
    const int position = ui.horizontalSlider_minDepth->value();
    // Turns the slider position back into box units, for example 2500 into 2.5.
    const double x = position * 0.001;
    FollowSlider(ui.doubleSpinBox_minDepth, position);
    if (pointCloudProcessor* processor = Processor(openNI))
        processor->minDepth = x;
}

void halvidKinect::OnChangeMinDepthSpinbox()
{
    const double v = ui.doubleSpinBox_minDepth->value();
    // For example, 3.25 puts the slider at 3250. The slider's own slot then finds the box already
    // there and leaves it unchanged.
    ui.horizontalSlider_minDepth->setValue(SliderPosition(v));
    if (pointCloudProcessor* processor = Processor(openNI))
        processor->minDepth = v;
}

void halvidKinect::OnChangeMaxDepthSlider()
{
    const int position = ui.horizontalSlider_maxDepth->value();
    const double x = position * 0.001;
    FollowSlider(ui.doubleSpinBox_maxDepth, position);
    if (pointCloudProcessor* processor = Processor(openNI))
        processor->maxDepth = x;
}

void halvidKinect::OnChangeMaxDepthSpinbox()
{
    const double v = ui.doubleSpinBox_maxDepth->value();
    ui.horizontalSlider_maxDepth->setValue(SliderPosition(v));
    if (pointCloudProcessor* processor = Processor(openNI))
        processor->maxDepth = v;
}

void halvidKinect::OnChangeSkeletonSmoothingSlider()
{
    const int position = ui.horizontalSlider_skeletonSmoothing->value();
    const double x = position * 0.001;
    FollowSlider(ui.doubleSpinBox_skeletonSmoothing, position);
    if (openNI)
        openNI->OnChangeSkeletonSmoothing(x);
}

void halvidKinect::OnChangeSkeletonSmoothingSpinbox()
{
    const double v = ui.doubleSpinBox_skeletonSmoothing->value();
    ui.horizontalSlider_skeletonSmoothing->setValue(SliderPosition(v));
    if (openNI)
        openNI->OnChangeSkeletonSmoothing(v);
}

void halvidKinect::OnChangeDoubleExpSmoothingSpinbox() {}

void halvidKinect::OnChangeExportFormatPointCloud(int)
{
    pointCloudProcessor* processor = Processor(openNI);
    // The exporter may be absent even when the processor exists; the format is set only when both
    // are present.
    if (processor && processor->Exporter())
        processor->Exporter()->format = ui.comboBox_pointCloud_exportFormat->currentIndex();
}

void halvidKinect::OnChangeAutoCamRotSpeed(double val)
{
    ui.widget_pointCloud->autoRotSpeed = float(val);
}

void halvidKinect::OnChangeAutoCamRotAmount(double val)
{
    ui.widget_pointCloud->autoRotAmount = float(val);
}

void halvidKinect::OnChangeBVHType(int val)
{
    if (openNI)
        openNI->skeleton.bvhType = val;
}

void halvidKinect::OnChangeWristEstimateRatio(double val)
{
    if (openNI)
        openNI->skeleton.wristEstimateRatio = float(val);
}

void halvidKinect::OnChangeWristSearchRadius(double val)
{
    if (openNI)
        openNI->skeleton.wristSearchRadius = float(val);
}

void halvidKinect::UpdateShowWrists()
{
    // Wrists are drawn only while both the point cloud and the wrists group are checked, so
    // unchecking either one hides them.
    ui.widget_pointCloud->showWrists =
        ui.checkBox_enablePointCloud->isChecked() && ui.groupBox_Extensions_Wrists->isChecked();
}

void halvidKinect::ToggleDoWrists(bool state)
{
    if (openNI)
    {
        // The skeleton and the streaming server get the same flag. The server is told only when
        // one exists.
        openNI->skeleton.doWrists = state;
        if (openNI->tcpServer)
            openNI->tcpServer->doWrists = state;
    }
    // Both this toggle and the point-cloud toggle call it, because the shown state depends on both
    // check boxes.
    UpdateShowWrists();
}

void halvidKinect::ToggleDoPointCloud(bool state)
{
    if (openNI)
        openNI->doPointCloud = state;
    UpdateShowWrists();
}

void halvidKinect::ToggleDoUserTracking(bool state)
{
    // The overlays of all three views follow the switch even when there is no engine to tell.
    ui.widget_color->showOverlays = state;
    ui.widget_depth->showOverlays = state;
    ui.widget_pointCloud->showOverlays = state;
    if (openNI)
        openNI->SetDoUserTracking(state);
}

void halvidKinect::ToggleDoAutoCamRot(bool state)
{
    ui.widget_pointCloud->autoRotate = state;
}

void halvidKinect::ToggleDarkSkin()
{
    // The application owns the new style and deletes the one it replaces.
    if (ui.actionDark_Skin->isChecked())
        QApplication::setStyle(new DarkHalvidStyle);
    else
        QApplication::setStyle(CreateCleanlooksStyle());
}

void halvidKinect::ToggleBVHwritePositions()
{
    if (openNI)
        openNI->bvhWritePositions = ui.checkBox_writePositions->isChecked();
}

void halvidKinect::ToggleDockColor()
{
    ui.dockWidget_Color->setVisible(ui.actionColor->isChecked());
}

void halvidKinect::ToggleDockDepth()
{
    ui.dockWidget_Depth->setVisible(ui.actionDepth->isChecked());
}

void halvidKinect::ToggleDockCapture()
{
    ui.dockWidget_Capture->setVisible(ui.actionCapture->isChecked());
}

void halvidKinect::ToggleDockCPU()
{
    ui.dockWidget_CPU->setVisible(ui.actionCPU->isChecked());
}

void halvidKinect::ToggleDockPointcloudSettings()
{
    ui.dockWidget_PointcloudSettings->setVisible(ui.actionPointcloud_Settings->isChecked());
}

void halvidKinect::UpdateWindowMenu()
{
    // Brings the menu checks back in line with the docks after a dock is closed or opened some
    // other way. UpdateGUI calls this on every refresh.
    ui.actionColor->setChecked(ui.dockWidget_Color->isVisible());
    ui.actionDepth->setChecked(ui.dockWidget_Depth->isVisible());
    ui.actionCapture->setChecked(ui.dockWidget_Capture->isVisible());
    ui.actionCPU->setChecked(ui.dockWidget_CPU->isVisible());
    ui.actionPointcloud_Settings->setChecked(ui.dockWidget_PointcloudSettings->isVisible());
}

void halvidKinect::OnChangeVisualizationMenu()
{
    pointCloud* view = ui.widget_pointCloud;
    textureWidget* depth = ui.widget_depth;
    view->showPoints = ui.actionPointcloud_points->isChecked();
    // One menu action sets the same flag on both the point-cloud view and the depth view, through
    // chained assignment.
    view->showUserText = depth->showUserText = ui.actionUser_text->isChecked();
    view->showStatusText = depth->showStatusText = ui.actionUser_Status_Text->isChecked();
    view->showJoints = depth->showJoints = ui.actionUser_Joint_Positions->isChecked();
    view->showBonesGlobal = ui.actionUser_Bones_Global->isChecked();
    view->showBonesLocal = ui.actionUser_Bones_Local->isChecked();
    view->showAxis = ui.actionUser_Axis->isChecked();
    view->showSearchRadii = ui.actionSearch_Radii->isChecked();
    // A static call, so the sound switch applies even before an engine exists.
    hOpenNI::SetDoSounds(ui.actionSounds->isChecked());
}

void halvidKinect::UpdateVisualizationMenu()
{
    // The point-cloud view's flags are taken as the truth for the menu. The depth view gets its
    // copies only from OnChangeVisualizationMenu, and the sounds action is not touched here.
    const pointCloud* view = ui.widget_pointCloud;
    ui.actionPointcloud_points->setChecked(view->showPoints);
    ui.actionUser_text->setChecked(view->showUserText);
    ui.actionUser_Status_Text->setChecked(view->showStatusText);
    ui.actionUser_Joint_Positions->setChecked(view->showJoints);
    ui.actionUser_Bones_Global->setChecked(view->showBonesGlobal);
    ui.actionUser_Bones_Local->setChecked(view->showBonesLocal);
    ui.actionUser_Axis->setChecked(view->showAxis);
    ui.actionSearch_Radii->setChecked(view->showSearchRadii);
}
