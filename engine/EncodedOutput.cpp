#include "engine/EncodedOutput.h"

#include "Util/LogUtil.h"
#include "Util/OSUtil.h"
#include "Util/StringUtil.h"
#include "Util/TxtUtil.h"
#include "engine/FFprobeUtil.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A run whose output falls short of the probed duration by more than both of these (a truncated or
// damaged input, an output cut short) has not converted the video.
const double kMostShortfallFraction = 0.05;
const int kMostShortfallMs = 1000;

// A prober that gave no answer about an output (a busy machine, a slow disk) is asked once more,
// with this many times its usual wait.
const int kOutputProbeRetryFactor = 4;

// The name as the encoder was given it: the runner passes its arguments in the local encoding.
QByteArray localName(const std::string& path)
{
    return QFile::encodeName(QString::fromStdString(path));
}

bool sameFile(const EncodedOutput::Identity& a, const EncodedOutput::Identity& b)
{
    return a.exists && b.exists && a.device == b.device && a.inode == b.inode;
}

std::string seconds(int ms)
{
    return StringUtil::double_to_fixed_str(ms / 1000.0, 2);
}

// The length of a written output as the prober reads it. A prober that gave no answer measured
// nothing: it is asked again with more time, and when it still gives none, `measured` is false and
// `failure` says why; so it is for a file it may not read and for media it gives no duration for.
struct OutputLength
{
    bool measured = false;
    int ms = 0;
    std::string failure;
};

OutputLength outputLength(const std::string& output, const std::atomic<bool>& stop)
{
    OutputLength length;
    // A file this user may not read gives the prober nothing to read either; that is no length of 0.
    const int fd = ::open(localName(output).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        length.failure = "the output cannot be read: " + OSUtil::ErrorText(errno);
        return length;
    }
    ::close(fd);
    FFprobeUtil::ProbeResult probe = FFprobeUtil::Probe(output, &stop);
    if (!probe.answered && !stop) {
        LogUtil::LogInfo("JobV3::ffmpegThreadMethod,the probe of the output gave no answer (" + probe.failure +
                         "), probing again with more time:" + output);
        probe = FFprobeUtil::Probe(output, &stop, FFprobeUtil::GetProbeTimeoutMs() * kOutputProbeRetryFactor);
    }
    if (!probe.answered) {
        length.failure = probe.failure;
        return length;
    }
    length.measured = true;
    // No media at all is no output: it lasts nothing. Media without a duration cannot be measured.
    if (probe.info["IsMediaFile"] != "true")
        return length;
    length.ms = FFprobeUtil::GivenDurationMs(probe.info);
    if (length.ms < 0) {
        length.measured = false;
        length.ms = 0;
        length.failure = "the prober gives no duration for it";
    }
    return length;
}

// Seconds a stream of the input lasts, or NaN when the report does not tell.
double streamLength(const FFprobeUtil::Times& stream, double containerStart)
{
    if (stream.duration > 0)
        return stream.duration;
    if (!(stream.durationTag > 0))
        return NAN;
    // Matroska's tag is the stream's last timestamp, counted from 0.
    const double start = std::isfinite(stream.start) ? stream.start
                                                     : (std::isfinite(containerStart) ? containerStart : 0.0);
    const double length = stream.durationTag - std::max(0.0, start);
    return length > 0 ? length : NAN;
}

// Containers whose duration is their last timestamp, counted from 0 whatever their first one is.
bool durationIsLastTimestamp(const std::string& formatName)
{
    for (const std::string& name : StringUtil::split(formatName, ',')) {
        if (name == "matroska" || name == "webm" || name == "mov" || name == "mp4")
            return true;
    }
    return false;
}

} // namespace

EncodedOutput::Identity EncodedOutput::IdentityOf(const std::string& path)
{
    Identity identity;
    struct stat st;
    if (::lstat(localName(path).constData(), &st) != 0) {
        identity.error = errno;
        return identity;
    }
    identity.exists = true;
    identity.regular = S_ISREG(st.st_mode);
    identity.device = st.st_dev;
    identity.inode = st.st_ino;
    identity.size = static_cast<long long>(st.st_size);
    return identity;
}

EncodedOutput::EncodedOutput(std::string path, const CommandLine& cmd)
    : m_path(std::move(path))
{
    // The generator's command ends with the output, given as "file:" when it is a relative path.
    if (!m_path.empty()) {
        for (const std::string& argument : cmd.arguments) {
            if (argument == m_path || argument == "file:" + m_path) {
                m_written = true;
                break;
            }
        }
    }
}

void EncodedOutput::Look()
{
    if (m_own.exists || m_path.empty())
        return;
    const Identity now = IdentityOf(m_path);
    if (now.exists && now.regular)
        m_own = now;
}

