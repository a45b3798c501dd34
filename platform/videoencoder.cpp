/*
 * Turns pictures delivered row by row into a video file through FFmpeg's libraries, writing to a
 * descriptor it is handed and does not close. The constructor picks the muxer and encoder by the
 * file name's format, opens both and writes the header. Each addFrame() collects a whole picture,
 * converts it to the encoder's samples and sends it through encode(), for a GIF by way of
 * filter(), to the muxer, whose bytes leave through State::write() and State::seek(). finish()
 * comes last, once, to drain what filters and encoder still hold and write the trailer. State owns
 * the library objects, so an exception on the way frees them.
 */
#include "videowriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The encoders' threads, whatever the machine: their bytes depend on how many there are.
constexpr int EncoderThreads = 4;
// The bytes the muxer hands over at a time.
constexpr int IoBufferBytes = 1 << 16;

std::string ffmpegError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// True for the formats whose frames need the scaler. It has to agree with the cases in the
// constructor that choose a YUV 4:2:0 pixel format.
bool fourTwoZero(VideoFile::Format format)
{
    return format == VideoFile::Format::Mp4 || format == VideoFile::Format::WebM;
}

// The writer of the video module.
class VideoEncoder : public VideoWriter
{
public:
    VideoEncoder(int descriptor, const std::string &name, const VideoFile::Settings &settings);

    // VideoWriter
    void addFrame(const VideoFile::RowSource &rows) override;
    void finish() override;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace

// Lives on the heap behind m_state because libavformat keeps its address as the opaque pointer for
// write() and seek(): it must not move while the muxer is in use.
struct VideoEncoder::State
{
    using Format = VideoFile::Format;
    using Settings = VideoFile::Settings;

    Format format = Format::Mp4;
    Settings settings;
    // The output file the program opened, and its name for messages.
    int descriptor = -1;
    std::string name;
    AVFormatContext *muxer = nullptr;
    AVIOContext *io = nullptr;
    AVCodecContext *encoder = nullptr;
    AVStream *stream = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    SwsContext *scaler = nullptr;
    // A GIF's frames go through a filter graph that finds each frame's palette and maps it onto it.
    AVFilterGraph *graph = nullptr;
    AVFilterContext *graphSource = nullptr;
    AVFilterContext *graphSink = nullptr;
    AVFrame *paletted = nullptr;
    // One whole picture in the caller's sample layout, rows packed without padding; sized once in
    // the constructor and filled again for each frame.
    std::vector<std::uint8_t> rows;
    // Frames taken so far, which is also the next frame's time stamp.
    std::int64_t frames = 0;
    // The error of the last write or seek on the file, for the message.
    int writeError = 0;

    // Also runs when VideoEncoder's constructor throws halfway, since m_state is complete by then,
    // so any pointer may still be null; the freeing calls accept that, and only io, which is
    // dereferenced, needs a test. The stream belongs to the muxer and goes with it.
    ~State()
    {
        sws_freeContext(scaler);
        av_frame_free(&paletted);
        avfilter_graph_free(&graph);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&encoder);
        if (io) {
            // The buffer is freed through the context, not through the pointer first passed in,
            // because libavformat may have replaced it.
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        avformat_free_context(muxer);
    }

    // A system error recorded by write() or seek() goes before the library's code, which may say
    // less about the cause. Callers pass an empty `what` where the cause alone makes the message.
    [[noreturn]] void fail(OutputFile::Error::Kind kind, const std::string &what, int code) const
    {
        const std::string cause = writeError != 0 ? std::strerror(writeError) : ffmpegError(code);
        throw OutputFile::Error(kind, name + ": " + what + cause);
    }

