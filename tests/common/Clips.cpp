/*
 * Makes small media clips by running ffmpeg on lavfi test sources and keeps each distinct clip in
 * a per-run cache folder. clipPath() and makeClip() both go through cachedClip(), which turns the
 * shape into encoder arguments, hashes them into a file name, and encodes only when that file is
 * missing; makeClip() then copies the cached file. A rotation is added by a second stream-copy
 * pass. makeOddClip() is never cached: it encodes straight to the target and may then cut the file
 * or patch its headers. One mutex serializes cache lookups, encoding and the creation of the
 * fallback folder.
 */
#include "tests/common/Clips.h"

#include "tests/common/TestMain.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace TestSupport {

namespace {

// Held for the whole of a cachedClip() call, so two threads asking for the same clip never encode
// into the same partial file at once.
QMutex g_cacheMutex;
// Used only when homeDir() is empty; made on first need and kept for the rest of the program, so
// every clip of the run lands in one folder.
std::unique_ptr<QTemporaryDir> g_fallbackCache;

// The per-run cache lies in the run's temporary home, which the test harness removes at the end.
QString cacheDir()
{
    QString base = homeDir();
    if (base.isEmpty()) {
        if (!g_fallbackCache)
            g_fallbackCache = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/vidmora-clips-XXXXXX"));
        base = g_fallbackCache->path();
    }
    const QString dir = base + QStringLiteral("/.clip-cache");
    QDir().mkpath(dir);
    return dir;
}

// A program under the run folder's bin wins over PATH; with neither, the bare name is returned,
// QProcess fails to start it, and runFfmpeg() reports the failure.
QString programInRunFolder(const QString& linkName, const QString& systemName)
{
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/bin/") + linkName;
    if (QFileInfo::exists(beside))
        return beside;
    const QString found = QStandardPaths::findExecutable(systemName);
    return found.isEmpty() ? systemName : found;
}

// For a default Clip the picture input is "testsrc=size=320x240:rate=25:duration=1.000"; the
// two-argument arg() fills %4 with the rate and %5 with the seconds.
QStringList encoderArguments(const Clip& shape, const QString& output)
{
    const QString seconds = QString::number(shape.duration, 'f', 3);
    QStringList args{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                     QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                     QStringLiteral("%1=size=%2x%3:rate=%4:duration=%5")
                         .arg(shape.pattern)
                         .arg(shape.width)
                         .arg(shape.height)
                         .arg(shape.rate, seconds)};
    if (shape.audio) {
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(seconds);
    }
    args << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p");
    // These come after the pixel format and before the output name, so they are output options.
    args << shape.extraArgs;
    // The container follows the output's extension, as for any output of the encoder.
    args << output;
    return args;
}

// Success needs ffmpeg to end within 120 s with a normal exit, code 0 and a non-empty output.
// Otherwise the command and its merged output go to stderr and the output is deleted, so a partial
// file never looks like a finished clip.
bool runFfmpeg(const QStringList& args, const QString& output)
{
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start(ffmpegProgram(), args);
    const bool ended = ffmpeg.waitForFinished(120000);
    const QByteArray messages = ffmpeg.readAll();
    if (!ended || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0 ||
        QFileInfo(output).size() == 0) {
        std::fprintf(stderr, "Clips: ffmpeg %s failed:\n%s\n", qPrintable(args.join(QLatin1Char(' '))),
                     messages.constData());
        QFile::remove(output);
        return false;
    }
    return true;
}

// "my clip.mkv" gives "mkv"; a name with no suffix gives the fallback.
QString extensionOf(const QString& fileName, const QString& fallback)
{
    const QString suffix = QFileInfo(fileName).suffix();
    return suffix.isEmpty() ? fallback : suffix;
}

// The output is named "clip.<ext>" rather than the real path, so the key depends only on the shape
// and the container. The separator 0x1f keeps neighbouring arguments from joining into the same
// text, and the first 16 hex digits of the SHA-1 become the file name.
QString cachedClip(const Clip& shape, const QString& extension)
{
    // The cache key is the whole command, so any change of the shape is a different clip.
    const QStringList keyArgs = encoderArguments(shape, QStringLiteral("clip.") + extension)
                                << QStringLiteral("rotate=%1").arg(shape.rotate);
    const QByteArray key =
        QCryptographicHash::hash(keyArgs.join(QChar(0x1f)).toUtf8(), QCryptographicHash::Sha1).toHex().left(16);

    QMutexLocker lock(&g_cacheMutex);
    const QString path = cacheDir() + QStringLiteral("/") + QString::fromLatin1(key) + QStringLiteral(".") + extension;
    // Only a complete file ever reaches this name, since encoding goes to a partial name and is
    // renamed last, so any non-empty file here is a hit.
    if (QFileInfo(path).size() > 0)
        return path;

    // The name ends with the extension again because ffmpeg picks the container from it, for
    // example "<key>.mp4.part.mp4".
    const QString partial = path + QStringLiteral(".part.") + extension;
    if (!runFfmpeg(encoderArguments(shape, partial), partial))
        return QString();
    if (shape.rotate % 360 != 0) {
        // This ffmpeg drops a "rotate" tag when it encodes and, on a stream copy, turns it into a
        // display matrix that reads the angle counter-clockwise: tag 270 is what the prober then
        // reports as rotation=-90, a clockwise quarter turn.
        const QString turned = path + QStringLiteral(".turned.") + extension;
        // For rotate 90: (360 − 90) % 360 = 270, the tag that the comment above says reads as a
        // clockwise quarter turn. For 270 the tag is 90, and for 180 it stays 180.
        const int counterClockwise = ((360 - shape.rotate % 360) % 360);
        const QStringList copyArgs{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                                   QStringLiteral("-y"), QStringLiteral("-i"), partial, QStringLiteral("-map"),
                                   QStringLiteral("0"), QStringLiteral("-c"), QStringLiteral("copy"),
                                   QStringLiteral("-metadata:s:v:0"), QStringLiteral("rotate=%1").arg(counterClockwise),
                                   turned};
        const bool copied = runFfmpeg(copyArgs, turned);
        // The unrotated encode is removed in every case; on success the turned file takes its
        // name, so the final rename below serves both paths.
        QFile::remove(partial);
        if (!copied || !QFile::rename(turned, partial))
            return QString();
    }
    // QFile::rename does not overwrite an existing file, so an empty leftover at the final name
    // would otherwise block it.
    QFile::remove(path);
    if (!QFile::rename(partial, path))
        return QString();
    return path;
}

// The caller must ensure at + 4 ≤ bytes.size(); the box loop keeps at + 8 ≤ end.
quint32 bigEndian32(const QByteArray& bytes, qint64 at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData() + at);
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

// Sets the duration of every version-0 "mvhd", "tkhd" and "mdhd" box within [begin, end) to
// 0xFFFFFFFF, descending into the boxes that hold them; the number of boxes changed.
int patchHeaderDurations(QByteArray& bytes, qint64 begin, qint64 end)
{
    int patched = 0;
    qint64 at = begin;
    while (at + 8 <= end) {
        // Box sizes 0 and 1 (to end of file, and a 64-bit size) are below 8, so the scan stops
        // there rather than misreading them.
        const qint64 size = bigEndian32(bytes, at);
        const QByteArray type = bytes.mid(int(at + 4), 4);
        if (size < 8 || at + size > end)
            break;
        // The duration's offset in a version-0 box: after size, type, version and flags, and the
        // creation and modification times, the timescale (movie and media) or track id and a
        // reserved word (track).
        qint64 durationAt = -1;
        if (type == "mvhd" || type == "mdhd")
            durationAt = at + 24;
        else if (type == "tkhd")
            durationAt = at + 28;
        // The byte after size and type is the version; version-1 boxes hold 64-bit times, so the
        // offsets above do not apply and they are skipped. The duration must also lie inside the
        // box.
        if (durationAt >= 0 && bytes.at(int(at + 8)) == 0 && durationAt + 4 <= at + size) {
            bytes.replace(int(durationAt), 4, QByteArray(4, char(0xFF)));
            ++patched;
        } else if (type == "moov" || type == "trak" || type == "mdia") {
            patched += patchHeaderDurations(bytes, at + 8, at + size);
        }
        // Steps to the next sibling box at the same level.
        at += size;
    }
    return patched;
}

} // namespace

