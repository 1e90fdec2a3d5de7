#include "capture/capturefiles.h"

#include "export/imagefiles.h"
#include "export/pointcloudexporter.h"
#include "skeleton/bvhtakefiles.h"

bool IsCaptureFileName(const QString& name)
{
    const std::string file = name.toLocal8Bit().toStdString();
    if (file == BVHTempFileName)
        return true;
    for (const std::vector<formats::numberedName>* family :
         {&ColorImageNames(), &DepthImageNames(), &pointcloudExporter::FileNames(), &BVHFinalNames(),
          &BVHUnfinishedNames()})
        if (formats::NumberIn(file, *family) >= 0)
            return true;
    return false;
}
