// Runs the OpenGL example host for a few frames at a small resolution, as a user would,
// and checks that it exits cleanly, writes pictures that decode, and a table whose figures
// hold together.
#include <gtest/gtest.h>

#include <png.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Runs the host with the arguments; the exit status, or -1 when it had to be killed.
int runHost(const std::vector<std::string>& arguments) {
    std::vector<std::string> all{KAVRO_EXAMPLE_HOST_PATH};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -2;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "the example host did not finish within 120 s";
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Decodes the whole file; false when libpng refuses it.
bool decodePng(const fs::path& path, unsigned& width, unsigned& height) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_RGBA;
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
    width = image.width;
    height = image.height;
    return png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
}

struct Row {
    int inFrustum = 0;
    std::string reported, missed, queries;
};

std::vector<Row> readTable(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    std::vector<Row> rows;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Row r;
        std::string frame, objects, truly, hidden;
        fields >> frame >> objects >> r.inFrustum >> r.reported >> truly >> r.missed >> r.queries >> hidden;
        rows.push_back(r);
    }
    return rows;
}

TEST(ExampleHost, FliesAFewFramesAndWritesPicturesAndTable) {
    const fs::path output = fs::path(testing::TempDir()) / "kavro-example-host-check";
    fs::remove_all(output);
    ASSERT_EQ(runHost({"--frames", "6", "--width", "160", "--height", "96", "--objects", "1500", "--output",
                       output.string()}),
              0);

    int frames = 0, maps = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(output)) {
        if (entry.path().extension() != ".png")
            continue;
        unsigned width = 0, height = 0;
        ASSERT_TRUE(decodePng(entry.path(), width, height)) << entry.path();
        const bool map = entry.path().filename().string().rfind("map-", 0) == 0;
        EXPECT_EQ(width, map ? 96u : 160u) << entry.path();
        EXPECT_EQ(height, 96u) << entry.path();
        ++(map ? maps : frames);
    }
    EXPECT_GT(frames, 0);
    EXPECT_EQ(frames, maps);

    // A run this short checks every frame against the ID buffer.
    const std::vector<Row> rows = readTable(output / "table.txt");
    ASSERT_EQ(rows.size(), 6u);
    int queries = 0;
    bool fewerThanFrustum = false;
    for (const Row& r : rows) {
        EXPECT_GT(r.inFrustum, 0);
        EXPECT_EQ(r.missed, "0") << "truly visible objects not reported";
        queries += std::stoi(r.queries);
        fewerThanFrustum = fewerThanFrustum || std::stoi(r.reported) < r.inFrustum;
    }
    EXPECT_GT(queries, 0);
    // Once the camera is behind buildings, occlusion culls part of what its frustum holds.
    EXPECT_TRUE(fewerThanFrustum);
}

TEST(ExampleHost, RefusesOptionsItCannotUse) {
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"--frames", "0"}, {"--width", "12x"}, {"--objects"}, {"--output", ""}, {"--colour"}})
        EXPECT_EQ(runHost(arguments), 1) << arguments[0];
}

} // namespace
