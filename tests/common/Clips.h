#pragma once
// Tiny real video clips for tests, made with the system's ffmpeg from its test pattern and a sine tone
// (yuv420p). Each distinct clip is encoded once per test program run and copied from there, so asking for
// the same clip again (under any name, in any folder) costs a file copy.
//
//     TestSupport::Clip shape;              // 320x240, 25 fps, 1 s, with audio, .mp4
//     TestSupport::Clip hd(1280, 720, 5);   // 1280x720, 5 s, the rest as above
//     shape.audio = false;
//     shape.rotate = 90;                    // a display matrix asking for a clockwise quarter turn
//     QString path = TestSupport::makeClip(shape, folder, "my clip.mkv");  // container from the name
//
// Failures (ffmpeg missing, a shape it cannot encode) make the returned path empty and print ffmpeg's
// messages; tests QVERIFY the result.

#include <QString>
#include <QStringList>

namespace TestSupport {

struct Clip
{
    Clip() = default;
    // A clip of that size and length; the other members keep their defaults.
    Clip(int width, int height, double duration)
        : width(width), height(height), duration(duration)
    {
    }

    QString pattern = QStringLiteral("testsrc"); // lavfi picture source: "testsrc", "color" (black), ...
    int width = 320;
    int height = 240;
    QString rate = QStringLiteral("25");       // frame rate as ffmpeg reads it: "25", "30000/1001", "15"
    double duration = 1.0;                    // seconds
    bool audio = true;                        // a 440 Hz sine tone, 44.1 kHz
    int rotate = 0;                           // clockwise turn (90, 180, 270) the file's display matrix
                                              // asks for (the prober's rotation=-90 is 90); MP4/MOV only
    QString extension = QStringLiteral("mp4"); // container when makeClip() is given no file name
    QStringList extraArgs;                    // more encoder options (codecs, bitrates), before the output
};

// The clip, made (or found) in this run's clip cache; empty on failure.
QString clipPath(const Clip& shape);
// The clip copied into `folder` (created when missing) as `fileName`; the container follows the
// extension of `fileName` (which wins over shape.extension). Overwrites a file of that name. Empty on
// failure.
QString makeClip(const Clip& shape, const QString& folder, const QString& fileName);
// Shorthand for the common case.
QString makeClip(int width, int height, bool audio, const QString& folder, const QString& fileName);

// Inputs of shapes that real media brings and the plain pattern does not, each as small as shows it.
enum class OddClip
{
    AudioOnly,      // a sine tone, no video (1 s)
    AudioWithCover, // a sine tone and a cover picture (an attached picture stream)
    VideoWithCover, // 480x270 video and audio (1 s) with a larger 640x640 cover picture (stored last)
    TwoVideoSizes,  // 480x270 video of 3 s, then a 1280x720 stream of two frames (1 s), then audio
    Truncated,      // 480x270 video and audio of 4 s whose file is cut off half-way (index at the front)
    NotMedia,       // bytes that no prober reads as media
    // 480x270 video and audio of 2 s, fragmented (an empty index up front, as
    // "-movflags frag_keyframe+empty_moov" writes it), whose movie, track and media headers then give
    // the duration 0xFFFFFFFF ticks: the prober takes it for days long. MP4 only.
    FragmentedEndlessHeaders,
};
// The odd clip written to `folder` as `fileName` (container from its extension); empty on failure.
QString makeOddClip(OddClip kind, const QString& folder, const QString& fileName);

// Writes `bytes` into the named pipe `fifo` and closes it; blocks until a reader has opened the pipe.
// A prober or encoder given the pipe as its input waits on it until then.
void feedPipe(const QString& fifo, const QByteArray& bytes);

// The ffmpeg the clips are made with (the test run folder's bin/encoder.exe, else ffmpeg on PATH).
QString ffmpegProgram();
// The ffprobe of the run folder (bin/mediainfo.exe), else ffprobe on PATH.
QString ffprobeProgram();

} // namespace TestSupport
