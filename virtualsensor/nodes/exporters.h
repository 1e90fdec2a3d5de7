// The node types the module exports to OpenNI: what each offers in an enumeration and how
// each is created on the nodes it needs (a generator on a virtual device, the user node on
// a depth node). OpenNI calls these on the client's thread.
#pragma once

#include <XnModuleCppInterface.h>

namespace vsensor
{

// Live nodes are offered when the gate allows and no recording is playing in the context.
bool offerLiveNodes(xn::Context& context);

class DeviceExporter : public xn::ModuleExportedProductionNode
{
public:
    void GetDescription(XnProductionNodeDescription* description) override;
    XnStatus EnumerateProductionTrees(xn::Context& context, xn::NodeInfoList& trees,
                                      xn::EnumerationErrors* errors) override;
    XnStatus Create(xn::Context& context, const XnChar* instanceName, const XnChar* creationInfo,
                    xn::NodeInfoList* neededTrees, const XnChar* configurationDir,
                    xn::ModuleProductionNode** instance) override;
    void Destroy(xn::ModuleProductionNode* instance) override;
};

// A map generator built on the virtual device.
class GeneratorExporter : public xn::ModuleExportedProductionNode
{
public:
    GeneratorExporter(XnProductionNodeType type, const char* name) : m_type(type), m_name(name) {}

    void GetDescription(XnProductionNodeDescription* description) override;
    XnStatus EnumerateProductionTrees(xn::Context& context, xn::NodeInfoList& trees,
                                      xn::EnumerationErrors* errors) override;
    XnStatus Create(xn::Context& context, const XnChar* instanceName, const XnChar* creationInfo,
                    xn::NodeInfoList* neededTrees, const XnChar* configurationDir,
                    xn::ModuleProductionNode** instance) override;
    void Destroy(xn::ModuleProductionNode* instance) override;

private:
    XnProductionNodeType m_type;
    const char* m_name;
};

class DepthExporter : public GeneratorExporter
{
public:
    DepthExporter();
};

class ImageExporter : public GeneratorExporter
{
public:
    ImageExporter();
};

class IrExporter : public GeneratorExporter
{
public:
    IrExporter();
};

// The user generator, built on a depth node of this module (or, while a recording plays,
// on the recorded depth node).
class UserExporter : public xn::ModuleExportedProductionNode
{
public:
    void GetDescription(XnProductionNodeDescription* description) override;
    XnStatus EnumerateProductionTrees(xn::Context& context, xn::NodeInfoList& trees,
                                      xn::EnumerationErrors* errors) override;
    XnStatus Create(xn::Context& context, const XnChar* instanceName, const XnChar* creationInfo,
                    xn::NodeInfoList* neededTrees, const XnChar* configurationDir,
                    xn::ModuleProductionNode** instance) override;
    void Destroy(xn::ModuleProductionNode* instance) override;
};

} // namespace vsensor
