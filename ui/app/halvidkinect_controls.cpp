// The capture, folder, warning and help slots of the main window.
#include "app/halvidkinect.h"

void halvidKinect::ShowAboutDialog()
{
    // filled in with the capture controls
}

void halvidKinect::CaptureFrame()
{
    // filled in with the capture controls
}

void halvidKinect::CaptureContinuous()
{
    // filled in with the capture controls
}

void halvidKinect::CaptureBVH()
{
    // filled in with the capture controls
}

void halvidKinect::StartCaptureBVH()
{
    // filled in with the capture controls
}

void halvidKinect::OnExportDone()
{
    // filled in with the capture controls
}

void halvidKinect::BrowseFolder()
{
    // filled in with the capture controls
}

void halvidKinect::OpenCaptureFolder()
{
    // filled in with the capture controls
}

void halvidKinect::FPSwarning()
{
    // filled in with the capture controls
}

void halvidKinect::ReleaseLog()
{
    // filled in with the capture controls
}

void halvidKinect::Tutorial_Motor()
{
    // filled in with the capture controls
}

void halvidKinect::Tutorial_Install()
{
    // filled in with the capture controls
}

void halvidKinect::Tutorial_Scan()
{
    // filled in with the capture controls
}

void halvidKinect::Tutorial_ScanDynamic()
{
    // filled in with the capture controls
}

void halvidKinect::Tutorial_BVH()
{
    // filled in with the capture controls
}

void halvidKinect::Tutorial_Skeleton()
{
    // filled in with the capture controls
}

void halvidKinect::Tutorial_Nuke()
{
    // filled in with the capture controls
}
