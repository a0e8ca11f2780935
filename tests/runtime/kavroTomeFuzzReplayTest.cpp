// Replays the fuzz target's body over the seeds, deterministic mutations of them and every
// input the fuzzer once found (fuzz/regressions), on every build configuration.
#include "kavroTomeFuzzBody.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

using Kavro::u32;
using Kavro::u8;
using namespace Kavro::Test;

TEST(TomeFuzzReplay, SeedsAreAcceptedAndMutationsNeverReadOutOfBounds) {
    auto seeds = tomeSeedInputs();
    for (const auto& s : seeds)
        EXPECT_TRUE(exerciseTomeInput(s.data(), s.size()));
    std::mt19937 rng(99);
    u32 accepted = 0, runs = 0;
    for (int round = 0; round < 1500; ++round) {
        std::vector<u8> input = seeds[rng() % seeds.size()];
        switch (rng() % 4) {
        case 0:  // flip a few bytes
            for (int k = 0; k < 3; ++k)
                input[rng() % input.size()] ^= u8(1u << (rng() % 8));
            break;
        case 1: {  // an extreme word on a word boundary
            const u32 values[] = {0, 1, 0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 0x10000u, u32(input.size())};
            u32 at = (rng() % (input.size() / 4)) * 4;
            std::memcpy(input.data() + at, &values[rng() % 7], 4);
            break;
        }
        case 2:  // cut the block short
            input.resize(rng() % input.size());
            break;
        default:  // a small value into a random word
            input[(rng() % (input.size() / 4)) * 4] = u8(rng() % 40);
            break;
        }
        accepted += exerciseTomeInput(input.data(), input.size());
        ++runs;
    }
    EXPECT_GT(accepted, 0u);
    EXPECT_LT(accepted, runs);
}

TEST(TomeFuzzReplay, InputsTheFuzzerFound) {
    std::filesystem::path dir = std::filesystem::path(__FILE__).parent_path() / "fuzz" / "regressions";
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".tome")
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<u8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        exerciseTomeInput(bytes.data(), bytes.size());
    }
}
