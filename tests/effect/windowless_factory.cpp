// The effect the library entry builds in the effect tests: MaximizerEffect alone, so that they
// link no editor, toolkit or platform. The plug-in library builds the editor-owning effect.
#include <new>

#include "plugin/maximizer_effect.h"

namespace qm {

PluginBase* createEffect(vst::HostCallback hostCallback) {
    return new (std::nothrow) MaximizerEffect(hostCallback);
}

}  // namespace qm
