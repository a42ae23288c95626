// Reference counting for views, controls and bitmaps: count 1 at creation, remember adds one,
// forget removes one and deletes the object at zero. UI thread only.
#pragma once

#include <cstdint>

namespace qm {

class RefCounted {
  public:
    RefCounted() = default;
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;

    void remember() { ++references_; }
    void forget() {
        if (--references_ == 0)
            delete this;
    }
    int32_t references() const { return references_; }

  protected:
    virtual ~RefCounted() = default;

  private:
    int32_t references_ = 1;
};

}  // namespace qm
