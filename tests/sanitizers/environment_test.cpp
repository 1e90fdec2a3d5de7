// Every entry of the test environment (cmake/Testing.cmake) reaches the test process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace
{
std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    // Unset maps to the marker "<unset>", so a variable that is set but empty stays
    // distinguishable.
    return v ? std::string(v) : std::string("<unset>");
}

// The file named by "suppressions=" in a sanitizer option string.
std::string SuppressionsFile(const std::string& options)
{
    const std::string key = "suppressions=";
    const size_t at = options.find(key);
    if (at == std::string::npos)
        return "";
    const size_t start = at + key.size();
    // When no ':' follows, find returns npos and the huge length makes substr take the rest of the
    // string. For example, "a=1:suppressions=/x.supp:b=2" gives "/x.supp".
    return options.substr(start, options.find(':', start) - start);
}
} // namespace

TEST(TestEnvironment, SanitizerOptionsAndSuppressionFiles)
{
    const std::string dir = std::string(DC_SOURCE_DIR) + "/tests/sanitizers/";
    const struct
    {
        const char* variable;
        const char* file;
    } options[] = {{"ASAN_OPTIONS", "asan.supp"},
                   {"LSAN_OPTIONS", "lsan.supp"},
                   {"UBSAN_OPTIONS", "ubsan.supp"},
                   {"TSAN_OPTIONS", "tsan.supp"}};
    for (const auto& o : options)
    {
        SCOPED_TRACE(o.variable);
        const std::string value = Env(o.variable);
        // ASSERT ends the whole test at the first unset variable, so the variables after it go
        // unchecked.
        ASSERT_NE(value, "<unset>");
        EXPECT_EQ(SuppressionsFile(value), dir + o.file);
        EXPECT_TRUE(std::ifstream(dir + o.file).good());
    }
    EXPECT_NE(Env("ASAN_OPTIONS").find("detect_leaks=1"), std::string::npos);
    EXPECT_NE(Env("TSAN_OPTIONS").find("halt_on_error=1"), std::string::npos);
    // Suites not marked OPENNI keep ASan's mismatch checks.
    EXPECT_EQ(Env("ASAN_OPTIONS").find("mismatch=0"), std::string::npos);
}

TEST(TestEnvironment, PlainVariables)
{
    // The runtime variable must equal the compile-time definition.
    EXPECT_EQ(Env("DC_SOURCE_DIR"), DC_SOURCE_DIR);
    // Passes only when the variable is set and empty; an unset variable yields the marker and
    // fails.
    EXPECT_EQ(Env("QT_QPA_PLATFORM_PLUGIN_PATH"), "");
}

TEST(TestEnvironment, SuiteEntriesComeLastAndWin)
{
    // Both values come only from the suite's own entries, which must override the shared ones
    // listed before them.
    EXPECT_EQ(Env("DC_SUITE_VARIABLE"), "suite value");
    EXPECT_NE(Env("UBSAN_OPTIONS").find("report_error_type=1"), std::string::npos);
}
