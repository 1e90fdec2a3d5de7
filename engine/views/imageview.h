// imageView: what the window hands an image view on the GUI thread. The frame pointer comes from
// hOpenNI::AcquireColorFrame or AcquireDepthViewFrame and stays valid and unchanged until the
// next acquire of the same frame, so the view may paint from it without a lock.
#pragma once

#include <cstdint>

#include "core/skeletondata.h"
#include <QVector>

#include "core/userinfo.h"

class imageView
{
  public:
    virtual ~imageView() = default;

    virtual void SetImage(const uint8_t* rgb) = 0;
    virtual void SetUsers(const QVector<userInfo>& users) = 0;
    virtual void SetSkeletonData(const skeletonData& skeleton) = 0;
};
