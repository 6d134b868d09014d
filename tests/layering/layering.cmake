# As cv_write_layering writes it: base <- mid <- top, base <- side, and a
# module plug that may include mid's plain C header (and one that is gone).
# top has parts: low <- high, whose sources may also include top's own module;
# local; and top, which uses high and local. local lists high, which comes after it.
set(CV_LAYER_LIBRARIES base mid side top)
set(CV_LAYER_MODULES plug)
set(CV_LAYER_USES_base )
set(CV_LAYER_USES_mid base)
set(CV_LAYER_USES_side base)
set(CV_LAYER_USES_top mid)
set(CV_LAYER_HEADERS_plug mid/abi.hpp mid/gone.hpp)
set(CV_LAYER_PARTS_top low local high top)
set(CV_LAYER_PART_USES_top_low )
set(CV_LAYER_PART_SOURCES_USE_top_low )
set(CV_LAYER_PART_USES_top_local high)
set(CV_LAYER_PART_SOURCES_USE_top_local )
set(CV_LAYER_PART_USES_top_high low)
set(CV_LAYER_PART_SOURCES_USE_top_high top)
set(CV_LAYER_PART_USES_top_top high local)
set(CV_LAYER_PART_SOURCES_USE_top_top )
