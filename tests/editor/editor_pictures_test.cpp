// The editor pictures of quarnel-picture: each state is a whole 180 x 200 editor, and differs
// from the default picture only where that state's controls sit. The pictures are left in the
// build tree (tests/editor/pictures/<test>/) for a person to look at.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resources/bitmap_ids.h"
#include "toolkit/bitmap.h"
#include "toolkit/geometry.h"
#include "toolkit/png_writer.h"
#include "tools/picture/editor_pictures.h"

namespace qm {
namespace {

struct Picture {
    std::vector<uint32_t> pixels;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t at(int32_t x, int32_t y) const { return pixels[size_t(y) * size_t(width) + x]; }
};

// Each test writes its own copies: ctest runs the tests of this file as parallel processes, and
// one must not read a picture while another is rewriting it.
std::string picturePath(const std::string& state) {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    return std::string(QM_PICTURE_DIR) + "/" + test->name() + "/editor-" + state + ".png";
}

Picture render(const std::string& state) {
    Picture picture;
    std::string error;
    EXPECT_TRUE(pictures::writeEditorPicture(state, picturePath(state), error)) << error;
    EXPECT_TRUE(readPng(picturePath(state), picture.pixels, picture.width, picture.height));
    return picture;
}

bool inside(const std::vector<Rect>& areas, int32_t x, int32_t y) {
    for (const Rect& r : areas) {
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
            return true;
    }
    return false;
}

/// Pixels that differ from `base` outside `allowed`, and the count inside each allowed area.
struct Differences {
    int32_t outside = 0;
    std::string firstOutside;
    std::vector<int32_t> inArea;
};

Differences compare(const Picture& base, const Picture& other, const std::vector<Rect>& allowed) {
    Differences d;
    d.inArea.assign(allowed.size(), 0);
    for (int32_t y = 0; y < base.height; ++y) {
        for (int32_t x = 0; x < base.width; ++x) {
            if (base.at(x, y) == other.at(x, y))
                continue;
            bool counted = false;
            for (size_t i = 0; i < allowed.size(); ++i) {
                if (inside({allowed[i]}, x, y)) {
                    ++d.inArea[i];
                    counted = true;
                }
            }
            if (!counted && d.outside++ == 0)
                d.firstOutside = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
        }
    }
    return d;
}

class EditorPictures : public testing::Test {
  protected:
    void SetUp() override {
        base = render("default");
        ASSERT_EQ(base.width, 180);
        ASSERT_EQ(base.height, 200);
    }
    Picture base;
};

TEST_F(EditorPictures, EveryStateIsAWholeEditor) {
    for (const std::string& state : pictures::stateNames()) {
        const Picture p = render(state);
        EXPECT_EQ(p.width, 180) << state;
        EXPECT_EQ(p.height, 200) << state;
    }
    std::string error;
    EXPECT_FALSE(pictures::writeEditorPicture("no-such-state", picturePath("x"), error));
    EXPECT_FALSE(error.empty());
}

TEST_F(EditorPictures, ArcOffChangesOnlyTheReleaseDisplayAndTheSwitch) {
    const Picture arcOff = render("arc-off");
    const std::vector<Rect> areas = {{117, 168, 157, 178}, {139, 178, 155, 194}};
    const Differences d = compare(base, arcOff, areas);
    EXPECT_EQ(d.outside, 0) << "first at " << d.firstOutside << "; see " << picturePath("arc-off");
    EXPECT_GT(d.inArea[0], 0) << "the release display shows no milliseconds";
    EXPECT_GT(d.inArea[1], 0) << "the switch shows no off frame";
}

TEST_F(EditorPictures, MeteredLightsEveryMeterAndMovesOnlyItsOwnControls) {
    const Picture metered = render("metered");
    const std::vector<Rect> areas = {
        {73, 41, 82, 161},   {98, 41, 107, 161},  {33, 23, 44, 113},
        {137, 23, 148, 113}, {53, 33, 64, 123},   {117, 33, 128, 123},  // the six meters
        {82, 33, 97, 165},   {70, 164, 110, 174},  // threshold slider and display
        {37, 144, 59, 166},  {29, 168, 69, 178},   // output knob and display
    };
    const Differences d = compare(base, metered, areas);
    EXPECT_EQ(d.outside, 0) << "first at " << d.firstOutside << "; see " << picturePath("metered");
    for (size_t i = 0; i < areas.size(); ++i)
        EXPECT_GT(d.inArea[i], 0) << "area " << i << " unchanged; see " << picturePath("metered");
}

TEST_F(EditorPictures, AboutShowsTheAboutImageOverTheEditor) {
    const Picture about = render("about");
    const Rect image{21, 12, 159, 194};
    const Differences d = compare(base, about, {image});
    EXPECT_EQ(d.outside, 0) << "first at " << d.firstOutside << "; see " << picturePath("about");
    Bitmap* bitmap = Bitmap::load(resources::kAboutBitmap);
    ASSERT_EQ(bitmap->width(), image.width());
    int32_t wrong = 0;
    for (int32_t y = image.top; y < image.bottom; ++y) {
        for (int32_t x = image.left; x < image.right; ++x)
            wrong += about.at(x, y) != bitmap->pixel(x - image.left, y - image.top) ? 1 : 0;
    }
    bitmap->forget();
    EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace qm
