// The bounded queue between the stages of a run: packets of interleaved audio from one
// producing stage to several reading stages, each at its own pace, in a ring of a fixed number
// of packets. A packet's slot is reused once every reader has let it go, so a run holds the
// same memory however long its audio, and a stage that falls behind holds back the producer.
//
// Contract: one producer thread (claim, publish, close) and any number of reader threads, each
// reader with its own index (read, release); abort from any thread ends the stream for all:
// claim and read then return null. Readers are counted when the stream is made; one thread may
// release for several. Packets are read in order of their index, by as many readers at once as
// like; a reader never writes a packet. Allocates its ring when made; after that only a packet's
// lists of reads and gains may grow.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/host/system/worker_threads.h"

namespace qm::cli {

struct AudioPacket {
    int64_t first = 0;  // the stream's frame index of the packet's first frame
    int32_t frames = 0;
    std::vector<float> samples;  // frames of the stream's channels, interleaved
    /// The decoded stream: the frames of each read, in order (the plug-in's blocks follow them).
    std::vector<int32_t> reads;
    /// The rendered stream: the plug-in's lowest gain for the frames of each block, when read.
    std::vector<float> gains;
    std::vector<int32_t> gainFrames;
};

class PacketStream {
  public:
    PacketStream(int32_t channels, int32_t packetFrames, int32_t slots, int32_t readers);

    int32_t channels() const { return channels_; }
    int32_t packetFrames() const { return packetFrames_; }

    /// The producer's next packet, emptied, once every reader has let go of its slot; null
    /// once aborted.
    AudioPacket* claim();
    /// The claimed packet is ready for the readers.
    void publish();
    /// No more packets come.
    void close();

    /// Packet `index` (0, 1, ...), waiting until it is published; null when the stream ended
    /// before it or was aborted.
    const AudioPacket* read(int64_t index);
    /// Reader `reader` needs no packet before `index` any more (it never goes back).
    void release(int32_t reader, int64_t index);

    void abort();
    bool aborted();

  private:
    int64_t floorLocked() const;

    const int32_t channels_;
    const int32_t packetFrames_;
    Monitor monitor_;
    std::vector<AudioPacket> ring_;
    std::vector<int64_t> released_;  // per reader: the first packet it may still read
    int64_t published_ = 0;          // packets published
    bool claimed_ = false;
    // Who waits, so that a publish or a release wakes no one in vain.
    bool producerWaits_ = false;
    int32_t readersWaiting_ = 0;
    bool closed_ = false;
    bool aborted_ = false;
};

}  // namespace qm::cli
