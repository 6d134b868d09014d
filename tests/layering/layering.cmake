# As cv_write_layering writes it: base <- mid <- top, base <- side, and a
# module plug that may include mid's plain C header (and one that is gone).
set(CV_LAYER_LIBRARIES base mid side top)
set(CV_LAYER_MODULES plug)
set(CV_LAYER_USES_base )
set(CV_LAYER_USES_mid base)
set(CV_LAYER_USES_side base)
set(CV_LAYER_USES_top mid)
set(CV_LAYER_HEADERS_plug mid/abi.hpp mid/gone.hpp)
