// Storage for OpenNI's C frame descriptions (the map, image, infra-red, depth and label
// metadata the frame steps fill). Plain records owned by the capture thread.
#pragma once

#include <XnOpenNI.h>

template <typename MetaData> struct frameMetaData
{
    XnOutputMetaData output{};
    XnMapMetaData map{};
    MetaData data{};

    frameMetaData()
    {
        map.pOutput = &output;
        data.pMap = &map;
    }
    frameMetaData(const frameMetaData&) = delete;
    frameMetaData& operator=(const frameMetaData&) = delete;

    MetaData* Get() { return &data; }
    const XnMapMetaData* Map() const { return &map; }
};
