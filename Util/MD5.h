#pragma once
// MD5 message digest (RFC 1321) over bytes, a text or an input file stream, as 16 bytes or
// 32 lower-case hexadecimal characters. One object per digest, one thread per object.

#include <array>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

class MD5
{
public:
    MD5();                                      // empty message
    MD5(const void* input, size_t length);      // reset, then update(input, length)
    explicit MD5(const std::string& text);      // reset, then update(text)
    explicit MD5(std::ifstream& in);            // reset, then update(in) when the stream is good

    void reset();
    // Appends bytes to the message and clears the finished flag.
    void update(const void* input, size_t length);
    // All bytes of the text, NUL bytes included.
    void update(const std::string& text);
    // Reads the stream in blocks of 1024 bytes until end of file or a read error, then closes it
    // (a failed close marks the stream failed). A stream in fail or bad state is left unchanged.
    void update(std::ifstream& in);

    // The 16 digest bytes (computed first when needed).
    std::array<uint8_t, 16> digest();
    // 32 lower-case hexadecimal characters (computed first when needed).
    std::string to_hex();

private:
    void finish();
    void transform(const uint8_t block[64]);

    uint32_t state_[4];
    uint32_t count_[2];   // bit count, low word first
    uint8_t buffer_[64];
    uint8_t digest_[16];
    bool finished_;
};
