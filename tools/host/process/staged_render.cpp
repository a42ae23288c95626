// The staged render: the stages, the true peak's stretches, and the way back to renderAudio.
//
// Sections: the run's shared parts · decoding · the plug-in · dither · readers (encoder,
// loudness, picture) · the true peak's stretches · the run · one thread.
#include "tools/host/process/staged_render.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "tools/host/measure/run_plot.h"
#include "tools/host/process/dither.h"
#include "tools/host/process/packet_stream.h"
#include "tools/host/process/plugin_blocks.h"
#include "tools/host/system/worker_threads.h"

namespace qm::cli {

namespace {

// Renders a file through a plug-in as a pipeline of threads joined by three packet streams:
// decoding fills in, the plug-in turns it into raw, dither turns that into out, and the encoder
// writes out to the file. Loudness, picture and true peak threads read in and out beside them.
// renderStaged gives each reader an index before the streams are built, runs the stages together,
// and gathers their results once they have ended. The first failure aborts the three streams,
// which ends the stages. When the stages cannot be run together, the same meters are fed from
// renderAudio on one thread. A reader that needs no more packets releases its stream up to kNone.
constexpr int64_t kNone = std::numeric_limits<int64_t>::max();

// ---- the run's shared parts -----------------------------------------------------------------

/// The streams between the stages, and the first failure, which stops them all.
struct Run {
    // The reader counts are fixed here, so every index must have been handed out before a Run is
    // made. The raw stream has a single reader, the dither stage.
    Run(int32_t inChannels, int32_t outChannels, int32_t packetFrames, int32_t inReaders,
        int32_t outReaders)
        : in(inChannels, packetFrames, kStageSlots, inReaders),
          raw(outChannels, packetFrames, kStageSlotsBetween, 1),
          out(outChannels, packetFrames, kStageSlots, outReaders) {}

    PacketStream in;   // decoded
    PacketStream raw;  // the plug-in's output, lined up with the input
    PacketStream out;  // quantized, as written
    Monitor lock;
    bool failed = false;
    std::string error;

    // May be called from any stage's thread. Only the first reason is kept, since later failures
    // may merely follow from it; the streams are aborted after the lock is let go.
    void fail(const std::string& why) {
        {
            MonitorLock held(lock);
            if (!failed) {
                failed = true;
                error = why;
            }
        }
        in.abort();
        raw.abort();
        out.abort();
    }
};

/// Reads every packet of stream in order as reader, handing each to use.
template <typename Use>
void readAll(PacketStream& stream, int32_t reader, Use&& use) {
    for (int64_t index = 0;; ++index) {
        // Null means the stream has ended or was aborted; a stage that must tell the two apart
        // asks aborted() afterwards.
        const AudioPacket* packet = stream.read(index);
        if (packet == nullptr) {
            break;
        }
        use(*packet);
        // The packet is given back only after use returns, so use must not keep a pointer into it.
        stream.release(reader, index + 1);
    }
    stream.release(reader, kNone);
}

// ---- decoding -------------------------------------------------------------------------------

/// The reader's blocks into full packets, each read noted in the packet where it starts.
void decode(Run& run, AudioReader& reader, int32_t block) {
    const int32_t channels = run.in.channels();
    const int64_t capacity = run.in.packetFrames();
    // A read needs one contiguous buffer, but may straddle two packets, so it lands here first and
    // is then copied in pieces.
    std::vector<float> staging(static_cast<size_t>(block) * static_cast<size_t>(channels));
    AudioPacket* packet = nullptr;
    int64_t frames = 0;
    for (;;) {
        const int64_t got = reader.read(staging.data(), block);
        if (got <= 0) {
            break;
        }
        // With packets of 1000 frames and reads of 512, the second read puts 488 frames into the
        // first packet and the other 24 into the next.
        for (int64_t done = 0; done < got;) {
            if (packet == nullptr) {
                packet = run.in.claim();
                // No packet means the run was aborted, so the stream is left without a close.
                if (packet == nullptr) {
                    return;
                }
                packet->first = frames;
            }
            // Noted once, with its whole length, even if the read runs on into the next packet.
            // The plug-in stage rebuilds the same blocks from these lengths, so the plug-in sees
            // the block sizes it would get from renderAudio.
            if (done == 0) {
                packet->reads.push_back(static_cast<int32_t>(got));
            }
            const int64_t n = std::min(got - done, capacity - packet->frames);
            std::memcpy(packet->samples.data() + packet->frames * channels,
                        staging.data() + done * channels,
                        static_cast<size_t>(n * channels) * sizeof(float));
            packet->frames += static_cast<int32_t>(n);
            done += n;
            frames += n;
            if (packet->frames == capacity) {
                run.in.publish();
                packet = nullptr;
            }
        }
    }
    // The last packet is usually only partly filled. It is claimed only when there are frames to
    // copy, so no empty one is published here.
    if (packet != nullptr) {
        run.in.publish();
    }
    run.in.close();
}

// ---- the plug-in ----------------------------------------------------------------------------

/// The plug-in's output, lined up with the input, into full packets of the raw stream; the
/// gains of its blocks go with the packet being filled when they come.
class RawWriter {
  public:
    // One RawWriter serves one run, on the plug-in's thread. Packets are claimed when first needed
    // and published when full; close() hands on the remainder and must come last.
    explicit RawWriter(Run& run) : run_(run) {}

