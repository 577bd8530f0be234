/*
 * Computes an MD5 digest incrementally. update() gathers bytes in the 64-byte buffer_, and
 * transform() mixes each full block into the four state words. count_ keeps the message length in
 * bits. finish() pads a saved copy of the state into digest_, and digest() and to_hex() call it
 * only while finished_ is false. Call order is reset (done by every constructor), any number of
 * updates, then digest or to_hex; later updates extend the same message.
 */
#include "Util/MD5.h"

#include <cstring>

// RFC 1321, unchanged: block transformation, padding and length encoding. Words are little-endian.

namespace {

constexpr uint32_t S11 = 7, S12 = 12, S13 = 17, S14 = 22;
constexpr uint32_t S21 = 5, S22 = 9, S23 = 14, S24 = 20;
constexpr uint32_t S31 = 4, S32 = 11, S33 = 16, S34 = 23;
constexpr uint32_t S41 = 6, S42 = 10, S43 = 15, S44 = 21;

inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return (x & z) | (y & ~z); }
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

// A shift of 0 would shift right by 32, which C++ leaves undefined; every shift passed here is one
// of the S constants above, none of them 0.
inline uint32_t rotateLeft(uint32_t x, uint32_t n) { return (x << n) | (x >> (32 - n)); }

// Each step adds the round function of the other three words, one message word and a constant to
// `a`, rotates the sum and adds `b`; transform() rotates which variable plays `a` from call to
// call.
inline void FF(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, uint32_t s, uint32_t ac)
{
    a = rotateLeft(a + F(b, c, d) + x + ac, s) + b;
}
inline void GG(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, uint32_t s, uint32_t ac)
{
    a = rotateLeft(a + G(b, c, d) + x + ac, s) + b;
}
inline void HH(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, uint32_t s, uint32_t ac)
{
    a = rotateLeft(a + H(b, c, d) + x + ac, s) + b;
}
inline void II(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, uint32_t s, uint32_t ac)
{
    a = rotateLeft(a + I(b, c, d) + x + ac, s) + b;
}

// `len` counts output bytes and must be a multiple of 4; each word is written low byte first, so
// 0x12345678 becomes 78 56 34 12.
void encode(uint8_t* output, const uint32_t* input, size_t len)
{
    for (size_t i = 0, j = 0; j < len; ++i, j += 4) {
        output[j] = static_cast<uint8_t>(input[i] & 0xff);
        output[j + 1] = static_cast<uint8_t>((input[i] >> 8) & 0xff);
        output[j + 2] = static_cast<uint8_t>((input[i] >> 16) & 0xff);
        output[j + 3] = static_cast<uint8_t>((input[i] >> 24) & 0xff);
    }
}

// The inverse of encode: each group of 4 bytes becomes one word, the first byte lowest.
void decode(uint32_t* output, const uint8_t* input, size_t len)
{
    for (size_t i = 0, j = 0; j < len; ++i, j += 4)
        output[i] = static_cast<uint32_t>(input[j]) | (static_cast<uint32_t>(input[j + 1]) << 8)
            | (static_cast<uint32_t>(input[j + 2]) << 16) | (static_cast<uint32_t>(input[j + 3]) << 24);
}

// Only the first byte is set; aggregate initialisation zeroes the other 63, and finish() appends a
// prefix of this array.
const uint8_t kPadding[64] = {0x80};

} // namespace

MD5::MD5()
{
    reset();
}

MD5::MD5(const void* input, size_t length)
{
    reset();
    update(input, length);
}

MD5::MD5(const std::string& text)
{
    reset();
    update(text);
}

// A stream that is not good leaves the object holding the digest of the empty message.
MD5::MD5(std::ifstream& in)
{
    reset();
    if (in.good())
        update(in);
}

void MD5::reset()
{
    // Clearing the flag makes the next digest() recompute from the fresh state.
    finished_ = false;
    count_[0] = count_[1] = 0;
    state_[0] = 0x67452301;
    state_[1] = 0xefcdab89;
    state_[2] = 0x98badcfe;
    state_[3] = 0x10325476;
    std::memset(buffer_, 0, sizeof buffer_);
    std::memset(digest_, 0, sizeof digest_);
}

