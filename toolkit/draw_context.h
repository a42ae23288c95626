// Draw contexts on 32-bit software pixel surfaces: the frame's own surface and offscreen ones.
// Every control draws the same pixels on every platform. UI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "toolkit/geometry.h"

namespace qm {

class Frame;

class DrawContext {
  public:
    /// Draws into `target`, which the caller owns. `frame` (may be null) answers the mouse.
    DrawContext(PixelBuffer target, Frame* frame);
    virtual ~DrawContext() = default;

    const PixelBuffer& target() const { return target_; }
    Frame* frame() const { return frame_; }

    void fillRect(const Rect& rect, Color color);  // clipped to the surface
    /// Copies `dest` of this context from `source`'s surface, starting at `sourceOffset`;
    /// clipped to both surfaces.
    void copyFrom(const DrawContext& source, const Rect& dest, Point sourceOffset);
    /// The same from `width` x `height` pixels, rows `stride` apart (a bitmap's, or a
    /// surface's, this one's own included).
    void copyPixels(const uint32_t* pixels, int32_t width, int32_t height, int32_t stride,
                    const Rect& dest, Point sourceOffset);
    /// One line of text in the toolkit's font (sans, 10 pixels), centred in `rect`, on a
    /// transparent background, clipped to `rect` and the surface. Centring: by the advance
    /// width across, and the cap height's middle at the rectangle's middle row (toolkit/text.h).
    void drawCenteredText(const char* text, const Rect& rect, Color color);

    /// Mouse location relative to the frame window, and the mouse state bits, read now;
    /// (0, 0) and 0 without a frame, so that a drag loop ends.
    Point mouseLocation() const;
    uint32_t mouseButtons() const;

  private:
    PixelBuffer target_;
    Frame* frame_;
};

namespace detail {
/// The pixels of an offscreen context. A base of OffscreenContext listed before DrawContext,
/// so that the storage exists before the context is pointed at it.
struct OffscreenStorage {
    std::vector<uint32_t> storage_;
};
}  // namespace detail

/// A context with a surface of its own, filled with `fill` when made. A negative size is
/// taken as 0. Not copyable: the context points into its own storage.
class OffscreenContext : private detail::OffscreenStorage, public DrawContext {
  public:
    OffscreenContext(Frame* frame, int32_t width, int32_t height, Color fill = kBlack);
    OffscreenContext(const OffscreenContext&) = delete;
    OffscreenContext& operator=(const OffscreenContext&) = delete;

  private:
    static PixelBuffer makeBuffer(std::vector<uint32_t>& storage, int32_t w, int32_t h, Color f);
};

}  // namespace qm
