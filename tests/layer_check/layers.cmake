# Two layers for the include check's test: low/stray.h is in neither.
set(VEK_LAYERS "low;high")
set(VEK_LAYER_ALWAYS host)
set(VEK_LAYER_FILES_low "low/low.h")
set(VEK_LAYER_FILES_high "high/high.h")
