/*
 * Packs RGBA pixels down to RGB and hands them to libpng's simplified write API.
 */
#include "kavroExamplePng.hpp"

#include <png.h>

#include <cstring>
#include <stdexcept>

namespace KavroExample {

// rgba must hold at least width * height * 4 bytes.
void writePng(const std::string& path, int width, int height, const std::vector<unsigned char>& rgba) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGB;
    // Opaque pictures: drop the alpha channel to keep the files small.
    std::vector<unsigned char> rgb(size_t(width) * size_t(height) * 3);
    for (size_t i = 0, n = size_t(width) * size_t(height); i < n; ++i)
        std::memcpy(&rgb[i * 3], &rgba[i * 4], 3);
    // A row stride of 0 tells libpng that the rows are tightly packed, as they are in rgb.
    if (!png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr))
        throw std::runtime_error("writing " + path + ": " + image.message);
}

} // namespace KavroExample
