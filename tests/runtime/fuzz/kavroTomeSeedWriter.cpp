// Writes the builder's scenes as fuzz seeds into the directory given as the argument.
#include "kavroTomeFuzzBody.hpp"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus-directory>\n", argv[0]);
        return 2;
    }
    auto seeds = Kavro::Test::tomeSeedInputs();
    for (size_t i = 0; i < seeds.size(); ++i) {
        std::string path = std::string(argv[1]) + "/seed-" + std::to_string(i) + ".tome";
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(seeds[i].data(), 1, seeds[i].size(), f) != seeds[i].size())
            return 1;
        std::fclose(f);
    }
    return 0;
}
