/*
 * Keeps one lazily built renderer per viewpoint and redraws its people only for a frame other than
 * the last one drawn there. Every caller holds m_mutex.
 */
#include "sharedviews.h"

namespace vsensor
{

SharedViews::SharedViews(ScenarioId scenario) : m_scene(scenario) {}

void SharedViews::prepare(Viewpoint viewpoint)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    renderer(viewpoint);
}

ViewRenderer& SharedViews::renderer(Viewpoint viewpoint)
{
    Slot& slot = m_slots[std::size_t(viewpoint)];
    if (!slot.renderer)
        slot.renderer =
            std::make_unique<ViewRenderer>(viewpoint == Viewpoint::ColourCamera ? kColourCameraOffset : 0.0f);
    return *slot.renderer;
}

ViewRenderer& SharedViews::drawn(Viewpoint viewpoint, std::uint64_t n)
{
    ViewRenderer& view = renderer(viewpoint);
    Slot& slot = m_slots[std::size_t(viewpoint)];
    // Nodes asking for the same frame share one drawing. Only equality is checked, so going back
    // to an older frame redraws too.
    if (slot.frame != std::int64_t(n))
    {
        m_scene.peopleAt(n, m_people);
        view.drawPeople(m_people);
        slot.frame = std::int64_t(n);
    }
    return view;
}

} // namespace vsensor