void MD5::update(const void* data, size_t length)
{
    // Updates after the digest was read continue the same message (left to the implementer): the
    // finished flag only tells whether the digest must be computed again. Finishing works on a copy of
    // the state (see finish()), so the message so far is intact.
    finished_ = false;
    const uint8_t* input = static_cast<const uint8_t*>(data);

    // The byte offset inside the current block, taken from the bit count: after 70 bytes count_[0]
    // is 560, 560 >> 3 is 70, and 70 & 63 is 6.
    size_t index = (count_[0] >> 3) & 0x3F;
    // The 64-bit bit count, low word first.
    const uint64_t bits = (static_cast<uint64_t>(count_[1]) << 32 | count_[0]) + (static_cast<uint64_t>(length) << 3);
    count_[0] = static_cast<uint32_t>(bits);
    count_[1] = static_cast<uint32_t>(bits >> 32);

    // Worked case: with index 6 and length 100, partLen is 58. The buffer is filled and
    // transformed, the loop runs no block because 58 + 63 is not below 100, and the last 42 bytes
    // go to buffer_[0].
    const size_t partLen = 64 - index;
    size_t i = 0;
    if (length >= partLen) {
        std::memcpy(&buffer_[index], input, partLen);
        transform(buffer_);
        // `i + 63 < length` holds exactly when a whole 64-byte block remains at `i`.
        for (i = partLen; i + 63 < length; i += 64)
            transform(&input[i]);
        index = 0;
    }
    // When the input did not complete the buffer, `i` is 0 and all `length` bytes are appended at
    // `index`.
    std::memcpy(&buffer_[index], &input[i], length - i);
}

void MD5::update(const std::string& text)
{
    update(text.data(), text.size());
}

void MD5::update(std::ifstream& in)
{
    if (in.fail() || in.bad())
        return;  // nothing read, message and stream unchanged
    char block[1024];
    // Reads stop at end of file or a hard error; each partial read is hashed before the loop
    // checks for failure.
    while (!in.eof() && !in.bad()) {
        in.read(block, sizeof block);
        const std::streamsize n = in.gcount();
        if (n > 0)
            update(block, static_cast<size_t>(n));
        if (in.fail())  // a short read at the end sets eof and fail together
            break;
    }
    in.close();  // sets failbit when closing fails
}

void MD5::finish()
{
    // Pad a copy, so that the state of the message itself is kept for later updates.
    uint32_t savedState[4];
    uint32_t savedCount[2];
    uint8_t savedBuffer[64];
    std::memcpy(savedState, state_, sizeof state_);
    std::memcpy(savedCount, count_, sizeof count_);
    std::memcpy(savedBuffer, buffer_, sizeof buffer_);

    uint8_t bits[8];
    // The length is encoded before padding because the padding updates below also advance count_.
    encode(bits, count_, 8);
    const size_t index = (count_[0] >> 3) & 0x3f;
    // Brings the message to 56 bytes past a block boundary so the 8 length bytes close a block. At
    // index 60 the padding is 60 bytes (120 is 64 + 56). At index 56 it is a whole 64 bytes, so
    // the 0x80 marker is always written.
    const size_t padLen = index < 56 ? 56 - index : 120 - index;
    update(kPadding, padLen);
    update(bits, 8);
    // The 8 length bytes completed a block, so update() already ran the final transform and state_
    // holds the result.
    encode(digest_, state_, 16);

    // Restoring the saved copies undoes the padding, so later updates continue the unpadded
    // message.
    std::memcpy(state_, savedState, sizeof state_);
    std::memcpy(count_, savedCount, sizeof count_);
    std::memcpy(buffer_, savedBuffer, sizeof buffer_);
    finished_ = true;
}

std::array<uint8_t, 16> MD5::digest()
{
    if (!finished_)
        finish();
    std::array<uint8_t, 16> out;
    std::memcpy(out.data(), digest_, 16);
    return out;
}

std::string MD5::to_hex()
{
    static const char kHex[] = "0123456789abcdef";
    const std::array<uint8_t, 16> bytes = digest();
    std::string out(32, '0');
    for (size_t i = 0; i < 16; ++i) {
        // High nibble first, so byte 0xa5 gives "a5".
        out[2 * i] = kHex[bytes[i] >> 4];
        out[2 * i + 1] = kHex[bytes[i] & 0x0f];
    }
    return out;
}

