#include "Util/TxtUtil.h"

#include "Util/Trace.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QRandomGenerator>
#include <QStringList>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kUtf8Mark[] = "\xEF\xBB\xBF";

// The QString naming the file whose UTF-8 path bytes are given (Qt encodes file names as UTF-8 here).
QString qtPath(const std::string& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

// The temporary file of a save lies beside the saved file, hidden, and carries a marker that nobody
// else writes: ".<name>.vidmora-save-" followed by six letters or digits. Start-up removes such files
// left by a save that a crash interrupted, and only those.
const char kSaveMarker[] = ".vidmora-save-";
const char kSuffixLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// A test may make one system call of the saves fail (see TxtUtil::FailSaveCallForTesting).
std::atomic<int> g_failCall{0};
std::atomic<int> g_failError{0};
thread_local int t_callCount = 0;

// True when the test seam fails this call of the current save; errno is then set.
bool injectedFailure()
{
    const int failAt = g_failCall.load();
    if (failAt <= 0 || ++t_callCount != failAt)
        return false;
    errno = g_failError.load();
    return true;
}

std::string systemReason(int error)
{
    return std::strerror(error);
}

// Writes all bytes, resuming after interruptions and partial writes.
bool writeAllBytes(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = injectedFailure() ? -1 : ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The file a save replaces: a link is followed to the file it names, as far as the links go.
QString saveTarget(const QString& path)
{
    QFileInfo info(path);
    for (int depth = 0; depth < 128 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.isSymLink() ? path : info.filePath();
}

// Creates the temporary file of a save beside `target`; -1 with errno set when it cannot.
int createTemporary(const QString& target, std::string& tempPath)
{
    const QFileInfo info(target);
    const std::string prefix =
        QFile::encodeName(info.dir().filePath(QStringLiteral(".") + info.fileName())).toStdString() + kSaveMarker;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix;
        for (int i = 0; i < 6; ++i)
            name += kSuffixLetters[QRandomGenerator::global()->bounded(int(sizeof kSuffixLetters - 1))];
        const int fd = injectedFailure() ? -1 : ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            tempPath = name;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

// One helper for every save of the program's own files: the bytes go to a temporary file in the same
// folder, which is written, flushed to the disk and closed, every step checked, and only then renamed
// over the old file. Any failure (a full disk shows itself at the write, the flush or the close) leaves
// the old file untouched and removes the temporary file.
// When it fails and `reason` is given, the reason (the system's words) is put there.
bool saveAtomically(const std::string& path, const char* data, size_t size, std::string* reason)
{
    const auto failed = [reason](const std::string& why) {
        if (reason != nullptr)
            *reason = why;
        return false;
    };
    if (path.empty())
        return failed("no file name");
    t_callCount = 0;
    const QString target = saveTarget(qtPath(path));
    const std::string targetPath = QFile::encodeName(target).toStdString();
    struct stat old;
    const bool exists = ::stat(targetPath.c_str(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode))
        return failed(systemReason(EISDIR));
    if (exists && ::access(targetPath.c_str(), W_OK) != 0)
        return failed(systemReason(errno));

    std::string tempPath;
    const int fd = createTemporary(target, tempPath);
    if (fd < 0)
        return failed(systemReason(errno));
    // The new file keeps the old one's permissions.
    bool ok = !exists || ::fchmod(fd, old.st_mode & 07777) == 0;
    ok = ok && writeAllBytes(fd, data, size);
    ok = ok && !injectedFailure() && ::fsync(fd) == 0;
    int error = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && (injectedFailure() || ::rename(tempPath.c_str(), targetPath.c_str()) != 0)) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(tempPath.c_str());
        return failed(systemReason(error));
    }
    // The rename itself reaches the disk with the folder.
    const int folder = ::open(QFile::encodeName(QFileInfo(target).path()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

// Reads a whole regular file (raw path bytes, no conversion). False when it cannot be opened.
bool readAll(const std::string& path, std::string& out)
{
    out.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return false;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (n == 0)
            break;
        out.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

// Text mode on reading: CR LF read as LF.
std::string crlfToLf(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        out += text[i];
    }
    return out;
}

// Text mode on writing: every LF written as CR LF.
std::string lfToCrlf(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

std::string openFailed(const std::string& path)
{
    return "Open file failed:" + path;
}

} // namespace

std::string TxtUtil::ReadUtf8File(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::string();
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 4) {
        ::close(fd);
        return std::string();
    }
    // Skip the first three bytes, whatever they are, and read the rest.
    std::string text(static_cast<size_t>(st.st_size) - 3, '\0');
    size_t got = 0;
    if (::lseek(fd, 3, SEEK_SET) == 3) {
        while (got < text.size()) {
            const ssize_t n = ::read(fd, &text[got], text.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
    }
    ::close(fd);
    text.resize(got);
    // The text ends at the first NUL byte.
    const size_t nul = text.find('\0');
    if (nul != std::string::npos)
        text.resize(nul);
    return text;
}

bool TxtUtil::WriteUtf8File(const std::string& path, const std::string& text, std::string* reason)
{
    // The mark, then the text up to its first NUL byte.
    std::string bytes(kUtf8Mark, 3);
    bytes.append(text.c_str(), std::strlen(text.c_str()));
    return saveAtomically(path, bytes.data(), bytes.size(), reason);
}

std::vector<std::string> TxtUtil::RemoveInterruptedSaves(const std::string& path)
{
    std::vector<std::string> removed;
    const QFileInfo target(qtPath(path));
    if (path.empty() || target.fileName().isEmpty())
        return removed;
    const QDir dir = target.dir();
    for (const std::string& name :
         RemoveInterruptedSavesIn(QFile::encodeName(dir.path()).toStdString(),
                                  QRegularExpression::escape(target.fileName()).toStdString()))
        removed.push_back(QFile::encodeName(dir.filePath(qtPath(name))).toStdString());
    return removed;
}

std::vector<std::string> TxtUtil::RemoveInterruptedSavesIn(const std::string& folder, const std::string& namePattern)
{
    // Only the temporary files of this program's own saves go (".<name>.vidmora-save-" and six letters
    // or digits, see saveAtomically). A file of the user's beside them stays, whatever its name: the
    // "<name>.XXXXXX" files of earlier versions' saves cannot be told apart from a user's copy
    // ("holiday.jobfile.copy01") and stay too.
    std::vector<std::string> removed;
    const QDir dir(qtPath(folder));
    const QRegularExpression temporaryName(QStringLiteral("^\\.(?:") + qtPath(namePattern) + QStringLiteral(")") +
                                           QRegularExpression::escape(QLatin1String(kSaveMarker)) +
                                           QStringLiteral("[A-Za-z0-9]{6}$"));
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!temporaryName.match(name).hasMatch())
            continue;
        if (QFile::remove(dir.filePath(name)))
            removed.push_back(QFile::encodeName(name).toStdString());
    }
    return removed;
}

void TxtUtil::FailSaveCallForTesting(int call, int error)
{
    g_failError.store(error);
    g_failCall.store(call);
}

bool TxtUtil::CreateTextFile(const QString& path)
{
    // The placeholder of an output file, later overwritten by the encoder: a plain
    // create-or-truncate, not a save of the program's own data. The line end is written explicitly
    // (the file holds the same bytes as the text-mode write on Windows).
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        Util::Trace("Open file failed:" + path.toStdString());
        return false;
    }
    const qint64 size = static_cast<qint64>(kCreatedTextFileSize);
    const bool ok = file.write(kCreatedTextFileBytes, size) == size;
    file.close();
    return ok;
}

int TxtUtil::DetectTextMark(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return 0;
    char head[3] = {0, 0, 0};
    in.read(head, 3);
    const std::streamsize n = in.gcount();
    if (n >= 3 && std::memcmp(head, kUtf8Mark, 3) == 0)
        return 2;
    if (n >= 2 && static_cast<unsigned char>(head[0]) == 0xFF && static_cast<unsigned char>(head[1]) == 0xFE)
        return 1;
    return 0;
}

std::string TxtUtil::Utf8ToAnsi(const std::string& utf8)
{
    return utf8;  // Linux: the system code page is UTF-8
}

std::string TxtUtil::AnsiToUtf8(const std::string& ansi)
{
    return ansi;  // Linux: the system code page is UTF-8
}

bool TxtUtil::WriteAnsiAsUtf8File(const std::string& path, const std::string& ansiText)
{
    return WriteUtf8File(path, AnsiToUtf8(ansiText));
}

std::string TxtUtil::ReadUtf8FileAsAnsi(const std::string& path)
{
    return Utf8ToAnsi(ReadUtf8File(path));
}

std::string TxtUtil::ReadTextFile(const std::string& path)
{
    return ReadTextFileOrEmpty(path);
}

std::string TxtUtil::ReadTextFileChecked(const std::string& path)
{
    std::string bytes;
    if (!readAll(path, bytes))
        throw openFailed(path);
    return crlfToLf(bytes);
}

std::string TxtUtil::ReadTextFileOrEmpty(const std::string& path)
{
    std::string bytes;
    if (!readAll(path, bytes))
        return std::string();
    return crlfToLf(bytes);
}

std::vector<std::string> TxtUtil::ReadTextLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::string bytes;
    if (!readAll(path, bytes))
        return lines;
    const std::string text = crlfToLf(bytes);
    size_t start = 0;
    for (;;) {
        const size_t lf = text.find('\n', start);
        if (lf == std::string::npos) {
            lines.push_back(text.substr(start));  // also when empty
            break;
        }
        lines.push_back(text.substr(start, lf - start));
        start = lf + 1;
    }
    return lines;
}

bool TxtUtil::WriteTextFile(const std::string& path, const std::string& text)
{
    const std::string bytes = lfToCrlf(text);
    return saveAtomically(path, bytes.data(), bytes.size(), nullptr);
}

bool TxtUtil::AppendTextFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::app);
    if (!out)
        return false;
    const std::string bytes = lfToCrlf(text);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return !out.fail();
}

void TxtUtil::WriteTextFileChecked(const std::string& path, const std::string& text)
{
    if (!WriteTextFile(path, text))
        throw openFailed(path);
}

void TxtUtil::AppendTextFileChecked(const std::string& path, const std::string& text)
{
    if (!AppendTextFile(path, text))
        throw openFailed(path);
}