    // Copies count frames across as many packets as they need. False means that the run was
    // aborted, and the caller should stop.
    bool frames(const float* interleaved, int64_t count) {
        const int32_t channels = run_.raw.channels();
        const int64_t capacity = run_.raw.packetFrames();
        for (int64_t done = 0; done < count;) {
            if (!claimed()) {
                return false;
            }
            const int64_t n = std::min(count - done, capacity - packet_->frames);
            std::memcpy(packet_->samples.data() + packet_->frames * channels,
                        interleaved + done * channels,
                        static_cast<size_t>(n * channels) * sizeof(float));
            packet_->frames += static_cast<int32_t>(n);
            done += n;
            written_ += n;
            if (packet_->frames == capacity) {
                run_.raw.publish();
                packet_ = nullptr;
            }
        }
        return true;
    }
    // Called before the frames of the same block, so it may claim a packet that has no frames yet.
    // If the block then spans two packets, its gain stays with the first.
    bool gain(float lowest, int64_t frames) {
        if (!claimed()) {
            return false;
        }
        packet_->gains.push_back(lowest);
        packet_->gainFrames.push_back(static_cast<int32_t>(frames));
        return true;
    }
    // Called only when the plug-in stage has run to its end; after an abort the stage returns
    // without it.
    void close() {
        if (packet_ != nullptr) {
            run_.raw.publish();
            packet_ = nullptr;
        }
        run_.raw.close();
    }

  private:
    bool claimed() {
        if (packet_ == nullptr) {
            packet_ = run_.raw.claim();
            if (packet_ != nullptr) {
                // The position of the packet's first frame in the output, right also when a gain
                // claims the packet before any frame arrives.
                packet_->first = written_;
            }
        }
        return packet_ != nullptr;
    }

