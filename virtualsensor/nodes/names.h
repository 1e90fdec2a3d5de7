// Names the module's nodes are known by: the vendor that node queries filter on, the node
// names, and the private property through which a node finds its device or depth node.
#pragma once

namespace vsensor
{

constexpr const char* kVendor = "VirtualSensor";
constexpr const char* kDeviceName = "VirtualDevice";
constexpr const char* kDepthName = "VirtualDepth";
constexpr const char* kImageName = "VirtualImage";
constexpr const char* kIrName = "VirtualIR";
constexpr const char* kUserName = "VirtualUser";

// General property holding the node object's own address (read by the nodes built on it).
constexpr const char* kSelfProperty = "VirtualSensor.Self";
// Integer property of the depth node: 1 while it is registered to the image viewpoint.
constexpr const char* kRegisteredProperty = "VirtualSensor.Registered";
// Integer property of the depth node: the scene frame in its map. A recorder stores it with
// every frame, so a user node on the played-back depth knows which scene frame it shows.
constexpr const char* kSceneFrameProperty = "VirtualSensor.SceneFrame";
// String property of the depth node: the name of the scenario it shows, stored by a recorder
// with the node's state; playback tracks the people of that scenario.
constexpr const char* kScenarioProperty = "VirtualSensor.Scenario";

constexpr const char* kZpdProperty = "ZPD";
constexpr const char* kZppsProperty = "ZPPS";

} // namespace vsensor
