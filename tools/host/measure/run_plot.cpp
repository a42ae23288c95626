// Drawing the run's picture into a pixel surface of our own, with the toolkit's text.
#include "tools/host/measure/run_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "toolkit/geometry.h"
#include "toolkit/png_writer.h"
#include "toolkit/text.h"
#include "tools/host/files/output_guard.h"

namespace qm::cli {

namespace {

// The legend that writePlot builds names grey, blue, orange and purple in words, so a change to
// kInput, kOutput, kCeiling or kOver needs the same change in that text.
constexpr Color kBackground{255, 255, 255, 255};
constexpr Color kGrid{225, 225, 225, 255};
constexpr Color kAxis{90, 90, 90, 255};
constexpr Color kInput{200, 200, 208, 255};
constexpr Color kOutput{40, 100, 200, 255};
constexpr Color kReduction{210, 60, 50, 255};
constexpr Color kCeiling{230, 150, 0, 255};
constexpr Color kOver{200, 0, 140, 255};

// Owns the pixels and paints in call order, later calls covering earlier ones. buffer_ holds a
// bare pointer into pixels_, so pixels_ must keep its size after construction, and a copied Canvas
// would still point at the first one's pixels.
class Canvas {
  public:
    Canvas(int32_t width, int32_t height)
        : pixels_(static_cast<size_t>(width) * static_cast<size_t>(height), kBackground.toPixel()) {
        buffer_.pixels = pixels_.data();
        buffer_.width = width;
        buffer_.height = height;
        // Rows are packed without padding; fill relies on this, as it steps from row to row by the
        // width.
        buffer_.stride = width;
    }
    const PixelBuffer& buffer() const { return buffer_; }
    void fill(Rect r, Color color) {
        // Clipping first lets callers pass rectangles that reach past the edges. Right and bottom
        // are exclusive, so {x, y, x + 1, y + 1} is one pixel.
        r = r.intersect({0, 0, buffer_.width, buffer_.height});
        for (int32_t y = r.top; y < r.bottom; ++y) {
            std::fill(pixels_.begin() + y * buffer_.width + r.left,
                      pixels_.begin() + y * buffer_.width + r.right, color.toPixel());
        }
    }
    void text(const std::string& s, int32_t x, int32_t baseline, Color color) {
        // Before :: only namespaces and types are looked up, so text::draw reaches the toolkit
        // although this member is called text as well. x is passed in 64ths of a pixel, the
        // baseline in whole pixels.
        text::draw(buffer_, s.c_str(), int64_t(x) * 64, baseline,
                   {0, 0, buffer_.width, buffer_.height}, color);
    }
    void textRight(const std::string& s, int32_t right, int32_t baseline, Color color) {
        text(s, right - text::width(s.c_str()), baseline, color);
    }
    void textCentred(const std::string& s, int32_t centre, int32_t baseline, Color color) {
        text(s, centre - text::width(s.c_str()) / 2, baseline, color);
    }

  private:
    std::vector<uint32_t> pixels_;
    PixelBuffer buffer_{};
};

// Zero gives a finite -1000 instead of -infinity, so the scales below can clamp it like any other
// level. A magnitude of 0.5 gives about -6.02.
double toDb(float magnitude) {
    return magnitude > 0.0f ? 20.0 * std::log10(double(magnitude)) : -1000.0;
}

// A negative zero is replaced by plain zero, because the reduction axis passes -db and its first
// label would read "-0 dB". %g keeps six significant digits, which hides the rounding that
// repeated tick steps gather.
std::string numberText(double value, const char* unit) {
    char text[32];
    std::snprintf(text, sizeof(text), "%g%s", value == 0.0 ? 0.0 : value, unit);
    return text;
}

/// A tick step of 1, 2 or 5 times a power of ten that gives at most `most` ticks over span.
double niceStep(double span, int most) {
    // span must be above 0 for the logarithm. For 37 over 10, raw is 3.7 and power 1; 1 and 2 are
    // too small, so the step is 5. With a raw of 6 none of 1, 2 and 5 is enough and 10 is taken.
    const double raw = span / most;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0}) {
        if (m * power >= raw) {
            return m * power;
        }
    }
    return 10.0 * power;
}

