// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace sondrel {
namespace {

// High bytes must not sign-extend into the bytes above them.
TEST(LittleEndian, ReadsAndWritesEveryWidth) {
    const std::vector<std::uint8_t> b = {0xFF, 0x80, 0x01, 0xFE, 0x7F, 0x00, 0xC3, 0x81, 0x99};
    EXPECT_EQ(Le16(b.data()), 0x80FFu);
    EXPECT_EQ(Le32(b.data()), 0xFE0180FFu);
    EXPECT_EQ(Le64(b.data()), 0x81C3007FFE0180FFull);
    EXPECT_EQ(Le32(b, 5), 0x9981C300u);

    std::vector<std::uint8_t> out;
    AppendLe16(out, 0x80FF);
    AppendLe32(out, 0x7F00C3FEu);
    AppendLe64(out, 0x0102030405060780ull);
    const std::vector<std::uint8_t> want = {0xFF, 0x80, 0xFE, 0xC3, 0x00, 0x7F, 0x80,
                                            0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01};
    EXPECT_EQ(out, want);
    StoreLe32(out.data() + 2, 0xA1B2C3D4u);
    EXPECT_EQ(Le32(out, 2), 0xA1B2C3D4u);
    EXPECT_EQ(out[6], 0x80);  // the bytes after it stay
}

}  // namespace
}  // namespace sondrel