    Run& run_;
    AudioPacket* packet_ = nullptr;
    int64_t written_ = 0;
};

/// renderAudio's loop: the blocks as they were read, through the plug-in, the latency dropped
/// and the tail flushed, the input's peaks and the plug-in's gain; everything but the dither.
void limit(Run& run, PluginHost& host, const RenderOptions& options, const AudioInfo& info,
           RenderResult& result) {
    const int32_t block = std::max(1, options.blockSize);
    // result.latency must be set before this stage starts; renderStaged does so from the plug-in's
    // initial delay.
    PluginBlocks plugin(host, block, options.outputChannels, result.latency);
    std::vector<float> fileIn(static_cast<size_t>(block) * static_cast<size_t>(info.channels));
    RawWriter raw(run);

    int64_t written = 0;
    auto runBlock = [&](size_t n, int64_t limit) -> bool {
        const size_t count = plugin.run(n, limit, result.monoDifference);
        float gain = 0.0f;
        // The gain is passed on even when the block yields no frames, as in renderAudio. The
        // second condition fails only when no packet could be claimed, which ends the stage.
        if (options.readGainMeter && plugin.readGain(result, gain) &&
            !raw.gain(gain, static_cast<int64_t>(n))) {
            return false;
        }
        if (count == 0) {
            return true;
        }
        written += static_cast<int64_t>(count);
        return raw.frames(plugin.output(), static_cast<int64_t>(count));
    };

    // The reads, in order, each gathered from the packets it spans.
    int64_t index = 0;
    const AudioPacket* packet = run.in.read(0);
    int64_t offset = 0;  // frames of the packet already taken
    size_t nextRead = 0;
    const auto ch = static_cast<size_t>(info.channels);
    while (packet != nullptr) {
        // The reads that start in this packet are used up, and so are its frames: the last of them
        // either ended with the packet or ran on into the next, where offset already stands past
        // its remainder.
        if (nextRead >= packet->reads.size()) {
            run.in.release(0, ++index);
            packet = run.in.read(index);
            offset = 0;
            nextRead = 0;
            continue;
        }
        // The length covers the whole read, so the loop below may have to change packets. With
        // packets of 1000 and reads of 512, the second read takes 488 frames here and 24 from the
        // next packet, whose own first read then starts at offset 24.
        const int64_t got = packet->reads[nextRead++];
        for (int64_t done = 0; done < got;) {
            if (offset == packet->frames) {
                run.in.release(0, ++index);
                packet = run.in.read(index);
                offset = 0;
                nextRead = 0;
                // Decoding publishes the whole of a read before it closes the stream, so a stream
                // that stops inside a read can only have been aborted.
                if (packet == nullptr) {
                    return;  // aborted
                }
            }
            const int64_t n = std::min(got - done, packet->frames - offset);
            std::memcpy(fileIn.data() + static_cast<size_t>(done) * ch,
                        packet->samples.data() + static_cast<size_t>(offset) * ch,
                        static_cast<size_t>(n) * ch * sizeof(float));
            done += n;
            offset += n;
        }
        const size_t n = static_cast<size_t>(got);
        for (size_t i = 0; i < n; ++i) {
            const float l = fileIn[i * ch];
            const float r = info.channels == 2 ? fileIn[i * 2 + 1] : l;
            plugin.put(i, l, r);
            result.inputPeak[0] = std::max(result.inputPeak[0], std::fabs(l));
            result.inputPeak[1] = std::max(result.inputPeak[1], std::fabs(r));
        }
        // Raised before the block runs, since the limit is the number of frames read but not yet
        // written, this block included.
        result.frames += got;
        if (!runBlock(n, result.frames - written)) {
            return;
        }
        if (options.progress) {
            options.progress(result.frames, std::max<int64_t>(info.frames, 0));
        }
    }
    run.in.release(0, kNone);
    // The loop above ends in the same way at the end of the input and on an abort. Without this
    // check an aborted run would flush a tail for a file only partly read.
    if (run.in.aborted()) {
        return;
    }
    // The delayed tail: silence in until every input frame has come out.
    plugin.silence();
    while (written < result.frames) {
        // Frames still owed plus leading frames still to be dropped. After 1024 frames in with a
        // latency of 100, 924 are written and nothing is left to skip, so one run of 100 frames of
        // silence ends the loop if the block is that large.
        const int64_t wanted = result.frames - written + plugin.pendingSkip();
        const size_t n = static_cast<size_t>(std::min<int64_t>(wanted, block));
        if (!runBlock(n, result.frames - written)) {
            return;
        }
    }
    result.inputEndedEarly = info.frames != kUnknownLength && result.frames < info.frames;
    // Publishes the last, partly filled packet and lets the dither stage finish. The early returns
    // above skip it because the streams are aborted by then.
    raw.close();
}

// ---- dither ---------------------------------------------------------------------------------

void quantize(Run& run, Quantizer* quantizer, RenderResult& result) {
    const int32_t channels = run.out.channels();
    readAll(run.raw, 0, [&](const AudioPacket& raw) {
        AudioPacket* packet = run.out.claim();
        // Leaves only this packet's handler; readAll goes on until the aborted raw stream gives no
        // more.
        if (packet == nullptr) {
            return;
        }
        packet->first = raw.first;
        packet->frames = raw.frames;
        // The gains travel on with the samples because the picture reads the out stream, not raw.
        packet->gains = raw.gains;
        packet->gainFrames = raw.gainFrames;
        const size_t samples = static_cast<size_t>(raw.frames) * static_cast<size_t>(channels);
        float* values = packet->samples.data();
        // Copied first, as the raw packet is read-only here and the quantizer works in place.
        // Without a quantizer the floats pass unchanged.
        std::memcpy(values, raw.samples.data(), samples * sizeof(float));
        if (quantizer != nullptr) {
            quantizer->apply(values, static_cast<int64_t>(samples));
        }
        for (size_t i = 0; i < samples; ++i) {
            const float v = values[i];
            const size_t c = channels == 2 ? i % 2 : 0;
            // Measured after rounding, so the peak is that of the samples written. NaN and
            // infinities are counted instead, as one infinity would hide every finite peak.
            if (std::isfinite(v)) {
                result.outputPeak[c] = std::max(result.outputPeak[c], std::fabs(v));
            } else {
                ++result.nonFiniteOutput;
            }
        }
        run.out.publish();
    });
    // Mono output fills only the first peak, so it is copied to the second for callers that read
    // both.
    if (channels == 1) {
        result.outputPeak[1] = result.outputPeak[0];
    }
    run.out.close();
}

// ---- the true peak's stretches --------------------------------------------------------------

/// One side's true peak: stretch by stretch and channel by channel, on its threads, each
/// holding the packets it still needs and the next stretch's first.
class TruePeakSide {
  public:
    // No thread holds a packet at first, so the positions start at kNone. The merged scan counts
    // in oversampled frames, hence the chunk length times kOversampling; a chunk length of 0 stays
    // 0.
    TruePeakSide(PacketStream& stream, int32_t reader, const StagedMeters& meters,
                 const LoudnessMeter& meter, int32_t threads)
        : stream_(stream),
          reader_(reader),
          stretches_(meters.stretches),
          sampleRate_(meter.sampleRate()),
          chunkFrames_(meter.chunkFrames()),
          positions_(static_cast<size_t>(threads), kNone),
          merged_(
              1, 0, 0,
              meter.chunkFrames() > 0 ? meter.chunkFrames() * TruePeakMeter::kOversampling : 0) {}

