// Decoding one block stream of the open library into plain entity lists,
// with the codec's own decoder, from plain bytes held in memory.
//
// The library must be open (openLibrary): its settings give the coding
// limits and its work file takes the streams. The decoder's messages are
// caught and handed back instead of printed.
#ifndef VEKMAR_TOOLS_VEKTOOL_STREAM_DECODE_H
#define VEKMAR_TOOLS_VEKTOOL_STREAM_DECODE_H

#include <cstdint>
#include <string>
#include <vector>

// While one lives, what the plug-in prints on the host's command line is
// kept here for the caller instead of held for vektool's report.
class HostMessages {
 public:
  HostMessages();
  ~HostMessages();
  HostMessages(const HostMessages&) = delete;
  HostMessages& operator=(const HostMessages&) = delete;
  // What was printed so far, leading line feeds dropped, lines joined.
  std::string text() const;
};

// One group of an entity list, with its value in the field its kind uses.
struct Group {
  int code = 0;
  int kind = 0;  // basicKind of the host type: RTREAL, RTPOINT, RT3DPOINT, RTSHORT, RTLONG, RTSTR, ...
  double v[3] = {0, 0, 0};
  long i = 0;
  std::string s;
};
using Entity = std::vector<Group>;

struct resbuf;
// One item of a host entity list as a Group (angles as RTREAL).
Group groupOf(const resbuf* item);

struct DecodedBlock {
  bool ok = false;
  int flags = 0;
  double base[3] = {0, 0, 0};
  std::string xref;
  std::vector<Entity> entities;  // up to and without ENDBLK
  std::string problem;           // when !ok: the decoder's messages
  uint64_t consumed = 0;         // stream bytes the decoder read
};

// stream: the block's plain payload. prototype: its prototype's plain
// payload (empty when prototypeOffset is 0); prototypeOffset names it as
// the block record stores it.
DecodedBlock decodeBlockStream(const std::vector<uint8_t>& stream, const std::vector<uint8_t>& prototype,
                               uint32_t prototypeOffset, bool keepEntities);

// First group of a code in an entity, or nullptr.
const Group* findGroup(const Entity& e, int code);
std::string entityType(const Entity& e);  // group 0

#endif
