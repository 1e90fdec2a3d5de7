// A fresh OpenNI context per test, opened on the virtual sensor through the private
// registry (OPEN_NI_INSTALL_PATH from the suite's environment). The scenario is chosen
// before the context exists, so the module reads it when it creates its nodes.
#pragma once

#include <XnOpenNI.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

testing::AssertionResult Ok(XnStatus status);

// The node creations, in the form OpenNITest::Create takes.
XnStatus createDepth(XnContext* c, XnNodeHandle* n, XnNodeQuery* q, XnEnumerationErrors* e);
XnStatus createImage(XnContext* c, XnNodeHandle* n, XnNodeQuery* q, XnEnumerationErrors* e);
XnStatus createIr(XnContext* c, XnNodeHandle* n, XnNodeQuery* q, XnEnumerationErrors* e);
XnStatus createUser(XnContext* c, XnNodeHandle* n, XnNodeQuery* q, XnEnumerationErrors* e);

class OpenNITest : public testing::Test
{
  protected:
    // Opens the context with the module's scenario set to name.
    void Open(const char* scenario);
    // Sets an environment variable until the test ends.
    void SetEnv(const char* name, const char* value);
    void TearDown() override;

    // Creates a node with no query, keeps it for release, starts nothing.
    XnNodeHandle Create(XnStatus (*create)(XnContext*, XnNodeHandle*, XnNodeQuery*, XnEnumerationErrors*));
    // Updates until the node's frame id reaches id (fails the test after two minutes: the
    // delivered clock renders every frame, slowly on a loaded machine).
    void UpdateUntil(XnNodeHandle node, XnUInt32 id);

    XnContext* context = nullptr;
    std::vector<XnNodeHandle> nodes;

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_savedEnv;
};
