/*
 * Tells whether a name belongs to the capture program by testing the BVH temporary name, then each
 * numbered-name family in turn. It cleans a folder of leftover temporaries by giving that test to
 * the generic remover, converting names between the Qt and file-system forms on the way.
 */
#include "capture/capturefiles.h"

#include "export/imagefiles.h"
#include "formats/outputfile.h"
#include "formats/regularfiles.h"
#include "export/pointcloudexporter.h"
#include "skeleton/bvhtakefiles.h"

bool IsCaptureFileName(const QString& name)
{
    const std::string file = formats::FileSystemName(name);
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
    formats::RemoveLeftTemporaries(formats::FileSystemName(folder), [](const std::string& name)
                                   { return IsCaptureFileName(formats::NameFromFileSystem(name)); });
}
