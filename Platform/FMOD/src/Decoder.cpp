#include "Decoder.hpp"

#include "Ring.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

namespace fmodlayer {

namespace {

constexpr int kIoBufferSize = 64 * 1024;
// Packets a stream may fail to decode in a row before it counts as ended; garbage after a
// truncation must not spin forever.
constexpr int kMaxBadPackets = 64;

int ReadFd(void *opaque, uint8_t *buf, int size) {
    int fd = *static_cast<int *>(opaque);
    for (;;) {
        ssize_t n = ::read(fd, buf, static_cast<size_t>(size));
        if (n > 0) return static_cast<int>(n);
        if (n == 0) return AVERROR_EOF;
        if (errno != EINTR) return AVERROR(errno);
    }
}

int64_t SeekFd(void *opaque, int64_t offset, int whence) {
    int fd = *static_cast<int *>(opaque);
    if (whence == AVSEEK_SIZE) {
        struct stat st;
        return fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : AVERROR(errno);
    }
    off_t r = lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return r < 0 ? AVERROR(errno) : static_cast<int64_t>(r);
}

// Converted frames the resampler hands out at a time, whatever the rate ratio: one decoded frame
// at a claimed 1 Hz would otherwise come out as gigabytes.
constexpr int kPieceFrames = 4 * static_cast<int>(kBlockFrames);

// The most one allocation in FFmpeg may take. A header may claim gigabytes for a tag that the file
// does not hold, and FFmpeg zeroes what it allocates; the largest real needs are a long file's
// index and cover art (a FLAC picture is under 16 MB), which fit many times over.
constexpr size_t kMaxFfmpegAllocation = 64u << 20;

// No audio has more samples a second. A header claiming more (any bytes can) would have the
// resampler build filters of hundreds of megabytes, for seconds, on the thread that adds the song.
// The lowest: telephone speech is 8 kHz and old game and sampler sounds go down to about 2 kHz;
// below 1 kHz a stream holds nothing under 500 Hz, which no recording of sound is made for.
bool PlausibleRate(int rate) { return rate >= 1000 && rate <= 768000; }

// libswresample's limit; a stream of more channels cannot be mixed down.
constexpr int kMaxInChannels = 64;

// A stream that states no layout and has a count FFmpeg names no layout for (9 channels, 64...):
// the first channels as the largest named layout that fits, each further one of unknown place
// in the middle, like a centre channel. Rows scaled so that no side sums past full scale.
int SetUnplacedMatrix(SwrContext *swr, int channels) {
    std::vector<double> matrix(2 * static_cast<size_t>(channels), 0.0);
    int named = channels - 1;
    AVChannelLayout known{};
    for (; named > 0; --named) {
        av_channel_layout_default(&known, named);
        if (known.order == AV_CHANNEL_ORDER_NATIVE) break;
    }
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    int r = swr_build_matrix2(&known, &stereo, M_SQRT1_2, M_SQRT1_2, 0.0, INT_MAX, 1.0, matrix.data(), channels,
                              AV_MATRIX_ENCODING_NONE, nullptr);
    av_channel_layout_uninit(&known);
    if (r < 0) return r;
    double loudest = 1.0;
    for (int side = 0; side < 2; ++side) {
        double sum = 0.0;
        for (int c = 0; c < channels; ++c) {
            double &weight = matrix[static_cast<size_t>(side * channels + c)];
            if (c >= named) weight = M_SQRT1_2;
            sum += std::fabs(weight);
        }
        loudest = std::max(loudest, sum);
    }
    for (double &weight : matrix) weight /= loudest;
    return swr_set_matrix(swr, matrix.data(), channels);
}

// Demuxers that name other resources (playlists, concat lists) must not open anything.
int RefuseNestedOpen(AVFormatContext *, AVIOContext **, const char *, int, AVDictionary **) { return AVERROR(EPERM); }

}  // namespace

void ConfigureFfmpeg() {
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_level(AV_LOG_QUIET);
        av_max_alloc(kMaxFfmpegAllocation);
    });
}