    // libavformat's output callback. A single ::write() may take only part of the bytes, so it
    // goes on from there: of 65536 bytes with 40000 taken, the next call offers 25536. An
    // interrupted call is repeated.
    static int write(void *opaque, std::uint8_t *bytes, int size)
    {
        auto *state = static_cast<State *>(opaque);
        for (int done = 0; done < size;) {
            const ssize_t written = ::write(state->descriptor, bytes + done, std::size_t(size - done));
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                state->writeError = errno;
                return AVERROR(errno);
            }
            done += int(written);
        }
        return size;
    }

    // libavformat's seek callback, needed by muxers that go back to fill in sizes they could not
    // know earlier.
    static std::int64_t seek(void *opaque, std::int64_t offset, int whence)
    {
        auto *state = static_cast<State *>(opaque);
        const int descriptor = state->descriptor;
        // A question for the file's size, not a move: the position must stay where it is.
        if (whence & AVSEEK_SIZE) {
            struct stat status
            {
            };
            return fstat(descriptor, &status) == 0 ? std::int64_t(status.st_size) : AVERROR(errno);
        }
        // AVSEEK_FORCE is a hint of libavformat's own that may be mixed into `whence`; lseek()
        // would reject the value with it.
        const off_t at = lseek(descriptor, off_t(offset), whence & ~AVSEEK_FORCE);
        if (at < 0) {
            state->writeError = errno;
            return AVERROR(errno);
        }
        return std::int64_t(at);
    }

    AVPixelFormat graphFormat = AV_PIX_FMT_NONE;

    // The filters that give each frame of `source` samples a palette of its own and map it onto it.
    void openPalettes(const Settings &settings, AVPixelFormat source)
    {
        graphFormat = source;
        graph = avfilter_graph_alloc();
        paletted = av_frame_alloc();
        if (!graph || !paletted)
            throw std::bad_alloc();
        // One thread: the palettes do not depend on the machine's.
        graph->nb_threads = 1;
        // Reads the encoder's time base, so the constructor sets that before it calls
        // openPalettes().
        const std::string arguments = "video_size=" + std::to_string(settings.width) + "x"
                                      + std::to_string(settings.height) + ":pix_fmt=" + std::to_string(int(source))
                                      + ":time_base=" + std::to_string(encoder->time_base.num) + "/"
                                      + std::to_string(encoder->time_base.den) + ":pixel_aspect=1/1";
        int result = avfilter_graph_create_filter(&graphSource, avfilter_get_by_name("buffer"), "in", arguments.c_str(),
                                                  nullptr, graph);
        if (result >= 0)
            result = avfilter_graph_create_filter(&graphSink, avfilter_get_by_name("buffersink"), "out", nullptr,
                                                  nullptr, graph);
        AVFilterInOut *outputs = avfilter_inout_alloc();
        AVFilterInOut *inputs = avfilter_inout_alloc();
        if (result >= 0 && outputs && inputs) {
            // The names are seen from outside the parsed chain: its open input is fed by the
            // output of our source "in", and its open output leads into our sink "out".
            outputs->name = av_strdup("in");
            outputs->filter_ctx = graphSource;
            inputs->name = av_strdup("out");
            inputs->filter_ctx = graphSink;
            // The frame is split because it is needed twice: one copy yields the palette, the
            // other is drawn with it. stats_mode=single gives a palette for each frame instead of
            // one for the stream, and new=1 makes paletteuse take up each new one.
            result = avfilter_graph_parse_ptr(graph,
                                              "split[a][b];[a]palettegen=stats_mode=single[p];"
                                              "[b][p]paletteuse=new=1:dither=sierra2_4a",
                                              &inputs, &outputs, nullptr);
        }
        avfilter_inout_free(&inputs);
        avfilter_inout_free(&outputs);
        if (result >= 0)
            result = avfilter_graph_config(graph, nullptr);
        if (result < 0)
            fail(OutputFile::Error::Failed, "cannot make the GIF's palettes: ", result);
    }

