// The plug-in library as a host loads it: dlopen, VSTPluginMain, then the record's flags and
// the editor rectangle before any open (the window itself needs the library's window system),
// and effClose.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "host/aeffect.h"

namespace qm {
namespace {

intptr_t plainHost(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

TEST(PluginModule, HasAnEditorOf180By200) {
    void* library = dlopen(QM_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    using Entry = vst::AEffect* (*)(vst::HostCallback);
    auto entry = reinterpret_cast<Entry>(dlsym(library, "VSTPluginMain"));
    ASSERT_NE(entry, nullptr);
    EXPECT_NE(dlsym(library, "main"), nullptr);

    vst::AEffect* record = entry(&plainHost);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->flags, 29);
    vst::ERect* rect = nullptr;
    EXPECT_EQ(record->dispatcher(record, vst::effEditGetRect, 0, 0, &rect, 0.0f), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->top, 0);
    EXPECT_EQ(rect->left, 0);
    EXPECT_EQ(rect->bottom, 200);
    EXPECT_EQ(rect->right, 180);

    EXPECT_EQ(record->dispatcher(record, vst::effClose, 0, 0, nullptr, 0.0f), 1);
    EXPECT_EQ(dlclose(library), 0);
}

}  // namespace
}  // namespace qm
