/*
 * Turns the scenario into the people present at one frame: each actor with a pose gets a skeleton
 * solved at its scale.
 */
#include "scene.h"

namespace vsensor
{

void Scene::peopleAt(std::uint64_t n, std::vector<PersonState>& people) const
{
    people.clear();
    for (std::size_t a = 0; a < m_scenario.actors.size(); ++a)
    {
        const auto pose = poseAt(m_scenario, a, n);
        if (!pose)
            continue;
        const float scale = m_scenario.actors[a].scale;
        people.push_back({a, scale, solveSkeleton(*pose, scale)});
    }
}

} // namespace vsensor
