// Writes an RGBA picture (top row first) as a PNG file through libpng.
#pragma once

#include <string>
#include <vector>

namespace KavroExample {

// Throws std::runtime_error with libpng's message when the file cannot be written.
void writePng(const std::string& path, int width, int height, const std::vector<unsigned char>& rgba);

} // namespace KavroExample
