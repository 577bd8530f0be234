#include "Util/QtCmdRunner.h"

#include "Util/ChildProcess.h"
#include "Util/CommandLine.h"
#include "Util/Trace.h"

#include <QElapsedTimer>

#include <cstring>

namespace Util {

namespace {

// How long one wait for output lasts before the reading thread looks at the stop flag again. There
// is no overall time-out: a silent program is simply waited for again.
constexpr int kWaitSliceMs = 100;
constexpr int kStartTimeoutMs = 30000;
constexpr qint64 kReadChunk = 2048;

// "\r\n" and a lone "\r" become "\n", within the chunk that was read.
void appendNormalised(std::string& buffer, const char* data, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (c == '\r') {
            buffer.push_back('\n');
            if (i + 1 < size && data[i + 1] == '\n')
                ++i;
        } else {
            buffer.push_back(c);
        }
    }
}

} // namespace

QtCmdRunner::QtCmdRunner(const CommandLine& cmd)
    : QtCmdRunner(cmd, false, "QtCmdRunner")
{
}

QtCmdRunner::QtCmdRunner(const std::string& program, const std::vector<std::string>& arguments)
    : QtCmdRunner(CommandLine::FromList(program, arguments), false, "QtCmdRunner")
{
}

QtCmdRunner::QtCmdRunner(const CommandLine& cmd, bool stdoutOnly, const char* traceName)
    : m_cmd(cmd)
    , m_traceName(traceName)
{
    if (m_cmd.text.empty())
        m_cmd.text = CommandLine::ToText(m_cmd.program, m_cmd.arguments);
    setUp(stdoutOnly);
}

void QtCmdRunner::setUp(bool stdoutOnly)
{
    m_process = new ChildProcess();
    if (stdoutOnly) {
        m_process->setProcessChannelMode(QProcess::SeparateChannels);
        m_process->setReadChannel(QProcess::StandardOutput);
        m_process->setStandardErrorFile(QProcess::nullDevice());
    } else {
        m_process->setProcessChannelMode(QProcess::MergedChannels);
    }
    connect(m_process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &QtCmdRunner::slot_onCmdProcess_finished);
}

QtCmdRunner::~QtCmdRunner()
{
    if (m_process) {
        if (m_process->state() != QProcess::NotRunning) {
            m_process->kill();
            m_process->waitForFinished(30000);
        }
        m_process->disconnect(this);
        delete m_process;
        m_process = nullptr;
    }
}

bool QtCmdRunner::Start()
{
    if (m_started || m_outputEnded)
        return false;
    if (m_stopRequested.load()) {
        // Stopped before it began: nothing to start, nothing to kill.
        m_outputEnded = true;
        return false;
    }
    QStringList args = StringListToQStringList(m_cmd.arguments);
    m_process->start(QString::fromStdString(m_cmd.program), args, QIODevice::ReadWrite);
    // The start is waited for in slices, so that a stop ends the wait within moments.
    QElapsedTimer clock;
    clock.start();
    while (m_process->state() == QProcess::Starting && !m_stopRequested.load() &&
           clock.elapsed() < kStartTimeoutMs)
        m_process->waitForStarted(kWaitSliceMs);
    if (m_process->state() == QProcess::Starting) {
        // Stopped (or given up) while starting: the program is ended through its own handle.
        m_process->kill();
        m_process->waitForFinished(kStartTimeoutMs);
        m_killSent = true;
        m_failedToStart.store(!m_stopRequested.load());
        m_outputEnded = true;
        return false;
    }
    if (m_process->state() == QProcess::NotRunning && !m_finished.load()) {
        m_failedToStart.store(true);
        m_outputEnded = true;
        return false;
    }
    m_started = true;
    if (m_process->state() == QProcess::Running)
        m_pid.store(static_cast<int>(m_process->processId()));
    // A stop that arrived while the program was being started ends it now.
    if (m_stopRequested.load()) {
        m_process->kill();
        m_killSent = true;
    }
    return true;
}

int QtCmdRunner::GetProcessId() const
{
    return m_pid.load();
}

bool QtCmdRunner::IsCompleted() const
{
    return isCompleted.load();
}

std::string QtCmdRunner::ReadStdout()
{
    for (;;) {
        const std::size_t p = m_buffer.find('\n');
        if (p != std::string::npos) {
            std::string line = m_buffer.substr(0, p + 1);
            m_buffer.erase(0, p + 1);
            return line;
        }
        if (m_outputEnded) {
            std::string rest;
            rest.swap(m_buffer);
            if (!isCompleted.exchange(true))
                Util::Trace(std::string(" ") + m_traceName + "::ReadStdout, this->isCompleted = true");
            return rest;
        }
        fillBuffer();
    }
}

bool QtCmdRunner::fillBuffer()
{
    if (!m_started) {
        m_outputEnded = true;
        return false;
    }
    if (m_stopRequested.load() && !m_killSent && m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_killSent = true;
    }
    char chunk[kReadChunk];
    const qint64 n = m_process->read(chunk, kReadChunk);
    if (n > 0) {
        // A NUL byte ends what the chunk contributes.
        const void* nul = std::memchr(chunk, '\0', static_cast<std::size_t>(n));
        const std::size_t size = nul ? static_cast<const char*>(nul) - chunk : static_cast<std::size_t>(n);
        appendNormalised(m_buffer, chunk, size);
        return true;
    }
    if (n < 0) {
        // The process no longer runs and everything it wrote has been read.
        markOutputEnded();
        return false;
    }
    // Nothing yet. The process's end is noticed inside this wait: the finished slot runs here.
    m_process->waitForReadyRead(kWaitSliceMs);
    return true;
}

void QtCmdRunner::markOutputEnded()
{
    m_outputEnded = true;
}

void QtCmdRunner::RequestStop()
{
    m_stopRequested.store(true);
}

bool QtCmdRunner::IsStopRequested() const
{
    return m_stopRequested.load();
}

bool QtCmdRunner::HasFinished() const
{
    return m_finished.load();
}

int QtCmdRunner::GetExitCode() const
{
    return m_exitCode.load();
}

bool QtCmdRunner::IsCrashExit() const
{
    return m_crashExit.load();
}

bool QtCmdRunner::FailedToStart() const
{
    return m_failedToStart.load();
}

std::string QtCmdRunner::GetErrorText() const
{
    return m_process ? m_process->errorString().toStdString() : std::string();
}

qint64 QtCmdRunner::GetNativePid() const
{
    return (m_process && m_process->state() != QProcess::NotRunning) ? m_process->processId() : -1;
}

const std::string& QtCmdRunner::GetCommandText() const
{
    return m_cmd.text;
}

void QtCmdRunner::slot_onCmdProcess_finished()
{
    m_exitCode.store(m_process->exitCode());
    m_crashExit.store(m_process->exitStatus() == QProcess::CrashExit);
    m_pid.store(-1);
    m_finished.store(true);
    Util::Trace("slot_onCmdProcess_finished.");
}

QtCmdRunnerFFprobe::QtCmdRunnerFFprobe(const CommandLine& cmd)
    : QtCmdRunner(cmd, true, "QtCmdRunnerFFprobe")
{
}

QtCmdRunnerFFprobe::QtCmdRunnerFFprobe(const std::string& program, const std::vector<std::string>& arguments)
    : QtCmdRunner(CommandLine::FromList(program, arguments), true, "QtCmdRunnerFFprobe")
{
}

} // namespace Util
