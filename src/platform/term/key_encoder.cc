#include "platform/term/input_decoder.h"
