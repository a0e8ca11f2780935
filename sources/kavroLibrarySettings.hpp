// The settings that the Library statics change: the library flags, the depth-offset
// constant of the cameras and the query budget of each visibility request. Host threads
// write them under g_libraryLock; the API worker and the cameras read them without it,
// hence relaxed atomics. Library::init and Library::exit leave them as they are.
#pragma once

#include "kavroDefs.hpp"

#include <atomic>

namespace Kavro {

inline constexpr f32 kDefaultDepthOffsetConstant = 1.2e-6f;
inline constexpr i32 kMinBudgetQueries = 1;
// Also the budget at load.
inline constexpr i32 kMaxBudgetQueries = 500;

// The flags word of FlagType 0: the traversal's debug-drawing bits.
extern std::atomic<u32> g_libraryFlags;
extern std::atomic<f32> g_depthOffsetConstant;
extern std::atomic<i32> g_maxBudgetQueries;

// Stores count only when it lies within kMinBudgetQueries to kMaxBudgetQueries.
void setMaxBudgetQueries(i32 count);

} // namespace Kavro
