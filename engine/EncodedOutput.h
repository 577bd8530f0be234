#pragma once
// The output file of one encoder run, and whether the run made a converted video of it.
//
// An encoder that exits 0 may still have made nothing a player opens: it writes on into a file that
// was deleted, or whose folder was removed, it cannot write its output's end (a full disk: an MP4
// without its index, a Matroska file cut short), or it cannot open the file again to move an MP4's
// index to the front (the file lost its read permission). So after a clean exit, in this order:
//   - the output is still at the path the record names, as a regular file, the same file the encoder
//     wrote (device and inode, not followed through a symbolic link: the regular file there before
//     the start, which the encoder overwrites in place, "-y" truncating it, or else the first one
//     seen there while the encoder ran); an output gone or replaced is the reason, whatever the
//     encoder said of it afterwards;
//   - the encoder reported no error about writing it (EncoderOutputParser::ErrorLine::WriteError),
//     which is otherwise the reason;
//   - it holds more than the empty placeholder;
//   - when the input's length is known (RequiredLengthMs), the output's own length falls short of it
//     by no more than 5 % or 1 s. The output's length is the duration the prober gives for it, as it
//     stands: the encoder wrote its header, and a still picture lasting minutes fills only a few
//     kilobytes. An output in which the prober finds no media at all (an MP4 without its index)
//     lasts nothing. A prober that gives no answer, asked twice, measures nothing, and neither does
//     one that cannot read the file (its permission was taken away) or that gives no duration for
//     it: then the encoder's clean exit decides, and the log says that the length could not be
//     checked. (A Matroska or FLV file cut short keeps the length its header announced: for them it
//     is the encoder's report that tells.)
// Paths are the UTF-8 texts of the record; the file is looked up by the name the encoder was given
// (the runner passes its arguments in the local encoding).

#include "Util/CommandLine.h"
#include "engine/FFprobeUtil.h"

#include <atomic>
#include <string>

#include <sys/types.h>

class EncodedOutput
{
public:
    // What stands at a path, as lstat tells it (a symbolic link is itself, not what it names).
    struct Identity
    {
        bool exists = false;
        int error = 0; // errno of the lstat that found nothing
        bool regular = false;
        dev_t device = 0;
        ino_t inode = 0;
        long long size = 0;
    };
    static Identity IdentityOf(const std::string& path);

    // The output `path` (the record's) of a run of `cmd`. A command that does not name the output
    // writes nothing there that could be checked, and then the file is not judged.
    EncodedOutput(std::string path, const CommandLine& cmd);

    const std::string& Path() const { return m_path; }

    // Takes the run's own file while it is not known yet: call it before the encoder starts and as
    // its output comes in (the encoder has opened its output before it reports any progress).
    void Look();

    // Why a run whose encoder exited 0 made no converted video; empty when it did. `writeError` is
    // the encoder's line about writing the output (empty: none). `expectedMs` is the length the run
    // must reach (RequiredLengthMs; 0: not known, the length is not checked); `reachedMs` the encoder's last clock, which
    // the reason of a short output names when it fell short too. A raised `stop` ends the probe of
    // the output early, and then nothing is found wrong. `jobId` names the job in the log.
    std::string CleanExitFailure(const std::string& writeError, int expectedMs, int reachedMs,
                                 const std::atomic<bool>& stop, const std::string& jobId) const;

    // After a failed run: removes the output while it is nothing but the program's own empty
    // placeholder (or the empty file the encoder opened before it failed), so that the name is free
    // again. Anything with content stays for the user to look at, and so does a file that is not the
    // run's own (one put in its place while the encoder ran).
    void RemoveIfEmpty() const;

    // The length in milliseconds that a run of an input probed as `input` must reach (0: not known,
    // nothing is checked): what the input's video and audio last, from their first timestamp to their
    // last, the longer of the two. A start offset does not count (the later part of a split
    // recording, a capture whose clock starts at 1.4 s), nor does a stream that is not converted (a
    // subtitle running past the video). A stream lasts its own length where the prober gives one,
    // else its last timestamp less its first; the container's duration counts only where no stream
    // tells, less its start where it is a last timestamp (Matroska, MP4). A length at which the whole
    // file carries fewer than 1,000 bit/s (headers that hold 0xFFFFFFFF ticks) is none.
    static int RequiredLengthMs(const FFprobeUtil::Timing& input);

    // Whether a length of `reachedMs` falls short of `expectedMs` by more than 5 % and more than 1 s.
    static bool IsShortOf(int expectedMs, int reachedMs);

private:
    // Why the file `now` at the path is not the run's own regular file; empty when it is.
    std::string movedFailure(const Identity& now) const;
    std::string lengthFailure(int expectedMs, int reachedMs, const std::atomic<bool>& stop,
                              const std::string& jobId) const;

    std::string m_path;
    bool m_written = false;
    Identity m_own;
};