/// Highest value of each column's chunks, or lowest for gains.
std::vector<float> columns(const std::vector<float>& chunks, int32_t width, size_t total,
                           bool lowest) {
    // Columns that no chunk reaches keep the neutral value: 0 for a peak, 1 for a gain. total is
    // passed apart from chunks.size() so that series of different lengths share one time scale.
    std::vector<float> result(static_cast<size_t>(width), lowest ? 1.0f : 0.0f);
    if (total == 0) {
        return result;
    }
    for (int32_t x = 0; x < width; ++x) {
        // Each column starts where the one before ended: 10 chunks over 4 columns give 0-1, 2-4,
        // 5-6 and 7-9, so no chunk is dropped or counted twice.
        const size_t first = total * static_cast<size_t>(x) / static_cast<size_t>(width);
        size_t last = total * static_cast<size_t>(x + 1) / static_cast<size_t>(width);
        // With fewer chunks than columns a range can be empty; taking at least one chunk repeats
        // it instead of leaving gaps. 2 chunks over 4 columns read 0, 0, 1, 1.
        last = std::max(last, first + 1);
        float v = lowest ? 1.0f : 0.0f;
        for (size_t i = first; i < last && i < chunks.size(); ++i) {
            v = lowest ? std::min(v, chunks[i]) : std::max(v, chunks[i]);
        }
        result[static_cast<size_t>(x)] = v;
    }
    return result;
}

}  // namespace

// frame is the caller's running position, carried from call to call, so a chunk may begin in one
// block and end in the next whatever the block sizes.
void PlotCollector::addPeaks(std::vector<float>& peaks, int64_t& frame, const float* interleaved,
                             int32_t channels, int64_t frames) {
    for (int64_t i = 0; i < frames; ++i, ++frame) {
        const size_t chunk = static_cast<size_t>(frame / kChunkFrames);
        if (chunk >= peaks.size()) {
            // One new entry is enough, since frame moves on by one and can enter only the next
            // chunk.
            peaks.push_back(0.0f);
        }
        for (int32_t c = 0; c < channels; ++c) {
            const float v = std::fabs(interleaved[i * channels + c]);
            // An infinite sample would otherwise become the chunk's peak and, in the input, push
            // the level axis to its 48 dB limit.
            if (std::isfinite(v)) {
                peaks[chunk] = std::max(peaks[chunk], v);
            }
        }
    }
}

void PlotCollector::input(const float* interleaved, int32_t channels, int64_t frames) {
    addPeaks(inputPeaks_, inputFrame_, interleaved, channels, frames);
}

void PlotCollector::output(const float* interleaved, int32_t channels, int64_t frames) {
    addPeaks(outputPeaks_, outputFrame_, interleaved, channels, frames);
}

// One value stands for the whole block, so it is applied to every chunk the block touches, and a
// chunk shared by two blocks keeps the lower gain. If chunks had 100 frames, 150 frames from frame
// 80 on would end at frame 229 and touch chunks 0 to 2.
void PlotCollector::gain(float lowest, int64_t frames) {
    if (frames <= 0) {
        return;
    }
    const size_t first = static_cast<size_t>(gainFrame_ / kChunkFrames);
    const size_t last = static_cast<size_t>((gainFrame_ + frames - 1) / kChunkFrames);
    if (last >= gains_.size()) {
        gains_.resize(last + 1, 1.0f);
    }
    for (size_t i = first; i <= last; ++i) {
        gains_[i] = std::min(gains_[i], lowest);
    }
    gainFrame_ += frames;
}

