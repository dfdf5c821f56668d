#include "resources/dialog_templates.h"

#include <cstring>

const char* dialogTemplate(const char* name) {
  if (name == nullptr) return nullptr;
  for (const DialogTemplateEntry* e = kDialogTemplates; e->name != nullptr; ++e)
    if (std::strcmp(e->name, name) == 0) return e->text;
  return nullptr;
}
