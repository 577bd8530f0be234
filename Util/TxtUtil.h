#pragma once
// Text files, above all the program's own small files with the UTF-8 mark (EF BB BF, then
// the text's bytes, nothing else).
//
// Paths are UTF-8 byte strings and name the file as such (no locale conversion).
// Saves of the program's own files (WriteUtf8File, WriteTextFile, WriteTextFileChecked) are atomic:
// they write a hidden temporary file in the same folder (".<name>.vidmora-save-XXXXXX"), flush it to
// the disk, checking every step, and only then rename it over the old one, so a failed (a full disk)
// or interrupted save leaves the old file as it was. Their bool result is an addition: callers that
// expect no result may ignore it.
// Thrown texts are std::string.
//
// Linux: the code-page members are kept and are the identity (the system's "ANSI" code page is UTF-8
// here). "Text mode" is done explicitly: readers turn CR LF into LF, writers turn LF into CR LF, so the
// bytes are the same as on Windows.

#include <QString>

#include <cstddef>
#include <string>
#include <vector>

class TxtUtil
{
public:
    // --- Used by the program --------------------------------------------------------------------------
    // The bytes after the first three bytes of the file, up to the first NUL byte or the end; the empty
    // text when the file cannot be opened or is shorter than four bytes. The first three bytes are
    // skipped whatever they are.
    static std::string ReadUtf8File(const std::string& path);
    // Creates or replaces the file with EF BB BF followed by the text up to its first NUL byte.
    // Atomic; on failure the old file (if any) is untouched and false is returned, and the reason
    // (the system's words, as "Permission denied") is put into `reason` when one is given.
    static bool WriteUtf8File(const std::string& path, const std::string& text, std::string* reason = nullptr);
    // Removes what interrupted atomic saves of this file left beside it (the hidden temporary files
    // ".<name>.vidmora-save-" followed by six letters or digits; nothing else, whatever its name) and
    // returns the removed paths. For start-up, before anything saves the file again.
    static std::vector<std::string> RemoveInterruptedSaves(const std::string& path);
    // The same for every file of `folder` whose name matches the regular expression `namePattern`
    // (which must match the whole name of the saved file); returns the names of the removed files.
    static std::vector<std::string> RemoveInterruptedSavesIn(const std::string& folder,
                                                             const std::string& namePattern);
    // Creates or truncates the file so that it holds exactly kCreatedTextFileBytes (one empty line in
    // text mode). On failure writes "Open file failed:" + path + line break to standard output and
    // returns false. The queue takes an output's name with it; the job tells such a placeholder from
    // an encoded file by these bytes.
    static bool CreateTextFile(const QString& path);
    static constexpr char kCreatedTextFileBytes[] = "\r\n";
    static constexpr size_t kCreatedTextFileSize = sizeof(kCreatedTextFileBytes) - 1;
    // For tests: the system calls of each save (create the temporary file, each write, the flush to
    // the disk, the rename) are counted from 1, and the one numbered `call` fails with `error` as if
    // the system had refused it; 0 ends this.
    static void FailSaveCallForTesting(int call, int error);

    // --- Members the program does not call ----------------------------------------------------------
    // 2 when the file starts with EF BB BF, 1 when it starts with FF FE, 0 otherwise or unreadable.
    static int DetectTextMark(const std::string& path);
    // Identity on Linux (UTF-8 is the system code page).
    static std::string Utf8ToAnsi(const std::string& utf8);
    static std::string AnsiToUtf8(const std::string& ansi);
    // WriteUtf8File of AnsiToUtf8(text).
    static bool WriteAnsiAsUtf8File(const std::string& path, const std::string& ansiText);
    // Utf8ToAnsi(ReadUtf8File(path)).
    static std::string ReadUtf8FileAsAnsi(const std::string& path);
    // The whole file in text mode (CR LF read as LF), no mark skipped; empty when it cannot be opened.
    static std::string ReadTextFile(const std::string& path);
    // The same; a file that cannot be opened throws std::string("Open file failed:" + path).
    static std::string ReadTextFileChecked(const std::string& path);
    // The same; a file that cannot be opened gives the empty text.
    static std::string ReadTextFileOrEmpty(const std::string& path);
    // Lines in text mode; the piece after the last line break is included even when empty ("a\nb\n"
    // gives a, b, ""; an empty file gives one empty line). A file that cannot be opened gives no lines.
    static std::vector<std::string> ReadTextLines(const std::string& path);
    // Creates or replaces the file with the text in text mode (LF written as CR LF). Atomic; false when
    // it cannot be written.
    static bool WriteTextFile(const std::string& path, const std::string& text);
    // Appends the text in text mode; false when the file cannot be opened.
    static bool AppendTextFile(const std::string& path, const std::string& text);
    // As WriteTextFile / AppendTextFile; failure throws std::string("Open file failed:" + path).
    static void WriteTextFileChecked(const std::string& path, const std::string& text);
    static void AppendTextFileChecked(const std::string& path, const std::string& text);
};
