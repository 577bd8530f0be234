#pragma once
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
};