// Reduces each series to one value per pixel column, derives both dB scales from those columns,
// then paints from back to front: grid, curves, ceiling, over marks, axes, text. That order
// decides what stays visible. The file is written only once the PNG has been encoded.
bool writePlot(const OutputGuard& guard, const std::string& path, const PlotCollector& data,
               const PlotLabels& labels, std::string& error) {
    Canvas canvas(kPlotWidth, kPlotHeight);
    constexpr int32_t kLeft = 64;
    constexpr int32_t kRight = kPlotWidth - 20;
    const Rect levels{kLeft, 34, kRight, 344};
    const Rect reduction{kLeft, 384, kRight, 514};
    const int32_t width = levels.width();
    // The longer of input and output sets the time scale for every series; the shorter one is
    // neutral past its end.
    const size_t chunks = std::max(data.inputPeaks().size(), data.outputPeaks().size());

    const std::vector<float> in = columns(data.inputPeaks(), width, chunks, false);
    const std::vector<float> out = columns(data.outputPeaks(), width, chunks, false);
    const bool hasGain = !data.gains().empty();
    std::vector<float> gain = hasGain ? columns(data.gains(), width, chunks, true)
                                      : std::vector<float>(static_cast<size_t>(width), 1.0f);
    if (!hasGain) {
        // Without the plug-in's own meter: how far each column's output peak lies below its
        // input peak.
        for (int32_t x = 0; x < width; ++x) {
            const size_t i = static_cast<size_t>(x);
            // A silent input, or an output at or above it, counts as no reduction. Input 0.8 and
            // output 0.4 give 0.5, drawn as about 6 dB.
            gain[i] = in[i] > 0.0f && out[i] < in[i] ? out[i] / in[i] : 1.0f;
        }
    }

    // Level axis: -48 dB up to the loudest peak, in 6 dB steps.
    double top = 6.0;
    // Rounding up to a multiple of 6 puts the last grid line on the panel's top edge: a peak of
    // 3.0 is 9.5 dB and gives 12. Silence leaves the starting value of 6.
    for (float v : in) {
        top = std::max(top, std::ceil(toDb(v) / 6.0) * 6.0);
    }
    top = std::min(top, 48.0);
    const double bottom = -48.0;
    // Scaling by height - 1 puts the lowest level on the panel's last row, as bottom is exclusive.
    // With top at 6, 0 dB lies 6/54 of 309 rows down, at y = 68.
    auto levelY = [&](double db) {
        const double t = (top - std::clamp(db, bottom, top)) / (top - bottom);
        return levels.top + static_cast<int32_t>(std::lround(t * (levels.height() - 1)));
    };
    double deepest = 0.0;
    for (float g : gain) {
        deepest = std::max(deepest, -toDb(g));
    }
    // Rounds up to a multiple of 3 dB, at least 6: a deepest reduction of 7.2 gives 9. The cap of
    // 60 keeps a gain of zero, which counts as 1000 dB, from flattening the rest.
    const double reductionSpan = std::max(6.0, std::ceil(std::min(deepest, 60.0) / 3.0) * 3.0);
    auto reductionY = [&](double db) {
        const double t = std::clamp(db, 0.0, reductionSpan) / reductionSpan;
        return reduction.top + static_cast<int32_t>(std::lround(t * (reduction.height() - 1)));
    };

    // Grid and dB labels.
    for (double db = bottom; db <= top; db += 6.0) {
        const int32_t y = levelY(db);
        canvas.fill({levels.left, y, levels.right, y + 1}, kGrid);
        canvas.textRight(numberText(db, " dB"), levels.left - 6, y + 4, kAxis);
    }
    const double reductionStep = niceStep(reductionSpan, 4);
    for (double db = 0.0; db <= reductionSpan + 1e-9; db += reductionStep) {
        const int32_t y = reductionY(db);
        canvas.fill({reduction.left, y, reduction.right, y + 1}, kGrid);
        canvas.textRight(numberText(-db, " dB"), reduction.left - 6, y + 4, kAxis);
    }
    // Time axis.
    const double seconds =
        static_cast<double>(chunks) * PlotCollector::kChunkFrames / std::max(labels.sampleRate, 1);
    // Without chunks there is no time to label, and niceStep would be given a span of zero.
    if (seconds > 0.0) {
        const double step = niceStep(seconds, 10);
        // The small allowance keeps the last tick when the summed steps land just above the end.
        for (double t = 0.0; t <= seconds + 1e-9; t += step) {
            const int32_t x = levels.left + static_cast<int32_t>(std::lround(t / seconds * width));
            canvas.fill({x, levels.top, x + 1, levels.bottom}, kGrid);
            canvas.fill({x, reduction.top, x + 1, reduction.bottom}, kGrid);
            canvas.textCentred(numberText(t, " s"), x, reduction.bottom + 16, kAxis);
        }
    }

    // The input's envelope as an area, the output's as a line over it (make-up gain may lift
    // it above the input), and the reduction hanging from 0 dB.
    int32_t previous = -1;
    for (int32_t x = 0; x < width; ++x) {
        const size_t i = static_cast<size_t>(x);
        const int32_t px = levels.left + x;
        // A silent column is skipped because its clamped level would still paint the panel's
        // bottom row.
        if (in[i] > 0.0f) {
            canvas.fill({px, levelY(toDb(in[i])), px + 1, levels.bottom}, kInput);
        }
        const int32_t y = levelY(toDb(out[i]));
        // Each column's stroke starts at the previous column's height, so steep jumps stay
        // connected: from 100 to 140 it fills rows 100 to 141. The first column has no previous
        // one and starts at its own.
        const int32_t from = previous < 0 ? y : previous;
        canvas.fill({px, std::min(from, y), px + 1, std::max(from, y) + 2}, kOutput);
        previous = y;
        const int32_t depth = reductionY(-toDb(gain[i]));
        // At least one row is painted, so that no reduction shows as a thin line at 0 dB.
        canvas.fill({px, reduction.top, px + 1, std::max(depth, reduction.top + 1)}, kReduction);
    }
    if (labels.hasCeiling) {
        const int32_t y = levelY(labels.ceilingDb);
        canvas.fill({levels.left, y, levels.right, y + 1}, kCeiling);
    }
    // True-peak overs: a mark over each column where the output's rebuilt waveform passes the
    // limit, from the top of the level panel down to the limit's line.
    int64_t overs = 0;
    if (labels.hasTruePeakLimit && !labels.truePeaks.empty()) {
        const float limit = static_cast<float>(std::pow(10.0, labels.truePeakLimitDb / 20.0));
        // The true peaks are spread over the same chunk count as the other series, so they must
        // come in chunks of kChunkFrames to line up in time.
        const std::vector<float> peaks = columns(labels.truePeaks, width, chunks, false);
        for (int32_t x = 0; x < width; ++x) {
            if (peaks[static_cast<size_t>(x)] > limit) {
                ++overs;
                const int32_t px = levels.left + x;
                // A short mark at the panel's top keeps an over easy to find when the peak passes
                // the limit by less than a pixel row.
                canvas.fill({px, levels.top, px + 1, levels.top + 8}, kOver);
                canvas.fill({px, levelY(toDb(peaks[static_cast<size_t>(x)])), px + 1,
                             levelY(labels.truePeakLimitDb) + 1},
                            kOver);
            }
        }
    }
    // Frames and titles.
    for (const Rect& r : {levels, reduction}) {
        canvas.fill({r.left, r.top, r.left + 1, r.bottom}, kAxis);
        canvas.fill({r.left, r.bottom - 1, r.right, r.bottom}, kAxis);
    }
    canvas.text(labels.title, kLeft, 16, kBlack);
    constexpr size_t kMostSettingText = 110;
    // Right-aligned text grows leftwards towards the title on the same baseline, hence the cut.
    canvas.textRight(labels.settings.size() > kMostSettingText
                         ? labels.settings.substr(0, kMostSettingText) + "..."
                         : labels.settings,
                     kRight, 16, kAxis);
    std::string legend = "peak level: input (grey), output (blue)";
    if (labels.hasCeiling) {
        legend += ", ceiling (orange)";
    }
    // The same condition as for the marks, so "none" means that the peaks were compared and no
    // column passed the limit.
    if (labels.hasTruePeakLimit && !labels.truePeaks.empty()) {
        char text[96];
        std::snprintf(text, sizeof(text), ", true peak over %+.1f dBTP (purple): %s",
                      labels.truePeakLimitDb, overs > 0 ? "marked" : "none");
        legend += text;
    }
    canvas.text(legend, kLeft, levels.top - 6, kAxis);
    canvas.text(hasGain ? "gain reduction (the plug-in's meter)"
                        : "gain reduction (output peak below input peak)",
                kLeft, reduction.top - 6, kAxis);
    canvas.textCentred("time", (levels.left + levels.right) / 2, kPlotHeight - 8, kAxis);

    std::vector<uint8_t> png;
    if (!encodePng(canvas.buffer(), png)) {
        error = "cannot draw the plot '" + path + "'";
        return false;
    }
    return guard.writeFile(path, png, error);
}

}  // namespace qm::cli
