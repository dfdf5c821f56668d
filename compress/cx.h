// The LZ compressor with adaptive split codes.
//
// One call turns one buffer of at most 65000 bytes into a self-contained bit
// stream (coder type, tokens, end marker); the inverse call turns it back.
// Both calls are pure: no state outside their arguments, no allocation, no
// output. Every library holds these streams, so the encoder's output is part
// of the file format: the same input, level and work size always give the
// same bytes.
#ifndef VEKMAR_COMPRESS_CX_H
#define VEKMAR_COMPRESS_CX_H

#include <cstddef>
#include <cstdint>

// Largest buffer either direction accepts.
constexpr uint16_t kCxMaxLength = 65000;
// Work sizes (bytes) the compressor accepts, and the decoder's minimum.
constexpr uint16_t kCxMinCompressWork = 16384;
constexpr uint16_t kCxMaxCompressWork = 65500;
constexpr uint16_t kCxMinDecompressWork = 5120;
// Room the compressor may use beyond outLimit: the limit is tested only
// before each token, so one token and the end marker may follow it.
constexpr size_t kCxOutSlack = 300;
// Size of one symbol model in the work area, in bytes.
constexpr size_t kCxModelBytes = 1544;
constexpr int kCxSymbols = 257;  // 0..255 and the end symbol 256
constexpr int kCxEndSymbol = 256;

// cxCompress results that are not lengths.
constexpr uint16_t kCxBadLevel = 0xFFFE;
constexpr uint16_t kCxBadLength = 0xFFFD;
constexpr uint16_t kCxBadWork = 0xFFFC;

// cxDecompress results that are not counts.
constexpr int32_t kCxMalformed = -1;
constexpr int32_t kCxBadType = -2;
constexpr int32_t kCxBadInLength = -3;
constexpr int32_t kCxSmallWork = -4;

// Compresses in[0..inLength) at level 1, 2 or 3 into out. Answers the stream
// length, never more than inLength: a result equal to inLength means the
// stream did not come out shorter and `out` is to be ignored (store the input
// instead). out must hold outLimit + kCxOutSlack bytes. work is the caller's
// scratch area of workSize bytes (16384..65500); its size decides how deep
// the matcher looks and so is part of what determines the output bytes.
// Besides the work area the matcher keeps about 100 KB of per-slot marks and
// the coder its models and a buffer for its output (about 15 KB) on the stack; on input that looks
// incompressible, a proof that it is (so that the coder can stop early)
// takes some 200 KB more for a moment. Nothing is taken from the heap.
uint16_t cxCompress(int16_t level, uint8_t* out, uint16_t outLimit, const uint8_t* in, uint16_t inLength,
                    uint16_t* work, uint16_t workSize);

// Decodes the stream in[0..inLength) into out, writing at most outLimit
// bytes. Answers the number of bytes written (0..65535), or one of the
// negative codes above. Reads and writes only inside the given buffers,
// whatever the bytes of `in`. work must be at least 5120 bytes (the models
// are kept on the stack, about 13 KB, so its contents are not used).
int32_t cxDecompress(uint8_t* out, uint16_t outLimit, const uint8_t* in, uint16_t inLength, uint16_t* work,
                     uint16_t workSize);

// The matcher's bucket count and depth for a level and work size (0 when the
// level or work size is not accepted).
int cxBucketCount(int level);
int cxBucketDepth(int level, uint16_t workSize);

// For tools: compresses the whole input with the largest output limit,
// kCxMaxLength, and answers the stream length (which may exceed inLength),
// or -1 for bad arguments. A stream that would pass kCxMaxLength bytes stops
// there; only incompressible input of nearly that size gets so long, and the
// framing stores such input plain. out must hold kCxMaxLength + kCxOutSlack
// bytes. The stream is the one cxCompress writes whenever that one comes out
// shorter than the input.
int32_t cxCompressWhole(int16_t level, uint8_t* out, const uint8_t* in, uint16_t inLength, uint16_t* work,
                        uint16_t workSize);

#endif  // VEKMAR_COMPRESS_CX_H
