// Median cut with k-means refinement and reserved colours.
#include "tools/draw/quantize.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace qm::draw {

namespace {

// Reduces a canvas to at most 256 colours, stored as a palette and one index per pixel. quantize
// puts the caller's reserved colours first, counts the remaining ones in a histogram and either
// keeps them all or condenses them with medianCut, then refines the result using nearest and mean.
// Finally each pixel is mapped to its closest palette entry. Colours are rounded to 8 bits before
// they are compared, and ties are settled by fixed rules, so equal input gives equal output.
struct Entry {
    Rgb8 color;
    uint32_t count;
};

// Packs a colour into 24 bits, unique for each colour: (1, 2, 3) gives 66051. Maps keyed by it
// iterate in order of red, then green, then blue.
uint32_t key(Rgb8 c) {
    return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
}

// Squared distance with weights close to the eye's sensitivity; integers keep ties stable.
int32_t distance(Rgb8 a, Rgb8 b) {
    const int32_t dr = int32_t(a.r) - b.r;
    const int32_t dg = int32_t(a.g) - b.g;
    const int32_t db = int32_t(a.b) - b.b;
    // The largest value, black against white, is 9 * 255 * 255 = 585225, well within 32 bits.
    return 3 * dr * dr + 4 * dg * dg + 2 * db * db;
}

int32_t channel(Rgb8 c, int axis) {
    return axis == 0 ? c.r : axis == 1 ? c.g : c.b;
}

struct Box {
    std::vector<Entry> entries;
    int32_t range(int axis) const {
        int32_t lo = 255, hi = 0;
        for (const Entry& e : entries) {
            lo = std::min(lo, channel(e.color, axis));
            hi = std::max(hi, channel(e.color, axis));
        }
        return hi - lo;
    }
    uint64_t weight() const {
        uint64_t w = 0;
        for (const Entry& e : entries) {
            w += e.count;
        }
        return w;
    }
};

// Average weighted by pixel count. An empty or zero-weight list returns a default colour instead
// of dividing by zero.
Rgb8 mean(const std::vector<Entry>& entries) {
    double r = 0, g = 0, b = 0, w = 0;
    for (const Entry& e : entries) {
        r += double(e.color.r) * e.count;
        g += double(e.color.g) * e.count;
        b += double(e.color.b) * e.count;
        w += e.count;
    }
    if (w == 0) {
        return {};
    }
    return {uint8_t(std::lround(r / w)), uint8_t(std::lround(g / w)), uint8_t(std::lround(b / w))};
}

// Splits boxes until there are `slots` of them or each holds a single colour, so it may return
// fewer. It starts with one box, so `slots` must be at least 1; quantize checks that before
// calling.
std::vector<Rgb8> medianCut(std::vector<Entry> entries, size_t slots) {
    std::vector<Box> boxes;
    boxes.push_back(Box{std::move(entries)});
    while (boxes.size() < slots) {
        // Split the box whose spread, weighted by its pixel count, is largest.
        size_t best = boxes.size();
        double bestScore = 0.0;
        int bestAxis = 0;
        for (size_t i = 0; i < boxes.size(); ++i) {
            if (boxes[i].entries.size() < 2) {
                continue;
            }
            for (int axis = 0; axis < 3; ++axis) {
                // The square root keeps large flat areas from taking every split: range 40 over
                // 900 pixels scores 1200 and beats range 100 over 100 pixels, which scores 1000.
                const double score =
                    double(boxes[i].range(axis)) * std::sqrt(double(boxes[i].weight()));
                if (score > bestScore) {
                    bestScore = score;
                    best = i;
                    bestAxis = axis;
                }
            }
        }
        if (best == boxes.size()) {
            break;
        }
        std::vector<Entry>& e = boxes[best].entries;
        std::sort(e.begin(), e.end(), [bestAxis](const Entry& a, const Entry& b) {
            const int32_t ca = channel(a.color, bestAxis);
            const int32_t cb = channel(b.color, bestAxis);
            // Falling back to the key gives distinct colours a full order, so the result does not
            // depend on how std::sort treats equals.
            return ca != cb ? ca < cb : key(a.color) < key(b.color);
        });
        const uint64_t half = boxes[best].weight() / 2;
        uint64_t run = 0;
        size_t cut = 1;
        // Cuts where the running count reaches half the pixels. Stopping before the last entry
        // leaves both sides at least one colour: counts 10, 1, 1, 1 cut after the first, and 1, 1,
        // 1, 10 after the third.
        for (size_t i = 0; i + 1 < e.size(); ++i) {
            run += e[i].count;
            cut = i + 1;
            if (run >= half) {
                break;
            }
        }
        // The upper part is copied out before the resize drops it. `e` refers into `boxes`, so it
        // must not be used after the push_back, which may move the boxes.
        Box upper{std::vector<Entry>(e.begin() + long(cut), e.end())};
        e.resize(cut);
        boxes.push_back(std::move(upper));
    }
    std::vector<Rgb8> palette;
    for (const Box& b : boxes) {
        palette.push_back(mean(b.entries));
    }
    return palette;
}

// Needs a palette that is not empty. On a tie the lowest index wins, which favours reserved
// colours, and an exact match ends the search early.
size_t nearest(const std::vector<Rgb8>& palette, Rgb8 c) {
    size_t best = 0;
    int32_t bestDistance = distance(palette[0], c);
    for (size_t i = 1; i < palette.size() && bestDistance > 0; ++i) {
        const int32_t d = distance(palette[i], c);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

}  // namespace

Rgb8 toRgb8(Rgb c) {
    // Clamping comes before the cast, which would otherwise wrap: 254.6 becomes 255, 300 becomes
    // 255 and -3 becomes 0.
    auto q = [](float v) { return uint8_t(std::clamp(std::lround(v), 0l, 255l)); };
    return {q(c.r), q(c.g), q(c.b)};
}

Rgb fromRgb8(Rgb8 c) {
    return {float(c.r), float(c.g), float(c.b)};
}

Canvas IndexedImage::toCanvas() const {
    Canvas out(width, height);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            out.at(x, y) = fromRgb8(color(x, y));
        }
    }
    return out;
}

