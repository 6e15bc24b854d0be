#include "platform/term/input_decoder.h"
#include <gtest/gtest.h>
namespace qv::term { namespace { TEST(Renderer, Placeholder) {} } }