int EncodedOutput::RequiredLengthMs(const FFprobeUtil::Timing& input)
{
    double seconds = NAN;
    const double containerStart = input.container.start;
    if (input.hasVideo)
        seconds = streamLength(input.video, containerStart);
    if (input.hasAudio) {
        const double audio = streamLength(input.audio, containerStart);
        if (std::isnan(seconds) || audio > seconds)
            seconds = audio;
    }
    if (std::isnan(seconds) && input.container.duration > 0) {
        seconds = input.container.duration;
        if (durationIsLastTimestamp(input.formatName) && input.container.start > 0 &&
            input.container.start < seconds)
            seconds -= input.container.start;
    }
    return FFprobeUtil::PlausibleDurationMs(seconds, input.fileSize);
}

bool EncodedOutput::IsShortOf(int expectedMs, int reachedMs)
{
    const int shortMs = expectedMs - reachedMs;
    return shortMs > kMostShortfallMs && shortMs > expectedMs * kMostShortfallFraction;
}

std::string EncodedOutput::CleanExitFailure(const std::string& writeError, int expectedMs, int reachedMs,
                                            const std::atomic<bool>& stop, const std::string& jobId) const
{
    const Identity now = IdentityOf(m_path);
    // An output that is gone or replaced says what happened; the encoder's errors about it then
    // follow from that (an MP4 deleted while written cannot be opened again: "No such file").
    if (m_written) {
        const std::string moved = movedFailure(now);
        if (!moved.empty())
            return moved;
    }
    // The encoder's own word on what it could not write tells the cause.
    if (!writeError.empty())
        return "the encoder could not write the output: " + writeError;
    if (!m_written)
        return std::string();
    if (now.size <= static_cast<long long>(TxtUtil::kCreatedTextFileSize))
        return "the output is empty";
    // Without a known duration an encoder that exits 0 has converted what there was.
    if (expectedMs <= 0)
        return std::string();
    return lengthFailure(expectedMs, reachedMs, stop, jobId);
}

std::string EncodedOutput::movedFailure(const Identity& now) const
{
    if (!now.exists) {
        if (now.error == ENOENT || now.error == ENOTDIR)
            return "the output is gone";
        return "the output cannot be found: " + OSUtil::ErrorText(now.error);
    }
    if (!now.regular)
        return m_own.exists ? "the output was replaced by another file, one that is no regular file"
                            : "the output is no regular file";
    if (m_own.exists && !sameFile(now, m_own))
        return "the output was replaced by another file";
    return std::string();
}

std::string EncodedOutput::lengthFailure(int expectedMs, int reachedMs, const std::atomic<bool>& stop,
                                         const std::string& jobId) const
{
    // The encoder's clock says little on its own: at a few frames per second its last report is
    // seconds short of a whole output (the start of its last frame, less the frames its reordering
    // held back), and an encoder that could not finish the file reports a full clock all the same.
    // The file's own length tells; a stop ends that probe early.
    const OutputLength output = outputLength(m_path, stop);
    if (stop)
        return std::string();
    if (!output.measured) {
        // No answer is no length of 0: the encoder's clean exit decides.
        LogUtil::LogInfo("JobV3::ffmpegThreadMethod,the length of the output could not be checked (" + output.failure +
                         "); the encoder exited 0, jobID:" + jobId);
        return std::string();
    }
    if (!IsShortOf(expectedMs, output.ms))
        return std::string();
    if (IsShortOf(expectedMs, reachedMs))
        return "the output is short: the encoder reached " + seconds(reachedMs) + " s of the probed " +
               seconds(expectedMs) + " s";
    return "the output is short: it lasts " + seconds(output.ms) + " s of the probed " + seconds(expectedMs) + " s";
}

void EncodedOutput::RemoveIfEmpty() const
{
    const Identity now = IdentityOf(m_path);
    if (!now.exists || !now.regular || now.size > static_cast<long long>(TxtUtil::kCreatedTextFileSize))
        return;
    if (m_own.exists && !sameFile(now, m_own)) {
        LogUtil::LogInfo("JobV3::ffmpegThreadMethod,the empty output is not the file the failed run wrote, left as it "
                         "is:" + m_path);
        return;
    }
    QFile file(QString::fromStdString(m_path));
    if (now.size > 0) {
        if (!file.open(QIODevice::ReadOnly) ||
            file.readAll() != QByteArray(TxtUtil::kCreatedTextFileBytes,
                                         static_cast<int>(TxtUtil::kCreatedTextFileSize)))
            return;
        file.close();
    }
    if (file.remove())
        LogUtil::LogInfo("JobV3::ffmpegThreadMethod,removed the empty output of the failed run:" + m_path);
}