// Lists colours in order of first appearance, row by row; values that round to the same 8-bit
// colour count once.
std::vector<Rgb8> distinctColors(const Canvas& image) {
    std::vector<Rgb8> out;
    std::map<uint32_t, bool> seen;
    for (int32_t y = 0; y < image.height(); ++y) {
        for (int32_t x = 0; x < image.width(); ++x) {
            const Rgb8 c = toRgb8(image.at(x, y));
            if (!seen[key(c)]) {
                seen[key(c)] = true;
                out.push_back(c);
            }
        }
    }
    return out;
}

IndexedImage quantize(const Canvas& image, const std::vector<Rgb8>& reservedIn) {
    // Drops duplicates but keeps the order, so A, B, A, C puts C at index 2, not 3. Distinct
    // colours past the 256th are discarded, which also keeps the subtraction for `slots` from
    // going below zero.
    std::vector<Rgb8> reserved;
    for (const Rgb8& c : reservedIn) {
        if (std::find(reserved.begin(), reserved.end(), c) == reserved.end()) {
            reserved.push_back(c);
        }
    }
    reserved.resize(std::min<size_t>(reserved.size(), 256));

    std::map<uint32_t, Entry> histogram;
    for (int32_t y = 0; y < image.height(); ++y) {
        for (int32_t x = 0; x < image.width(); ++x) {
            const Rgb8 c = toRgb8(image.at(x, y));
            Entry& e = histogram[key(c)];
            e.color = c;
            ++e.count;
        }
    }
    std::vector<Entry> free;
    for (const auto& [k, e] : histogram) {
        // Reserved colours already have an entry, so counting them here would waste slots and pull
        // the averages towards them.
        if (std::find(reserved.begin(), reserved.end(), e.color) == reserved.end()) {
            free.push_back(e);
        }
    }

    const size_t slots = 256 - reserved.size();
    std::vector<Rgb8> palette = reserved;
    // If everything fits, the colours are kept exactly. With no slots left neither branch runs,
    // and pixels go to the nearest reserved colour.
    if (free.size() <= slots) {
        for (const Entry& e : free) {
            palette.push_back(e.color);
        }
    } else if (slots > 0) {
        std::vector<Rgb8> cut = medianCut(free, slots);
        palette.insert(palette.end(), cut.begin(), cut.end());
        // Refine the free entries; reserved ones stay where they are.
        for (int pass = 0; pass < 8; ++pass) {
            // Each pass assigns colours to the nearest entry of the whole palette, reserved ones
            // included, then moves each free entry to the mean of its group. Colours closest to a
            // reserved entry thus stop influencing the free ones. An entry with an empty group
            // keeps its colour, as mean would return the default.
            std::vector<std::vector<Entry>> members(palette.size());
            for (const Entry& e : free) {
                members[nearest(palette, e.color)].push_back(e);
            }
            for (size_t i = reserved.size(); i < palette.size(); ++i) {
                if (!members[i].empty()) {
                    palette[i] = mean(members[i]);
                }
            }
        }
    }

    IndexedImage out;
    out.width = image.width();
    out.height = image.height();
    for (size_t i = 0; i < palette.size(); ++i) {
        out.palette[i] = palette[i];
    }
    // Remembers the answer for each colour, so the palette search runs once per distinct colour
    // rather than per pixel. With at most 256 entries the index fits in a byte.
    std::map<uint32_t, uint8_t> lookup;
    out.indices.resize(size_t(out.width) * size_t(out.height));
    for (int32_t y = 0; y < out.height; ++y) {
        for (int32_t x = 0; x < out.width; ++x) {
            const Rgb8 c = toRgb8(image.at(x, y));
            auto it = lookup.find(key(c));
            if (it == lookup.end()) {
                it = lookup.emplace(key(c), uint8_t(nearest(palette, c))).first;
            }
            out.indices[size_t(y) * size_t(out.width) + size_t(x)] = it->second;
        }
    }
    return out;
}

}  // namespace qm::draw
