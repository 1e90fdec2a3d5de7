/*
 * The exporters describe each node type, offer production trees, and create and destroy the node
 * objects. Device and generator trees are offered only when no player exists and the gate allows
 * it. Each depth, image or IR tree is added on top of a device tree of this vendor. User trees are
 * added on top of any depth node during playback, or on top of this vendor's depth trees
 * otherwise. Create takes the first needed tree's instance and builds the C++ node on it.
 */
#include "exporters.h"

#include "../gate/sensorgate.h"
#include "depthnode.h"
#include "devicenode.h"
#include "imagenode.h"
#include "irnode.h"
#include "names.h"
#include "usernode.h"

#include <cstring>

namespace vsensor
{
namespace
{

void describe(XnProductionNodeDescription* d, XnProductionNodeType type, const char* name)
{
    d->Type = type;
    // strncpy does not terminate a string that is too long, so the last byte is set explicitly.
    std::strncpy(d->strVendor, kVendor, XN_MAX_NAME_LENGTH - 1);
    d->strVendor[XN_MAX_NAME_LENGTH - 1] = '\0';
    std::strncpy(d->strName, name, XN_MAX_NAME_LENGTH - 1);
    d->strName[XN_MAX_NAME_LENGTH - 1] = '\0';
    d->Version = {1, 0, 0, 0};
}

// The instance of the first needed tree, or a null handle.
XnNodeHandle firstNeeded(xn::NodeInfoList* needed)
{
    // Only the first tree counts; Create relies on each offered tree needing exactly one base.
    if (needed == nullptr || needed->IsEmpty())
        return nullptr;
    xn::NodeInfo info = *needed->Begin();
    xn::ProductionNode node;
    if (info.GetInstance(node) != XN_STATUS_OK)
        return nullptr;
    // OpenNI keeps a needed node alive as long as the nodes built on it.
    return node.GetHandle();
}

bool hasPlayer(xn::Context& context)
{
    xn::ProductionNode player;
    return context.FindExistingNode(XN_NODE_TYPE_PLAYER, player) == XN_STATUS_OK;
}

// Adds one tree of the described node for each tree of the list, needing that tree.
XnStatus addOnEach(xn::NodeInfoList& bases, XnProductionNodeDescription& d, xn::NodeInfoList& trees)
{
    // Stops at the first failure; trees already added stay in the list.
    for (xn::NodeInfoList::Iterator it = bases.Begin(); it != bases.End(); ++it)
    {
        xn::NodeInfo base = *it;
        xn::NodeInfoList needed;
        XnStatus status = needed.AddNode(base);
        if (status == XN_STATUS_OK)
            status = trees.Add(d, nullptr, &needed);
        if (status != XN_STATUS_OK)
            return status;
    }
    return XN_STATUS_OK;
}

} // namespace

bool offerLiveNodes(xn::Context& context)
{
    // A player means a recording is playing, so no live virtual nodes are offered.
    return !hasPlayer(context) && virtualSensorOffered(readSettings());
}

void DeviceExporter::GetDescription(XnProductionNodeDescription* description)
{
    describe(description, XN_NODE_TYPE_DEVICE, kDeviceName);
}

XnStatus DeviceExporter::EnumerateProductionTrees(xn::Context& context, xn::NodeInfoList& trees,
                                                  xn::EnumerationErrors* /*errors*/)
{
    if (!offerLiveNodes(context))
        return XN_STATUS_OK;
    XnProductionNodeDescription d;
    GetDescription(&d);
    return trees.Add(d, nullptr, nullptr);
}

XnStatus DeviceExporter::Create(xn::Context& /*context*/, const XnChar* /*instanceName*/,
                                const XnChar* /*creationInfo*/, xn::NodeInfoList* /*neededTrees*/,
                                const XnChar* /*configurationDir*/, xn::ModuleProductionNode** instance)
{
    *instance = new DeviceNode(readSettings());
    return XN_STATUS_OK;
}

void DeviceExporter::Destroy(xn::ModuleProductionNode* instance)
{
    delete instance;
}

void GeneratorExporter::GetDescription(XnProductionNodeDescription* description)
{
    describe(description, m_type, m_name);
}

XnStatus GeneratorExporter::EnumerateProductionTrees(xn::Context& context, xn::NodeInfoList& trees,
                                                     xn::EnumerationErrors* /*errors*/)
{
    if (!offerLiveNodes(context))
        return XN_STATUS_OK;
    xn::Query query;
    query.SetVendor(kVendor);
    xn::NodeInfoList devices;
    // A failed enumeration means no virtual device exists, and it is not reported as an error.
    if (context.EnumerateProductionTrees(XN_NODE_TYPE_DEVICE, &query, devices, nullptr) != XN_STATUS_OK)
        return XN_STATUS_OK; // no virtual device: nothing to offer
    XnProductionNodeDescription d;
    GetDescription(&d);
    return addOnEach(devices, d, trees);
}

XnStatus GeneratorExporter::Create(xn::Context& context, const XnChar* instanceName,
                                   const XnChar* /*creationInfo*/, xn::NodeInfoList* neededTrees,
                                   const XnChar* /*configurationDir*/, xn::ModuleProductionNode** instance)
{
    // fromNode returns null for a missing, non-device or foreign node, and all of these end as a
    // missing needed tree.
    DeviceNode* device = DeviceNode::fromNode(firstNeeded(neededTrees));
    if (device == nullptr)
        return XN_STATUS_MISSING_NEEDED_TREE;
    switch (m_type)
    {
    case XN_NODE_TYPE_DEPTH:
        *instance = new DepthNode(*device, instanceName, context.GetUnderlyingObject());
        return XN_STATUS_OK;
    case XN_NODE_TYPE_IMAGE:
        *instance = new ImageNode(*device, instanceName);
        return XN_STATUS_OK;
    case XN_NODE_TYPE_IR:
        *instance = new IrNode(*device, instanceName);
        return XN_STATUS_OK;
    // The exporters shown are built only for depth, image and IR; any other type is refused.
    default:
        return XN_STATUS_BAD_TYPE;
    }
}

void GeneratorExporter::Destroy(xn::ModuleProductionNode* instance)
{
    delete instance;
}

void UserExporter::GetDescription(XnProductionNodeDescription* description)
{
    describe(description, XN_NODE_TYPE_USER, kUserName);
}

XnStatus UserExporter::EnumerateProductionTrees(xn::Context& context, xn::NodeInfoList& trees,
                                                xn::EnumerationErrors* /*errors*/)
{
    const Settings settings = readSettings();
    xn::NodeInfoList depths;
    XnStatus status = XN_STATUS_OK;
    // During playback the gate's Auto and ForceOn both let the tracker attach to the recording's
    // depth node.
    if (hasPlayer(context))
    {
        // The recording's depth node, whoever made it: no camera competes with a recording,
        // so only "off" hides the tracker.
        if (settings.gate == GateMode::ForceOff)
            return XN_STATUS_OK;
        status = context.EnumerateExistingNodes(depths, XN_NODE_TYPE_DEPTH);
    }
    else
    {
        if (!virtualSensorOffered(settings))
            return XN_STATUS_OK;
        // Only our own depth, so the tracker never attaches to a real sensor.
        xn::Query query;
        query.SetVendor(kVendor);
        status = context.EnumerateProductionTrees(XN_NODE_TYPE_DEPTH, &query, depths, nullptr);
    }
    // A failed enumeration offers nothing rather than failing the client's whole enumeration.
    if (status != XN_STATUS_OK)
        return XN_STATUS_OK;
    XnProductionNodeDescription d;
    GetDescription(&d);
    return addOnEach(depths, d, trees);
}

XnStatus UserExporter::Create(xn::Context& /*context*/, const XnChar* /*instanceName*/,
                              const XnChar* /*creationInfo*/, xn::NodeInfoList* neededTrees,
                              const XnChar* /*configurationDir*/, xn::ModuleProductionNode** instance)
{
    const XnNodeHandle depth = firstNeeded(neededTrees);
    if (depth == nullptr)
        return XN_STATUS_MISSING_NEEDED_TREE;
    *instance = new UserNode(depth, readSettings());
    return XN_STATUS_OK;
}

void UserExporter::Destroy(xn::ModuleProductionNode* instance)
{
    delete instance;
}

DepthExporter::DepthExporter() : GeneratorExporter(XN_NODE_TYPE_DEPTH, kDepthName) {}
ImageExporter::ImageExporter() : GeneratorExporter(XN_NODE_TYPE_IMAGE, kImageName) {}
IrExporter::IrExporter() : GeneratorExporter(XN_NODE_TYPE_IR, kIrName) {}

} // namespace vsensor
