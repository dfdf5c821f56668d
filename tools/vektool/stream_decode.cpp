// Decoding a block stream held in memory; see stream_decode.h.
#include "tools/vektool/stream_decode.h"

#include <unistd.h>

#include <cstdio>

#include "codec/codec.h"
#include "library/open_library.h"
#include "library/records.h"
#include "shell/services.h"
#include "shell/state.h"
#include "tools/vektool/report.h"
#include "util/util.h"

namespace {

std::string gCaught;
int gCatching = 0;

}  // namespace

// While the decoder runs here its words are kept for the caller, then
// vektool holds them again.
HostMessages::HostMessages() {
  // Only the outermost object clears the text and takes the sink; nested ones share both.
  if (gCatching++ == 0) {
    gCaught.clear();
    setReportSink(appendReport, &gCaught);
  }
}

HostMessages::~HostMessages() {
  // The sink goes back when the last of the nested objects ends.
  if (--gCatching == 0) holdLibraryMessages();
}

std::string HostMessages::text() const {
  std::string t = gCaught;
  while (!t.empty() && (t.front() == '\n' || t.front() == '\r' || t.front() == ' ')) t.erase(t.begin());
  while (!t.empty() && (t.back() == '\n' || t.back() == ' ')) t.pop_back();
  for (char& c : t)
    if (c == '\n' || c == '\r') c = ' ';
  return t;
}

namespace {}  // namespace

Group groupOf(const resbuf* item) {
  Group g;
  g.code = item->restype;
  g.kind = basicKind(item->restype);
  const ads_u_val& v = item->resval;
  switch (g.kind) {
    case RTREAL:
    case RTANG:
      g.v[0] = v.rreal;
      // Angles are folded into reals so that later readers have one kind to test.
      g.kind = RTREAL;
      break;
    case RTPOINT:
    case RT3DPOINT:
      for (int d = 0; d < 3; ++d) g.v[d] = v.rpoint[d];
      break;
    case RTSHORT: g.i = v.rint; break;
    case RTLONG: g.i = v.rlong; break;
    case RTSTR: g.s = v.rstring != nullptr ? v.rstring : ""; break;
    default: break;
  }
  return g;
}

namespace {

bool writeAll(FILE* f, const std::vector<uint8_t>& bytes) {
  return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
}

}  // namespace

DecodedBlock decodeBlockStream(const std::vector<uint8_t>& stream, const std::vector<uint8_t>& prototype,
                               uint32_t prototypeOffset, bool keepEntities) {
  DecodedBlock out;
  FILE* w = gLibrary.workFile;
  if (w == nullptr) {
    out.problem = "no library is open";
    return out;
  }
  HostMessages catching;
  // Only the two streams in the work file, so that a damaged stream runs
  // into its end rather than into another block's bytes.
  std::fflush(w);
  if (::ftruncate(::fileno(w), 0) != 0) {
    out.problem = "cannot reset the work file";
    return out;
  }
  // Truncating does not move the file position, so without this the next write would leave a gap
  // at the start.
  std::rewind(w);
  freeRecords(&gShell.itemList);
  if (prototypeOffset != 0) {
    // The record tells the decoder where the prototype lies: at the start of the work file, with
    // the stream directly behind it. With a prototype of 300 bytes the stream starts at 300,
    // without one at 0.
    LibRecord* p = addRecord(&gShell.itemList, kDjPrototype, std::to_string(prototypeOffset), nullptr);
    p->prototype = prototypeOffset;
    p->offset = 0;
    p->length = static_cast<uint32_t>(prototype.size());
    if (!writeAll(w, prototype)) {
      out.problem = "cannot write the work file";
      return out;
    }
  }
  const long start = std::ftell(w);
  if (!writeAll(w, stream) || std::fflush(w) != 0 || std::fseek(w, start, SEEK_SET) != 0) {
    out.problem = "cannot write the work file";
    freeRecords(&gShell.itemList);
    return out;
  }
  gShell.errorCode = 0;
  bool ok = readBlockHeader(kDjBlock, &out.flags, out.base, &out.xref, prototypeOffset) == 1;
  while (ok) {
    resbuf* e = decodeEntity(true);
    if (e == nullptr) {
      ok = false;
      break;
    }
    // The end is known from the codec's state, set by decodeEntity just before. The ENDBLK list is
    // released like the others but not stored.
    const bool end = gCodec.currentEntityCode == kEntEndBlk;
    if (keepEntities && !end) {
      Entity entity;
      // Values are copied into Groups because the host list is released right after.
      for (const resbuf* item = e; item != nullptr; item = item->rbnext) entity.push_back(groupOf(item));
      out.entities.push_back(std::move(entity));
    }
    acutRelRb(e);
    if (end) break;
  }
  out.consumed = static_cast<uint64_t>(std::ftell(w) - start);
  freeRecords(&gShell.itemList);
  // Reaching ENDBLK is not enough: an error code set on the way also fails the block. Entities
  // decoded until then stay in the result.
  out.ok = ok && gShell.errorCode == 0;
  if (!out.ok) {
    out.problem = catching.text();
    if (out.problem.empty()) out.problem = "the decoder stopped";
  }
  // Cleared again so that a damaged block does not make the next library call look failed.
  gShell.errorCode = 0;
  return out;
}

const Group* findGroup(const Entity& e, int code) {
  for (const Group& g : e)
    if (g.code == code) return &g;
  return nullptr;
}

std::string entityType(const Entity& e) {
  const Group* g = findGroup(e, 0);
  return g != nullptr ? g->s : std::string();
}
