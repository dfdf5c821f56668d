// A second, deliberately plain implementation of the compressor, its decoder
// and the chunk framing, written apart from the product's code so that the
// two can be compared byte for byte. Speed is no concern here: every step is
// done the obvious way, in the order the stream format defines it.
#ifndef VEKMAR_TESTS_CX_CROSSCHECK_INDEPENDENT_CX_H
#define VEKMAR_TESTS_CX_CROSSCHECK_INDEPENDENT_CX_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace indep {

using Bytes = std::vector<uint8_t>;

// The adaptive frequency-ordered list of the 257 symbols (256 = end).
struct Model {
  uint16_t freq[257];
  uint16_t symbolAt[257];
  uint16_t positionOf[257];
  uint16_t total;
};
void initModel(Model& m);
void updatePosition(Model& m, int p);
// Applies the pre-training of coder type `type` to the three models.
void pretrain(int type, Model& distance, Model& length, Model& literal);

// Bucket count and depth of a level (0 when not accepted).
int bucketCount(int level);
int bucketDepth(int level, uint32_t workSize);

// The full stream of coder type `type` (0..3) with H buckets of depth D,
// stopping before a token once outLimit bytes lie before the byte being
// filled. Type 2 is never chosen by a level; it is here to make streams for
// the decoder.
Bytes encode(int type, int H, int D, const uint8_t* in, uint32_t inLength, uint32_t outLimit);

// One token of a hand-built stream. Values are taken as given, so streams
// no encoder writes (zero distance, length 258, a modelled zero high part at
// coder type 1, distances beyond the output) can be made for the decoder.
struct Token {
  enum Kind { Literal, Match, End } kind = Literal;
  int byte = 0;                 // Literal
  int hi = 0;                   // Match: high part of the distance
  int lengthCode = 0;           // Match: L - 2 (types 0 and 1 write 3 raw bits when below 7)
  int lo = 0;                   // Match: low byte of the distance
  bool hiThroughModel = false;  // type 1: code hi = 0 through the model too
};
Bytes encodeTokens(int type, const std::vector<Token>& tokens);

// The compressor's interface: same checks and results as the product's.
// out needs outLimit + 300 bytes.
uint16_t cxCompress(int16_t level, uint8_t* out, uint16_t outLimit, const uint8_t* in, uint16_t inLength,
                    uint16_t workSize);
// The whole stream without any output limit (may be longer than the input);
// empty for arguments cxCompress refuses.
Bytes compressWhole(int level, const uint8_t* in, uint16_t inLength, uint16_t workSize);

// What the decoder met on its way, for telling defined outcomes from the
// choices left open (bits read beyond the input, a zero distance).
struct DecodeNotes {
  bool readPastEnd = false;
  bool zeroDistance = false;
};
int32_t cxDecompress(uint8_t* out, uint16_t outLimit, const uint8_t* in, uint16_t inLength, uint16_t workSize,
                     DecodeNotes* notes = nullptr);

// The framing's work size for a payload length.
uint32_t transferWorkSize(uint32_t length);
// The compressing mode's output: [u32 payloadLength] then the chunks.
Bytes framePayload(const uint8_t* plain, uint32_t length, bool withLength);
// The expanding mode on an in-memory source. length -1 reads the u32 first.
// Answers length (or the length read) on success with the destination
// bytes in `out` ([u32 plain count] then the plain bytes), -1 on failure.
int64_t expandPayload(const uint8_t* src, size_t srcSize, int64_t length, bool withLength, Bytes& out);

}  // namespace indep

#endif  // VEKMAR_TESTS_CX_CROSSCHECK_INDEPENDENT_CX_H