    // Sends `input` (nullptr: the end) through the palette's filters to the encoder.
    void filter(AVFrame *input)
    {
        // KEEP_REF leaves the caller's reference alone; without it the graph would take over the
        // frame and reset it.
        int result = av_buffersrc_add_frame_flags(graphSource, input, AV_BUFFERSRC_FLAG_KEEP_REF);
        if (result < 0)
            fail(OutputFile::Error::Failed, "cannot find a frame's palette: ", result);
        while ((result = av_buffersink_get_frame(graphSink, paletted)) >= 0) {
            encode(paletted);
            av_frame_unref(paletted);
        }
        // EAGAIN means the graph wants more input, EOF that it is drained. The end is not passed
        // on from here: finish() sends the encoder its own nullptr.
        if (result != AVERROR(EAGAIN) && result != AVERROR_EOF)
            fail(OutputFile::Error::Failed, "cannot find a frame's palette: ", result);
    }

    // Sends `input` (nullptr: the end) to the encoder, and what comes out of it to the file.
    void encode(AVFrame *input)
    {
        // The loop below empties the encoder on every call, so it has room for the next frame
        // here. It may hold several frames back, so one input can give no packet, one or several.
        int result = avcodec_send_frame(encoder, input);
        if (result < 0)
            fail(OutputFile::Error::Failed, "cannot encode a frame: ", result);
        while ((result = avcodec_receive_packet(encoder, packet)) >= 0) {
            // The muxer may have chosen another time base when it wrote the header. Matroska
            // counts milliseconds: at 25 frames a second, time stamp 3 becomes 120.
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // Takes over the packet's data and leaves the packet blank, ready for the next round.
            result = av_interleaved_write_frame(muxer, packet);
            if (result < 0)
                fail(OutputFile::Error::Failed, "", result);
        }
        if (result != AVERROR(EAGAIN) && result != AVERROR_EOF)
            fail(OutputFile::Error::Failed, "cannot encode a frame: ", result);
    }
};

