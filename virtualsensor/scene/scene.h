// The scene of one frame: which scripted people are in the room and their skeletons.
// A Scene is built once per node from its scenario and is read-only afterwards.
#pragma once

#include "body.h"
#include "scenario.h"

#include <cstdint>
#include <vector>

namespace vsensor
{

struct PersonState
{
    std::size_t actor = 0; // index in the scenario, stable for the person's whole script
    float scale = 1;
    Skeleton skeleton;
};

class Scene
{
public:
    explicit Scene(ScenarioId id) : m_scenario(makeScenario(id)) {}

    const Scenario& scenario() const { return m_scenario; }
    std::size_t actorCount() const { return m_scenario.actors.size(); }

    // The people in the room at frame n, in actor order.
    void peopleAt(std::uint64_t n, std::vector<PersonState>& people) const;

private:
    Scenario m_scenario;
};

} // namespace vsensor
