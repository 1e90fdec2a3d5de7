// cloudPointsReceiver: what the point-cloud processor hands the skeleton solver after every
// conversion (the wrist estimate searches the cloud). Called on the processor thread; the
// receiver stores the pointer under its own lock and reads the points only while it holds it.
#pragma once

class cloudPointsReceiver
{
public:
    virtual ~cloudPointsReceiver() = default;
    virtual void SetCloudPoints(const float* points, int pointCount) = 0;
};
