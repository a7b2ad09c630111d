// SPDX-License-Identifier: GPL-3.0-or-later
#include "tags/picture.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "util/text.h"

namespace sondrel {

std::string MimeByExtension(const std::string& fileName, const std::vector<std::uint8_t>& data) {
    const std::string ext = AsciiUpper(std::filesystem::path(fileName).extension().string());
    if (ext == ".JPG" || ext == ".JPEG")
        return "image/jpg";
    if (ext == ".GIF") {
        // Some JPEG files travel under a .gif name; bytes 6..9 give them away.
        const bool jfif = data.size() >= 10 && data[6] == 'J' && data[7] == 'F' && data[8] == 'I' &&
                          data[9] == 'F';
        return jfif ? "image/jpg" : "image/gif";
    }
    if (ext == ".BMP")
        return "image/bmp";
    if (ext == ".PNG")
        return "image/png";
    return "application/octet-stream";
}

}  // namespace sondrel