    /// A thread's work: stretches until the stream has none left.
    void work(Run& run, int32_t thread) {
        const int32_t channels = stream_.channels();
        const int64_t capacity = stream_.packetFrames();
        for (;;) {
            int64_t unit = 0;
            {
                // Taking a unit and noting its first packet happen under one lock. Between the
                // two, another thread could otherwise release packets that this one is about to
                // read, as next_ no longer holds them.
                MonitorLock held(lock_);
                if (!exists(next_)) {
                    break;
                }
                unit = next_++;
                // The packet that holds the first frame the stretch must be fed: with packets of
                // 1000 frames, a start at frame 2500 gives packet 2.
                positions_[static_cast<size_t>(thread)] =
                    stretches_.fedStart(unit / channels) / capacity;
                releaseLocked();
            }
            // Units run through the channels of one stretch before the next stretch: in stereo,
            // unit 5 is stretch 2, channel 1.
            const int64_t k = unit / channels;
            const auto channel = static_cast<int32_t>(unit % channels);
            TruePeakStretch stretch;
            std::string error;
            if (!stretch.start(stretches_, k, sampleRate_, chunkFrames_, error)) {
                run.fail(error);
                break;
            }
            bool any = false;
            // Neighbouring stretches and the channels of one stretch may read the same packets, so
            // each thread walks the stream by its own index instead of using readAll.
            for (int64_t index = stretches_.fedStart(k) / capacity; !stretch.fed(); ++index) {
                const AudioPacket* packet = stream_.read(index);
                if (packet == nullptr) {
                    break;
                }
                any = true;
                // Runs without the lock, so the threads measure in parallel; the position moves on
                // only afterwards, which keeps the packet held while it is read.
                stretch.add(packet->samples.data(), channels, channel, packet->first,
                            packet->frames);
                MonitorLock held(lock_);
                positions_[static_cast<size_t>(thread)] = index + 1;
                releaseLocked();
            }
            if (!any) {
                break;  // the stream ended before this stretch: so it does for the rest
            }
            // Also reached when the stream ends inside a stretch, which is then finished with the
            // frames it got.
            stretch.finish();
            MonitorLock held(lock_);
            // Threads finish their stretches in any order, so each result is merged under the
            // lock.
            merged_.merge(stretch.scan());
        }
        MonitorLock held(lock_);
        // A thread that has stopped must not hold packets back, or the stages filling the stream
        // could wait for it without end.
        positions_[static_cast<size_t>(thread)] = kNone;
        releaseLocked();
    }

