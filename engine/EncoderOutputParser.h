#pragma once
// Reading the encoder's console output. The encoder prints a "Duration:" line for its input and then
// rewrites one progress line ("frame= ... time=hh:mm:ss.cc ... speed=1.5x") about twice a second; the
// runner hands each rewrite over as a line of its own. Only these ASCII markers are interpreted, so the
// functions work on raw bytes whatever the rest of the line holds. They keep no state and know nothing
// of processes, so they can be fed captured output. ErrorLine alone keeps state: the lines of one run.

#include <cstddef>
#include <string>

class EncoderOutputParser
{
public:
    // What one output line says about the run. A field is -1 when the line does not set it.
    struct LineInfo
    {
        int timeMs = -1;       // processed time of a progress line
        int speedX1000 = -1;   // speed of a progress line, times 1000
        int durationMs = -1;   // input duration of a "Duration:" line
    };

    // The values a line sets, by the job's rules: a line with "frame=" and "time=" is a progress line
    // (time, then speed when it has "speed="); any other line with "Duration:" may give the duration.
    // Values that read as 0 or less are not set.
    static LineInfo ParseLine(const std::string& line);

    // The clock after the last "time=" that still has 11 characters after it, in seconds; -1 when there
    // is none.
    static double ParseTime(const std::string& line);
    // The number between the last "speed=" that has at least 2 characters after it and the next "x";
    // -1 when there is none or no "x" follows.
    static double ParseSpeed(const std::string& line);
    // The clock after the first "Duration:", in seconds, when 11 characters follow it; -1 otherwise.
    static double ParseDuration(const std::string& line);

    // "hh:mm:ss.cc" at the start of the text in seconds; each two-character field is read as far as it
    // is a decimal number (text that is no number reads as 0). The text must hold 11 characters.
    static double ParseClock(const std::string& clock);

    // Whether the line is a progress line by ParseLine's rule ("frame=" and "time=").
    static bool IsProgressLine(const std::string& line);

    // The most bytes of an encoder line that a log line carries.
    static constexpr size_t kMostLineBytes = 300;
    // The line as a log line may carry it: without its line end and outer blanks, and every control
    // character (below 0x20, and 0x7F) replaced by a blank. A line longer than `most` bytes is cut to
    // `most` bytes, the mark "…" included, in its middle, so that the start (what went wrong) and the
    // end (why, and the file's own name) stay: inside the folders of the path it names when they are
    // long enough (from its first "/" to the "/" before the file's name), else in the middle of the
    // line. Cuts fall on UTF-8 character boundaries.
    static std::string CleanLine(const std::string& line, size_t most = kMostLineBytes);
    // The mark of a cut.
    static constexpr const char* kCutMark = "\xe2\x80\xa6";

    // Whether the line carries the text of an operating-system error ("Permission denied", "No space
    // left on device", in the C library's English wording) or of one of the encoder's own ("Invalid
    // data found when processing input").
    static bool NamesAnErrorCause(const std::string& line);
    // Whether the line is the encoder's report that it could not write `output` (the run's output as
    // the job names it; the encoder prints it as it was given, so "file:<output>" names it too), in a
    // form the encoder prints: a packet ("av_interleaved_write_frame(): ..."), the trailer ("Error
    // writing trailer of <output>: ..."), closing the file ("Error closing file <output>: ...") or
    // opening it again ("Unable to re-open <output> output file for shifting data", as an MP4 does to
    // move its index to the front), at the line's very start or after one "[name @ 0x...]" context; and
    // the words of later versions, which name no file, only after a context ("Error writing trailer:
    // ...", "Error closing file: ...", "Error muxing a packet", "Error submitting a packet to the
    // muxer"). A line of the input's metadata dump (indented), a title or a tag's value holding these
    // words is none, and neither is a report that names another file.
    static bool IsOutputWriteError(const std::string& line, const std::string& output);
    // Whether the line reads as an error message ("Error ...", "... failed", "Invalid ...", "Unable
    // to ...", "Could not ...", "... not found"), the encoder's closing "Conversion failed!" aside,
    // which follows every failure and tells nothing of its cause.
    static bool LooksLikeAnError(const std::string& line);

    // The line of one run's output that tells best why the encoder failed, from the lines fed in the
    // order they came: the last one that names an error's cause; without one, the last one that reads
    // as an error; without that, the last line that is no progress line and not blank. Each line kept
    // is kept as CleanLine gives it, so what a run keeps is bounded.
    //
    // It also keeps the report that the run's output could not be written (IsOutputWriteError): the first
    // one that names an error's cause, else the first one. The encoder may exit 0 after it.
    class ErrorLine
    {
    public:
        // The lines of a run that writes `output`, as the job names it (IsOutputWriteError).
        explicit ErrorLine(std::string output);

        void Feed(const std::string& line);
        // The chosen line (cleaned); empty when no line qualified.
        std::string Text() const;
        // The chosen report that the output could not be written (cleaned); empty when there was none.
        std::string WriteError() const;

    private:
        std::string m_output;
        std::string m_cause;
        std::string m_errorLike;
        std::string m_last;
        std::string m_writeCause;
        std::string m_writeError;
    };
};
