// Scripted scenarios: who is in the room at frame n and in which pose. Everything is a
// function of the frame number, so frame k always holds the same scene.
// Built once, then read-only; safe from any thread.
#pragma once

#include "body.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vsensor
{

enum class Motion
{
    Stand,
    Walk, // from -> to, facing the way
    Psi,  // holds the calibration pose
    Wave, // right hand waving above the shoulder
    Turn, // turns to yawTo and back
    Sway  // standing, shifting weight
};

struct Segment
{
    std::int64_t start = 0, end = 0; // frames [start, end)
    Motion motion = Motion::Stand;
    Vec3 from, to;
    float yawTo = 0;
};

struct Actor
{
    std::vector<Segment> segments; // in time order; outside them the person is not in the room
    float scale = 1.0f;
};

enum class ScenarioId
{
    Loop,              // "loop": one person comes, calibrates, moves, leaves, returns; repeats
    Course,            // "course": the same once, the person then stays
    TwoPeople,         // "two"
    FailedCalibration, // "calibfail": the first calibration is broken off, the second succeeds
    Crowd,             // "crowd": eighteen people
    Empty              // "empty"
};

struct Scenario
{
    ScenarioId id = ScenarioId::Loop;
    std::vector<Actor> actors;
    std::int64_t period = 0; // frames after which the script repeats; 0 = no repeat
};

// Parses a scenario name ("loop", "course", "two", "calibfail", "crowd", "empty").
std::optional<ScenarioId> scenarioFromName(const std::string& name);
// The name scenarioFromName parses.
const char* scenarioName(ScenarioId id);
Scenario makeScenario(ScenarioId id);

// The pose of actor a at frame n, or nothing while the actor is not in the room.
std::optional<BodyPose> poseAt(const Scenario& scenario, std::size_t actor, std::uint64_t n);

} // namespace vsensor