QString ffmpegProgram()
{
    return programInRunFolder(QStringLiteral("encoder.exe"), QStringLiteral("ffmpeg"));
}

QString ffprobeProgram()
{
    return programInRunFolder(QStringLiteral("mediainfo.exe"), QStringLiteral("ffprobe"));
}

QString clipPath(const Clip& shape)
{
    return cachedClip(shape, shape.extension);
}

QString makeClip(const Clip& shape, const QString& folder, const QString& fileName)
{
    // The container comes from the target name, so "a.mkv" and "b.mkv" share one cache entry while
    // "a.mp4" is a different one.
    const QString source = cachedClip(shape, extensionOf(fileName, shape.extension));
    if (source.isEmpty())
        return QString();
    if (!QDir().mkpath(folder))
        return QString();
    const QString target = QDir(folder).filePath(fileName);
    // QFile::copy does not overwrite, so an older file of that name is removed first.
    QFile::remove(target);
    if (!QFile::copy(source, target))
        return QString();
    // Copies are made writable so tests may change or delete them.
    QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::WriteOwner);
    return target;
}

QString makeOddClip(OddClip kind, const QString& folder, const QString& fileName)
{
    if (!QDir().mkpath(folder))
        return QString();
    const QString target = QDir(folder).filePath(fileName);
    QFile::remove(target);
    const QStringList quiet{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                            QStringLiteral("-y")};
    auto lavfi = [](const QString& graph) { return QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"),
                                                               QStringLiteral("-i"), graph}; };
    const QStringList tone = lavfi(QStringLiteral("sine=frequency=440:sample_rate=44100:duration=1"));
    QStringList args = quiet;
    switch (kind) {
    case OddClip::AudioOnly:
        args << tone << QStringLiteral("-c:a") << QStringLiteral("aac");
        break;
    case OddClip::AudioWithCover:
    case OddClip::VideoWithCover: {
        // The cover is added by a stream copy; the MP4 muxer writes it after the other streams.
        const QString cover = target + QStringLiteral(".cover.jpg");
        // The base takes the target's container (mp4 when the name has no suffix) so the stream
        // copy below can keep its streams.
        const QString base = target + QStringLiteral(".base.") + extensionOf(fileName, QStringLiteral("mp4"));
        QStringList coverArgs = quiet;
        coverArgs << lavfi(QStringLiteral("color=c=red:size=640x640")) << QStringLiteral("-frames:v")
                  << QStringLiteral("1") << cover;
        QStringList baseArgs = quiet;
        // With audio only, the base has no video and the cover becomes video stream 0; with
        // VideoWithCover the base's video is stream 0 and the cover is stream 1, which is the
        // index the disposition below picks.
        baseArgs << (kind == OddClip::VideoWithCover ? lavfi(QStringLiteral("testsrc=size=480x270:rate=25:duration=1"))
                                                     : QStringList())
                 << tone;
        if (kind == OddClip::VideoWithCover)
            baseArgs << QStringList{"-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast"};
        baseArgs << QStringLiteral("-c:a") << QStringLiteral("aac") << base;
        // If the cover fails the base is not encoded. Both helper files are removed below whatever
        // the outcome.
        const bool made = runFfmpeg(coverArgs, cover) && runFfmpeg(baseArgs, base);
        args << QStringList{"-i", base, "-i", cover, "-map", "0", "-map", "1", "-c", "copy",
                            QStringLiteral("-disposition:v:%1").arg(kind == OddClip::VideoWithCover ? 1 : 0),
                            "attached_pic", target};
        const bool combined = made && runFfmpeg(args, target);
        QFile::remove(cover);
        QFile::remove(base);
        return combined ? target : QString();
    }
    case OddClip::TwoVideoSizes:
        args << lavfi(QStringLiteral("testsrc=size=480x270:rate=25:duration=3"))
             << lavfi(QStringLiteral("color=c=red:size=1280x720:rate=2:duration=1"))
             << lavfi(QStringLiteral("sine=frequency=440:sample_rate=44100:duration=3"))
             << QStringList{"-map", "0", "-map", "1", "-map", "2", "-pix_fmt", "yuv420p", "-c:v", "libx264",
                            "-preset", "ultrafast", "-c:a", "aac"};
        break;
    case OddClip::Truncated:
        args << lavfi(QStringLiteral("testsrc=size=480x270:rate=25:duration=4"))
             << lavfi(QStringLiteral("sine=frequency=440:sample_rate=44100:duration=4"))
             << QStringList{"-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac",
                            "-movflags", "+faststart"};
        break;
    case OddClip::FragmentedEndlessHeaders:
        args << lavfi(QStringLiteral("testsrc=size=480x270:rate=25:duration=2"))
             << lavfi(QStringLiteral("sine=frequency=440:sample_rate=44100:duration=2"))
             << QStringList{"-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac",
                            "-movflags", "frag_keyframe+empty_moov"};
        break;
    case OddClip::NotMedia: {
        QFile file(target);
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        QByteArray bytes;
        // The content is the same 4096 bytes on every call.
        for (int i = 0; i < 4096; ++i)
            bytes.append(char((i * 7919 + 13) % 251));
        file.write(bytes);
        return target;
    }
    }
    args << target;
    if (!runFfmpeg(args, target))
        return QString();
    // With +faststart the index sits at the front, so halving the file cuts into the media data
    // after it while the index stays whole.
    if (kind == OddClip::Truncated && !QFile::resize(target, QFileInfo(target).size() / 2))
        return QString();
    if (kind == OddClip::FragmentedEndlessHeaders) {
        QFile file(target);
        if (!file.open(QIODevice::ReadWrite))
            return QString();
        QByteArray bytes = file.readAll();
        // One movie header, and a track and a media header for each of the two streams.
        if (patchHeaderDurations(bytes, 0, bytes.size()) != 5 || !file.seek(0) || file.write(bytes) != bytes.size())
            return QString();
    }
    return target;
}

void feedPipe(const QString& fifo, const QByteArray& bytes)
{
    QFile pipe(fifo);
    // Opening a FIFO for writing blocks until a reader opens it. An open failure returns quietly,
    // and Unbuffered passes the write straight to the pipe.
    if (pipe.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        pipe.write(bytes);
        pipe.close();
    }
}

QString makeClip(int width, int height, bool audio, const QString& folder, const QString& fileName)
{
    Clip shape;
    shape.width = width;
    shape.height = height;
    shape.audio = audio;
    return makeClip(shape, folder, fileName);
}

} // namespace TestSupport