struct Decoder::State {
    int fd = -1;
    AVIOContext *io = nullptr;
    AVFormatContext *format = nullptr;
    AVCodecContext *codec = nullptr;
    SwrContext *swr = nullptr;
    AVPacket *packet = nullptr;
    AVFrame *frame = nullptr;
    int streamIndex = -1;
    AVRational timeBase{1, 1};
    uint64_t lengthFrames = 0;
    // swr's input format, to notice a decoder that changes it mid-stream.
    int swrFormat = -1, swrRate = 0;
    AVChannelLayout swrLayout{};
    // Output frame of the next converted sample, to place pieces after a seek.
    int64_t convertedAt = 0;
    // Converted frames not yet handed out.
    std::vector<float> pending;
    size_t pendingOffset = 0;
    // After a seek: output frame where the next converted sample lies, and where output starts.
    bool seeking = false;
    int64_t seekTarget = 0;
    bool demuxEnded = false, flushSent = false, ended = false;
    int badPackets = 0;

    ~State() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&swr);
        av_channel_layout_uninit(&swrLayout);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        if (fd >= 0) ::close(fd);
    }

    bool SetUpResampler(const AVFrame *f) {
        if (!PlausibleRate(f->sample_rate)) return false;
        swr_free(&swr);
        av_channel_layout_uninit(&swrLayout);
        AVChannelLayout in{};
        if (f->ch_layout.nb_channels > 0 && f->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC) {
            av_channel_layout_copy(&in, &f->ch_layout);
        } else {
            av_channel_layout_default(&in, f->ch_layout.nb_channels > 0 ? f->ch_layout.nb_channels : 2);
        }
        AVChannelLayout out = AV_CHANNEL_LAYOUT_STEREO;
        int r = swr_alloc_set_opts2(&swr, &out, AV_SAMPLE_FMT_FLT, kRate, &in, static_cast<AVSampleFormat>(f->format),
                                    f->sample_rate, 0, nullptr);
        // A mono file plays at its own level on both sides, not 3 dB lower.
        if (r >= 0 && in.nb_channels == 1) {
            const double both[2] = {1.0, 1.0};
            r = swr_set_matrix(swr, both, 1);
        } else if (r >= 0 && in.order == AV_CHANNEL_ORDER_UNSPEC) {
            r = SetUnplacedMatrix(swr, in.nb_channels);
        }
        if (r >= 0) r = swr_init(swr);
        if (r < 0) {
            av_channel_layout_uninit(&in);
            swr_free(&swr);
            return false;
        }
        swrFormat = f->format;
        swrRate = f->sample_rate;
        // Kept as the frame gave it, so an unspecified layout compares equal next time.
        av_channel_layout_copy(&swrLayout, &f->ch_layout);
        av_channel_layout_uninit(&in);
        return true;
    }

    int64_t FramePosition(const AVFrame *f) const {
        int64_t pts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
        if (pts == AV_NOPTS_VALUE) return seekTarget;
        int64_t start = format->streams[streamIndex]->start_time;
        if (start != AV_NOPTS_VALUE) pts -= start;
        return av_rescale_q(pts, timeBase, AVRational{1, static_cast<int>(kRate)});
    }

    enum class Feed { Frame, Held, Flush };

    // Converts up to a piece into pending: from the frame f, from what the resampler holds of
    // earlier frames, or flushing it at the end; false when nothing came out.
    bool Convert(const AVFrame *f, Feed feed) {
        if (f && (!swr || f->format != swrFormat || f->sample_rate != swrRate ||
                  av_channel_layout_compare(&f->ch_layout, &swrLayout) != 0)) {
            if (!SetUpResampler(f)) return false;
        }
        if (!swr) return false;
        int inFrames = f ? f->nb_samples : 0;
        int room = std::min(swr_get_out_samples(swr, inFrames), kPieceFrames);
        if (room <= 0) return false;
        // Input the piece has no room for stays in the resampler; no samples and non-null planes
        // take only from there, where null planes would flush it.
        static const uint8_t *const kNoPlanes[kMaxInChannels] = {};
        const uint8_t **in = feed == Feed::Frame  ? const_cast<const uint8_t **>(f->extended_data)
                             : feed == Feed::Held ? const_cast<const uint8_t **>(kNoPlanes)
                                                  : nullptr;
        pending.erase(pending.begin(), pending.begin() + static_cast<long>(pendingOffset));
        pendingOffset = 0;
        size_t base = pending.size();
        pending.resize(base + static_cast<size_t>(room) * kOutChannels);
        uint8_t *outPlanes[1] = {reinterpret_cast<uint8_t *>(pending.data() + base)};
        int got = swr_convert(swr, outPlanes, room, in, inFrames);
        if (got < 0) got = 0;
        pending.resize(base + static_cast<size_t>(got) * kOutChannels);
        // A float file may hold NaN, infinities or values no device plays; past the decoder every
        // sample is a number within full scale, so neither the mix nor the pictures meet them.
        for (size_t i = base; i < pending.size(); ++i) {
            const float sample = pending[i];
            pending[i] = sample > 1.0f ? 1.0f : sample < -1.0f ? -1.0f : sample == sample ? sample : 0.0f;
        }
        const int64_t at = f ? FramePosition(f) : convertedAt;
        convertedAt = at + got;
        if (seeking && got > 0) {
            // Drop what lies before the target so the first block starts where it was asked.
            seeking = false;
            if (at < seekTarget) {
                size_t drop = std::min<size_t>(static_cast<size_t>(seekTarget - at), static_cast<size_t>(got));
                pendingOffset = drop * kOutChannels;
                if (drop == static_cast<size_t>(got)) seeking = true;
            }
        }
        return got > 0;
    }

    // Decodes until some converted frames are pending or the stream has ended.
    bool Refill() {
        while (!ended) {
            if (Convert(nullptr, Feed::Held)) return true;
            int r = avcodec_receive_frame(codec, frame);
            if (r == 0) {
                badPackets = 0;
                bool got = Convert(frame, Feed::Frame);
                av_frame_unref(frame);
                if (got) return true;
                continue;
            }
            if (r == AVERROR_EOF) {
                // A piece at a time until the resampler is empty.
                bool got = Convert(nullptr, Feed::Flush);
                if (!got) ended = true;
                return got;
            }
            if (r != AVERROR(EAGAIN) && ++badPackets > kMaxBadPackets) {
                // A stream that keeps failing counts as ended rather than spinning.
                ended = true;
                continue;
            }
            if (demuxEnded) {
                if (flushSent) {
                    ended = true;
                    continue;
                }
                avcodec_send_packet(codec, nullptr);
                flushSent = true;
                continue;
            }
            r = av_read_frame(format, packet);
            if (r < 0) {
                demuxEnded = true;
                continue;
            }
            if (packet->stream_index == streamIndex) {
                if (avcodec_send_packet(codec, packet) < 0 && ++badPackets > kMaxBadPackets) ended = true;
            }
            av_packet_unref(packet);
        }
        return false;
    }
};

