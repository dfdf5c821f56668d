// Entity and table lists between the drawing database and resbuf chains.
#ifndef VEKMAR_CAD_API_ENTITY_RESBUF_H
#define VEKMAR_CAD_API_ENTITY_RESBUF_H

#include <optional>
#include <string>
#include <vector>

#include "cad/drawing/drawing.h"
#include "host/host.h"

namespace cad {

// Entity name of an object of a drawing.
void objectName(const Drawing& d, ObjectId id, ads_name out);
// The object an entity name names in the drawing: 0 for a name of another
// drawing or of an object that does not exist.
ObjectId namedObject(const Drawing& d, const ads_name name);

// One resbuf node for a group (strings on the host heap); null when memory
// runs out.
resbuf* groupNode(const Drawing& d, const Group& g);
// A new chain for groups; null on an empty list or when memory runs out.
resbuf* groupsChain(const Drawing& d, const GroupList& groups);

// entget: (-1 . name) and the object's groups; extended data of the
// applications that match one of `apps` (wildcards, case ignored), none when
// `apps` is empty.
resbuf* entityChain(const Drawing& d, ObjectId id, const std::vector<std::string>& apps);

// The groups of a chain given to entmake/entmod. Entity names that do not
// name a live object of this drawing are dropped. `named` receives the
// object of a -1 group (0 when there is none or it is foreign). Nothing
// when a group's value is not of the type the drawing keeps its code as.
std::optional<GroupList> chainGroups(const Drawing& d, const resbuf* chain, ObjectId* named = nullptr);

}  // namespace cad

#endif
