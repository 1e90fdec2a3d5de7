// recordingCloudView: a headless 3D view that records the hand-offs it receives and checks,
// like the real view, that no paint overlaps a rewrite of the arrays it was handed.
#pragma once

#include <atomic>
#include <cstring>
#include <vector>

#include <mutex>

#include "views/cloudview.h"

class recordingCloudView : public cloudView
{
  public:
    void SetUsers(const QVector<userInfo>& u) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        users = u;
    }
    void SetPoints(const float* p, int count) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        positions = p;
        pointCount = count;
        ++pointHandOffs;
    }
    void SetTexCoords(const float* t) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        texCoords = t;
    }
    void SetColors(const uint8_t* rgb) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        colors = rgb;
    }
    void SetFaces(const uint32_t* f, int count) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        faces = f;
        faceIndexCount = count;
    }
    void SetSkeletonData(const skeletonData&) override { ++skeletonHandOffs; }
    // The loop hands the wrists over once per frame with a tracked user, under the lock that
    // also guards its BVH frame write: counted while *countWristsWhile holds.
    void SetWristData(const float*, const float*, float) override
    {
        const std::atomic<bool>* flag = countWristsWhile.load();
        if (flag && flag->load())
            ++wristHandOffsWhile;
    }
    void RequestRepaint() override { ++repaints; }

    // What a paint does: read the arrays between BeginPaint and EndPaint. Copies the points.
    bool Paint(std::vector<float>* points = nullptr, std::vector<uint8_t>* rgb = nullptr,
               std::vector<uint32_t>* quads = nullptr)
    {
        if (!BeginPaint())
            return false;
        {
            std::unique_lock<std::mutex> lock(mutex);
            if (points && positions)
                points->assign(positions, positions + 3 * size_t(pointCount));
            if (rgb && colors)
                rgb->assign(colors, colors + 640 * 480 * 3);
            if (quads && faces)
                quads->assign(faces, faces + faceIndexCount);
            float sum = 0;
            if (positions) // touch every point, so TSan sees any overlapping rewrite
                for (int i = 0; i < pointCount; i += 97)
                    sum += positions[3 * i + 2];
            lastSum = sum;
        }
        EndPaint();
        return true;
    }

    int PointCount()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return pointCount;
    }
    int FaceIndexCount()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return faceIndexCount;
    }
    QVector<userInfo> Users()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return users;
    }

    std::atomic<int> pointHandOffs{0};
    std::atomic<int> repaints{0};
    std::atomic<int> skeletonHandOffs{0};
    std::atomic<const std::atomic<bool>*> countWristsWhile{nullptr};
    std::atomic<int> wristHandOffsWhile{0};

  private:
    std::mutex mutex;
    QVector<userInfo> users;
    const float* positions = nullptr;
    const float* texCoords = nullptr;
    const uint8_t* colors = nullptr;
    const uint32_t* faces = nullptr;
    int pointCount = 0;
    int faceIndexCount = 0;
    float lastSum = 0;
};
