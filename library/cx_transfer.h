// Moving payloads between an open file and a library: copied byte for byte,
// compressed into a sequence of Cx buffers, or expanded back.
//
// Compressed payload: u32 payloadLength (every chunk header and chunk byte
// that follows), then chunks back to back. One chunk (Cx buffer): u16
// plainLength (48000 in all chunks but the last), u16 codedLength, then
// codedLength bytes: the plain bytes themselves when codedLength equals
// plainLength, else a compressed stream that decodes to plainLength bytes.
#ifndef VEKMAR_LIBRARY_CX_TRANSFER_H
#define VEKMAR_LIBRARY_CX_TRANSFER_H

#include <cstdint>
#include <cstdio>

enum CxTransferMode {
  kCxModeCopy = 0,      // byte for byte
  kCxModeCompress = 1,  // into Cx buffers
  kCxModeExpand = -1,   // Cx buffers back into plain bytes
};

// `length` value that makes cxTransfer read the length from src first.
constexpr int32_t kCxLengthFromSource = -1;
// Plain bytes per chunk, and the work areas the framing gives the coder.
constexpr uint32_t kCxChunkSize = 48000;
constexpr uint32_t kCxBufferRoom = 300;
constexpr uint32_t kCxExpandWorkBytes = 5220;
constexpr uint16_t kCxExpandWorkSize = 5120;

// Threads that code the chunks of one payload of more than one chunk
// (the calling thread is one of them; a payload of one chunk is coded on
// it alone). 0, the default, means the machine's processors, at most 8.
// The stored bytes do not depend on it.
void cxSetTransferThreads(unsigned threads);
unsigned cxTransferThreads();

// The compressor's work size for a payload of `length` plain bytes:
// max(min(length + 300, 48000), 16384). It decides the matcher's depth, so a
// payload's stored bytes follow from its plain bytes and its length alone.
uint32_t cxTransferWorkSize(uint32_t length);

// Transfers a payload from src (at its position) to dst (at its position).
// mode: kCxModeCopy, kCxModeCompress or kCxModeExpand. length: the bytes to
// copy or compress, or the payloadLength to expand; kCxLengthFromSource reads
// it from src as a u32 first. withLength != 0 writes a u32 length field in
// front of the data (the stored size in modes 1 and -1, patched once known).
// Answers length, or -1 after a message with gShell.errorCode set to 1. In
// modes 1 and -1 a success leaves the bytes written after the length field in
// gLibrary.lastStoredSize.
int32_t cxTransfer(FILE* dst, FILE* src, int mode, int32_t length, int withLength);

#endif  // VEKMAR_LIBRARY_CX_TRANSFER_H
