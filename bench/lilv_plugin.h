// A stereo LV2 plug-in as the benchmarks load it, through lilv: every installed bundle (and
// those LV2_PATH names), control inputs set by symbol (others at their defaults), atom ports
// given empty sequences, audio ports connected block by block, at 44100 Hz. Benchmark support,
// header only; one thread.
#pragma once

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qm::bench {

// Loads one plug-in by URI, instantiates it with a URID map as its one feature, and connects every
// port except the audio ones, which run() connects anew for each block. The plug-in keeps raw
// pointers into this object (map_, controls_, the atom buffers), so copying is deleted. A failure
// leaves a text in error() instead of throwing; callers check that it is empty before the first
// run(), which uses instance_ and two audio ports per direction unchecked.
class Lv2Plugin {
  public:
    Lv2Plugin(const char* uri, const std::map<std::string, float>& controls) {
        world_ = lilv_world_new();
        lilv_world_load_all(world_);
        LilvNode* node = lilv_new_uri(world_, uri);
        const LilvPlugin* plugin =
            lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), node);
        lilv_node_free(node);
        if (plugin == nullptr) {
            error_ = std::string("no LV2 plug-in ") + uri;
            return;
        }
        // A member, since the plug-in may keep this pointer and map URIs after instantiation; the
        // feature list itself can be local.
        map_ = {this, &Lv2Plugin::mapUri};
        const LV2_Feature mapFeature = {LV2_URID__map, &map_};
        const LV2_Feature* features[] = {&mapFeature, nullptr};
        instance_ = lilv_plugin_instantiate(plugin, 44100.0, features);
        if (instance_ == nullptr) {
            error_ = std::string("cannot instantiate ") + uri;
            return;
        }
        connectPorts(plugin, controls);
        lilv_instance_activate(instance_);
    }
    // instance_ is null when the lookup or the instantiation failed, so only the world is freed
    // then.
    ~Lv2Plugin() {
        if (instance_ != nullptr) {
            lilv_instance_deactivate(instance_);
            lilv_instance_free(instance_);
        }
        lilv_world_free(world_);
    }
    Lv2Plugin(const Lv2Plugin&) = delete;
    Lv2Plugin& operator=(const Lv2Plugin&) = delete;

    const std::string& error() const { return error_; }

    void run(const float* inL, const float* inR, float* outL, float* outR, int32_t frames) {
        const float* in[2] = {inL, inR};
        float* out[2] = {outL, outR};
        for (size_t c = 0; c < 2; ++c) {
            lilv_instance_connect_port(instance_, audioIn_[c], const_cast<float*>(in[c]));
            lilv_instance_connect_port(instance_, audioOut_[c], out[c]);
        }
        // A plug-in replaces the size with that of what it wrote, so the capacity is restored
        // before every run.
        for (AtomBuffer* b : atomOutputs_) {
            b->sequence.atom.size = uint32_t(sizeof b->space);  // room for the plug-in to write
            b->sequence.atom.type = 0;
        }
        lilv_instance_run(instance_, uint32_t(frames));
    }

  private:
    // The space follows the sequence header directly, so events written after the header land in
    // it.
    struct AtomBuffer {
        LV2_Atom_Sequence sequence;
        uint8_t space[8192];
    };

    void connectPorts(const LilvPlugin* plugin, const std::map<std::string, float>& controls) {
        LilvNode* input = lilv_new_uri(world_, LV2_CORE__InputPort);
        LilvNode* audio = lilv_new_uri(world_, LV2_CORE__AudioPort);
        LilvNode* control = lilv_new_uri(world_, LV2_CORE__ControlPort);
        LilvNode* atom = lilv_new_uri(world_, LV2_ATOM__AtomPort);
        const uint32_t ports = lilv_plugin_get_num_ports(plugin);
        std::vector<float> defaults(ports, 0.0f);
        lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, defaults.data());
        // Sized once before the loop: ports hold addresses of its elements, which a later
        // reallocation would leave dangling.
        controls_.assign(ports, 0.0f);
        for (uint32_t i = 0; i < ports; ++i) {
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
            const bool isInput = lilv_port_is_a(plugin, port, input);
            if (lilv_port_is_a(plugin, port, audio)) {
                // Ports are listed by rising index, so the first audio input gets the left channel
                // and the second the right.
                std::vector<uint32_t>& list = isInput ? audioIn_ : audioOut_;
                list.push_back(i);
            } else if (lilv_port_is_a(plugin, port, control)) {
                const char* symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
                const auto it = controls.find(symbol);
                // With {"gain", 6.0f}, the input whose symbol is gain starts at 6; an entry that
                // matches no control input has no effect. For an output the element is just
                // storage to write to.
                controls_[i] = isInput && it != controls.end() ? it->second : defaults[i];
                lilv_instance_connect_port(instance_, i, &controls_[i]);
            } else if (lilv_port_is_a(plugin, port, atom)) {
                // Allocated one by one, so that the addresses held by the plug-in and atomOutputs_
                // survive growth of atoms_.
                atoms_.push_back(std::make_unique<AtomBuffer>());
                AtomBuffer* b = atoms_.back().get();
                std::memset(b, 0, sizeof *b);
                // An atom's size leaves out its own header, so an empty sequence still counts its
                // body.
                b->sequence.atom.size = sizeof(LV2_Atom_Sequence_Body);
                b->sequence.atom.type = mapUri(this, LV2_ATOM__Sequence);
                if (!isInput) {
                    atomOutputs_.push_back(b);
                }
                lilv_instance_connect_port(instance_, i, &b->sequence);
            } else {
                error_ = "port " + std::to_string(i) + " of an unknown kind";
            }
        }
        // run() indexes both lists with 0 and 1. This message replaces one set in the loop.
        if (audioIn_.size() != 2 || audioOut_.size() != 2) {
            error_ = "not a stereo plug-in";
        }
        for (LilvNode* n : {input, audio, control, atom}) {
            lilv_node_free(n);
        }
    }

    static LV2_URID mapUri(LV2_URID_Map_Handle handle, const char* uri) {
        auto* self = static_cast<Lv2Plugin*>(handle);
        // IDs are position plus one, because 0 means "no URID" in LV2: the first URI gets 1, the
        // second 2, and the first asked again 1. Entries are never removed or reordered, so an ID
        // stays valid.
        const auto it = std::find(self->uris_.begin(), self->uris_.end(), uri);
        if (it != self->uris_.end()) {
            return LV2_URID(it - self->uris_.begin() + 1);
        }
        self->uris_.emplace_back(uri);
        return LV2_URID(self->uris_.size());
    }

    LilvWorld* world_ = nullptr;
    LilvInstance* instance_ = nullptr;
    LV2_URID_Map map_{};
    std::vector<std::string> uris_;
    std::vector<float> controls_;
    std::vector<uint32_t> audioIn_, audioOut_;
    std::vector<std::unique_ptr<AtomBuffer>> atoms_;
    std::vector<AtomBuffer*> atomOutputs_;
    std::string error_;
};

}  // namespace qm::bench