Decoder::Decoder(std::unique_ptr<State> s) : state(std::move(s)) {}
Decoder::~Decoder() = default;

uint64_t Decoder::LengthFrames() const { return state->lengthFrames; }

FMOD_RESULT Decoder::Open(const char *path, std::unique_ptr<Decoder> &out) {
    try {
        return OpenOrThrow(path, out);
    } catch (const std::bad_alloc &) {
        return FMOD_ERR_MEMORY;
    }
}

FMOD_RESULT Decoder::OpenOrThrow(const char *path, std::unique_ptr<Decoder> &out) {
    ConfigureFfmpeg();
    if (!path || !*path) return FMOD_ERR_FILE_NOTFOUND;
    auto s = std::make_unique<State>();
    // Non-blocking so a FIFO cannot stall the open; the type check then refuses it.
    s->fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (s->fd < 0) return errno == ENOMEM ? FMOD_ERR_MEMORY : FMOD_ERR_FILE_NOTFOUND;
    struct stat st;
    if (fstat(s->fd, &st) != 0 || !S_ISREG(st.st_mode)) return FMOD_ERR_FILE_BAD;
    int flags = fcntl(s->fd, F_GETFL);
    if (flags >= 0) fcntl(s->fd, F_SETFL, flags & ~O_NONBLOCK);
    if (st.st_size == 0) return FMOD_ERR_FORMAT;

    auto *buffer = static_cast<unsigned char *>(av_malloc(kIoBufferSize));
    if (!buffer) return FMOD_ERR_MEMORY;
    s->io = avio_alloc_context(buffer, kIoBufferSize, 0, &s->fd, ReadFd, nullptr, SeekFd);
    if (!s->io) {
        av_free(buffer);
        return FMOD_ERR_MEMORY;
    }
    s->format = avformat_alloc_context();
    if (!s->format) return FMOD_ERR_MEMORY;
    s->format->pb = s->io;
    s->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    s->format->io_open = RefuseNestedOpen;
    AVDictionary *options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    // FFmpeg probes the packets of a PCM stream for a bitstream hidden in it, a megabyte by
    // default: ten milliseconds before the first note. Sixteen packets tell as well.
    av_dict_set(&options, "max_probe_packets", "16", 0);
    // The name only helps the probe; the bytes come from the descriptor opened above.
    int r = avformat_open_input(&s->format, path, nullptr, &options);
    av_dict_free(&options);
    if (r < 0) {
        s->format = nullptr;  // freed by avformat_open_input
        return FMOD_ERR_FORMAT;
    }
    if (avformat_find_stream_info(s->format, nullptr) < 0) return FMOD_ERR_FORMAT;
    const AVCodec *codec = nullptr;
    s->streamIndex = av_find_best_stream(s->format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (s->streamIndex < 0 || !codec) return FMOD_ERR_FORMAT;
    for (unsigned i = 0; i < s->format->nb_streams; ++i) {
        if (static_cast<int>(i) != s->streamIndex) s->format->streams[i]->discard = AVDISCARD_ALL;
    }
    AVStream *stream = s->format->streams[s->streamIndex];
    s->timeBase = stream->time_base;
    s->codec = avcodec_alloc_context3(codec);
    if (!s->codec) return FMOD_ERR_MEMORY;
    if (avcodec_parameters_to_context(s->codec, stream->codecpar) < 0) return FMOD_ERR_FORMAT;
    s->codec->pkt_timebase = stream->time_base;
    if (avcodec_open2(s->codec, codec, nullptr) < 0) return FMOD_ERR_FORMAT;
    if (!PlausibleRate(s->codec->sample_rate) || s->codec->ch_layout.nb_channels > kMaxInChannels)
        return FMOD_ERR_FORMAT;
    s->packet = av_packet_alloc();
    s->frame = av_frame_alloc();
    if (!s->packet || !s->frame) return FMOD_ERR_MEMORY;

    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
        s->lengthFrames =
            static_cast<uint64_t>(av_rescale_q(stream->duration, stream->time_base, AVRational{1, kRate}));
    } else if (s->format->duration != AV_NOPTS_VALUE && s->format->duration > 0) {
        s->lengthFrames = static_cast<uint64_t>(av_rescale(s->format->duration, kRate, AV_TIME_BASE));
    }
    // Decode the first frame now: a file that yields no audio is refused here, not later.
    if (!s->Refill()) return FMOD_ERR_FORMAT;
    out.reset(new Decoder(std::move(s)));
    return FMOD_OK;
}

