// A host reaches only its own side of the reference counts: the worker-side count changes
// and the object's slot index are neither in the exported header nor exported symbols.
#include "kavroReferenceCount.hpp"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

using Kavro::QZ::ReferenceCount;

template <class T>
concept WorkerSideReachable = requires(T* handle) { handle->applyAddReference(); } ||
                              requires(T* handle) { handle->applyRelease(); } ||
                              requires(T* handle) { handle->getObjectIndex(); };
static_assert(!WorkerSideReachable<ReferenceCount>, "a host can change counts or read the slot index");

TEST(Exports, WorkerSideOfTheReferenceCountsIsNotExported) {
    void* library = dlopen(KAVRO_SHARED_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    struct Row {
        const char* symbol;
        bool exported;
    };
    const Row rows[] = {
        {"_ZN5Kavro2QZ14ReferenceCount12addReferenceEv", true},
        {"_ZNK5Kavro2QZ14ReferenceCount7releaseEv", true},
        {"_ZN5Kavro2QZ14ReferenceCount14setUserPointerEPv", true},
        {"_ZN5Kavro2QZ14ReferenceCount17applyAddReferenceEv", false},
        {"_ZN5Kavro2QZ14ReferenceCount12applyReleaseEv", false},
        {"_ZNK5Kavro2QZ14ReferenceCount14getObjectIndexEv", false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(dlsym(library, r.symbol) != nullptr, r.exported) << r.symbol;
    EXPECT_EQ(dlclose(library), 0);
}

} // namespace