    // Taken without the lock, so it may be called only after the side's threads have ended.
    const PeakScan& peaks() const { return merged_; }

  private:
    // Without a period the stream is one stretch.
    bool exists(int64_t unit) const { return stretches_.period > 0 || unit < stream_.channels(); }

    // What this side holds: the earliest packet any thread still reads, or the next stretch
    // begins in.
    void releaseLocked() {
        // The caller holds lock_. The threads share one reader index, so only the lowest need
        // counts: with threads at packets 7 and 5 and the next stretch beginning in packet 6,
        // packets before 5 are released.
        const int32_t channels = stream_.channels();
        int64_t floor =
            exists(next_) ? stretches_.fedStart(next_ / channels) / stream_.packetFrames() : kNone;
        for (int64_t position : positions_) {
            floor = std::min(floor, position);
        }
        stream_.release(reader_, floor);
    }

    PacketStream& stream_;
    const int32_t reader_;
    const TruePeakStretches stretches_;
    const int32_t sampleRate_;
    const int64_t chunkFrames_;
    // Guards next_, positions_ and merged_, which the side's threads share.
    Monitor lock_;
    int64_t next_ = 0;  // the next unit: stretch next_ / channels, channel next_ % channels
    // For each thread the first packet it still needs, or kNone when it needs none.
    std::vector<int64_t> positions_;
    PeakScan merged_;
};

// ---- one thread -----------------------------------------------------------------------------

/// renderAudio's observer for the same meters, the true peak in one stretch a channel.
class OneThreadMeters : public RenderObserver {
  public:
    // Starts one stretch per channel for each meter that is given; default TruePeakStretches have
    // no period, so a stretch spans the whole stream. A failure to start is only kept, so error()
    // must be checked before any samples are fed.
    explicit OneThreadMeters(const StagedMeters& meters) : meters_(meters) {
        for (LoudnessMeter* meter : {meters.input, meters.output}) {
            std::vector<std::unique_ptr<TruePeakStretch>>& side =
                meter == meters.input ? input_ : output_;
            for (int32_t c = 0; meter != nullptr && c < meter->channels(); ++c) {
                side.push_back(std::make_unique<TruePeakStretch>());
                std::string error;
                if (!side.back()->start(TruePeakStretches{}, 0, meter->sampleRate(),
                                        meter->chunkFrames(), error)) {
                    error_ = error;
                }
            }
        }
    }
    const std::string& error() const { return error_; }