size_t Decoder::Read(float *out, size_t frames) {
    State &s = *state;
    size_t done = 0;
    // Runs on the stream thread: memory that cannot be had ends this song, not the program.
    try {
        ReadInto(out, frames, done);
    } catch (const std::bad_alloc &) {
        s.pending.clear();
        s.pending.shrink_to_fit();
        s.pendingOffset = 0;
        s.ended = true;
    }
    return done;
}

void Decoder::ReadInto(float *out, size_t frames, size_t &done) {
    State &s = *state;
    while (done < frames) {
        size_t available = (s.pending.size() - s.pendingOffset) / kOutChannels;
        if (available == 0 || s.seeking) {
            if (s.seeking) {
                s.pending.clear();
                s.pendingOffset = 0;
            }
            if (!s.Refill()) break;
            continue;
        }
        size_t take = std::min(available, frames - done);
        std::memcpy(out + done * kOutChannels, s.pending.data() + s.pendingOffset, take * kOutChannels * sizeof(float));
        s.pendingOffset += take * kOutChannels;
        done += take;
    }
}

void Decoder::Seek(uint64_t frame) {
    State &s = *state;
    AVStream *stream = s.format->streams[s.streamIndex];
    int64_t ts = av_rescale_q(static_cast<int64_t>(frame), AVRational{1, kRate}, stream->time_base);
    if (stream->start_time != AV_NOPTS_VALUE) ts += stream->start_time;
    if (av_seek_frame(s.format, s.streamIndex, ts, AVSEEK_FLAG_BACKWARD) < 0) {
        // Fall back to reading from the start and dropping up to the target.
        av_seek_frame(s.format, s.streamIndex, stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0,
                      AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
    }
    avcodec_flush_buffers(s.codec);
    if (s.swr) {
        swr_close(s.swr);
        swr_init(s.swr);
    }
    s.pending.clear();
    s.pendingOffset = 0;
    s.demuxEnded = s.flushSent = s.ended = false;
    s.badPackets = 0;
    s.seeking = true;
    s.seekTarget = static_cast<int64_t>(frame);
}

}  // namespace fmodlayer
