// PNG pictures: a written surface reads back identical; failures answer false; the comparison
// finds the first differing pixel in row order.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "toolkit/png_writer.h"

namespace qm {
namespace {

// Joins the name to the test directory that the build passes in as a macro. It creates nothing on
// disk.
std::string scratch(const std::string& name) {
    return (std::filesystem::path(QM_TOOLKIT_TEST_DIR) / name).string();
}

TEST(Png, AWrittenSurfaceReadsBackIdentical) {
    // 3 x 2 pixels inside rows of 4; every channel, alpha included, distinct.
    std::vector<uint32_t> pixels{0xFF102030u, 0x80405060u, 0x00708090u, 0xDEADBEEFu,
                                 0xFFFFFFFFu, 0xFF000000u, 0x7F7F7F7Fu, 0x12345678u};
    // The tree is removed first, so the write succeeds only if it creates both missing directories
    // itself.
    const std::string path = scratch("nested/dir/round-trip.png");
    std::filesystem::remove_all(scratch("nested"));
    // Width 3, height 2, stride 4: the fourth value of each row, 0xDEADBEEF and 0x12345678, is
    // padding and must not reach the file.
    ASSERT_TRUE(writePng(path, PixelBuffer{pixels.data(), 3, 2, 4}));
    std::vector<uint32_t> read;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(readPng(path, read, w, h));
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    // The picture comes back packed, six values with no padding. 0x00708090 keeps its colour
    // although its alpha is 0, so the channels are stored unmultiplied.
    EXPECT_EQ(read, (std::vector<uint32_t>{0xFF102030u, 0x80405060u, 0x00708090u, 0xFFFFFFFFu,
                                           0xFF000000u, 0x7F7F7F7Fu}));
}

TEST(Png, FailuresAnswerFalse) {
    uint32_t one = 0xFF000000u;
    EXPECT_FALSE(writePng(scratch("empty.png"), PixelBuffer{}));
    EXPECT_FALSE(writePng(scratch("null.png"), PixelBuffer{nullptr, 1, 1, 1}));
    // A width of 2 with a stride of 1 would make rows overlap, so the buffer is refused.
    EXPECT_FALSE(writePng(scratch("narrow.png"), PixelBuffer{&one, 2, 1, 1}));
    std::filesystem::create_directories(scratch("a-directory"));
    // The path names an existing directory, which cannot be opened as a file for writing.
    EXPECT_FALSE(writePng(scratch("a-directory"), PixelBuffer{&one, 1, 1, 1}));
    std::vector<uint32_t> read;
    int32_t w = 0, h = 0;
    EXPECT_FALSE(readPng(scratch("does-not-exist.png"), read, w, h));
}

TEST(Png, ComparisonFindsTheFirstDifferenceInRowOrder) {
    std::vector<uint32_t> a(4 * 3, 1u), b(5 * 3, 1u);  // b has a wider stride
    b[4] = 99u;                                        // padding of b's row 0: ignored
    const PixelBuffer pa{a.data(), 4, 3, 4};
    const PixelBuffer pb{b.data(), 4, 3, 5};
    EXPECT_FALSE(firstDifference(pa, pb).differs);
    EXPECT_EQ(describe(firstDifference(pa, pb)), "identical");

    b[2 * 5 + 0] = 7u;  // (0, 2)
    // With a stride of 5 this is index 8, while (0, 2) is index 10. The change made second in the
    // code is the first in row order.
    b[1 * 5 + 3] = 8u;  // (3, 1): earlier in row order
    const PixelDifference d = firstDifference(pa, pb);
    EXPECT_TRUE(d.differs);
    EXPECT_EQ(d.x, 3);
    EXPECT_EQ(d.y, 1);
    EXPECT_EQ(d.expected, 1u);
    EXPECT_EQ(d.actual, 8u);
    // The scan goes on after the first difference, so the count covers both changed pixels.
    EXPECT_EQ(d.count, 2);
    EXPECT_EQ(describe(d), "2 pixels differ, first at (3, 1): expected 0x00000001, got 0x00000008");

    // Heights of 3 and 2 cannot be compared pixel by pixel, so the mismatch is reported through a
    // flag of its own.
    const PixelDifference size = firstDifference(pa, PixelBuffer{b.data(), 4, 2, 5});
    EXPECT_TRUE(size.differs);
    EXPECT_TRUE(size.sizeDiffers);
}

}  // namespace
}  // namespace qm
