// PacketStream: the ring, the producer's side and the readers'.
#include "tools/host/process/packet_stream.h"

#include <algorithm>

namespace qm::cli {

// Every reader's released_ entry starts at 0, so packet 0 is held for all of them. At least one
// slot is made even for slots <= 0, which keeps the modulo in claim and read valid.
PacketStream::PacketStream(int32_t channels, int32_t packetFrames, int32_t slots, int32_t readers)
    : channels_(channels),
      packetFrames_(packetFrames),
      ring_(static_cast<size_t>(std::max(slots, 1))),
      released_(static_cast<size_t>(std::max(readers, 0)), 0) {
    for (AudioPacket& packet : ring_) {
        packet.samples.resize(static_cast<size_t>(packetFrames) * static_cast<size_t>(channels));
        packet.reads.reserve(64);
        packet.gains.reserve(64);
        packet.gainFrames.reserve(64);
    }
}

// Returns the smallest released index, for callers that hold monitor_. Starting from published_
// means that without readers no slot counts as held, so the producer is not blocked.
int64_t PacketStream::floorLocked() const {
    int64_t floor = published_;
    for (int64_t released : released_) {
        floor = std::min(floor, released);
    }
    return floor;
}

AudioPacket* PacketStream::claim() {
    MonitorLock lock(monitor_);
    const auto slots = static_cast<int64_t>(ring_.size());
    // With 4 slots, published_ at 6 and the slowest reader at 2, the next slot is 6 % 4 = 2, which
    // still holds packet 2; a release up to 3 frees it.
    while (!aborted_ && published_ - floorLocked() >= slots) {
        producerWaits_ = true;
        monitor_.wait();
        producerWaits_ = false;
    }
    if (aborted_) {
        return nullptr;
    }
    claimed_ = true;
    AudioPacket& packet = ring_[static_cast<size_t>(published_ % slots)];
    packet.frames = 0;
    packet.reads.clear();
    packet.gains.clear();
    packet.gainFrames.clear();
    return &packet;
}

void PacketStream::publish() {
    {
        MonitorLock lock(monitor_);
        // A publish without a successful claim must not advance the count, or readers would be
        // given a stale slot.
        if (!claimed_) {
            return;
        }
        claimed_ = false;
        ++published_;
        if (readersWaiting_ == 0) {
            return;
        }
    }
    monitor_.notifyAll();
}

void PacketStream::close() {
    {
        MonitorLock lock(monitor_);
        closed_ = true;
    }
    monitor_.notifyAll();
}

const AudioPacket* PacketStream::read(int64_t index) {
    MonitorLock lock(monitor_);
    while (!aborted_ && !closed_ && index >= published_) {
        ++readersWaiting_;
        monitor_.wait();
        --readersWaiting_;
    }
    // Tested again after the wait because closing does not discard packets: those already
    // published can still be read.
    if (aborted_ || index >= published_) {
        return nullptr;
    }
    // The pointer outlives the lock: the slot is not refilled until this reader, too, has released
    // past index.
    return &ring_[static_cast<size_t>(index % static_cast<int64_t>(ring_.size()))];
}

void PacketStream::release(int32_t reader, int64_t index) {
    {
        MonitorLock lock(monitor_);
        int64_t& released = released_[static_cast<size_t>(reader)];
        if (index <= released) {
            return;
        }
        released = index;
        // Only the producer waits for releases, and only for a free slot.
        if (!producerWaits_ || published_ - floorLocked() >= static_cast<int64_t>(ring_.size())) {
            return;
        }
    }
    monitor_.notifyAll();
}

void PacketStream::abort() {
    {
        MonitorLock lock(monitor_);
        aborted_ = true;
    }
    monitor_.notifyAll();
}

bool PacketStream::aborted() {
    MonitorLock lock(monitor_);
    return aborted_;
}

}  // namespace qm::cli
