#pragma once
// Facts about the machine for the app-start record: the processor's name, its cores and its logical
// processors. They come from /proc/cpuinfo, one value per physical processor package in the kernel's
// order (the shape of the Windows query this replaces), cleaned up into one line: the column's name is
// removed (ignoring case, also inside a value), line breaks go and runs of white space become one
// blank. A two-socket machine gives two counts with a blank between them; an unreadable file or a
// missing field gives "".

#include <string>

class HwInfo
{
public:
    static std::string GetCPU();           // "model name"
    static std::string GetCPUCore();       // "cpu cores"
    static std::string GetCPULogicCore();  // "siblings"

    // The query behind the three members, on the text of /proc/cpuinfo: the value of `field` for each
    // physical package, one per line under the header `column`, then cleaned up (CleanOutput).
    static std::string QueryCpuInfo(const std::string& cpuinfo, const std::string& field,
                                    const std::string& column);
    // The clean-up of a query's output: every occurrence of the column's name goes (ignoring case),
    // then every CR and LF, then the text is simplified (trimmed, inner white space runs become one
    // blank). The output is read up to its first NUL byte.
    static std::string CleanOutput(const std::string& output, const std::string& column);
};
