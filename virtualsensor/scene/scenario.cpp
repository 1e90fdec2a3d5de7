/*
 * Builds the scripted scenarios as timed segments per actor and turns a frame number into a body
 * pose. makeScenario picks a builder by id. poseAt folds the frame into the scenario's period when
 * it has one, finds the segment whose half-open range [start, end) holds it, and hands that
 * segment to poseOf. poseOf animates the pose from the frame's offset into the segment. A frame
 * that no segment covers means the actor is absent, so gaps in a script are exits.
 */
#include "scenario.h"

#include <cmath>
#include <limits>

namespace vsensor
{
namespace
{

constexpr float kPi = 3.14159265f;
// A segment ending here never closes, yet the value stays far enough below the maximum that end -
// start, even with the small negative starts used by the crowd, cannot overflow.
constexpr std::int64_t kForever = std::numeric_limits<std::int64_t>::max() / 4;

// A segment that stays in one place: from and to are the same, so only the motion animates it.
Segment at(std::int64_t start, std::int64_t end, Motion m, Vec3 where, float yawTo = 0)
{
    return {start, end, m, where, where, yawTo};
}

Segment walk(std::int64_t start, std::int64_t end, Vec3 from, Vec3 to)
{
    return {start, end, Motion::Walk, from, to, 0};
}

// One person's visit: enters from the right, holds Psi, waves, turns, walks, leaves left,
// returns, holds Psi again and waves. Ends standing (the caller closes the visit).
std::vector<Segment> courseVisit()
{
    const Vec3 entry{1900, 0, 2400}, spot{200, 0, 2400}, side{-600, 0, 2400}, door{-2150, 0, 2400},
        back{-300, 0, 2400};
    // No segment covers frames 550 to 680, so poseAt returns nothing there and the person is out
    // of the room between leaving at the door and coming back.
    return {walk(30, 90, entry, spot),
            at(90, 120, Motion::Stand, spot),
            at(120, 220, Motion::Psi, spot),
            at(220, 310, Motion::Wave, spot),
            at(310, 400, Motion::Turn, spot, 1.6f),
            walk(400, 490, spot, side),
            walk(490, 550, side, door),
            walk(680, 740, door, back),
            at(740, 770, Motion::Stand, back),
            at(770, 870, Motion::Psi, back),
            at(870, 960, Motion::Wave, back)};
}

ArmAngles restArm()
{
    return {0.2f, 0.05f, 0.15f};
}

BodyPose standing(Vec3 where, float yaw)
{
    BodyPose p;
    p.position = where;
    p.yaw = yaw;
    p.leftArm = p.rightArm = restArm();
    return p;
}

BodyPose poseOf(const Segment& s, std::int64_t n)
{
    // Fraction of the segment elapsed, 0 at its start; the max keeps an empty segment from
    // dividing by zero. E.g. walk(30, 90) at n = 60 gives t = 0.5, and t never reaches 1 inside
    // the segment.
    const float t = float(n - s.start) / float(std::max<std::int64_t>(1, s.end - s.start));
    // E.g. 15 frames into a segment the phase is π.
    const float phase = float(n - s.start) * (2 * kPi / 30); // one cycle per second
    // Every motion starts from the rest pose at s.from with yaw 0; each case overrides only what
    // moves.
    BodyPose p = standing(s.from, 0);
    switch (s.motion)
    {
    case Motion::Stand:
        // phase * 0.25 completes one lean cycle every 120 frames.
        p.lean = 0.02f * std::sin(phase * 0.25f);
        break;
    case Motion::Walk:
    {
        const Vec3 d = s.to - s.from;
        p.position = lerp(s.from, s.to, t);
        // For the entry walk d = (-1700, 0, 0), so yaw = atan2(1700, -0) = π/2.
        p.yaw = std::atan2(-d.x, -d.z);
        const float swing = std::sin(phase);
        // The legs swing in opposite phase, and each leg's second value is nonzero for only half
        // the cycle: the left one where cos(phase) < 0, the right one where it is > 0.
        p.leftLeg = {0.4f * swing, 0.5f * std::max(0.0f, -std::cos(phase))};
        p.rightLeg = {-0.4f * swing, 0.5f * std::max(0.0f, std::cos(phase))};
        // Each arm swings against the leg on its own side.
        p.leftArm.forward = -0.35f * swing;
        p.rightArm.forward = 0.35f * swing;
        break;
    }
    case Motion::Psi:
        p.leftArm = p.rightArm = {kPi / 2, 0.0f, kPi / 2};
        break;
    case Motion::Wave:
        // Only the right arm changes; its third angle runs between 0.25 and 1.15 at twice the
        // phase, two cycles per second.
        p.rightArm = {2.3f, 0.1f, 0.7f + 0.45f * std::sin(phase * 2)};
        break;
    case Motion::Turn:
        // sin(π t) rises from 0 to 1 at mid-segment and falls back, so the person turns to yawTo
        // and back. E.g. Turn(310, 400, 1.6) peaks at n = 355.
        p.yaw = s.yawTo * std::sin(kPi * t);
        break;
    case Motion::Sway:
        // phase * 0.5 gives one ±40 mm drift cycle every 60 frames; the lean runs one radian ahead
        // of it.
        p.position.x += 40 * std::sin(phase * 0.5f);
        p.lean = 0.04f * std::sin(phase * 0.5f + 1);
        break;
    }
    return p;
}

// Loop adds a walk out to the right and repeats every 1080 frames, so frames 1020 to 1079 and 0 to
// 29 are empty. E.g. frame 1100 folds to 20, which no segment holds. Course leaves the person
// standing at back forever instead.
Scenario course(bool loop)
{
    Scenario sc;
    sc.id = loop ? ScenarioId::Loop : ScenarioId::Course;
    Actor a;
    a.segments = courseVisit();
    const Vec3 back{-300, 0, 2400}, exit{2150, 0, 2400};
    if (loop)
    {
        a.segments.push_back(walk(960, 1020, back, exit));
        sc.period = 1080;
    }
    else
    {
        a.segments.push_back(at(960, kForever, Motion::Stand, back));
    }
    sc.actors.push_back(a);
    return sc;
}

Scenario twoPeople()
{
    Scenario sc;
    sc.id = ScenarioId::TwoPeople;
    Actor a;
    const Vec3 entryA{1900, 0, 2300}, spotA{500, 0, 2300};
    // No period is set, so once b walks out at 660 b is gone for good, while a stays.
    a.segments = {walk(30, 90, entryA, spotA), at(90, 120, Motion::Stand, spotA),
                  at(120, 220, Motion::Psi, spotA), at(220, 400, Motion::Wave, spotA),
                  at(400, kForever, Motion::Stand, spotA)};
    Actor b;
    b.scale = 0.92f;
    const Vec3 entryB{-2100, 0, 3000}, spotB{-700, 0, 3000};
    b.segments = {walk(60, 120, entryB, spotB),       at(120, 160, Motion::Stand, spotB),
                  at(160, 260, Motion::Psi, spotB),   at(260, 400, Motion::Turn, spotB, -1.2f),
                  at(400, 600, Motion::Stand, spotB), walk(600, 660, spotB, entryB)};
    sc.actors = {a, b};
    return sc;
}

Scenario failedCalibration()
{
    Scenario sc;
    sc.id = ScenarioId::FailedCalibration;
    Actor a;
    // The first Psi lasts 65 frames (120 to 185); the second lasts 100 (230 to 330), as long as
    // the Psi in the other scenarios.
    const Vec3 entry{1900, 0, 2400}, spot{200, 0, 2400};
    // The first Psi is dropped while the calibration is still running.
    a.segments = {walk(30, 90, entry, spot),       at(90, 120, Motion::Stand, spot),
                  at(120, 185, Motion::Psi, spot), at(185, 230, Motion::Stand, spot),
                  at(230, 330, Motion::Psi, spot), at(330, kForever, Motion::Wave, spot)};
    sc.actors.push_back(a);
    return sc;
}

Scenario crowd()
{
    Scenario sc;
    sc.id = ScenarioId::Crowd;
    // Three rows of six, 440 mm apart, with odd rows shifted 150 mm. E.g. r = 1, i = 0 stands at x
    // = -950, z = 3000.
    const float rows[3] = {2300, 3000, 3600};
    for (int r = 0; r < 3; ++r)
    {
        for (int i = 0; i < 6; ++i)
        {
            Actor a;
            // Index mod 4 cycles the scales through 0.85, 0.90, 0.95 and 1.00.
            a.scale = 0.85f + 0.05f * float((r * 6 + i) % 4);
            const Vec3 spot{-1100 + 440 * float(i) + 150 * float(r % 2), 0, rows[r]};
            Segment s = at(0, kForever, Motion::Sway, spot);
            // E.g. person 5 starts at -35, so at frame 0 it is already 35 frames into its sway.
            s.start = -(r * 6 + i) * 7; // phase offsets between people
            a.segments.push_back(s);
            sc.actors.push_back(a);
        }
    }
    return sc;
}

} // namespace

// Matching is exact and case-sensitive; any other name gives nullopt.
std::optional<ScenarioId> scenarioFromName(const std::string& name)
{
    if (name == "loop")
        return ScenarioId::Loop;
    if (name == "course")
        return ScenarioId::Course;
    if (name == "two")
        return ScenarioId::TwoPeople;
    if (name == "calibfail")
        return ScenarioId::FailedCalibration;
    if (name == "crowd")
        return ScenarioId::Crowd;
    if (name == "empty")
        return ScenarioId::Empty;
    return std::nullopt;
}

// Empty, and any id the switch does not name, falls through to the shared return.
const char* scenarioName(ScenarioId id)
{
    switch (id)
    {
    case ScenarioId::Loop:
        return "loop";
    case ScenarioId::Course:
        return "course";
    case ScenarioId::TwoPeople:
        return "two";
    case ScenarioId::FailedCalibration:
        return "calibfail";
    case ScenarioId::Crowd:
        return "crowd";
    case ScenarioId::Empty:
        break;
    }
    return "empty";
}

// Empty, and any id not handled above, yields a scenario with no actors and period 0.
Scenario makeScenario(ScenarioId id)
{
    switch (id)
    {
    case ScenarioId::Loop:
        return course(true);
    case ScenarioId::Course:
        return course(false);
    case ScenarioId::TwoPeople:
        return twoPeople();
    case ScenarioId::FailedCalibration:
        return failedCalibration();
    case ScenarioId::Crowd:
        return crowd();
    case ScenarioId::Empty:
        break;
    }
    Scenario empty;
    empty.id = ScenarioId::Empty;
    return empty;
}

std::optional<BodyPose> poseAt(const Scenario& sc, std::size_t actor, std::uint64_t frame)
{
    if (actor >= sc.actors.size())
        return std::nullopt;
    // A positive period folds the frame into [0, period). E.g. loop frame 2000 becomes 920, inside
    // the Wave at 870 to 960.
    const std::int64_t n =
        sc.period > 0 ? std::int64_t(frame % std::uint64_t(sc.period)) : std::int64_t(frame);
    // The first segment holding n decides; no actor's segments overlap in these scripts.
    for (const Segment& s : sc.actors[actor].segments)
        if (n >= s.start && n < s.end)
            return poseOf(s, n);
    return std::nullopt;
}

} // namespace vsensor
