// The plug-in's dialog templates, kept as text in resources/*.dlg and built
// into the plug-in. The host draws a dialog from its template text.
#ifndef VEKMAR_RESOURCES_DIALOG_TEMPLATES_H
#define VEKMAR_RESOURCES_DIALOG_TEMPLATES_H

struct DialogTemplateEntry {
  const char* name;  // "VEKINS": the file name upper-cased
  const char* text;
};

// Ends with {nullptr, nullptr}.
extern const DialogTemplateEntry kDialogTemplates[];

// The template text of that dialog, or none.
const char* dialogTemplate(const char* name);

#endif  // VEKMAR_RESOURCES_DIALOG_TEMPLATES_H
