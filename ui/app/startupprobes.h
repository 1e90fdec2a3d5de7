// The two version checks of the window's start-up: the OpenGL version the extension loader
// reports (the program needs 1.5 for its buffer objects) and the OpenNI version that allows
// calibrations on disk. Each goes through a replaceable probe, so tests can feed versions;
// the motor's USB layer too, so tests can stand in for a sensor's motor.
#pragma once

#include "capture/capturethread.h"

// The first of 3.0, 2.1, 2.0, 1.5, 1.4, 1.3, 1.2 that the loader's version flags report, else
// 1.0. Needs the loader initialised in a current context (the 3D view's constructor does that).
double OpenGLVersionFromLoader();

// OpenNI 1.2 or later, or 1.1 from build 41 on, saves and loads calibrations.
bool CalibrationToDiskSupported(const openNIVersionNumber& version);

struct startupProbes
{
    double (*openGLVersion)() = OpenGLVersionFromLoader;
    // The version the gate sees, given the one the engine read from OpenNI.
    openNIVersionNumber (*openNIVersion)(const openNIVersionNumber& reported) = nullptr;
    // The motor's USB layer; null for OpenNI's. It must outlive the window.
    motorUsb* motorLayer = nullptr;
};

// GUI thread; tests set entries before they construct the window.
startupProbes& StartupProbes();
