#pragma once
#include <QStringList>

#include <string>
#include <vector>

// An external program and its arguments. Programs are always started from the list, so a file name
// holding quotes, blanks or a leading dash stays one argument; `text` is the same command written as
// one line (paths in double quotes) for log lines and traces only, never for starting anything.
struct CommandLine
{
    std::string program;
    std::vector<std::string> arguments;
    std::string text;

    bool empty() const { return program.empty(); }

    // The command for a program and its arguments, its text made by ToText.
    static CommandLine FromList(const std::string& program, const std::vector<std::string>& arguments);
    // The one-text form of a program and its arguments for log lines: elements holding a blank, a
    // tab or a double quote, and empty ones, are put between double quotes.
    static std::string ToText(const std::string& program, const std::vector<std::string>& arguments);
};

// Each element decoded from UTF-8.
QStringList StringListToQStringList(const std::vector<std::string>& list);
// Each element encoded as UTF-8.
std::vector<std::string> QStringListToStringList(const QStringList& list);
