/*
 * Implements the OpenNITest fixture: SetEnv saves each variable's prior value before overwriting
 * it, Open names the scenario and then creates the context, Create keeps every node it makes, and
 * TearDown releases those nodes, then the context, then restores the environment. Ok turns an
 * XnStatus into a gtest assertion result that carries OpenNI's status text. The create* wrappers
 * give each OpenNI generator constructor the one function-pointer type that Create takes.
 */
#include "openni_fixture.h"

#include <chrono>
#include <cstdlib>

testing::AssertionResult Ok(XnStatus status)
{
    if (status == XN_STATUS_OK)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << xnGetStatusString(status);
}

XnStatus createDepth(XnContext* c, XnNodeHandle* n, XnNodeQuery* q, XnEnumerationErrors* e)
{
    return xnCreateDepthGenerator(c, n, q, e);
}
XnStatus createImage(XnContext* c, XnNodeHandle* n, XnNodeQuery* q, XnEnumerationErrors* e)
{
    return xnCreateImageGenerator(c, n, q, e);
}
XnStatus createIr(XnContext* c, XnNodeHandle* n, XnNodeQuery* q, XnEnumerationErrors* e)
{
    return xnCreateIRGenerator(c, n, q, e);
}
XnStatus createUser(XnContext* c, XnNodeHandle* n, XnNodeQuery* q, XnEnumerationErrors* e)
{
    return xnCreateUserGenerator(c, n, q, e);
}

void OpenNITest::SetEnv(const char* name, const char* value)
{
    const char* old = std::getenv(name);
    // nullopt marks a variable that was unset, so TearDown unsets it again instead of setting it
    // to an empty string.
    m_savedEnv.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    setenv(name, value, 1);
}

void OpenNITest::Open(const char* scenario)
{
    SetEnv("DC_VSENSOR_SCENARIO", scenario);
    ASSERT_TRUE(Ok(xnInit(&context)));
}

void OpenNITest::TearDown()
{
    for (XnNodeHandle n : nodes)
        xnProductionNodeRelease(n);
    nodes.clear();
    // Tests also call TearDown between cases; with the node list cleared and the context null, a
    // later call releases nothing twice.
    if (context)
        xnContextRelease(context);
    context = nullptr;
    // Restoring newest first means a variable set twice ends with the value it had before its
    // first SetEnv.
    for (auto it = m_savedEnv.rbegin(); it != m_savedEnv.rend(); ++it)
    {
        if (it->second)
            setenv(it->first.c_str(), it->second->c_str(), 1);
        else
            unsetenv(it->first.c_str());
    }
    m_savedEnv.clear();
}

XnNodeHandle OpenNITest::Create(XnStatus (*create)(XnContext*, XnNodeHandle*, XnNodeQuery*,
                                                   XnEnumerationErrors*))
{
    XnNodeHandle node = nullptr;
    const XnStatus status = create(context, &node, nullptr, nullptr);
    EXPECT_TRUE(Ok(status));
    // Only a node actually created is kept, so a failed creation leaves no null handle to release.
    if (node)
        nodes.push_back(node);
    return node;
}

void OpenNITest::UpdateUntil(XnNodeHandle node, XnUInt32 id)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // The deadline is checked after each update, so an update that does return but never advances
    // the id fails after two minutes.
    while (xnGetFrameID(node) < id)
    {
        ASSERT_TRUE(Ok(xnWaitAnyUpdateAll(context)));
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "frame " << id << " never came";
    }
}
