#include "Util/TxtUtil.h"

#include "Util/Trace.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringList>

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

// One helper for every save of the program's own files: the bytes go to a temporary file
// in the same folder, which replaces the old file only once it is complete. Any failure leaves the old
// file untouched.
// When it fails and `reason` is given, the reason is put there.
bool saveAtomically(const std::string& path, const char* data, size_t size, std::string* reason)
{
    const auto failed = [reason](const QString& why) {
        if (reason != nullptr)
            *reason = why.toStdString();
        return false;
    };
    if (path.empty())
        return failed(QStringLiteral("no file name"));
    QSaveFile file(qtPath(path));
    if (!file.open(QIODevice::WriteOnly))
        return failed(file.errorString());
    if (file.write(data, static_cast<qint64>(size)) != static_cast<qint64>(size)) {
        const QString why = file.errorString();
        file.cancelWriting();
        return failed(why);
    }
    if (!file.commit())
        return failed(file.errorString());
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
    // Where the file system cannot keep a save's temporary file unnamed, QSaveFile names it after the
    // file followed by "." and six random letters and digits; a crash during the save leaves it behind.
    std::vector<std::string> removed;
    const QDir dir(qtPath(folder));
    const QRegularExpression temporaryName(QStringLiteral("^(?:") + qtPath(namePattern) +
                                           QStringLiteral(")\\.[A-Za-z0-9]{6}$"));
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!temporaryName.match(name).hasMatch())
            continue;
        if (QFile::remove(dir.filePath(name)))
            removed.push_back(QFile::encodeName(name).toStdString());
    }
    return removed;
}

bool TxtUtil::CreateTextFile(const QString& path)
{
    // The placeholder of an output file, later overwritten by the encoder: a plain
    // create-or-truncate, not a save of the program's own data. "\r\n" is written explicitly (the file
    // holds the same bytes as the text-mode write on Windows).
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        Util::Trace("Open file failed:" + path.toStdString());
        return false;
    }
    const bool ok = file.write("\r\n", 2) == 2;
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