// The order of the steps matters: options and flags have to be set before avcodec_open2(), the
// stream's parameters copied after it, and the header written once the stream is complete.
VideoEncoder::VideoEncoder(int descriptor, const std::string &path, const VideoFile::Settings &settings)
    : m_state(std::make_unique<State>())
{
    using Format = VideoFile::Format;
    // What goes wrong is told through the results, in the program's words: the libraries keep
    // quiet.
    av_log_set_level(AV_LOG_QUIET);
    State &state = *m_state;
    // VideoFile has checked the name and the settings.
    const std::optional<Format> format = VideoFile::formatOf(path);
    state.format = *format;
    state.settings = settings;
    state.descriptor = descriptor;
    state.name = path;

    // Both tables are indexed by the format's numeric value, so their entries must keep the
    // enumerators' order, and a new format needs one in each.
    static constexpr const char *Muxers[] = {"mp4", "webm", "matroska", "apng", "gif"};
    static constexpr const char *Encoders[] = {"libx264", "libvpx-vp9", "ffv1", "apng", "gif"};
    const auto index = std::size_t(*format);
    int result = avformat_alloc_output_context2(&state.muxer, nullptr, Muxers[index], nullptr);
    if (result < 0)
        state.fail(OutputFile::Error::Failed, "cannot write this format: ", result);
    // Keeps library version strings and the like out of the file, so that its bytes follow from
    // the pictures and settings.
    state.muxer->flags |= AVFMT_FLAG_BITEXACT;
    auto *buffer = static_cast<unsigned char *>(av_malloc(IoBufferBytes));
    state.io = avio_alloc_context(buffer, IoBufferBytes, 1, &state, nullptr, &State::write, &State::seek);
    if (!buffer || !state.io)
        throw std::bad_alloc();
    state.muxer->pb = state.io;
    // Marks the I/O context as ours: libavformat must not close it, as ~State() frees it.
    state.muxer->flags |= AVFMT_FLAG_CUSTOM_IO;

    const AVCodec *codec = avcodec_find_encoder_by_name(Encoders[index]);
    if (!codec)
        throw OutputFile::Error(OutputFile::Error::Failed,
                                path + ": this system's FFmpeg has no " + std::string(Encoders[index]) + " encoder");
    state.stream = avformat_new_stream(state.muxer, nullptr);
    state.encoder = avcodec_alloc_context3(codec);
    state.frame = av_frame_alloc();
    state.packet = av_packet_alloc();
    if (!state.stream || !state.encoder || !state.frame || !state.packet)
        throw std::bad_alloc();

    AVCodecContext &encoder = *state.encoder;
    encoder.width = settings.width;
    encoder.height = settings.height;
    // The rate becomes a fraction and its inverse the time unit: 25 gives 25/1 and 1/25 s, so a
    // frame's time stamp is simply its number.
    encoder.framerate = av_d2q(settings.framesPerSecond, 1 << 20);
    encoder.time_base = av_inv_q(encoder.framerate);
    encoder.thread_count = EncoderThreads;
    encoder.flags |= AV_CODEC_FLAG_BITEXACT;
    // Such containers keep the codec's headers once, in their own header, instead of in the
    // stream.
    if (state.muxer->oformat->flags & AVFMT_GLOBALHEADER)
        encoder.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const bool deep = settings.depth == 16;
    // The layout the caller's rows arrive in; 16-bit samples have their most significant byte
    // first.
    AVPixelFormat source = settings.alpha ? (deep ? AV_PIX_FMT_RGBA64BE : AV_PIX_FMT_RGBA)
                                          : (deep ? AV_PIX_FMT_RGB48BE : AV_PIX_FMT_RGB24);
    switch (*format) {
    case Format::Mp4:
    case Format::WebM:
        encoder.pix_fmt = settings.alpha ? AV_PIX_FMT_YUVA420P : AV_PIX_FMT_YUV420P;
        // These four only label the stream for players. The scaler set up at the end of the
        // constructor does the conversion, and the two must agree or the colours shift.
        encoder.color_primaries = AVCOL_PRI_BT709;
        encoder.color_trc = AVCOL_TRC_BT709;
        encoder.colorspace = AVCOL_SPC_BT709;
        encoder.color_range = AVCOL_RANGE_MPEG;
        av_opt_set_int(encoder.priv_data, "crf", settings.quality.value_or(VideoFile::defaultQuality(*format)), 0);
        if (*format == Format::WebM) {
            // Constant quality: VP9 takes the rate factor with a bit rate of 0.
            encoder.bit_rate = 0;
            av_opt_set_int(encoder.priv_data, "row-mt", 1, 0);
        } else {
            av_opt_set(encoder.priv_data, "preset", "medium", 0);
            // Where a side is not whole macroblocks of 16 pixels, x264's macroblock tree reads
            // memory it never wrote beyond the picture, and the bytes of the file would depend on
            // what the memory held: it is left out there.
            if (settings.width % 16 != 0 || settings.height % 16 != 0)
                av_opt_set(encoder.priv_data, "x264-params", "mbtree=0", 0);
        }
        break;
    case Format::Matroska:
        // RGB layouts throughout, so that nothing is lost to a colour conversion; addFrame()
        // rearranges the samples to match each of the four.
        encoder.pix_fmt = settings.alpha ? (deep ? AV_PIX_FMT_GBRAP16LE : AV_PIX_FMT_BGRA)
                                         : (deep ? AV_PIX_FMT_GBRP16LE : AV_PIX_FMT_BGR0);
        av_opt_set_int(encoder.priv_data, "slicecrc", 1, 0);
        // Selects version 3 of FFV1, the one that has the slice checksums asked for above.
        encoder.level = 3;
        break;
    case Format::AnimatedPng:
        // The APNG encoder takes the caller's layout as it is, so addFrame() only copies rows.
        encoder.pix_fmt = source;
        break;
    case Format::Gif:
        // The encoder gets palette indices, but the frames addFrame() fills hold `source` samples:
        // the graph stands between them.
        encoder.pix_fmt = AV_PIX_FMT_PAL8;
        state.openPalettes(settings, source);
        break;
    }
    result = avcodec_open2(state.encoder, codec, nullptr);
    // Not a failure to write but a refusal of what was asked for, hence the other kind of error;
    // x264, for one, takes no odd width or height in 4:2:0.
    if (result < 0)
        state.fail(OutputFile::Error::BadName,
                   std::string("the ") + VideoFile::codecName(*format) + " encoder refuses a "
                       + std::to_string(settings.width) + "x" + std::to_string(settings.height)
                       + " picture at these settings: ",
                   result);
    avcodec_parameters_from_context(state.stream->codecpar, state.encoder);
    state.stream->time_base = encoder.time_base;
    state.stream->avg_frame_rate = encoder.framerate;
    if (*format == Format::AnimatedPng)
        av_opt_set_int(state.muxer->priv_data, "plays", 0, 0);
    // May already write to the file, so a full disk can show here. From now on the stream's time
    // base is the muxer's choice.
    result = avformat_write_header(state.muxer, nullptr);
    if (result < 0)
        state.fail(OutputFile::Error::Failed, "", result);

    // A row 1920 pixels wide with alpha at 16 bits takes 1920 · 4 · 2 = 15360 bytes, and 1080 of
    // them 16588800. The products are formed in size_t, not int.
    const std::size_t rowBytes = std::size_t(settings.width) * (settings.alpha ? 4 : 3) * (deep ? 2 : 1);
    state.rows.resize(rowBytes * std::size_t(settings.height));
    if (fourTwoZero(*format)) {
        state.scaler
            = sws_getContext(settings.width, settings.height, source, settings.width, settings.height, encoder.pix_fmt,
                             SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr, nullptr, nullptr);
        if (!state.scaler)
            throw std::bad_alloc();
        // From full-range RGB to BT.709's limited-range YUV.
        const int *bt709 = sws_getCoefficients(SWS_CS_ITU709);
        // The 1 marks full-range input, the 0 limited-range output: black 0 becomes luma 16 and
        // white 255 becomes 235. The last three leave the picture alone: brightness 0, contrast
        // and saturation 1.0 in 16.16 fixed point.
        sws_setColorspaceDetails(state.scaler, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    }
}

// Takes the frames in showing order, as each gets the next time stamp. The picture is gathered
// whole first, then brought into the encoder's layout by one of four routes: scaler, plain copy,
// reordered bytes or separate planes.
void VideoEncoder::addFrame(const VideoFile::RowSource &rows)
{
    using Format = VideoFile::Format;
    State &state = *m_state;
    const VideoFile::Settings &settings = state.settings;
    const std::size_t rowBytes = state.rows.size() / std::size_t(settings.height);
    for (int y = 0; y < settings.height; ++y)
        rows(y, state.rows.data() + std::size_t(y) * rowBytes);
    // A frame of its own each time: the encoder may hold on to the one before.
    AVFrame &frame = *state.frame;
    // Drops our reference only; an encoder still using the old buffer has its own. It also resets
    // the fields, so all are set again, and format and size must be there before
    // av_frame_get_buffer().
    av_frame_unref(&frame);
    frame.format = state.graph ? state.graphFormat : state.encoder->pix_fmt;
    frame.width = settings.width;
    frame.height = settings.height;
    frame.color_primaries = state.encoder->color_primaries;
    frame.color_trc = state.encoder->color_trc;
    frame.colorspace = state.encoder->colorspace;
    frame.color_range = state.encoder->color_range;
    if (av_frame_get_buffer(&frame, 0) < 0)
        throw std::bad_alloc();
    // The encoders read the padding beyond each row: whatever the memory held before would reach
    // the file, and the bytes would depend on it.
    for (AVBufferRef *buffer : frame.buf)
        if (buffer)
            std::memset(buffer->data, 0, buffer->size);
    const int channels = settings.alpha ? 4 : 3;
    if (state.scaler) {
        const std::uint8_t *source[1] = {state.rows.data()};
        const int strides[1] = {int(rowBytes)};
        sws_scale(state.scaler, source, strides, 0, settings.height, frame.data, frame.linesize);
    } else if (state.format == Format::AnimatedPng || state.format == Format::Gif) {
        // Row by row, because linesize may be larger than rowBytes where the library aligns the
        // rows.
        for (int y = 0; y < settings.height; ++y)
            std::memcpy(frame.data[0] + std::ptrdiff_t(y) * frame.linesize[0],
                        state.rows.data() + std::size_t(y) * rowBytes, rowBytes);
    } else if (settings.depth == 8) {
        // BGR0 or BGRA, a byte each, the samples exactly.
        for (int y = 0; y < settings.height; ++y) {
            const std::uint8_t *in = state.rows.data() + std::size_t(y) * rowBytes;
            std::uint8_t *out = frame.data[0] + std::ptrdiff_t(y) * frame.linesize[0];
            for (int x = 0; x < settings.width; ++x, in += channels, out += 4) {
                // Red, green, blue turns into blue, green, red: 10, 20, 30 is stored as 30, 20,
                // 10. Without alpha the fourth byte is filled with 255.
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
                out[3] = channels == 4 ? in[3] : 255;
            }
        }
    } else {
        // Planes of green, blue, red (and alpha), 16-bit little-endian samples, exactly.
        static constexpr int Planes[] = {1, 2, 0, 3};
        for (int y = 0; y < settings.height; ++y) {
            const std::uint8_t *in = state.rows.data() + std::size_t(y) * rowBytes;
            for (int plane = 0; plane < channels; ++plane) {
                std::uint8_t *out = frame.data[plane] + std::ptrdiff_t(y) * frame.linesize[plane];
                for (int x = 0; x < settings.width; ++x) {
                    const std::uint8_t *sample
                        = in + (std::size_t(x) * std::size_t(channels) + std::size_t(Planes[plane])) * 2;
                    // Swaps the byte order: 0x12 0x34 in the row becomes 0x34 0x12 in the plane.
                    out[2 * x] = sample[1];
                    out[2 * x + 1] = sample[0];
                }
            }
        }
    }
    frame.pts = state.frames++;
    if (state.graph)
        state.filter(state.frame);
    else
        state.encode(state.frame);
}

// Drains front to back: the filter graph first, as it may still hand frames to the encoder, then
// the encoder, then the trailer. No frame can follow, since an encoder that was sent nullptr takes
// no more.
void VideoEncoder::finish()
{
    State &state = *m_state;
    if (state.graph)
        state.filter(nullptr);
    state.encode(nullptr);
    const int result = av_write_trailer(state.muxer);
    // Pushes out what still sits in the I/O buffer, so that an error in writing the last bytes is
    // seen by the test below. writeError is tested as well, for a failed write or seek that the
    // muxer did not report.
    avio_flush(state.io);
    if (result < 0 || state.io->error < 0 || state.writeError != 0)
        state.fail(OutputFile::Error::Failed, "", result < 0 ? result : state.io->error);
}

extern "C" {

// C linkage gives the function a plain symbol name. The caller owns the returned writer, and what
// the constructor throws passes through to it.
__attribute__((visibility("default"))) VideoWriter *zarnik1_open_video_writer(int descriptor, const std::string *name,
                                                                              const VideoFile::Settings *settings)
{
    return new VideoEncoder(descriptor, *name, *settings);
}

// A const at namespace scope is local to its file by default; this declaration, ahead of the
// definition, is what exports it.
__attribute__((visibility("default"))) extern const char zarnik1_video_module_version[];
const char zarnik1_video_module_version[] = ZARNIK_VERSION;
}
