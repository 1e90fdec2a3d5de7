/*
 * Supplies the default OpenGL and OpenNI version checks and the single probe table that the
 * window's start-up reads; tests overwrite its entries before the window is built.
 */
#include "app/startupprobes.h"

#include <GL/glew.h>

double OpenGLVersionFromLoader()
{
    if (GLEW_VERSION_3_0)
        return 3.0;
    if (GLEW_VERSION_2_1)
        return 2.1;
    if (GLEW_VERSION_2_0)
        return 2.0;
    if (GLEW_VERSION_1_5)
        return 1.5;
    if (GLEW_VERSION_1_4)
        return 1.4;
    if (GLEW_VERSION_1_3)
        return 1.3;
    if (GLEW_VERSION_1_2)
        return 1.2;
    return 1.0;
}

bool CalibrationToDiskSupported(const openNIVersionNumber& v)
{
    // For example, 1.1 build 41 passes and 1.1 build 40 fails.
    return (v.major >= 1 && v.minor >= 2) || (v.major == 1 && v.minor == 1 && v.build >= 41);
}

startupProbes& StartupProbes()
{
    // A function-local static, so the process has one table, built on the first call.
    static startupProbes probes;
    return probes;
}