    // A side without a meter is skipped by feed, while the picture still gets the samples.
    void input(const float* interleaved, int32_t channels, int64_t frames) override {
        feed(meters_.input, input_, inputFrames_, interleaved, channels, frames);
        if (meters_.plot != nullptr) {
            meters_.plot->input(interleaved, channels, frames);
        }
    }
    void output(const float* interleaved, int32_t channels, int64_t frames) override {
        feed(meters_.output, output_, outputFrames_, interleaved, channels, frames);
        if (meters_.plot != nullptr) {
            meters_.plot->output(interleaved, channels, frames);
        }
    }
    void gain(float lowest, int64_t frames) override {
        if (meters_.plot != nullptr) {
            meters_.plot->gain(lowest, frames);
        }
    }
    // Call once, after the last block; until then the meters lack their true peak.
    void finish() {
        finishSide(meters_.input, input_);
        finishSide(meters_.output, output_);
    }

  private:
    static void feed(LoudnessMeter* meter, std::vector<std::unique_ptr<TruePeakStretch>>& side,
                     int64_t& at, const float* interleaved, int32_t channels, int64_t frames) {
        if (meter == nullptr) {
            return;
        }
        meter->add(interleaved, frames);
        for (size_t c = 0; c < side.size(); ++c) {
            // at is the position of the block's first frame in the stream, the same for each
            // channel; it moves on only after the loop.
            side[c]->add(interleaved, channels, static_cast<int32_t>(c), at, frames);
        }
        at += frames;
    }
    static void finishSide(LoudnessMeter* meter,
                           std::vector<std::unique_ptr<TruePeakStretch>>& side) {
        if (meter == nullptr) {
            return;
        }
        PeakScan merged(
            1, 0, 0,
            meter->chunkFrames() > 0 ? meter->chunkFrames() * TruePeakMeter::kOversampling : 0);
        for (std::unique_ptr<TruePeakStretch>& stretch : side) {
            stretch->finish();
            merged.merge(stretch->scan());
        }
        // The true peak is handed over before the meter is finished, in the same order as
        // renderStaged does it.
        meter->giveTruePeak(merged);
        meter->finish();
    }

