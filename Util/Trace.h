#pragma once
// Developer traces: lines on standard output that nothing reads; and the copy of the log on standard
// error, which nothing has to read either. This sits at the bottom of the utilities: anything may
// trace, whether or not logging is set up.
//
// A trace never waits for standard output: each line goes whole into a bounded queue in memory, and one
// writer thread of its own writes the queue out, so the lines of several threads never mix, and a
// standard output that nobody reads (a full pipe) or that is closed (`vidmora | head` after head ended)
// never holds up or ends the program. While the queue is full, new lines are dropped and counted; once
// the writer catches up it writes "<n> trace lines dropped." in their place. The writer never raises
// SIGPIPE. At a normal exit the queued lines are still written, as long as the reader takes them.
// The writer writes whole lines in pieces that a pipe takes whole (PIPE_BUF bytes at most), so that
// with both outputs in one pipe (`2>&1`) the traces and the log's lines come between each other, not
// inside each other.

#include <string>

namespace Util {

void Trace(const std::string& line);

// Waits until every line traced before the call has been written out (or given up on, when standard
// output is closed), or until the writer has made no progress for `stallMs` (a reader that takes
// nothing). True when everything was written out. For a normal exit and for tests that read the traces
// of their own process.
bool FlushTraces(int stallMs = 2000);

// Standard error is written the same way, by a queue and a writer thread of its own: `text` (whole
// lines, each with its line end) goes out whole, or is dropped and counted as "<n> log lines dropped.".
// Nothing waits for standard error: neither the caller nor, beyond the bound of FlushTraces, the exit.
void CopyToStandardError(std::string text);
// FlushTraces for standard error.
bool FlushStandardError(int stallMs = 2000);
// Writes at most PIPE_BUF bytes of `text` to standard error now, and only when it has room for them at
// once; otherwise nothing. For the last words of a process that ends before a writer could take them.
void WriteToStandardErrorIfRoom(const std::string& text);

} // namespace Util