// Four rounds of 16 steps over the block's 16 little-endian words; the rounds differ in function,
// word order, shifts and constants. The round's outcome is added onto the state, not stored in
// place of it.
void MD5::transform(const uint8_t block[64])
{
    uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3], x[16];
    decode(x, block, 64);

    /* Round 1 */
    FF(a, b, c, d, x[0], S11, 0xd76aa478);
    FF(d, a, b, c, x[1], S12, 0xe8c7b756);
    FF(c, d, a, b, x[2], S13, 0x242070db);
    FF(b, c, d, a, x[3], S14, 0xc1bdceee);
    FF(a, b, c, d, x[4], S11, 0xf57c0faf);
    FF(d, a, b, c, x[5], S12, 0x4787c62a);
    FF(c, d, a, b, x[6], S13, 0xa8304613);
    FF(b, c, d, a, x[7], S14, 0xfd469501);
    FF(a, b, c, d, x[8], S11, 0x698098d8);
    FF(d, a, b, c, x[9], S12, 0x8b44f7af);
    FF(c, d, a, b, x[10], S13, 0xffff5bb1);
    FF(b, c, d, a, x[11], S14, 0x895cd7be);
    FF(a, b, c, d, x[12], S11, 0x6b901122);
    FF(d, a, b, c, x[13], S12, 0xfd987193);
    FF(c, d, a, b, x[14], S13, 0xa679438e);
    FF(b, c, d, a, x[15], S14, 0x49b40821);

    /* Round 2 */
    GG(a, b, c, d, x[1], S21, 0xf61e2562);
    GG(d, a, b, c, x[6], S22, 0xc040b340);
    GG(c, d, a, b, x[11], S23, 0x265e5a51);
    GG(b, c, d, a, x[0], S24, 0xe9b6c7aa);
    GG(a, b, c, d, x[5], S21, 0xd62f105d);
    GG(d, a, b, c, x[10], S22, 0x2441453);
    GG(c, d, a, b, x[15], S23, 0xd8a1e681);
    GG(b, c, d, a, x[4], S24, 0xe7d3fbc8);
    GG(a, b, c, d, x[9], S21, 0x21e1cde6);
    GG(d, a, b, c, x[14], S22, 0xc33707d6);
    GG(c, d, a, b, x[3], S23, 0xf4d50d87);
    GG(b, c, d, a, x[8], S24, 0x455a14ed);
    GG(a, b, c, d, x[13], S21, 0xa9e3e905);
    GG(d, a, b, c, x[2], S22, 0xfcefa3f8);
    GG(c, d, a, b, x[7], S23, 0x676f02d9);
    GG(b, c, d, a, x[12], S24, 0x8d2a4c8a);

    /* Round 3 */
    HH(a, b, c, d, x[5], S31, 0xfffa3942);
    HH(d, a, b, c, x[8], S32, 0x8771f681);
    HH(c, d, a, b, x[11], S33, 0x6d9d6122);
    HH(b, c, d, a, x[14], S34, 0xfde5380c);
    HH(a, b, c, d, x[1], S31, 0xa4beea44);
    HH(d, a, b, c, x[4], S32, 0x4bdecfa9);
    HH(c, d, a, b, x[7], S33, 0xf6bb4b60);
    HH(b, c, d, a, x[10], S34, 0xbebfbc70);
    HH(a, b, c, d, x[13], S31, 0x289b7ec6);
    HH(d, a, b, c, x[0], S32, 0xeaa127fa);
    HH(c, d, a, b, x[3], S33, 0xd4ef3085);
    HH(b, c, d, a, x[6], S34, 0x4881d05);
    HH(a, b, c, d, x[9], S31, 0xd9d4d039);
    HH(d, a, b, c, x[12], S32, 0xe6db99e5);
    HH(c, d, a, b, x[15], S33, 0x1fa27cf8);
    HH(b, c, d, a, x[2], S34, 0xc4ac5665);

    /* Round 4 */
    II(a, b, c, d, x[0], S41, 0xf4292244);
    II(d, a, b, c, x[7], S42, 0x432aff97);
    II(c, d, a, b, x[14], S43, 0xab9423a7);
    II(b, c, d, a, x[5], S44, 0xfc93a039);
    II(a, b, c, d, x[12], S41, 0x655b59c3);
    II(d, a, b, c, x[3], S42, 0x8f0ccc92);
    II(c, d, a, b, x[10], S43, 0xffeff47d);
    II(b, c, d, a, x[1], S44, 0x85845dd1);
    II(a, b, c, d, x[8], S41, 0x6fa87e4f);
    II(d, a, b, c, x[15], S42, 0xfe2ce6e0);
    II(c, d, a, b, x[6], S43, 0xa3014314);
    II(b, c, d, a, x[13], S44, 0x4e0811a1);
    II(a, b, c, d, x[4], S41, 0xf7537e82);
    II(d, a, b, c, x[11], S42, 0xbd3af235);
    II(c, d, a, b, x[2], S43, 0x2ad7d2bb);
    II(b, c, d, a, x[9], S44, 0xeb86d391);

    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
    // Clears the decoded copy of the block's words from the stack before returning.
    std::memset(x, 0, sizeof x);
}
