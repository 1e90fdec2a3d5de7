#include "capture/capturefiles.h"

#include <QFile>

#include "export/imagefiles.h"
#include "formats/outputfile.h"
#include "export/pointcloudexporter.h"
#include "skeleton/bvhtakefiles.h"

bool IsCaptureFileName(const QString& name)
{
    const std::string file = name.toLocal8Bit().toStdString();
    if (file == BVHTempFileName)
        return true;
    for (const std::vector<formats::numberedName>* family :
         {&ColorImageNames(), &DepthImageNames(), &pointcloudExporter::FileNames(), &BVHFinalNames(),
          &BVHUnfinishedNames(), &BVHDamagedNames()})
        if (formats::NumberIn(file, *family) >= 0)
            return true;
    return false;
}

void RemoveLeftTemporaryFiles(const QString& folder)
{
    formats::RemoveLeftTemporaries(QFile::encodeName(folder).toStdString(), [](const std::string& name)
                                   { return IsCaptureFileName(QFile::decodeName(name.c_str())); });
}
