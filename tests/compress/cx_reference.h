// A plain, literal coder: the counts walked one position at a time, the
// matcher as simple loops, bits written one by one. Slow on purpose; the
// tests hold the fast coder to its output and its decoding.
#ifndef VEKMAR_TESTS_COMPRESS_CX_REFERENCE_H
#define VEKMAR_TESTS_COMPRESS_CX_REFERENCE_H

#include <cstdint>
#include <vector>

namespace reference {

struct SymbolModel {
  uint16_t freq[257];
  uint16_t symbolAt[257];
  uint16_t positionOf[257];
  uint16_t total;
};

void initModel(SymbolModel& m);
void updatePosition(SymbolModel& m, int p);

// Stream for a level (1..3) and work size, with the output limit given
// (the result is the raw stream, not clamped to the input length). With
// tokenStarts: for each input position, the bit the token starting there
// starts at (-1 inside a token), and at the input's length the bit the end
// marker starts at (when the limit was not met).
std::vector<uint8_t> compress(int level, const std::vector<uint8_t>& in, int workSize, int outLimit = 65000,
                              std::vector<long>* tokenStarts = nullptr);

// Hand-made streams: tokens written with the models of a coder type (0..3),
// including the ones no encoder writes (type 2, length symbol 256).
struct Token {
  bool match = false;
  int literal = 0;      // literal byte
  int hi = 0;           // match: distance high part (type 0/1: 0 means "no high part")
  int lengthValue = 0;  // match: L - 2 (the symbol or raw value written)
  int lo = 0;           // match: distance low byte
};
std::vector<uint8_t> writeTokens(int type, const std::vector<Token>& tokens, bool endMarker = true);

// Decoded bytes, or a negative code (kept in `code`).
std::vector<uint8_t> decompress(const std::vector<uint8_t>& in, int outLimit, int& code);

}  // namespace reference

#endif
