// The module's entry points: OpenNI loads this library and asks it for its node types.
// The registration header defines the C interface and must be included exactly once.
#include "nodes/exporters.h"

#include <XnModuleCppRegistratration.h>

using vsensor::DepthExporter;
using vsensor::DeviceExporter;
using vsensor::ImageExporter;
using vsensor::IrExporter;
using vsensor::UserExporter;

XN_EXPORT_MODULE(xn::Module)
XN_EXPORT_DEVICE(DeviceExporter)
XN_EXPORT_DEPTH(DepthExporter)
XN_EXPORT_IMAGE(ImageExporter)
XN_EXPORT_IR(IrExporter)
XN_EXPORT_USER(UserExporter)
