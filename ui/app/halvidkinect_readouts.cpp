// The read-outs: the 40 ms refresh and the two image views' frame hand-offs. Each copies
// pointers and small values only; the views paint from the engine's published frames.
#include "app/halvidkinect.h"

#include <algorithm>
#include <cmath>

#include <QTimer>

#include "capture/capturethread.h"
#include "streaming/tcpserver.h"

void halvidKinect::UpdateGUI()
{
    UpdateWindowMenu();

    const bool continuous = openNI && openNI->continuousCapture.load();
    if (openNI)
    {
        if (continuous)
        {
            smoothedFPS = captureRate;
        }
        else
        {
            const double current =
                ui.checkBox_enablePointCloud->isChecked() ? ui.widget_pointCloud->fps : ui.widget_depth->fps;
            // 5 % of the way per 40 ms: a slow paint holds up the timer, and the read-out must still
            // reach the rate the views really paint at in the same time.
            const double ticks = std::min(refreshTimer.Elapsed() / 0.040, 1000.0);
            const double keep = std::pow(0.95, ticks);
            smoothedFPS = (1.0 - keep) * current + keep * smoothedFPS;
        }
    }
    ui.doubleSpinBox_FPS_pointCloud->setValue(smoothedFPS);

    QString style;
    if (smoothedFPS < 30 && !continuous)
    {
        const float red = smoothedFPS < 25 ? 255.0f : 255.0f * (1.0f - 0.2f * float(smoothedFPS - 25));
        style = QString("background-color: rgb(%1, 0, 0);\n").arg(double(red));
        if (fpsWarningAllowed && !fpsWarningTimer->isActive())
            fpsWarningTimer->start(fpsWarningDelay);
    }
    // Restyling costs a polish of the widget; only a change is applied.
    if (ui.doubleSpinBox_FPS_pointCloud->styleSheet() != style)
        ui.doubleSpinBox_FPS_pointCloud->setStyleSheet(style);

    if (openNI && openNI->motorAvailable)
        ui.spinBox_tilt->setValue(int((ui.spinBox_tilt->value() + openNI->motor.Tilt()) * 0.5));

    ui.doubleSpinBox_furthestDepth->setValue(ui.widget_pointCloud->furthestDepth);

    ui.spinBox_CPU->setValue(int16_t(cpuMeter.GetUsage()));
    ui.Thermo_CPU->setValue(cpuMeter.GetUsage());

    if (openNI && openNI->tcpServer)
    {
        const int user = openNI->tcpServer->streamedUser;
        ui.label_StreamedUser_ID->setText(user == -1 ? QString("None") : QString::number(user + 1));
    }

    if (openNI)
        ui.pushButton_captureBVH->setEnabled(openNI->IsAnyUserTracked());
    FollowEndedBVHTake();
}

void halvidKinect::UpdateGUI_Color()
{
    if (!openNI)
        return;
    ui.widget_color->SetImage(openNI->AcquireColorFrame());
    ui.widget_color->update();
}

void halvidKinect::UpdateGUI_Depth()
{
    if (!openNI)
        return;
    textureWidget* view = ui.widget_depth;
    view->SetImage(openNI->AcquireDepthViewFrame());
    view->SetUsers(openNI->GetUsers());
    view->SetSkeletonData(openNI->GetSkeletonData());
    view->update();
}