    // A reference, so the StagedMeters must outlive this observer.
    const StagedMeters& meters_;
    std::vector<std::unique_ptr<TruePeakStretch>> input_;
    std::vector<std::unique_ptr<TruePeakStretch>> output_;
    int64_t inputFrames_ = 0;
    int64_t outputFrames_ = 0;
    std::string error_;
};

// The fallback for when the stages cannot be run together: the same meters, fed in turn by
// renderAudio's loop. They are finished only if the render succeeds.
bool renderOnOneThread(PluginHost& host, AudioReader& reader, AudioWriter& writer,
                       const RenderOptions& options, const StagedMeters& meters,
                       RenderResult& result, std::string& error) {
    OneThreadMeters observer(meters);
    if (!observer.error().empty()) {
        error = observer.error();
        return false;
    }
    RenderOptions sequential = options;
    // Set in a copy, so the caller's options stay as they are; an observer they carry gives way to
    // the meters here.
    sequential.observer = &observer;
    if (!renderAudio(host, reader, writer, sequential, result, error)) {
        return false;
    }
    observer.finish();
    return true;
}

}  // namespace

// ---- the run --------------------------------------------------------------------------------

bool renderStaged(PluginHost& host, AudioReader& reader, AudioWriter& writer,
                  const RenderOptions& options, const StagedMeters& meters, RenderResult& result,
                  std::string& error) {
    result = RenderResult();
    const AudioInfo& info = reader.info();
    // What renderAudio refuses, it refuses the same way.
    const int32_t numInputs = host.numInputs();
    const int32_t numOutputs = host.numOutputs();
    // The effect is looked at only when a plug-in is loaded; otherwise 0 stands in and the check
    // below hands the case to renderAudio.
    const int32_t latency = host.loaded() ? host.effect()->initialDelay : 0;
    // renderAudio repeats these checks and words the reason, so the messages stay in one place and
    // the stages may rely on valid counts.
    if (info.channels < 1 || info.channels > 2 || !host.loaded() || !host.canProcess() ||
        numOutputs < 1 || numInputs < 0 || numInputs > kMaxChannels || numOutputs > kMaxChannels ||
        latency < 0 || latency > kMaxLatency) {
        return renderAudio(host, reader, writer, options, result, error);
    }
    const int32_t outChannels = options.outputChannels == 1 ? 1 : 2;
    // At least one block long, so that a read touches two packets at most.
    const int32_t packetFrames = std::max(kStagePacketFrames, options.blockSize);
    // No fewer threads than channels: a stretch's channels then never wait for each other.
    const int32_t tpThreads = std::max(2, meters.truePeakThreads);

    // The stages, numbered as the threads that run them; each reader of a stream by index.
    enum Stage { kDecode, kLimit, kDither, kEncode, kFixedStages };
    std::vector<std::function<void(Run&)>> stages(kFixedStages);
    // Their threads' names, for a profile by stage.
    std::vector<const char*> names = {"qm decode", "qm plug-in", "qm dither", "qm encode"};
    // Both counts start at 1 because index 0 is taken: by the plug-in stage on in, by the encoder
    // on out.
    int32_t inReaders = 1;   // the plug-in
    int32_t outReaders = 1;  // the encoder
    // The plug-in and dither stages run at the same time, so each fills a result of its own and
    // neither needs a lock.
    RenderResult limited;
    RenderResult quantized;
    limited.latency = latency;
    stages[kDecode] = [&](Run& run) { decode(run, reader, std::max(1, options.blockSize)); };
    stages[kLimit] = [&](Run& run) { limit(run, host, options, info, limited); };
    stages[kDither] = [&](Run& run) { quantize(run, options.quantizer, quantized); };
    stages[kEncode] = [&](Run& run) {
        std::string failure;
        bool ok = true;
        readAll(run.out, 0, [&](const AudioPacket& packet) {
            // After a failed write the encoder writes nothing more, but goes on reading until the
            // aborted stream ends. Packets without frames, which may carry gains alone, are not
            // written.
            if (ok && packet.frames > 0 &&
                !writer.write(packet.samples.data(), packet.frames, failure)) {
                ok = false;
                run.fail(failure);
            }
        });
    };
    // Each side's loudness on a thread, or two when its range is kept apart.
    auto loudness = [&](LoudnessMeter* meter, PacketStream Run::*stream, int32_t& readers,
                        const char* name, const char* rangeName) {
        if (meter == nullptr) {
            return;
        }
        // Takes the next free index and raises the count that the stream is later built with. With
        // an input meter whose range is kept apart, and a picture, the plug-in has 0, loudness 1,
        // range 2, the picture 3 and the true peak 4, so in gets 5 readers.
        const int32_t r = readers++;
        names.push_back(name);
        if (!meter->rangeApart()) {
            // Captured by value, since these locals are gone by the time the stage runs. The
            // stream is a member pointer because no Run exists yet.
            stages.push_back([meter, stream, r](Run& run) {
                readAll(run.*stream, r,
                        [&](const AudioPacket& p) { meter->add(p.samples.data(), p.frames); });
            });
            return;
        }
        // Two threads then work on the same meter at once, one calling only addIntegrated and the
        // other only addRange, each with its own reader index.
        stages.push_back([meter, stream, r](Run& run) {
            readAll(run.*stream, r, [&](const AudioPacket& p) {
                meter->addIntegrated(p.samples.data(), p.frames);
            });
        });
        const int32_t rr = readers++;
        names.push_back(rangeName);
        stages.push_back([meter, stream, rr](Run& run) {
            readAll(run.*stream, rr,
                    [&](const AudioPacket& p) { meter->addRange(p.samples.data(), p.frames); });
        });
    };
    loudness(meters.input, &Run::in, inReaders, "qm loudness in", "qm range in");
    loudness(meters.output, &Run::out, outReaders, "qm loudness out", "qm range out");
    if (meters.plot != nullptr) {
        const int32_t ri = inReaders++;
        const int32_t ro = outReaders++;
        names.insert(names.end(), {"qm plot in", "qm plot out"});
        // The picture gets its input and its output from two threads, so neither stream waits for
        // the other.
        stages.push_back([&, ri](Run& run) {
            readAll(run.in, ri, [&](const AudioPacket& p) {
                meters.plot->input(p.samples.data(), info.channels, p.frames);
            });
        });
        stages.push_back([&, ro](Run& run) {
            readAll(run.out, ro, [&](const AudioPacket& p) {
                meters.plot->output(p.samples.data(), outChannels, p.frames);
                // Gains follow the samples of their packet here, while renderAudio reports a
                // block's gain before its output; each comes with the number of frames it covers.
                for (size_t g = 0; g < p.gains.size(); ++g) {
                    meters.plot->gain(p.gains[g], p.gainFrames[g]);
                }
            });
        });
    }
    // The true peak's sides are made once the streams are.
    const int32_t inSide = meters.input != nullptr ? inReaders++ : -1;
    const int32_t outSide = meters.output != nullptr ? outReaders++ : -1;
    // From here on no reader may be added, as the streams now have their counts.
    Run run(info.channels, outChannels, packetFrames, inReaders, outReaders);
    std::unique_ptr<TruePeakSide> inputPeaks;
    std::unique_ptr<TruePeakSide> outputPeaks;
    if (inSide >= 0) {
        inputPeaks =
            std::make_unique<TruePeakSide>(run.in, inSide, meters, *meters.input, tpThreads);
        for (int32_t t = 0; t < tpThreads; ++t) {
            // The thread number t is copied, since the loop changes it; inputPeaks is captured by
            // reference and lives until the run is over.
            stages.push_back([&, t](Run& r) { inputPeaks->work(r, t); });
            names.push_back("qm tpeak in");
        }
    }
    if (outSide >= 0) {
        outputPeaks =
            std::make_unique<TruePeakSide>(run.out, outSide, meters, *meters.output, tpThreads);
        for (int32_t t = 0; t < tpThreads; ++t) {
            stages.push_back([&, t](Run& r) { outputPeaks->work(r, t); });
            names.push_back("qm tpeak out");
        }
    }

    // names and stages must have the same length and order, as one index picks from both. The
    // fallback reads from the same reader, so it relies on no stage having consumed any input when
    // this returns false.
    if (!runTogether(static_cast<int32_t>(stages.size()), [&](int32_t index) {
            nameThisThread(names[static_cast<size_t>(index)]);
            stages[static_cast<size_t>(index)](run);
        })) {
        return renderOnOneThread(host, reader, writer, options, meters, result, error);
    }
    // The stages have ended by now, so the failure and the results can be read without the lock.
    if (run.failed) {
        error = run.error;
        return false;
    }
    // The plug-in stage knows the frames, latency, input peaks, gain and mono difference; the
    // output peaks and the non-finite count come from the dither stage, which saw the samples as
    // written.
    result = limited;
    result.outputPeak[0] = quantized.outputPeak[0];
    result.outputPeak[1] = quantized.outputPeak[1];
    result.nonFiniteOutput = quantized.nonFiniteOutput;
    // Meters are finished only here, after a run without failure.
    if (meters.input != nullptr) {
        meters.input->giveTruePeak(inputPeaks->peaks());
        meters.input->finish();
    }
    if (meters.output != nullptr) {
        meters.output->giveTruePeak(outputPeaks->peaks());
        meters.output->finish();
    }
    return true;
}

int32_t truePeakThreadsFor(int32_t sessions) {
    // Beside each session's decoder, plug-in, dither, encoder and loudness meters, the cores
    // left, shared by both sides; at least one a channel.
    const int32_t free = processorCount() / std::max(1, sessions) - 5;
    // One session on 16 processors leaves 11, so 5 threads a side. Two sessions on 8 leave -1,
    // which the lower bound raises to 2; one session on 32 would give 13 and is held to 8.
    return std::clamp(free / 2, 2, 8);
}

}  // namespace qm::cli
