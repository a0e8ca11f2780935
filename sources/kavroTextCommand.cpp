// Library::textCommand: the small command language of the host.
#include "kavroLibrary.hpp"
#include "kavroLibrarySettings.hpp"
#include "kavroTextNumber.hpp"
#include "kavroWrapper.hpp"

#include <cstring>

namespace Kavro::QZ {

namespace {

constexpr char kFinishCommand[] = "finish_api_commands";
constexpr char kDepthOffsetKeyword[] = "depthoffsetconstant";
constexpr char kBudgetKeyword[] = "maxbudgetqueries";

// The number's text after a keyword that begins text, or null when text does not begin
// with it.
template <size_t N>
const char* afterKeyword(const char* text, const char (&keyword)[N]) {
    return std::strncmp(text, keyword, N - 1) == 0 ? text + (N - 1) : nullptr;
}

} // namespace

// The keywords "visibleobjectbenchmark", "printmemory", "begin_freeze", "end_freeze",
// "begincollection", "endcollection", "clearcollection", "dumpstats", "beginframe" and
// "endframe" are accepted and do nothing, as every unknown text does. The setting
// keywords may be followed directly by their number, as with a scanf format.
int Library::textCommand(Commander*, const char* text) {
    System::MutexGuard guard(libraryLock());
    if (!text)
        return 0;
    if (std::strcmp(text, kFinishCommand) == 0) {
        finishAPICommands();
    } else if (const char* constantText = afterKeyword(text, kDepthOffsetKeyword)) {
        // Stored also when no number follows: the constant becomes 0.
        f32 value = 0.0f;
        System::readFloat(constantText, value);
        g_depthOffsetConstant.store(value, std::memory_order_relaxed);
    } else if (const char* budgetText = afterKeyword(text, kBudgetKeyword)) {
        i32 count = 0;
        System::readInt(budgetText, count);
        setMaxBudgetQueries(count);
    }
    return 0;
}

} // namespace Kavro::QZ
