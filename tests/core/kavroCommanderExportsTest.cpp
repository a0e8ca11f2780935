// The shared library exports the host's side of the command exchange (the Commander, its
// records and viewer) and nothing of the implementation behind it.
#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

TEST(CommanderExports, InterfaceExportedImplementationHidden) {
    void* library = dlopen(KAVRO_SHARED_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    struct Row {
        const char* symbol;
        bool exported;
    } rows[] = {
        {"_ZN5Kavro2QZ9CommanderC2EPNS0_11LibraryDefs16GraphicsServicesE", true},
        {"_ZN5Kavro2QZ9CommanderD2Ev", true},
        {"_ZTVN5Kavro2QZ9CommanderE", true},
        {"_ZNK5Kavro2QZ9Commander13getObjectDataEi", true},
        {"_ZN5Kavro2QZ9Commander24OcclusionQueryResultData9setResultEx", true},
        {"_ZNK5Kavro2QZ9Commander6Viewer19getProjectionMatrixERNS_9Matrix4x4ENS2_10HandednessE", true},
        {"_ZN5Kavro12ImpCommander4stepEv", false},
        {"_ZN5Kavro12ImpCommander10destroyAllEv", false},
        {"_ZN5Kavro20runCommanderExchangeERNS_10DataStreamERKNS_16CommanderHandOffEPNS_2QZ9CommanderE", false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(dlsym(library, r.symbol) != nullptr, r.exported) << r.symbol;
    EXPECT_EQ(dlclose(library), 0);
}

} // namespace
