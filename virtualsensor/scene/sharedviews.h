// The renderers of one device, shared by its nodes: the people of a frame are drawn once
// per viewpoint, however many maps the nodes compose from them. Any thread: one lock,
// held while a node composes its map; nothing called under it takes another lock.
#pragma once

#include "renderer.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace vsensor
{

enum class Viewpoint
{
    DepthCamera, // the depth and infra-red camera
    ColourCamera // kColourCameraOffset to its right
};

class SharedViews
{
  public:
    explicit SharedViews(ScenarioId scenario);

    ScenarioId scenario() const { return m_scene.scenario().id; }

    // Builds the viewpoint's room now instead of on its first frame.
    void prepare(Viewpoint viewpoint);

    // Calls compose(ViewRenderer&) with the people of scene frame n drawn from the viewpoint.
    template <class Compose> void compose(Viewpoint viewpoint, std::uint64_t n, Compose&& compose)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        compose(drawn(viewpoint, n));
    }

  private:
    struct Slot
    {
        std::unique_ptr<ViewRenderer> renderer;
        std::int64_t frame = -1; // scene frame of the people drawn, -1 before the first
    };

    // Both with m_mutex held. drawn() draws frame n's people unless they are drawn already.
    ViewRenderer& renderer(Viewpoint viewpoint);
    ViewRenderer& drawn(Viewpoint viewpoint, std::uint64_t n);

    std::mutex m_mutex; // guards everything below
    const Scene m_scene;
    std::vector<PersonState> m_people;
    std::array<Slot, 2> m_slots;
};

} // namespace vsensor
