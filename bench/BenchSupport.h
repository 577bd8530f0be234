#pragma once
// What the benchmarks share: their report stream, their home folder, the calling thread's CPU clock and their
// few options.

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QString>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace Bench {

// Where the figures go; a benchmark whose program traces to standard output points this elsewhere.
inline FILE* g_report = stdout;

inline void report(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline void report(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(g_report, format, args);
    va_end(args);
    std::fflush(g_report);
}

// The figures alone on standard output: the report keeps the real standard output, and the program's
// own traces, written there too, go to /dev/null.
inline void reportFiguresOnly()
{
    g_report = fdopen(dup(STDOUT_FILENO), "w");
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, STDOUT_FILENO);
    close(devNull);
}

// Points everything the program writes for a user (its data, settings and logs) below `home`, and
// keeps the shutdown after the last job from reaching the machine.
inline void useHome(const std::string& home)
{
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    ::setenv("VIDMORA_NO_SHUTDOWN", "1", 1);
}

// The same, with a runtime folder of the home's own (the hand-over's socket lies there).
inline void useHomeWithRuntime(const QString& home)
{
    useHome(home.toStdString());
    const QString runtime = home + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ::setenv("XDG_RUNTIME_DIR", runtime.toUtf8().constData(), 1);
}

// CPU seconds of the calling thread alone.
inline double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// The number after `name` on the command line, or `fallback`.
inline int argValue(int argc, char** argv, const char* name, int fallback)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == name)
            return std::atoi(argv[i + 1]);
    }
    return fallback;
}

inline bool hasFlag(int argc, char** argv, const char* name)
{
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == name)
            return true;
    }
    return false;
}

} // namespace Bench
